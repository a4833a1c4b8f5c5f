/*
 * Runs an export on the task thread while the client polls it. DoExport turns the request into
 * export parameters for the exporter, which sees the task as its host: it can set label and
 * progress there and ask whether it was canceled. GetResults answers the polls from that state.
 */
#include "server/tasks/export_task.h"

#include <algorithm>

#include "common/string_functions.h"
#include "platform/folders.h"
#include "server/tasks/params.h"
#include "server/tasks/show_route.h"

namespace sorvane {

TExportTask::TExportTask(TBlockingTasks& owner, std::u16string_view clientId, TBase* onBase)
    : TBlockingTask(owner, clientId, onBase), exporter(this, onBase) {}

void TExportTask::SetLabel(const std::u16string& label) {
  // The poll reads label_ from another thread, so the string is replaced under the lock.
  tasks.BlockSafe();
  label_ = label;
  tasks.UnBlockSafe();
}

void TExportTask::GetResults(TOutParams& OutParams) {
  OutParams.AddWideStr(u"label", label_);
  OutParams.AddInteger(u"progress", std::clamp(progress(), 0, 100));
  // The exporter's result is final only once the task has ended.
  if (status() == tsEnded) {
    OutParams.AddInteger(u"result", exporter.res());
    OutParams.AddBoolean(u"isSomethingExported", exporter.IsSomethingExported());
  }
}

void TExportTask::DoExport(const TInParams& InParams) {
  exporter.ProgramFolder = Utf8ToWide(ShowProgramFolder()) + u"/";
  exporter.DoExport(ReadExportParams(InParams));
}

TExportParams ReadExportParams(const TInParams& InParams) {
  TExportParams params;
  params.exportType = InParams.GetInteger(u"exportType", etItem);
  // IsName tells a missing singleFile, which means true, from one sent as false.
  params.singleFile = InParams.IsName(u"singleFile") ? InParams.GetBoolean(u"singleFile") : true;
  params.itemId = InParams.ItemId();
  params.catId = InParams.CatId();
  params.catIds = InParams.CatIds();
  params.itemIds = InParams.ItemIds();
  params.itemData = InParams.ItemData();
  params.exportDir = InParams.GetWideStr(u"exportDir");
  params.exportFName = InParams.GetWideStr(u"exportFName");
  params.arcType = InParams.GetInteger(u"arcType", -1);
  return params;
}

}  // namespace sorvane

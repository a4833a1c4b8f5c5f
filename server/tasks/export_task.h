// The export as a blocking task: startexport makes it and answers its id,
// the task thread runs the export after the reply, and nextexport polls its
// label, progress and, at the end, its result.
#pragma once

#include <memory>
#include <string>

#include "server/export/exporter.h"
#include "server/tasks/long_tasks.h"

namespace sorvane {

class TInParams;

class TExportTask : public TBlockingTask, public TExportHost {
 public:
  TExportTask(TBlockingTasks& tasks, std::u16string_view clientId, TBase* base);

  // "label", "progress"; once ended also "result" and "isSomethingExported".
  void GetResults(TOutParams& OutParams) override;

  bool canceled() const override { return TBlockingTask::canceled(); }
  void SetProgress(int32_t value) override { TBlockingTask::SetProgress(value); }
  void SetLabel(const std::u16string& label) override;

  // Reads the request's parameters and runs the export.
  void DoExport(const TInParams& InParams);

  TExporter exporter;

 private:
  std::u16string label_;
};

// startexport's parameters.
TExportParams ReadExportParams(const TInParams& InParams);

}  // namespace sorvane

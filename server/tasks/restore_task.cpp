#include "server/tasks/restore_task.h"

#include <exception>

#include "common/file_functions.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/base/zip_file.h"
#include "server/tasks/check_task.h"
#include "server/tasks/params.h"

namespace sorvane {

bool IsSafeEntryName(std::u16string_view name) {
  if (name.empty() || name[0] == u'/' || name[0] == u'\\') return false;
  if (name.find(u':') != std::u16string_view::npos) return false;
  // Control characters (line breaks among them) make names that other
  // tools and logs misread; the viewer refuses them too.
  for (const char16_t ch : name) {
    if (ch < 0x20) return false;
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(u"/\\", start);
    if (end == std::u16string_view::npos) end = name.size();
    const std::u16string_view part = name.substr(start, end - start);
    if (part == u"." || part == u"..") return false;
    start = end + 1;
  }
  return true;
}

void TRestoreTask::GetResults(TOutParams& OutParams) {
  if (phase.load() == SecondPhase) OutParams.SetCurLabel(CurLabel);
  if (status() == tsEnded) {
    OutParams.SetIntegerResult(fres.load());
    OutParams.SetCatId(NewCatId.load());
  }
}

void TRestoreTask::DoRestore(const TInParams& InParams) {
  struct TEnd {
    TRestoreTask& task;
    ~TEnd() {
      if (task.base != nullptr) task.base->RemoveDeletingLocked(task.Id());
      task.tasks.EndTask(task);
    }
  } end{*this};
  ZipFName = InParams.FileName();
  ParentCatId = InParams.CatId();
  if (base == nullptr) {
    fres = rrError;
    return;
  }
  base->AddDeletingLockedCatId(Id(), ClientId(), ParentCatId);
  Unpack();
  if (fres.load() != rrOk || canceled()) return;
  phase = SecondPhase;
  TCheckBase check(
      *base, [this] { return canceled(); },
      [this](const std::u16string& label) {
        tasks.BlockSafe();
        CurLabel = label;
        tasks.UnBlockSafe();
      });
  check.CheckCat(NewCatId.load());
}

void TRestoreTask::Unpack() {
  TZipFile zip;
  try {
    zip.Open(ZipFName, TZipMode::zmRead);
  } catch (const std::exception&) {
    fres = rrInvalidFile;
    return;
  }
  try {
    // Every name is checked before anything is made, so a crafted archive
    // creates no category and writes no file.
    for (const std::u16string& name : zip.FileNames()) {
      if (!IsSafeEntryName(name)) {
        LogText(u"restore: refused entry name " + name);
        fres = rrInvalidFile;
        return;
      }
    }
    if (zip.IndexOf(u"info.txt") < 0) {
      fres = rrInvalidFile;
      return;
    }
    std::u16string title = Utf8ToWide(zip.Read(u"info.txt"));
    if (TrimView(title).empty()) {
      fres = rrInvalidFile;
      return;
    }
    int32_t CatId = 0;
    TCat* cat = nullptr;
    if (!base->NewNormalCat(ParentCatId, title, CatId) || !base->FindCat(CatId, cat)) {
      fres = rrCannotCreateCat;
      return;
    }
    NewCatId = CatId;
    const std::u16string folder = cat->FullName();
    try {
      zip.ExtractAll(folder);
      cat->MarkCatAndItemsChanged();
    } catch (const std::exception& error) {
      LogException(error, "restore extract");
      fres = rrError;
      // Neither a folder without its record nor a record without its folder
      // is left behind.
      DeleteFolderTree(folder);
      base->DeleteCat(CatId);
      NewCatId = 0;
    }
  } catch (const std::exception& error) {
    LogException(error, "restore");
    if (fres.load() == rrOk) fres = rrInvalidFile;
  }
  try {
    zip.Close();
  } catch (...) {
    // A reader has nothing to lose on close.
  }
}

}  // namespace sorvane

#include "server/tasks/restore_task.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>

#include "common/file_functions.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/file_faults.h"
#include "platform/safe_file.h"
#include "server/base/base.h"
#include "server/base/base_io.h"
#include "server/base/cat_list.h"
#include "server/base/record_stream.h"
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

namespace {

constexpr std::u16string_view kStagingPrefix = u".zqrestore";

// A new staging folder name in the base's folder.
std::u16string NewStagingFolder(const std::u16string& BasePath) {
  static std::atomic<uint32_t> counter{0};
  for (;;) {
    const std::u16string name = std::u16string(kStagingPrefix) +
                                Utf8ToWide(std::to_string(getpid())) + u"-" +
                                Utf8ToWide(std::to_string(++counter)) + u"~";
    struct stat info;
    if (::lstat(WideToUtf8(BasePath + name).c_str(), &info) != 0) return BasePath + name + u"/";
  }
}

std::u16string WithoutSlash(std::u16string path) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

}  // namespace

bool IsStagingFolderName(std::u16string_view name) {
  if (!name.starts_with(kStagingPrefix) || !name.ends_with(u"~")) return false;
  const std::u16string_view numbers =
      name.substr(kStagingPrefix.size(), name.size() - kStagingPrefix.size() - 1);
  const size_t dash = numbers.find(u'-');
  return dash != std::u16string_view::npos && AllDigits(numbers.substr(0, dash)) &&
         AllDigits(numbers.substr(dash + 1));
}

void RemoveStagingLeftovers(const std::u16string& BasePath) {
  DIR* dir = ::opendir(WideToUtf8(BasePath).c_str());
  if (dir == nullptr) return;
  std::vector<std::u16string> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::u16string name = Utf8ToWide(entry->d_name);
    if (IsStagingFolderName(name)) found.push_back(name);
  }
  ::closedir(dir);
  for (const std::u16string& name : found) {
    struct stat info;
    // Only a real folder: a link of that name is not something we made.
    if (::lstat(WideToUtf8(BasePath + name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      continue;
    }
    LogText(u"restore: removing the unpacked part of an unfinished restore " + BasePath + name);
    DeleteFolderTree(BasePath + name + u"/");
  }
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
  // Restores of a base run one at a time, so every staging folder there now
  // is what a restore that was cut off left.
  RemoveStagingLeftovers(base->BasePath());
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
    TCat* parent = nullptr;
    if (!base->FindCat(ParentCatId, parent) || parent == nullptr) {
      fres = rrCannotCreateCat;
      return;
    }
    // Unpacked first into a folder of the base that no category names, so
    // that a restore cut off on the way leaves nothing the base or its
    // check would take for a category.
    struct TStaging {
      std::u16string path;
      ~TStaging() {
        if (!path.empty()) DeleteFolderTree(path);
      }
    } staging{NewStagingFolder(base->BasePath())};
    try {
      zip.ExtractAll(staging.path);
    } catch (const std::exception& error) {
      LogException(error, "restore extract");
      fres = rrError;
      return;
    }
    TCatCont record;
    const bool HasRecord = ReadCatRecord(staging.path, record);
    int32_t CatId = 0;
    TCat* cat = nullptr;
    if (!base->NewNormalCat(ParentCatId, title, CatId) || !base->FindCat(CatId, cat)) {
      fres = rrCannotCreateCat;
      return;
    }
    // One rename puts the whole unpacked tree in place of the category's new
    // empty folder.
    const std::u16string folder = cat->FullName();
    if (platform::SysRename(WideToUtf8(WithoutSlash(staging.path)).c_str(),
                            WideToUtf8(WithoutSlash(folder)).c_str()) != 0) {
      LogText(u"restore: cannot move the unpacked backup to " + folder);
      fres = rrError;
      base->DeleteCat(CatId);
      return;
    }
    staging.path.clear();
    platform::FsyncFolder(WideToUtf8(parent->FullName()));
    NewCatId = CatId;
    if (HasRecord) {
      // The backup's own record gives what the title alone does not.
      cat->SetComment(record.comment);
      if (record.Date != 0) cat->SetDate(record.Date);
      cat->SetIcon(record.Icon);
      // A sort order the system does not know is not taken.
      if (record.SortBy >= AscNone && record.SortBy <= DescURL) cat->SetSortBy(record.SortBy);
    }
    cat->MarkCatAndItemsChanged();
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

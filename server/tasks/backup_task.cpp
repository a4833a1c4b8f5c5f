/*
 * Backs up one item, a category or a selection into a zip, a slice at a time. The constructor
 * collects what to save, registers it with the base and estimates the space; step is then called
 * until status is tsEnded, writing first the "pages.dat" texts and then the item files. The
 * archive grows under a temporary name and is moved over the target once complete. res holds the
 * outcome for the whole task, and an error at any point ends it.
 */
#include "server/tasks/backup_task.h"

#include <unistd.h>

#include <exception>

#include "common/file_functions.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/safe_file.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/base/zip_file.h"
#include "server/tasks/params.h"

namespace sorvane {

namespace {

constexpr char16_t kZipDirDelim = u'\\';

// A missing file counts as 0, so a negative size cannot lower the estimate.
int64_t FileSizeOrZero(const std::u16string& path) {
  const int64_t size = GetFileSizeOf(path);
  return size > 0 ? size : 0;
}

}  // namespace

TBackupTask::TBackupTask(TBase* onBase, const TInParams& InParams, std::u16string_view clientId)
    : TLongTask(onBase, InParams, clientId), BackupFName(InParams.FileName()) {
  if (base == nullptr || BackupFName.empty()) {
    res = brError;
  } else {
    Prepare(InParams);
  }
  // A task that cannot start is ended at once and gives up its registration with the base.
  if (res == brError) {
    ReleaseResources();
    status = tsEnded;
    return;
  }
  // Taken while the lists are full; ReleaseResources empties them, but progress is still asked for
  // afterwards.
  TotalItems = static_cast<int32_t>(BackupItems.size() + BackupFiles.size());
  const int64_t free = GetFreeDiskSpace(FolderOf(BackupFName));
  // Too little room is not an error: the task pauses, and GetResults then asks about the space.
  if (free < RequiredDiskSize) status = tsPaused;
}

// After a finished task both calls do nothing, as the archive, the stream and the temporary name
// are gone and the resources are marked as released.
TBackupTask::~TBackupTask() {
  // A cancelled backup leaves nothing behind.
  CloseArchive(false);
  ReleaseResources();
}

void TBackupTask::Prepare(const TInParams& InParams) {
  // CollectCat reads "pages.dat" from the disk, so pending changes have to be written before that.
  base->SaveChanges();
  base->SaveCounts();
  const TItemId TopItemId = InParams.ItemId();
  const bool WithSubCats = InParams.WithSubCats();
  // A single item takes precedence: the category and the lists are then not looked at.
  if (!TopItemId.IsEmpty()) {
    TItem* item = nullptr;
    if (!base->FindItem(TopItemId, item)) {
      res = brError;
      return;
    }
    BackupInfo = WideToUtf8(item->Cat().Title());
    DeleteItemIds.push_back(TopItemId);
    BackupItems.push_back({TopItemId, u""});
    RequiredDiskSize =
        FileSizeOrZero(item->ZQAFullName()) + FileSizeOrZero(item->ThumbFullName()) + 1024;
    // The text is generated for this one item, because the category's own "pages.dat" may list
    // others.
    BackupFiles.push_back({base->GetItemsDat(TopItemId.CatId, TItemIdsList{TopItemId}), u""});
  } else {
    const int32_t TopCatId = InParams.CatId();
    TCat* top = nullptr;
    if (!base->FindCat(TopCatId, top)) {
      res = brError;
      return;
    }
    BackupInfo = WideToUtf8(top->Title());
    const TItemIdsList ItemIds = InParams.ItemIds();
    const TCatIdsList CatIds = InParams.CatIds();
    const int64_t cluster = 1;
    if (ItemIds.empty() && CatIds.size() == 1 && CatIds[0] == TopCatId) {
      // The top categories other than Saved Items and Auto Saved hold
      // nothing of their own (the root, the search results): a backup of
      // one would be an empty file that restores a stray category.
      if (TopCatId <= kLastTopCatId && TopCatId != kSavedItemsCatId &&
          TopCatId != kAutoSavedCatId) {
        res = brError;
        return;
      }
      // The empty directory puts the category's files at the root of the zip; categories in a
      // selection get a folder each.
      CollectCat(*top, u"", WithSubCats);
      int64_t onDisk = 0;
      GetFolderSize(top->FullName(), cluster, RequiredDiskSize, WithSubCats, onDisk);
    } else {
      TItemIdsList found;
      for (const TItemId& ItemId : ItemIds) {
        TItem* item = nullptr;
        // Ids that no longer exist are passed over, and found keeps the rest so that the generated
        // text lists no missing item.
        if (!base->FindItem(ItemId, item)) continue;
        found.push_back(ItemId);
        DeleteItemIds.push_back(ItemId);
        BackupItems.push_back({ItemId, u""});
        RequiredDiskSize +=
            FileSizeOrZero(item->ZQAFullName()) + FileSizeOrZero(item->ThumbFullName());
      }
      if (!ItemIds.empty()) {
        // Items were asked for but none exists: the backup fails even if the categories below are
        // found.
        if (found.empty()) {
          res = brError;
        } else {
          BackupFiles.push_back({base->GetItemsDat(TopCatId == 5 ? 2 : TopCatId, found), u""});
        }
      }
      for (const int32_t CatId : CatIds) {
        TCat* cat = nullptr;
        if (!base->FindCat(CatId, cat)) continue;
        // Keeps the "pages.dat" files of several categories apart; a category whose FName() is "A"
        // goes under "A\".
        CollectCat(*cat, cat->FName() + kZipDirDelim, WithSubCats);
        int64_t bytes = 0, onDisk = 0;
        GetFolderSize(cat->FullName(), cluster, bytes, WithSubCats, onDisk);
        RequiredDiskSize += bytes;
      }
      if (BackupItems.empty() && BackupFiles.empty()) res = brError;
    }
    base->BaseToLowMode();
  }
  // ReleaseResources removes this registration by the same Id(), which is why the error path must
  // call it as well.
  base->AddDeletingLocked(Id(), ClientId(), &DeleteCatIds, &DeleteItemIds);
}

// Goes down the tree with a growing path, so B inside A is stored under "A\B\". Subcategories are
// collected before the category's own items.
void TBackupTask::CollectCat(TCat& cat, const std::u16string& ZipDir, bool WithSubCats) {
  DeleteCatIds.push_back(cat.id());
  if (WithSubCats) {
    for (TCat* child = cat.FirstChildCat(); child != nullptr; child = child->NextCat())
      CollectCat(*child, ZipDir + child->FName() + kZipDirDelim, true);
  }
  // Has to come before the walk over the items below.
  base->LoadCat(cat);
  for (TItem* item = cat.FirstChildItem(); item != nullptr; item = item->NextItem())
    BackupItems.push_back({item->id(), ZipDir});
  // The text is read now and kept in memory, while the item files are read later, in step.
  BackupFiles.push_back({LoadFileToAnsiStr(cat.FullName() + u"pages.dat"), ZipDir});
}

bool TBackupTask::OpenArchive() {
  // A hidden name beside the target, so that the rename stays on one file
  // system and an existing backup of that name survives a failure.
  TempFName = UniqueFileName(FolderOf(BackupFName) + u"." + FileNameOf(BackupFName) + u".part");
  stream = TZipFileStream::Open(TempFName, TZipFileStream::TOpen::Create);
  if (!stream) {
    // An empty name tells CloseArchive that there is no file to move or delete.
    TempFName.clear();
    return false;
  }
  Zip = std::make_unique<TZipFile>();
  // The zip writes into stream, so stream has to outlive it.
  Zip->Open(*stream, TZipMode::zmWrite);
  Zip->Add(BackupInfo, u"info.txt", TZipCompression::zcStored);
  return true;
}

void TBackupTask::CloseArchive(bool complete) {
  // A backup that was to be finished and could not be is a failure, also
  // when the archive's own close is what failed.
  const bool finishing = complete;
  // The zip goes first, since closing it still writes the directory to the stream.
  if (Zip) {
    try {
      Zip->Close();
    } catch (const std::exception& error) {
      LogException(error, "backup close");
      complete = false;
    }
    Zip.reset();
  }
  if (stream) {
    // The data must be on the disk before the rename, or a power cut could leave the target's name
    // on an incomplete file.
    if (complete && !stream->Sync()) complete = false;
    stream.reset();
  }
  if (TempFName.empty()) return;
  if (complete && ForceMoveFile(TempFName, BackupFName)) {
    TempFName.clear();
    // The new name is an entry of the folder: until that is on the disk a
    // power cut takes back the backup that was reported done.
    if (!platform::FsyncFolder(WideToUtf8(FolderOf(BackupFName)))) res = brError;
    return;
  }
  // A cancelled task comes here with finishing false, and its result is left as it was.
  if (finishing) res = brError;
  ForceDeleteFile(TempFName);
  TempFName.clear();
}

void TBackupTask::ReleaseResources() {
  // The constructor, step and the destructor can each get here; the flag lets the work run once.
  if (ResourcesIsDeleted) return;
  ResourcesIsDeleted = true;
  if (base != nullptr) base->RemoveDeletingLocked(Id());
  BackupItems.clear();
  BackupFiles.clear();
}

void TBackupTask::step() {
  StartStep();
  try {
    // Opened on the first step, so a task that is still paused has created no file.
    if (!Zip && !OpenArchive()) res = brError;
    while (res == brOk && BackupFilesIter < BackupFiles.size() && InSlice()) {
      const TBackupFile& file = BackupFiles[BackupFilesIter];
      Zip->Add(file.text, file.ZipDir + u"pages.dat", TZipCompression::zcStored);
      ++BackupFilesIter;
    }
    // The first loop can also stop because the slice is over, so the count is checked again: items
    // wait until the last "pages.dat" is in.
    while (res == brOk && BackupFilesIter >= BackupFiles.size() &&
           BackupItemsIter < BackupItems.size() && InSlice()) {
      const TBackupItem& entry = BackupItems[BackupItemsIter];
      std::string zip, thumb;
      std::u16string zipName, thumbName;
      if (base->GetItemFiles(entry.ItemId, zip, thumb, zipName, thumbName)) {
        if (!zip.empty()) Zip->Add(zip, entry.ZipDir + zipName, TZipCompression::zcStored);
        if (!thumb.empty()) Zip->Add(thumb, entry.ZipDir + thumbName, TZipCompression::zcStored);
      }
      // Moves on even when the item's files could not be fetched, so one such item does not hold
      // up the backup.
      ++BackupItemsIter;
    }
  } catch (const std::exception& error) {
    LogException(error, "backup");
    res = brError;
  }
  // Worked out before ReleaseResources, which clears the lists compared here.
  const bool done = BackupFilesIter >= BackupFiles.size() && BackupItemsIter >= BackupItems.size();
  if (done || res != brOk) {
    // Can still turn res into brError, so status is set to tsEnded afterwards.
    CloseArchive(res == brOk);
    ReleaseResources();
    status = tsEnded;
  }
}

// A paused task reports just the question about space. The result code is given once the task has
// ended; until then there is progress alone.
void TBackupTask::GetResults(TOutParams& OutParams) {
  if (status == tsPaused) {
    OutParams.SetAskForSize(true);
    return;
  }
  OutParams.SetProgress(
      TaskProgress(static_cast<int64_t>(BackupItemsIter + BackupFilesIter), TotalItems));
  if (status == tsEnded) OutParams.SetIntegerResult(res);
}

}  // namespace sorvane

// The backup of a category (with or without its subcategories), a selection
// of categories and items, or one item into one ".zqb" file: a zip archive
// of stored entries ("info.txt", then every "pages.dat", then the items'
// archives and thumbnails) that the restore turns back into a category.
// The file is written under a temporary name beside its target and renamed
// into place only when it is complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/item_id.h"
#include "server/tasks/long_tasks.h"

namespace sorvane {

class TCat;
class TZipFile;
class TZipFileStream;

enum TBackupResult : int32_t {
  brOk = 0,
  brError = 1,
};

class TBackupTask : public TLongTask {
 public:
  TBackupTask(TBase* base, const TInParams& InParams, std::u16string_view clientId);
  ~TBackupTask() override;

  void GetResults(TOutParams& OutParams) override;
  void step() override;

  struct TBackupItem {
    TItemId ItemId;
    std::u16string ZipDir;
  };
  struct TBackupFile {
    std::string text;
    std::u16string ZipDir;
  };

  std::u16string BackupFName;
  std::vector<TBackupItem> BackupItems;
  std::vector<TBackupFile> BackupFiles;
  std::string BackupInfo;
  int64_t RequiredDiskSize = 0;
  TBackupResult res = brOk;
  int32_t TotalItems = 0;
  size_t BackupItemsIter = 0;
  size_t BackupFilesIter = 0;

 private:
  // Collects what goes into the file; res brError when there is nothing.
  void Prepare(const TInParams& InParams);
  void CollectCat(TCat& cat, const std::u16string& ZipDir, bool WithSubCats);
  bool OpenArchive();
  // Closes the archive; the file takes its name only when everything was
  // written, else the temporary file goes.
  void CloseArchive(bool complete);
  void ReleaseResources();

  TCatIdsList DeleteCatIds;
  TItemIdsList DeleteItemIds;
  std::u16string TempFName;
  std::unique_ptr<TZipFileStream> stream;
  std::unique_ptr<TZipFile> Zip;
  bool ResourcesIsDeleted = false;
};

}  // namespace sorvane

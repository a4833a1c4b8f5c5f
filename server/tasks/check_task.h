// The check and repair of a base: records and folders of archives are made
// to agree. Items whose archive is gone are dropped, archives nobody records
// become items, unknown folders become categories, missing titles and
// addresses are read from the archives, and files that belong to nothing
// are deleted. Runs for the whole base as a blocking task and for one
// restored category inside the restore.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "server/tasks/long_tasks.h"

namespace sorvane {

class TCat;
class TItem;

class TCheckBase {
 public:
  using TCanceled = std::function<bool()>;
  using TCallBack = std::function<void(const std::u16string& label)>;

  TCheckBase(TBase& base, TCanceled canceled, TCallBack DoCallBack);

  // Every top category after category 1 with its subtree; then saves.
  void CheckBase();
  // That category with its subtree; then saves.
  void CheckCat(int32_t CatId);

 private:
  // The date parts an hour folder of a day category gives its pages.
  struct TFolderDate {
    bool set = false;
    int year = 0, month = 0, day = 0, hour = 0;
  };

  bool Canceled() const { return canceled && canceled(); }
  void Report(TCat& cat);
  void Walk(TCat* start, bool WithSiblings);
  void CheckOneCat(TCat& cat);
  void CheckUnknownFolders(TCat& cat);
  void AdoptFolder(TCat& parent, const std::u16string& name);
  void CheckItems(TCat& cat);
  void CheckFiles(TCat& cat, const std::u16string& folder, const TFolderDate& date);
  void AddArchive(TCat& cat, const std::u16string& folder, const std::u16string& name,
                  const TFolderDate& date);
  void DeleteStrayFiles(const std::u16string& folder);
  void DayCheck(TCat& cat);

  TBase& base;
  TCanceled canceled;
  TCallBack DoCallBack;
  // The archive names of the kept items of the folder being checked.
  std::map<std::u16string, TItem*> ZipList;
};

// The check of the whole base as a blocking task.
class TCheckBaseTask : public TBlockingTask {
 public:
  using TBlockingTask::TBlockingTask;

  void GetResults(TOutParams& OutParams) override;
  // The whole check; ends the task also when the check raises.
  void CheckBase();

  std::u16string CurLabel;
};

}  // namespace sorvane

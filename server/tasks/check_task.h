// The check and repair of a base: records and folders of archives are made
// to agree. Items whose archive is gone are dropped, archives nobody records
// become items, unknown folders become categories, missing titles and
// addresses are read from the archives. It deletes no file: an archive it
// can't read is moved into the base's "Set aside" folder and listed, any
// other file that belongs to nothing stays. Runs for the whole base as a
// blocking task and for one restored category inside the restore.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "server/tasks/long_tasks.h"

namespace sorvane {

class TCat;
class TItem;

// What one check repaired, counted as it goes.
struct TCheckRepairs {
  int32_t dropped = 0;  // records whose archive was gone
  int32_t adopted = 0;  // archives nobody recorded, made pages
  int32_t filled = 0;   // records given a missing title or address
  int32_t folders = 0;  // unknown folders kept as categories
};

class TCheckBase {
 public:
  using TCanceled = std::function<bool()>;
  using TCallBack = std::function<void(const std::u16string& label)>;

  TCheckBase(TBase& base, TCanceled canceled, TCallBack DoCallBack);

  // Every top category after category 1 with its subtree; then saves.
  void CheckBase();
  // That category with its subtree; then saves.
  void CheckCat(int32_t CatId);
  // Where the files the check could not read went, in the order moved.
  const std::vector<std::u16string>& SetAsideFiles() const { return SetAside; }
  const TCheckRepairs& Repairs() const { return repairs; }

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
  void LogUnknownFiles(const std::u16string& folder);
  void MoveAside(const std::u16string& path);
  void DayCheck(TCat& cat);

  TBase& base;
  TCanceled canceled;
  TCallBack DoCallBack;
  // The archive names of the kept items of the folder being checked.
  std::map<std::u16string, TItem*> ZipList;
  std::vector<std::u16string> SetAside;
  TCheckRepairs repairs;
};

// The base's folder for the files the check moves aside.
inline constexpr char16_t kSetAsideFolder[] = u"Set aside";

// The check of the whole base as a blocking task.
class TCheckBaseTask : public TBlockingTask {
 public:
  using TBlockingTask::TBlockingTask;

  void GetResults(TOutParams& OutParams) override;
  // The whole check; ends the task also when the check raises.
  void CheckBase();

  std::u16string CurLabel;
  // The files the check moved aside and what it repaired, for the last
  // poll (under the lock).
  std::vector<std::u16string> SetAside;
  TCheckRepairs Repairs;
};

}  // namespace sorvane

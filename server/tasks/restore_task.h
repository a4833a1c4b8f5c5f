// The restore of a backup file: its entries are unpacked into a new
// category under the chosen parent, then the base check turns the unpacked
// records and folders into the category's items and subcategories.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/tasks/long_tasks.h"

namespace sorvane {

enum RestoreResult : int32_t {
  rrOk = 0,
  rrError = 1,
  rrInvalidFile = 2,
  rrCannotCreateCat = 3,
};

enum TRestorePhase : int32_t {
  FirstPhase = 0,
  SecondPhase = 1,
};

// True when an entry name stays inside the folder it is unpacked into:
// not empty, not rooted, no drive, no "." or ".." part ("/" and "\" both
// separate), and no control character.
bool IsSafeEntryName(std::u16string_view name);

class TRestoreTask : public TBlockingTask {
 public:
  using TBlockingTask::TBlockingTask;

  void GetResults(TOutParams& OutParams) override;
  // The whole restore; the task ends whatever happens.
  void DoRestore(const TInParams& InParams);

  std::atomic<TRestorePhase> phase{FirstPhase};
  std::atomic<RestoreResult> fres{rrOk};
  std::u16string ZipFName;
  int32_t ParentCatId = 0;
  std::atomic<int32_t> NewCatId{0};
  std::u16string CurLabel;

 private:
  void Unpack();
};

}  // namespace sorvane

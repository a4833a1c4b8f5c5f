// The restore of a backup file: its entries are unpacked into a staging
// folder of the base, which then becomes the folder of a new category under
// the chosen parent in one rename; the base check turns the unpacked records
// and folders into the category's items and subcategories.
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

// The name of the folder in the base's folder that a backup is unpacked
// into before it becomes the new category: ".zqrestore<pid>-<n>~".
bool IsStagingFolderName(std::u16string_view name);
// Deletes the staging folders in the base's folder that restores which
// did not finish left; nothing else there is touched.
void RemoveStagingLeftovers(const std::u16string& BasePath);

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

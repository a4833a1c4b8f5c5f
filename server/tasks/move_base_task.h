// Moving the current base's files into another folder: renamed into place
// on one file system, copied and then deleted across file systems, with
// the progress values the client shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/tasks/long_tasks.h"
#include "server/tasks/tasks_worker.h"

namespace sorvane {

// After a move: the old root goes when it is empty; a folder of the base's
// own name goes with what is left in it (unless it holds the common data
// folder), and then its "varnholt" parent when that is empty.
void CleanUpOldBaseRoot(const std::u16string& oldRoot);

class TMoveBase : public TBlockingTask {
 public:
  using TBlockingTask::TBlockingTask;

  void GetResults(TOutParams& OutParams) override;
  // The move to that folder; the result in fres.
  void MoveBase(const std::u16string& path);

  std::u16string OldDir;
  std::u16string NewDir;
  int32_t cou = 0;
  int32_t cur = 0;
  std::atomic<MoveBaseRes> fres{mbrMove};

 private:
  // Refuses a target that holds a base, or equals, lies inside or holds
  // the base folder: clearing the target would destroy the base itself.
  bool TargetAllowed();
  void ClearTarget();
  // True when both folders lie on one file system.
  bool SameVolume();
  bool Rename();
  bool Copy();
  bool CopyTree(const std::u16string& source, const std::u16string& target);
};

}  // namespace sorvane

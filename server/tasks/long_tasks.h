// The two frames of work that takes long. A long task is stepped by the task
// thread in slices of about 60 ms between requests and polled there; a
// blocking task runs in one piece on the task thread after its start request
// was answered and is polled by connection threads from a shared list.
// Also the two long tasks of their own: copy or move into another base, and
// the size of categories or items.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/item_id.h"

namespace sorvane {

class TBase;
class TNotifier;
class TInParams;
class TOutParams;

enum TTaskStatus : int32_t {
  tsWork = 0,
  tsPaused = 1,
  tsCancelled = 2,
  tsEnded = 3,
};

// The length of one step.
constexpr std::chrono::milliseconds kLongTaskSlice{60};

// "progress": done * 100 / total rounded half away from zero, at most 100;
// -1 for a total of 0.
int32_t TaskProgress(int64_t done, int64_t total);

// One long task; touched by the task thread only.
class TLongTask {
 public:
  TLongTask(TBase* base, const TInParams& inParams, std::u16string_view clientId);
  virtual ~TLongTask();
  TLongTask(const TLongTask&) = delete;
  TLongTask& operator=(const TLongTask&) = delete;

  const std::u16string& ClientId() const { return FClientId; }
  int32_t Id() const { return FId; }

  // Writes the task's own part of a poll's results.
  virtual void GetResults(TOutParams& OutParams) = 0;
  // One slice of work.
  virtual void step() = 0;

  TBase* base;
  TTaskStatus status = tsWork;
  // An ended task stays listed until its client has fetched the end.
  bool WaitClientBeforeDeleteTask = true;
  // Not 0 when the task stopped because a change could not be stored: the
  // export-result number of that write, which the poll of its end reports.
  int32_t WriteFailure = 0;
  std::chrono::steady_clock::time_point StepStarted;

 protected:
  void StartStep();
  // True while no more than the slice has passed since StartStep.
  bool InSlice() const;
  // Sleeps for what is left of the slice.
  void WaitRestOfSlice() const;

 private:
  std::u16string FClientId;
  int32_t FId;
};

// The owning list of long tasks in the order they were added.
class TLongTasks {
 public:
  TLongTasks() = default;
  TLongTasks(const TLongTasks&) = delete;
  TLongTasks& operator=(const TLongTasks&) = delete;

  void AddTask(std::unique_ptr<TLongTask> task);
  void RemoveTask(TLongTask* task);
  // The first task in tsWork; nullptr when none.
  TLongTask* GetWaitedTask() const;
  void StopTasks();
  void RemoveForClient(std::u16string_view ClientId);
  // The poll: "foundTask", "ended" and the task's own results; "cancel"
  // ends the task, "moveOn" resumes a paused one; an ended task is removed.
  // False for the poll of the end of a task whose change could not be
  // stored (its "exportResult" then tells why).
  bool GetResults(const TInParams& InParams, TOutParams& OutParams);

  // One step of the waited task; afterwards an ended task that nobody waits
  // for is removed. Exceptions of the step pass to the caller.
  void StepWaitedTask();
  // Ends the task the last StepWaitedTask stepped, after its step raised,
  // so that it is not stepped again: it is removed, or kept ended for its
  // client's poll when it waits for its client.
  void EndFailedTask();

  size_t count() const { return list_.size(); }
  TLongTask* operator[](size_t index) const { return list_[index].get(); }

 private:
  TLongTask* Find(std::u16string_view ClientId, int32_t TaskId) const;

  std::vector<std::unique_ptr<TLongTask>> list_;
  TLongTask* stepped_ = nullptr;
};

class TBlockingTasks;

// One blocking task. Shared between the list, the task thread that works
// it and a connection thread that polls it: held by shared_ptr.
class TBlockingTask {
 public:
  TBlockingTask(TBlockingTasks& tasks, std::u16string_view clientId, TBase* base);
  virtual ~TBlockingTask();
  TBlockingTask(const TBlockingTask&) = delete;
  TBlockingTask& operator=(const TBlockingTask&) = delete;

  const std::u16string& ClientId() const { return FClientId; }
  int32_t Id() const { return FId; }
  int32_t progress() const { return FProgress.load(); }
  void SetProgress(int32_t value) { FProgress.store(value); }
  TTaskStatus status() const { return FStatus.load(); }
  void SetStatus(TTaskStatus value) { FStatus.store(value); }
  bool canceled() const { return status() == tsCancelled; }
  void StopWork() { SetStatus(tsCancelled); }

  // Writes the task's own part of a poll's results; called under the
  // list's lock.
  virtual void GetResults(TOutParams& OutParams) = 0;

  TBlockingTasks& tasks;
  TBase* base;
  bool WaitClientBeforeDeleteTask = true;

 private:
  std::u16string FClientId;
  int32_t FId;
  std::atomic<int32_t> FProgress{0};
  std::atomic<TTaskStatus> FStatus{tsWork};
};

using TBlockingTaskPtr = std::shared_ptr<TBlockingTask>;

// The process's blocking tasks, under one lock.
class TBlockingTasks {
 public:
  TBlockingTasks() = default;
  TBlockingTasks(const TBlockingTasks&) = delete;
  TBlockingTasks& operator=(const TBlockingTasks&) = delete;

  void AddTask(TBlockingTaskPtr task);
  TBlockingTaskPtr GetTask(std::u16string_view ClientId, int32_t TaskId);
  // The end of a task's work: kept ended for the poll when it was not
  // cancelled and waits for its client, else removed.
  void EndTask(TBlockingTask& task);
  // The poll, on a connection thread: "foundTask", the task's results and
  // "ended"; "cancel" stops a working task; an ended task is removed.
  void GetResults(const TInParams& InParams, TOutParams& OutParams);
  // The lock a task's work holds while it changes what GetResults reads.
  void BlockSafe() { lock_.lock(); }
  void UnBlockSafe() { lock_.unlock(); }
  // Server closing: tells every working task to stop and waits, looking
  // again every pass, until the list is empty. keepWaiting (when given)
  // is asked before each further pass; false gives up and drops the rest.
  void StopTasks(std::chrono::milliseconds pass = std::chrono::milliseconds(200),
                 const std::function<bool()>& keepWaiting = {});
  size_t count();

 private:
  std::recursive_mutex lock_;
  std::vector<TBlockingTaskPtr> list_;
};

// The one list of the process.
TBlockingTasks& BlockingTasks();

// Copies or moves categories and items from the current base into another
// open base.
class TB2BCopyMoveTask : public TLongTask {
 public:
  TB2BCopyMoveTask(TBase* fromBase, const TInParams& inParams, std::u16string_view clientId);

  void GetResults(TOutParams& OutParams) override;
  void step() override;

  TBase* FromBase;
  TBase* ToBase = nullptr;
  bool IsCopy = true;
  // Told of what a move deleted in the source base; set by the request.
  TNotifier* notifier = nullptr;
  TItemIdsList ItemIds;
  TCatIdsList CatIds;
  int32_t ToNewParentId;
  int32_t ToNextCatId;
  TItemId ToNextItemId;
  int32_t TotalItems;
  int32_t CatsIter = 0;
  int32_t ItemsIter = 0;

 private:
  void CopyCat(int32_t CatId);
  void CopyItem(const TItemId& ItemId);
  // Stores the target base; false, with the task ended as failed, when it
  // could not be written (a move then keeps its source).
  bool StoredInTarget(int32_t catId);
};

// Measures the size of categories or a selection of items.
class TCatSizeTask : public TLongTask {
 public:
  TCatSizeTask(TBase* base, const TInParams& inParams, std::u16string_view clientId);

  void GetResults(TOutParams& OutParams) override;
  void step() override;

  int32_t TopCatId;
  TItemIdsList ItemIds;
  TCatIdsList CatIds;
  int64_t ClusterSize;
  int32_t CatsIter = 0;
  int32_t ItemsIter = 0;
  int32_t FTotalItems = 0;
  int64_t CatSize = 0;
  int64_t CatSizeOnDisk = 0;
  int32_t ItemsContain = 0;

 private:
  void CollectSubtree(int32_t CatId);
};

}  // namespace sorvane

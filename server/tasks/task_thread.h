// The task thread: the one thread that touches the base. Other threads hand
// it task records (requests, actions, internal jobs) and, as a rule, wait
// for them; between records it steps the long tasks, and after 30 idle
// minutes it puts the base into low mode.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/date_helpers.h"
#include "common/server_state.h"

namespace sorvane {

class TBase;
class TInParams;
class TOutParams;

enum TExternalTaskType : int32_t {
  ttInternal = 0,
  ttAction = 1,
  ttRequest = 2,
};

// The internal jobs.
enum InternalIds : int32_t {
  iiLoadDeffered = 0,
  iiZQClosing = 1,
  iiBaseToLowMode = 2,
  iiAddItemToShowCache = 3,
  iiGetItemThumbnail = 4,
};

// Blocking tasks the task thread restarts after their start request has
// been answered.
enum RequestIds2 : int32_t {
  ri2None = 0,
  ri2CheckBase = 1,
  ri2Export = 2,
  ri2MoveBase = 3,
  ri2Restore = 4,
};

// One request, action or internal job on its way to the task thread. Shared
// ownership: the queue, the task thread and the waiting thread each hold a
// reference, so whichever lets go last frees it.
class TExternalTask {
 public:
  // Null parameters are replaced by empty ones.
  TExternalTask(TExternalTaskType type, int32_t id, bool isWaiter,
                std::shared_ptr<TInParams> inParams, std::shared_ptr<TOutParams> outParams);
  TExternalTask(const TExternalTask&) = delete;
  TExternalTask& operator=(const TExternalTask&) = delete;

  const TExternalTaskType TaskType;
  const int32_t id;  // an InternalIds value, an action id or a request id
  RequestIds2 rq2Id = ri2None;
  std::string res;
  std::shared_ptr<TInParams> InParams;
  std::shared_ptr<TOutParams> OutParams;

  bool IsWaiter() const;
  // Wakes the waiting thread (once); res must be final by then.
  void ReleaseWaiter();
  // Blocks until released; gives res.
  std::string WaitTask();

 private:
  mutable std::mutex lock_;
  std::condition_variable released_;
  bool waiter_;
};

using TExternalTaskPtr = std::shared_ptr<TExternalTask>;

// The seam between the task thread and the work. The task thread owns one
// worker and calls it only from its own thread, except GetBlockingResults,
// which connection threads call and which must therefore be thread-safe.
// Every entry not yet built answers "error" and logs it; none may crash.
class TTaskWorker {
 public:
  TTaskWorker() = default;
  TTaskWorker(const TTaskWorker&) = delete;
  TTaskWorker& operator=(const TTaskWorker&) = delete;
  virtual ~TTaskWorker();

  // The current work: its parameters, its results, its result text (which
  // starts as "ok"), the base it runs on, and a blocking task to restart.
  TInParams* InParams = nullptr;
  TOutParams* OutParams = nullptr;
  std::string ResultStr = "ok";
  TBase* base = nullptr;
  RequestIds2 Restart = ri2None;
  void InitTask(TInParams* inParams, TOutParams* outParams);

  // The server-wide objects: made when the task thread starts, freed in the
  // reverse order when it ends.
  virtual void CreateServerSingletons() {}
  virtual void FreeServerSingletons() {}

  // The worker's method of one request (ids of the request-name table) or
  // action (ids of the action-name table); base is already chosen.
  virtual void DoRequest(int32_t reqId);
  virtual void DoAction(int32_t actId);
  // Internal jobs.
  virtual void ZQClosing() {}
  virtual void AddItemToShowCache();
  virtual void GetItemThumbnail();
  // A blocking task started by the last request, run after its reply.
  virtual void RestartBlockingTask(RequestIds2 id);

  // The base manager: opening on first need, the current base, other bases.
  virtual void DefferedLoading() {}
  virtual TBase* CurrentBase() { return nullptr; }
  virtual std::u16string CurrentBaseId();
  // The other base baseId for clientId, opened when needed; nullptr with
  // status bsBusy or bsNone when it can't be had.
  virtual TBase* GetAnotherBase(std::u16string_view clientId, std::u16string_view baseId,
                                TBaseStatus& status);
  virtual void CloseAnotherBase(std::u16string_view /*clientId*/, std::u16string_view /*baseId*/) {}
  // False when something that changed could not be written.
  virtual bool SaveChanges(TBase* /*base*/) { return true; }
  // What the base holds that is not yet written: kUnsavedCats | kUnsavedItems.
  static constexpr int kUnsavedCats = 1;
  static constexpr int kUnsavedItems = 2;
  virtual int UnsavedChanges(TBase* /*base*/) { return 0; }
  virtual void BaseToLowMode() {}
  virtual void CloseOldBases() {}
  virtual void CloseAllBases() {}

  // The notifier.
  virtual void AddClientIfMissing(int32_t /*clientWnd*/, std::u16string_view /*clientId*/) {}
  virtual void CheckClients() {}
  virtual void SendIsChanges() {}

  // Long tasks: whether one is in work, and one step of the first of them
  // (removing it when it ended and nobody waits for its end).
  virtual bool HasWaitedLongTask() { return false; }
  virtual void StepLongTask() {}
  // Ends the long task just stepped after its step raised.
  virtual void EndFailedLongTask() {}

  // The poll of a blocking task, on a connection thread; by default writes
  // "foundTask": false.
  virtual void GetBlockingResults(const TInParams& inParams, TOutParams& outParams);

 protected:
  // Logs that the work is missing and answers "error".
  void NotBuilt(std::string_view what, int32_t id);
};

// The task thread with its queue. Made and started by StartTasksServer.
class TTasksServer : public std::enable_shared_from_this<TTasksServer> {
 public:
  static constexpr std::chrono::milliseconds kIdleTimeout{1800000};
  static constexpr std::chrono::milliseconds kStopTimeout{10000};

  // idleTimeout: the wait after which the base goes to low mode.
  explicit TTasksServer(std::unique_ptr<TTaskWorker> worker,
                        std::chrono::milliseconds idleTimeout = kIdleTimeout);
  ~TTasksServer();
  TTasksServer(const TTasksServer&) = delete;
  TTasksServer& operator=(const TTasksServer&) = delete;

  void Start();
  // Queues a record; false (and the record is ended: a waiter is released
  // with the empty text) when the thread no longer takes tasks.
  bool AddTask(const TExternalTaskPtr& task);
  // Ends the thread; waits for its clean-up at most kStopTimeout.
  void Stop();
  bool IsStopped() const;
  bool InLowMode() const { return in_low_mode_; }

  // The worker, for the blocking-task polls of connection threads.
  TTaskWorker& worker() { return *worker_; }

 private:
  void Execute();
  void Loop();
  void RunTask(const TExternalTaskPtr& task);
  void DoInternalTask(TExternalTask& task);
  void DoActionTask(TExternalTask& task);
  void DoRequestTask(TExternalTask& task);
  void DoRequestBlockingTask(TExternalTask& task);
  void RunGroupBRequest(TExternalTask& task, TBase* onBase);
  void StepLongTask();
  bool CheckBase();
  TExternalTaskPtr TakeTask();
  bool MoreToDo();

  std::unique_ptr<TTaskWorker> worker_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex lock_;  // guards tasks_, event_, terminated_, stopped_
  std::condition_variable event_cv_;
  std::condition_variable stop_cv_;
  std::deque<TExternalTaskPtr> tasks_;
  bool event_ = false;
  bool terminated_ = false;
  bool stopped_ = false;
  bool in_low_mode_ = false;
  TDateTime LastClentCheck = 0;
  std::thread thread_;
};

// The process-wide task thread. StartTasksServer stops a running one first.
bool StartTasksServer(std::unique_ptr<TTaskWorker> worker,
                      std::chrono::milliseconds idleTimeout = TTasksServer::kIdleTimeout);
void StopTasksServer();
std::shared_ptr<TTasksServer> TasksServer();

// Queuing; all give the empty text when there is no task thread. Null
// parameters are replaced by empty ones.
std::string RunInternalTask(InternalIds id, std::shared_ptr<TInParams> inParams = nullptr,
                            std::shared_ptr<TOutParams> outParams = nullptr);
std::string RunAction(int32_t id, std::shared_ptr<TInParams> inParams,
                      std::shared_ptr<TOutParams> outParams);
std::string RunRequest(int32_t id, std::shared_ptr<TInParams> inParams,
                       std::shared_ptr<TOutParams> outParams);
// Queues without waiting; the record frees itself after its run.
void PostRequest(int32_t id, std::shared_ptr<TInParams> inParams);
// The poll of a blocking task, answered at once on the calling thread.
void PollBlockingTask(const TInParams& inParams, TOutParams& outParams);

}  // namespace sorvane

/*
 * Runs internal jobs, actions and requests one after another on a single thread. A caller wraps
 * its work in a TExternalTask, queues it and, if it is a waiter, blocks until the record is
 * released and its result text can be read. TTasksServer takes the records, chooses the base each
 * may work on and calls the TTaskWorker, whose own methods here mostly answer that the work is not
 * available. Long tasks advance in steps while the queue is empty. A waiting record has to be
 * released on every path, failures included, or its caller blocks forever.
 */
#include "server/tasks/task_thread.h"

#include <exception>
#include <utility>

#include "common/crash_handler.h"
#include "common/logger.h"
#include "server/base/notifier.h"
#include "server/tasks/params.h"
#include "server/tasks/routing.h"

namespace sorvane {

namespace {

// Guards only the pointer below. Callers take a copy of it, which keeps the server alive even if
// it is replaced or stopped meanwhile.
std::mutex server_lock;
std::shared_ptr<TTasksServer> tasks_server;

// Gives a record real parameter objects even when the caller passed none, so the task methods can
// use them without a check.
std::shared_ptr<TInParams> OrEmpty(std::shared_ptr<TInParams> params) {
  return params ? std::move(params) : std::make_shared<TInParams>();
}

std::shared_ptr<TOutParams> OrEmpty(std::shared_ptr<TOutParams> params) {
  return params ? std::move(params) : std::make_shared<TOutParams>();
}

// Queues a waiting record and waits for it; empty without a task thread.
std::string RunWaited(TExternalTaskType type, int32_t id, std::shared_ptr<TInParams> inParams,
                      std::shared_ptr<TOutParams> outParams) {
  // Must not be reached from the task thread itself: it would wait for a record that only that
  // thread can run.
  auto server = TasksServer();
  if (!server) return {};
  auto task =
      std::make_shared<TExternalTask>(type, id, true, std::move(inParams), std::move(outParams));
  // The return value can be ignored, because a refused record is already released with an empty
  // text and the wait ends at once.
  server->AddTask(task);
  return task->WaitTask();
}

// Runs work; an exception is logged with code, then on_fail runs. A
// standard exception goes to the crash handler as well, which offers its
// report.
template <typename Work, typename OnFail>
void Logged(std::string_view code, Work&& work, OnFail&& on_fail) {
  // on_fail runs in the handlers, outside the try block, so an exception of its own would leave
  // this function.
  try {
    work();
  } catch (const std::exception& e) {
    LogException(e, code);
    AppOnException(e);
    on_fail();
  } catch (...) {
    LogException(code);
    on_fail();
  }
}

// Runs work; an exception is only logged with code.
template <typename Work>
void Logged(std::string_view code, Work&& work) {
  Logged(code, std::forward<Work>(work), [] {});
}

// Runs work; an exception is logged with code and, when the work had not
// set a text of its own, turns the result into "error".
template <typename Work>
void Guarded(TTaskWorker& worker, std::string_view code, Work&& work) {
  Logged(code, std::forward<Work>(work), [&worker] {
    if (worker.ResultStr == "ok") worker.ResultStr = "error";
  });
}

// Saves the base's changes after the work, also after an exception. A
// change of this request that could not be written makes its result a
// failure; a change left over from an earlier request does not.
template <typename Work>
void WithSave(TTaskWorker& worker, TBase* onBase, Work&& work) {
  struct Saver {
    TTaskWorker& worker;
    TBase* onBase;
    int before = 0;
    ~Saver() {
      // This runs in a destructor, possibly while another exception is unwinding; an exception
      // escaping here would end the program, so it is logged instead.
      Logged("s204", [this] {
        if (onBase == nullptr) return;
        // Must be read before SaveChanges. With bits 001 before and 011 now, made is 010 and a
        // failed save counts against this request; with 001 both times made is 0 and the result
        // stays.
        const int made = worker.UnsavedChanges(onBase) & ~before;
        // SaveChanges stands first in the condition so that it is called whatever the other two
        // parts say.
        if (!worker.SaveChanges(onBase) && made != 0 && worker.ResultStr == "ok") {
          worker.ResultStr = "error";
        }
      });
    }
  } saver{worker, onBase};
  if (onBase != nullptr) saver.before = worker.UnsavedChanges(onBase);
  work();
}

// The other base a request names; nullptr, with the reason as the result,
// when it can't be had.
TBase* AnotherBaseOrFail(TTaskWorker& worker, std::u16string_view clientId,
                         std::u16string_view baseId) {
  // Starts as bsNone, so a refusal that leaves the status alone is answered with "noneBase".
  TBaseStatus status = bsNone;
  TBase* other = worker.GetAnotherBase(clientId, baseId, status);
  if (other == nullptr) worker.ResultStr = status == bsBusy ? "busyBase" : "noneBase";
  return other;
}

}  // namespace

// --- TExternalTask ---

TExternalTask::TExternalTask(TExternalTaskType type, int32_t taskId, bool isWaiter,
                             std::shared_ptr<TInParams> inParams,
                             std::shared_ptr<TOutParams> outParams)
    : TaskType(type),
      id(taskId),
      InParams(OrEmpty(std::move(inParams))),
      OutParams(OrEmpty(std::move(outParams))),
      waiter_(isWaiter) {}

bool TExternalTask::IsWaiter() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiter_;
}

// Calling it again does nothing, which RunTask relies on. res has to be written before this call,
// since the waiter reads it as soon as it wakes.
void TExternalTask::ReleaseWaiter() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!waiter_) return;
  waiter_ = false;
  released_.notify_all();
}

std::string TExternalTask::WaitTask() {
  std::unique_lock<std::mutex> guard(lock_);
  // The condition is tested before sleeping, so a record released before the caller got here, or
  // one that was never a waiter, returns at once.
  released_.wait(guard, [this] { return !waiter_; });
  return res;
}

// --- TTaskWorker ---

TTaskWorker::~TTaskWorker() = default;

// The worker keeps plain pointers, so the parameter objects must outlive the task. Clearing
// Restart keeps the restart of one request from being carried over to the next.
void TTaskWorker::InitTask(TInParams* inParams, TOutParams* outParams) {
  InParams = inParams;
  OutParams = outParams;
  base = nullptr;
  ResultStr = "ok";
  Restart = ri2None;
}

void TTaskWorker::NotBuilt(std::string_view what, int32_t id) {
  LogTextA(std::string(what) + " " + std::to_string(id) + " - not available");
  ResultStr = "error";
}

void TTaskWorker::DoRequest(int32_t reqId) {
  // The id is checked before it is used as an index; one outside the table is logged with an empty
  // name.
  const std::string_view name =
      reqId >= 0 && reqId < kRequestCount ? RequestNames[reqId].name : std::string_view{};
  NotBuilt("request " + std::string(name), reqId);
}

void TTaskWorker::DoAction(int32_t actId) {
  const std::string_view name =
      actId >= 0 && actId < kActionCount ? ActionNames[actId].name : std::string_view{};
  NotBuilt("action " + std::string(name), actId);
}

void TTaskWorker::AddItemToShowCache() {
  NotBuilt("internal", iiAddItemToShowCache);
}

void TTaskWorker::GetItemThumbnail() {
  NotBuilt("internal", iiGetItemThumbnail);
}

void TTaskWorker::RestartBlockingTask(RequestIds2 id) {
  NotBuilt("blocking task", id);
}

std::u16string TTaskWorker::CurrentBaseId() {
  return GetBaseStatus().BaseId;
}

// With no other bases to offer, this makes AnotherBaseOrFail answer "noneBase".
TBase* TTaskWorker::GetAnotherBase(std::u16string_view, std::u16string_view, TBaseStatus& status) {
  status = bsNone;
  return nullptr;
}

void TTaskWorker::GetBlockingResults(const TInParams&, TOutParams& outParams) {
  outParams.SetFoundTask(false);
}

// --- TTasksServer ---

TTasksServer::TTasksServer(std::unique_ptr<TTaskWorker> worker,
                           std::chrono::milliseconds idleTimeout)
    : worker_(std::move(worker)), idle_timeout_(idleTimeout) {
  // From here on worker_ is never null, and the other methods use it without a check.
  if (!worker_) worker_ = std::make_unique<TTaskWorker>();
}

TTasksServer::~TTasksServer() {
  if (thread_.joinable()) {
    // The running thread holds a reference to its server, so the last one may be dropped on that
    // very thread. A thread can't join itself, hence the detach.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      Stop();
      if (thread_.joinable()) thread_.join();
    }
  }
}

// The server must already be owned by a shared_ptr, as shared_from_this needs one. A second start,
// or a start after Stop, does nothing.
void TTasksServer::Start() {
  std::lock_guard<std::mutex> guard(lock_);
  if (thread_.joinable() || terminated_) return;
  // The thread keeps its server alive, so a stop that gives up waiting can
  // let it finish on its own.
  thread_ = std::thread([self = shared_from_this()] { self->Execute(); });
}

bool TTasksServer::AddTask(const TExternalTaskPtr& task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The flags are tested under the lock that also guards the queue. Execute sets stopped_ and
    // empties the queue under it too, so no record can slip in afterwards and wait forever.
    if (!terminated_ && !stopped_) {
      tasks_.push_back(task);
      event_ = true;
      event_cv_.notify_one();
      return true;
    }
  }
  task->res.clear();
  task->ReleaseWaiter();
  return false;
}

bool TTasksServer::IsStopped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stopped_;
}

void TTasksServer::Stop() {
  std::unique_lock<std::mutex> guard(lock_);
  if (terminated_) return;
  terminated_ = true;
  event_ = true;
  event_cv_.notify_one();
  // No thread was ever started, so Execute will not set stopped_; it is set here.
  if (!thread_.joinable()) {
    stopped_ = true;
    return;
  }
  const bool ended = stop_cv_.wait_for(guard, kStopTimeout, [this] { return stopped_; });
  // The lock must be given up before the join, because Execute takes it once more at its end and
  // the two would block each other.
  guard.unlock();
  if (ended) {
    thread_.join();
  } else {
    LogTextA("task thread did not stop in time");
    // The detached thread still owns a reference to this server and can finish its current work.
    thread_.detach();
  }
}

// The record leaves the queue under the lock but is run without it, so other threads can add
// records meanwhile.
TExternalTaskPtr TTasksServer::TakeTask() {
  std::lock_guard<std::mutex> guard(lock_);
  if (tasks_.empty()) return nullptr;
  TExternalTaskPtr task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

bool TTasksServer::MoreToDo() {
  // The worker is asked before the lock is taken, so its code does not run while callers of
  // AddTask are held up.
  const bool longWaits = worker_->HasWaitedLongTask();
  std::lock_guard<std::mutex> guard(lock_);
  const bool more = !tasks_.empty() || longWaits;
  // Cleared under the same lock that saw the queue empty. A record added just after sets the event
  // again, so no wake-up is lost.
  if (!more) event_ = false;
  return more && !terminated_;
}

void TTasksServer::Execute() {
  // An exception here is logged and the loop still starts, so queued records are answered rather
  // than left waiting.
  Logged("s212", [this] { worker_->CreateServerSingletons(); });
  LastClentCheck = NowLocal();
  Logged("s213", [this] { Loop(); });
  std::deque<TExternalTaskPtr> left;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Setting the flag and taking the remaining records is one locked step: later records are
    // refused by AddTask, earlier ones are released below.
    stopped_ = true;
    left.swap(tasks_);
  }
  Logged("s214", [this] { worker_->FreeServerSingletons(); });
  // Records never run: their waiters get the empty text.
  for (auto& task : left) {
    task->res.clear();
    task->ReleaseWaiter();
  }
  std::lock_guard<std::mutex> guard(lock_);
  stop_cv_.notify_all();
}

void TTasksServer::Loop() {
  in_low_mode_ = false;
  for (;;) {
    bool timedOut = false;
    {
      std::unique_lock<std::mutex> guard(lock_);
      // In low mode the thread sleeps without a timeout until a record or Stop sets the event;
      // otherwise a quiet idle_timeout_ leads to low mode.
      if (in_low_mode_) {
        event_cv_.wait(guard, [this] { return event_; });
      } else {
        timedOut = !event_cv_.wait_for(guard, idle_timeout_, [this] { return event_; });
      }
      in_low_mode_ = false;
      if (terminated_) return;
    }
    // Each round runs one queued record or, with the queue empty, one step of the long task, so
    // requests get their turn between steps. The body also runs once after a timeout; work found
    // then cancels the change to low mode.
    do {
      if (auto task = TakeTask()) {
        RunTask(task);
        timedOut = false;
      } else if (worker_->HasWaitedLongTask()) {
        StepLongTask();
        timedOut = false;
      }
    } while (MoreToDo());
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (terminated_) return;
    }
    worker_->CloseOldBases();
    // Tested only when the loop wakes, so 30 minutes is a lower bound. In low mode the check waits
    // for the next event.
    if (MinutesElapsed(30, LastClentCheck, NowLocal())) {
      worker_->CheckClients();
      LastClentCheck = NowLocal();
    }
    if (timedOut) {
      LogTextA("to low mode");
      // Run directly and not through the queue, as this already is the task thread. Nobody waits
      // for it, and DoInternalTask catches its exceptions, so the bases are closed afterwards in
      // any case.
      TExternalTask lowMode(ttInternal, iiBaseToLowMode, false, nullptr, nullptr);
      DoInternalTask(lowMode);
      worker_->CloseAllBases();
      in_low_mode_ = true;
    }
  }
}

void TTasksServer::RunTask(const TExternalTaskPtr& task) {
  auto run = [this, &task] {
    switch (task->TaskType) {
      case ttInternal:
        DoInternalTask(*task);
        break;
      case ttAction:
        DoActionTask(*task);
        break;
      case ttRequest:
        DoRequestTask(*task);
        break;
    }
    // Only RunGroupBRequest sets this, so actions and internal jobs do not get here with a
    // restart.
    if (task->rq2Id != ri2None) {
      // The restart runs on its own copy of the task id and fresh results:
      // the waiter takes the record's results into its reply meanwhile.
      task->InParams->AddInteger(u"taskId", task->OutParams->GetInteger(u"taskId"));
      // The caller is let go before the long part starts and can ask for its progress with
      // PollBlockingTask.
      task->ReleaseWaiter();
      DoRequestBlockingTask(*task);
    }
    // Releasing comes before the change messages, so the caller does not wait for them to be sent.
    // After a restart this second release has no effect.
    task->ReleaseWaiter();
    worker_->SendIsChanges();
  };
  Logged("s210", run, [&task] { task->ReleaseWaiter(); });
}

void TTasksServer::StepLongTask() {
  // The worker is told about a failed step because Loop keeps calling this for as long as
  // HasWaitedLongTask stays true.
  Logged(
      "s211",
      [this] {
        worker_->StepLongTask();
        worker_->SendIsChanges();
      },
      [this] { worker_->EndFailedLongTask(); });
}

// A request that names no base accepts the open one. When it returns false the reason is already
// in ResultStr, so callers just leave.
bool TTasksServer::CheckBase() {
  TTaskWorker& w = *worker_;
  if (w.CurrentBase() != nullptr) {
    const std::u16string wanted = w.InParams->BaseId();
    if (wanted.empty() || wanted == w.CurrentBaseId()) return true;
    w.ResultStr = "otherBase";
    return false;
  }
  w.ResultStr = GetBaseStatus().Status == bsBusy ? "busyBase" : "noneBase";
  return false;
}

void TTasksServer::DoInternalTask(TExternalTask& task) {
  TTaskWorker& w = *worker_;
  w.InitTask(task.InParams.get(), task.OutParams.get());
  Guarded(w, "s200", [&] {
    switch (task.id) {
      case iiZQClosing:
        w.ZQClosing();
        break;
      case iiBaseToLowMode:
        w.BaseToLowMode();
        break;
      // iiLoadDeffered shares this branch but calls nothing inside WithSave: loading, checking the
      // base and saving is all it does.
      case iiLoadDeffered:
      case iiAddItemToShowCache:
      case iiGetItemThumbnail: {
        w.DefferedLoading();
        if (!CheckBase()) break;
        w.base = w.CurrentBase();
        WithSave(w, w.base, [&] {
          if (task.id == iiAddItemToShowCache) w.AddItemToShowCache();
          if (task.id == iiGetItemThumbnail) w.GetItemThumbnail();
        });
        break;
      }
      default:
        w.ResultStr = "error";
    }
  });
  // Set outside Guarded, so the record gets its text after an exception too, and before RunTask
  // releases the waiter.
  task.res = w.ResultStr;
}

void TTasksServer::DoActionTask(TExternalTask& task) {
  TTaskWorker& w = *worker_;
  w.InitTask(task.InParams.get(), task.OutParams.get());
  Guarded(w, "s201", [&] {
    if (task.id < 0 || task.id >= kActionCount || ActionNames[task.id].group == tgNone) {
      w.ResultStr = "error";
      return;
    }
    TTaskGroup group = ActionNames[task.id].group;
    // Saving is the one action whose group depends on its parameters: "todisk" runs without a
    // base, anything else needs the open one.
    if (task.id == aiSave) {
      group = w.InParams->GetStr(u"saveAs") == "todisk" ? tgT : tgB;
    }
    if (group == tgT) {
      w.DoAction(task.id);
      return;
    }
    w.DefferedLoading();
    // This group runs whether or not a base is open, so w.base may be null in DoAction.
    if (group == tgC) {
      w.base = w.CurrentBase();
      w.DoAction(task.id);
      return;
    }
    // Comes before the look at another base, so even an action on another base needs the current
    // one open and matching.
    if (!CheckBase()) return;
    if (w.InParams->GetBoolean(u"anotherBaseRequest")) {
      TBase* other = AnotherBaseOrFail(w, w.InParams->ClientId(), w.InParams->AnotherBaseId());
      if (other == nullptr) return;
      w.base = other;
      // Declared ahead of WithSave, so the scope still holds while the other base's changes are
      // saved.
      TAnotherBaseRequestScope scope(true);
      WithSave(w, other, [&] { w.DoAction(task.id); });
      return;
    }
    w.base = w.CurrentBase();
    WithSave(w, w.base, [&] { w.DoAction(task.id); });
  });
  task.res = w.ResultStr;
}

void TTasksServer::RunGroupBRequest(TExternalTask& task, TBase* onBase) {
  TTaskWorker& w = *worker_;
  w.base = onBase;
  WithSave(w, onBase, [&] { w.DoRequest(task.id); });
  // Reached after WithSave has saved, so the restart finds the changes written. An exception skips
  // this line and no restart is recorded.
  task.rq2Id = w.Restart;
}

void TTasksServer::DoRequestTask(TExternalTask& task) {
  TTaskWorker& w = *worker_;
  w.InitTask(task.InParams.get(), task.OutParams.get());
  Guarded(w, "s202", [&] {
    if (task.id < 0 || task.id >= kRequestCount || RequestNames[task.id].group == tgNone) {
      w.ResultStr = "error";
      return;
    }
    if (task.id != riAddClient) {
      w.AddClientIfMissing(static_cast<int32_t>(w.InParams->ClientWnd()), w.InParams->ClientId());
    }
    const TTaskGroup group = RequestNames[task.id].group;
    // This group runs ahead of DefferedLoading and leaves w.base null.
    if (group == tgG) {
      w.DoRequest(task.id);
      return;
    }
    w.DefferedLoading();
    if (group == tgM) {
      w.base = w.CurrentBase();
      w.DoRequest(task.id);
      return;
    }
    const std::u16string clientId = w.InParams->ClientId();
    // Here BaseId may name a base other than the open one. CheckBase would answer "otherBase" to
    // that, so this branch has to come before it.
    if (w.InParams->GetBoolean(u"fromEditor")) {
      const std::u16string baseId = w.InParams->BaseId();
      TBase* current = w.CurrentBase();
      if (current != nullptr && w.CurrentBaseId() == baseId) {
        RunGroupBRequest(task, current);
        return;
      }
      TBase* other = AnotherBaseOrFail(w, clientId, baseId);
      if (other == nullptr) return;
      {
        TAnotherBaseRequestScope scope(true);
        RunGroupBRequest(task, other);
      }
      // The other base is closed only after RunGroupBRequest has saved it and the scope has ended.
      // An exception on the way skips the closing.
      if (task.id == riSaveEdit) w.CloseAnotherBase(clientId, baseId);
      return;
    }
    if (!CheckBase()) return;
    // These requests run on the open base even when anotherBaseRequest is set. The range test
    // relies on their ids staying consecutive.
    if (task.id >= riAnotherOpenBase && task.id <= riAnotherStartMove) {
      RunGroupBRequest(task, w.CurrentBase());
      return;
    }
    if (w.InParams->GetBoolean(u"anotherBaseRequest")) {
      TBase* other = AnotherBaseOrFail(w, clientId, w.InParams->AnotherBaseId());
      if (other == nullptr) return;
      TAnotherBaseRequestScope scope(true);
      RunGroupBRequest(task, other);
      return;
    }
    RunGroupBRequest(task, w.CurrentBase());
  });
  task.res = w.ResultStr;
}

void TTasksServer::DoRequestBlockingTask(TExternalTask& task) {
  TTaskWorker& w = *worker_;
  // The released caller may be reading the record's own results by now, so the restart writes into
  // a separate object.
  auto freshOut = std::make_shared<TOutParams>();
  const RequestIds2 id = task.rq2Id;
  w.InitTask(task.InParams.get(), freshOut.get());
  w.base = w.CurrentBase();
  Guarded(w, "s203", [&] {
    // A restart may close the base and open it elsewhere (a move): what is
    // saved afterwards is the base the worker works on then.
    struct Saver {
      TTaskWorker& worker;
      ~Saver() {
        Logged("s204", [this] {
          // The base is looked up at the moment of saving, not captured beforehand. A failed save
          // is not put into the result, since the waiter has already gone.
          if (worker.base != nullptr) worker.SaveChanges(worker.base);
        });
      }
    } saver{w};
    w.RestartBlockingTask(id);
  });
  // freshOut is freed on return, so the worker must not keep its pointer.
  w.InitTask(nullptr, nullptr);
}

// --- process-wide ---

bool StartTasksServer(std::unique_ptr<TTaskWorker> worker, std::chrono::milliseconds idleTimeout) {
  // The earlier server is stopped before the new thread starts; if that stop timed out, the old
  // thread may still be finishing beside it.
  StopTasksServer();
  auto server = std::make_shared<TTasksServer>(std::move(worker), idleTimeout);
  server->Start();
  // Published only once started. Until then TasksServer() gives null and waiting calls return an
  // empty text.
  std::lock_guard<std::mutex> guard(server_lock);
  tasks_server = server;
  return true;
}

void StopTasksServer() {
  std::shared_ptr<TTasksServer> server;
  {
    std::lock_guard<std::mutex> guard(server_lock);
    server.swap(tasks_server);
  }
  // Stop can wait for the whole timeout, so it runs outside server_lock; the task thread or others
  // may need TasksServer() meanwhile.
  if (server) server->Stop();
}

std::shared_ptr<TTasksServer> TasksServer() {
  std::lock_guard<std::mutex> guard(server_lock);
  return tasks_server;
}

std::string RunInternalTask(InternalIds id, std::shared_ptr<TInParams> inParams,
                            std::shared_ptr<TOutParams> outParams) {
  return RunWaited(ttInternal, id, std::move(inParams), std::move(outParams));
}

std::string RunAction(int32_t id, std::shared_ptr<TInParams> inParams,
                      std::shared_ptr<TOutParams> outParams) {
  return RunWaited(ttAction, id, std::move(inParams), std::move(outParams));
}

std::string RunRequest(int32_t id, std::shared_ptr<TInParams> inParams,
                       std::shared_ptr<TOutParams> outParams) {
  return RunWaited(ttRequest, id, std::move(inParams), std::move(outParams));
}

// Returns without waiting, and the request's result is not handed back. Without a server the
// request is dropped.
void PostRequest(int32_t id, std::shared_ptr<TInParams> inParams) {
  auto server = TasksServer();
  if (!server) return;
  server->AddTask(
      std::make_shared<TExternalTask>(ttRequest, id, false, std::move(inParams), nullptr));
}

void PollBlockingTask(const TInParams& inParams, TOutParams& outParams) {
  auto server = TasksServer();
  if (server) {
    // Called on the caller's own thread, past the queue, so it can answer while the task thread is
    // busy. An override of GetBlockingResults therefore has to guard what it shares with that
    // thread.
    server->worker().GetBlockingResults(inParams, outParams);
  } else {
    outParams.SetFoundTask(false);
  }
}

}  // namespace sorvane

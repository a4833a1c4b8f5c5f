/*
 * Checks how the task thread orders, answers and survives work, using a scripted worker in place
 * of the real one. A test starts the server with that worker, changes the worker's fields and
 * sends requests; the task thread calls the overrides, which log to events and signal changed. The
 * tests then compare the replies and a copy of the log. Fields that both threads use are reached
 * under the worker's lock, or are atomic, wherever a test races with the thread.
 */
#include "server/tasks/task_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/crash_handler.h"
#include "server/tasks/params.h"
#include "server/tasks/routing.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// DoRequest uses these ids as indexes into RequestNames, so id 3 is logged as "getsettings".
constexpr int32_t kGetLangs = 2;
constexpr int32_t kGetSettings = 3;
constexpr int32_t kGetCats = 5;
constexpr int32_t kStartExport = 50;

// A scripted worker: records what ran, in order.
class ScriptWorker : public TTaskWorker {
 public:
  // Guards events, steps_left and hold_restart while the server runs; waits on changed use it too.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;
  int steps_left = 0;  // steps of one long task in work
  bool step_raises = false;
  // Starts true, so a restarted task stays in RestartBlockingTask until the test clears it or five
  // seconds pass.
  bool hold_restart = true;
  std::weak_ptr<int> restart_probe;
  std::atomic<int> low_modes{0};
  std::atomic<int> failed_long_tasks{0};
  // What GetAnotherBase reports beside its null base, so a test can choose the reason for the
  // failure.
  TBaseStatus other_status = bsNone;

  // Takes the lock itself, and the mutex is not recursive, so a caller must not hold it already.
  void Note(std::string what) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(std::move(what));
    changed.notify_all();
  }

  // Logs "name:tag", then obeys the "raise" parameter: "plain" throws with no result text set,
  // "after-notFound" sets one first. An export stores task id 7 and asks through Restart for the
  // blocking part to follow.
  void DoRequest(int32_t reqId) override {
    const std::string name(RequestNames[reqId].name);
    Note(name + ":" + InParams->GetStr(u"tag"));
    const std::string how = InParams->GetStr(u"raise");
    if (how == "after-notFound") {
      ResultStr = "notFound";
      throw std::runtime_error("late failure");
    }
    if (how == "plain") throw std::runtime_error("failure");
    if (reqId == kStartExport) {
      OutParams->SetTaskId(7);
      Restart = ri2Export;
    }
  }
  void RestartBlockingTask(RequestIds2 id) override {
    // Waits until the waiter has taken its reply and let go of the record.
    std::unique_lock<std::mutex> guard(lock);
    // The wait lets go of the lock, so the test can clear the flag meanwhile. The time limit keeps
    // a failed test from blocking the thread for good.
    changed.wait_for(guard, 5s, [&] { return !hold_restart; });
    events.push_back("restart " + std::to_string(id) + " task " +
                     std::to_string(InParams->TaskId()) + " " + InParams->GetStr(u"tag"));
    changed.notify_all();
  }
  bool HasWaitedLongTask() override {
    std::lock_guard<std::mutex> guard(lock);
    return steps_left > 0;
  }
  void StepLongTask() override {
    {
      std::lock_guard<std::mutex> guard(lock);
      events.push_back("step");
      changed.notify_all();
    }
    // Sleeps without the lock, so a test can read the log and post requests while a step is under
    // way.
    std::this_thread::sleep_for(20ms);
    // Leaves steps_left as it was, so a raising task still looks unfinished until
    // EndFailedLongTask clears it.
    if (step_raises) throw std::runtime_error("step failed");
    std::lock_guard<std::mutex> guard(lock);
    --steps_left;
    changed.notify_all();
  }
  void EndFailedLongTask() override {
    ++failed_long_tasks;
    std::lock_guard<std::mutex> guard(lock);
    steps_left = 0;
  }
  void BaseToLowMode() override { ++low_modes; }
  TBase* CurrentBase() override { return fake_base_; }
  std::u16string CurrentBaseId() override { return u"B1"; }
  TBase* GetAnotherBase(std::u16string_view, std::u16string_view, TBaseStatus& status) override {
    status = other_status;
    return nullptr;
  }
  TBase* fake_base_ = nullptr;
};

std::shared_ptr<TInParams> Params(const std::string& json) {
  return std::make_shared<TInParams>(json);
}

class TaskThreadTest : public ::testing::Test {
 protected:
  // The server takes ownership of the worker; worker_ is only a plain pointer to it and is null
  // until this has run.
  void Start(std::chrono::milliseconds idle = TTasksServer::kIdleTimeout) {
    auto worker = std::make_unique<ScriptWorker>();
    worker_ = worker.get();
    StartTasksServer(std::move(worker), idle);
  }
  // Also runs after a test that stopped the server itself, so a second stop has to be harmless.
  void TearDown() override { StopTasksServer(); }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(worker_->lock);
    return worker_->events;
  }
  ScriptWorker* worker_ = nullptr;
};

TEST_F(TaskThreadTest, FailedWorkAnswersErrorUnlessItSetAText) {
  Start();
  auto out = std::make_shared<TOutParams>();
  // All three requests share one worker: a throw without a text gives "error", a text set before
  // the throw is kept, and the next request is answered as usual.
  EXPECT_EQ(RunRequest(kGetSettings, Params(R"({"raise":"plain"})"), out), "error");
  EXPECT_EQ(RunRequest(kGetSettings, Params(R"({"raise":"after-notFound"})"), out), "notFound");
  EXPECT_EQ(RunRequest(kGetSettings, Params("{}"), out), "ok");
}

// A failed work's exception goes to the crash handler, which asks whether
// to send its report (here: No), and the request still answers.
TEST_F(TaskThreadTest, FailedWorkIsOfferedAsACrashReport) {
  Start();
  int asked = 0;
  std::string question;
  SetCrashQuestion([&](std::string_view, std::string_view text) {
    ++asked;
    question = text;
    return false;
  });
  auto out = std::make_shared<TOutParams>();
  EXPECT_EQ(RunRequest(kGetSettings, Params(R"({"raise":"plain"})"), out), "error");
  EXPECT_EQ(RunRequest(kGetSettings, Params("{}"), out), "ok");
  // The lambda refers to the locals asked and question, so it is removed before they go out of
  // scope.
  SetCrashQuestion(nullptr);
  EXPECT_EQ(asked, 1);
  EXPECT_NE(question.find("std::runtime_error"), std::string::npos) << question;
  EXPECT_NE(question.find("failure"), std::string::npos) << question;
}

TEST_F(TaskThreadTest, UnbuiltWorkAnswersErrorAndTheThreadGoesOn) {
  auto worker = std::make_unique<TTaskWorker>();
  StartTasksServer(std::move(worker));
  EXPECT_EQ(RunRequest(kGetLangs, Params("{}"), nullptr), "error");
  EXPECT_EQ(RunAction(aiStartZQBrowser, Params("{}"), nullptr), "error");
  // Without an open base this request is turned away before its work is reached, hence "noneBase"
  // and not the "error" of the unbuilt work above.
  EXPECT_EQ(RunRequest(kGetCats, Params("{}"), nullptr), "noneBase");
  EXPECT_EQ(RunInternalTask(iiLoadDeffered), "noneBase");
  EXPECT_EQ(RunInternalTask(iiZQClosing), "ok");
}

TEST_F(TaskThreadTest, AnotherBaseThatCannotBeOpenedIsNotOk) {
  Start();
  int dummy = 0;
  // Only stands for "a base is open". It really points at an int, so nothing in these tests may
  // dereference it.
  worker_->fake_base_ = reinterpret_cast<TBase*>(&dummy);
  const auto request = R"({"anotherBaseRequest":true,"anotherBaseId":"B2","clientId":"C"})";
  EXPECT_EQ(RunRequest(kGetCats, Params(request), nullptr), "noneBase");
  worker_->other_status = bsBusy;
  EXPECT_EQ(RunRequest(kGetCats, Params(request), nullptr), "busyBase");
  // CurrentBaseId answers "B1", so a request naming "B9" is refused while one naming "B1" runs.
  EXPECT_EQ(RunRequest(kGetCats, Params(R"({"baseId":"B9"})"), nullptr), "otherBase");
  EXPECT_EQ(RunRequest(kGetCats, Params(R"({"baseId":"B1"})"), nullptr), "ok");
}

TEST_F(TaskThreadTest, RestartedRecordOutlivesItsWaiter) {
  Start();
  int dummy = 0;
  worker_->fake_base_ = reinterpret_cast<TBase*>(&dummy);
  std::weak_ptr<TInParams> inWatch;
  {
    auto in = Params(R"({"tag":"x"})");
    // A weak reference keeps nothing alive, and the test's own strong one is moved into
    // RunRequest, so whether it has expired tells if the server still holds the record.
    inWatch = in;
    auto out = std::make_shared<TOutParams>();
    // The reply arrives while the blocking task still waits to run.
    EXPECT_EQ(RunRequest(kStartExport, std::move(in), out), "ok");
    EXPECT_EQ(out->GetInteger(u"taskId"), 7);
  }
  // The waiter is gone; the task thread still holds the record.
  EXPECT_FALSE(inWatch.expired());
  {
    std::lock_guard<std::mutex> guard(worker_->lock);
    worker_->hold_restart = false;
    worker_->changed.notify_all();
  }
  // This request is answered only after the released restart has run, so all three events are
  // logged by the time they are read.
  EXPECT_EQ(RunRequest(kGetSettings, Params(R"({"tag":"after"})"), nullptr), "ok");
  const auto events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], "restart 2 task 7 x");
  EXPECT_EQ(events[2], "getsettings:after");
  // The thread may drop the record slightly after the reply, so this polls for up to half a
  // second.
  for (int i = 0; i < 100 && !inWatch.expired(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(inWatch.expired());
}

TEST_F(TaskThreadTest, QueuedRequestsRunBeforeTheNextStep) {
  Start();
  {
    std::lock_guard<std::mutex> guard(worker_->lock);
    worker_->steps_left = 3;
  }
  // Wake the thread so that it starts stepping.
  PostRequest(kGetSettings, Params(R"({"tag":"a"})"));
  {
    std::unique_lock<std::mutex> guard(worker_->lock);
    worker_->changed.wait_for(guard, 2s, [&] {
      return std::count(worker_->events.begin(), worker_->events.end(), "step") >= 1;
    });
  }
  // Both are posted while the first 20 ms step is likely still running. They must then run back to
  // back, with no "step" logged between them.
  PostRequest(kGetSettings, Params(R"({"tag":"b"})"));
  PostRequest(kGetSettings, Params(R"({"tag":"c"})"));
  {
    std::unique_lock<std::mutex> guard(worker_->lock);
    worker_->changed.wait_for(guard, 2s, [&] { return worker_->steps_left == 0; });
  }
  const auto events = Events();
  const auto b = std::find(events.begin(), events.end(), "getsettings:b");
  ASSERT_NE(b, events.end());
  ASSERT_NE(b + 1, events.end());
  EXPECT_EQ(*(b + 1), "getsettings:c");
  EXPECT_EQ(std::count(events.begin(), events.end(), "step"), 3);
}

TEST_F(TaskThreadTest, LongTaskThatRaisedEndsAfterOneStep) {
  Start();
  {
    std::lock_guard<std::mutex> guard(worker_->lock);
    // A thousand steps of 20 ms would take 20 seconds, so the task can only end this soon because
    // it failed.
    worker_->steps_left = 1000;
    worker_->step_raises = true;
  }
  EXPECT_EQ(RunRequest(kGetSettings, Params("{}"), nullptr), "ok");
  for (int i = 0; i < 200 && worker_->failed_long_tasks == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(RunRequest(kGetSettings, Params("{}"), nullptr), "ok");
  // Long enough for two more 20 ms steps, which would show in the count if the task went on.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(worker_->failed_long_tasks.load(), 1);
  const auto events = Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "step"), 1);
}

TEST_F(TaskThreadTest, IdleThreadGoesToLowModeOncePerIdlePeriod) {
  Start(50ms);
  for (int i = 0; i < 100 && worker_->low_modes == 0; ++i) std::this_thread::sleep_for(5ms);
  // Four more idle periods of 50 ms pass here, yet the count must stay at 1.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(worker_->low_modes.load(), 1);
  EXPECT_TRUE(TasksServer()->InLowMode());
  // A request ends the idle period, so the next quiet 50 ms may switch to low mode a second time.
  EXPECT_EQ(RunRequest(kGetSettings, Params("{}"), nullptr), "ok");
  for (int i = 0; i < 100 && worker_->low_modes < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(worker_->low_modes.load(), 2);
}

TEST_F(TaskThreadTest, StoppedThreadRefusesRecords) {
  Start();
  // Fetched before the stop, so the stopped server can still be questioned afterwards.
  auto server = TasksServer();
  StopTasksServer();
  EXPECT_TRUE(server->IsStopped());
  auto task = std::make_shared<TExternalTask>(ttRequest, kGetSettings, true, nullptr, nullptr);
  EXPECT_FALSE(server->AddTask(task));
  // A refused record must not leave its waiter hanging: the wait returns at once with an empty
  // result, unlike the "error" of failed work.
  EXPECT_EQ(task->WaitTask(), "");
  EXPECT_EQ(RunRequest(kGetSettings, nullptr, nullptr), "");
}

}  // namespace
}  // namespace sorvane

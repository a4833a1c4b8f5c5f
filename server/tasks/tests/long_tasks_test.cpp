/*
 * Takes the two task lists and two concrete long tasks through their life: tasks are added,
 * stepped, polled with JSON parameters and removed. Most tests call the step methods themselves,
 * so the order of events is fixed; one puts the list behind a real task thread, and one ends a
 * blocking task from a second thread. A poll reports a task and may also remove it, so the tests
 * read count() after it. The BetweenBases tests use no list and step a task over temporary bases
 * until its status is tsEnded.
 */
#include "server/tasks/long_tasks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "common/string_functions.h"
#include "server/base/tests/support/temp_base.h"
#include "server/tasks/params.h"
#include "server/tasks/task_thread.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// A long task of a fixed number of steps; one of them may raise.
class CountingTask : public TLongTask {
 public:
  // The default -1 matches no step, because stepped is counted up from 1.
  CountingTask(std::u16string_view clientId, int steps, int raiseAt = -1)
      : TLongTask(nullptr, TInParams(), clientId), steps_(steps), raise_at_(raiseAt) {}
  // Progress follows done, so a step that raised does not count as progress.
  void GetResults(TOutParams& out) override { out.SetProgress(TaskProgress(done, steps_)); }
  void step() override {
    // Counted before the throw, so the failing step is seen too: with raiseAt 1 the first call
    // leaves stepped at 1, done at 0 and the status untouched.
    ++stepped;
    if (stepped == raise_at_) throw std::runtime_error("step failed");
    if (++done >= steps_) status = tsEnded;
  }
  std::atomic<int> stepped{0};
  int done = 0;

 private:
  int steps_;
  int raise_at_;
};

// Builds the body of a client's poll. The extra text is a ready JSON member without its comma:
// client "a", task 7 and "cancel":true give {"clientId":"a","taskId":7,"cancel":true}. The client
// id goes in unescaped, so it must hold no quotes or backslashes.
std::unique_ptr<TInParams> Poll(std::u16string_view clientId, int32_t taskId,
                                std::string_view extra = {}) {
  std::string json =
      "{\"clientId\":\"" + WideToUtf8(clientId) + "\",\"taskId\":" + std::to_string(taskId);
  if (!extra.empty()) json += "," + std::string(extra);
  return std::make_unique<TInParams>(json + "}");
}

TEST(TaskProgress, RoundsAndCaps) {
  // A total of zero gives -1 instead of a division by zero.
  EXPECT_EQ(TaskProgress(0, 0), -1);
  EXPECT_EQ(TaskProgress(1, 3), 33);
  EXPECT_EQ(TaskProgress(2, 3), 67);
  EXPECT_EQ(TaskProgress(1, 8), 13);  // 12.5 rounds up
  EXPECT_EQ(TaskProgress(5, 3), 100);
}

TEST(LongTasks, FirstWorkingTaskRunsToItsEndBeforeTheNext) {
  TLongTasks tasks;
  auto first = std::make_unique<CountingTask>(u"a", 2);
  auto second = std::make_unique<CountingTask>(u"a", 1);
  // The list takes the tasks over below, so the raw pointers are taken first; they stay good while
  // the list holds the tasks.
  CountingTask* one = first.get();
  CountingTask* two = second.get();
  tasks.AddTask(std::move(first));
  tasks.AddTask(std::move(second));
  tasks.StepWaitedTask();
  // Both tasks belong to one client, yet the second gets no step while the first, with two steps
  // to do, is unfinished.
  EXPECT_EQ(two->stepped, 0);
  tasks.StepWaitedTask();
  EXPECT_EQ(one->status, tsEnded);
  EXPECT_EQ(tasks.GetWaitedTask(), two);
}

TEST(LongTasks, PollCancelsReportsAndForgets) {
  TLongTasks tasks;
  auto task = std::make_unique<CountingTask>(u"a", 10);
  // The id is read before the move, which leaves the pointer null.
  const int32_t id = task->Id();
  tasks.AddTask(std::move(task));
  TOutParams other;
  tasks.GetResults(*Poll(u"b", id), other);  // another client's id does not find it
  EXPECT_FALSE(other.GetBoolean(u"foundTask"));
  TOutParams out;
  // None of the ten steps has run: the cancelling poll ends the task, reports that end and removes
  // it, all in one call.
  tasks.GetResults(*Poll(u"a", id, "\"cancel\":true"), out);
  EXPECT_TRUE(out.GetBoolean(u"foundTask"));
  EXPECT_TRUE(out.GetBoolean(u"ended"));
  EXPECT_EQ(tasks.count(), 0u);
  TOutParams later;
  tasks.GetResults(*Poll(u"a", id), later);
  EXPECT_FALSE(later.GetBoolean(u"foundTask"));
}

// The task thread's seam as a worker wires it to the list.
class LongTaskWorker : public TTaskWorker {
 public:
  // Keeps a reference, so the list must outlive the worker; the test below declares the list
  // before the server for that.
  explicit LongTaskWorker(TLongTasks& tasks) : tasks_(tasks) {}
  bool HasWaitedLongTask() override { return tasks_.GetWaitedTask() != nullptr; }
  void StepLongTask() override { tasks_.StepWaitedTask(); }
  // A step's exception leaves StepWaitedTask with the task still in the list, so ending it takes
  // this separate call.
  void EndFailedLongTask() override { tasks_.EndFailedTask(); }

 private:
  TLongTasks& tasks_;
};

TEST(LongTasks, TaskWhoseStepRaisedEndsAfterTheFirstException) {
  TLongTasks tasks;
  // With 1000 steps to go the task would stay the waited one after its failure, so a missing end
  // would show as stepped growing past 1.
  auto task = std::make_unique<CountingTask>(u"a", 1000, 1);
  CountingTask* failing = task.get();
  const int32_t id = task->Id();
  tasks.AddTask(std::move(task));
  auto server = std::make_shared<TTasksServer>(std::make_unique<LongTaskWorker>(tasks));
  server->Start();
  // Any record wakes the thread, which then steps the long task.
  server->AddTask(
      std::make_shared<TExternalTask>(ttInternal, iiBaseToLowMode, false, nullptr, nullptr));
  // Waits at most 100 times 10 ms, about a second, so a task that is not ended fails the test
  // instead of hanging it.
  for (int i = 0; i < 100 && failing->status != tsEnded; ++i) std::this_thread::sleep_for(10ms);
  // Gives the thread time to step the task again if it were going to; without this pause a stepped
  // of 1 would prove little.
  std::this_thread::sleep_for(100ms);
  server->Stop();
  EXPECT_EQ(failing->stepped, 1);
  ASSERT_EQ(tasks.count(), 1u);  // kept for its client to learn the end
  TOutParams out;
  tasks.GetResults(*Poll(u"a", id), out);
  EXPECT_TRUE(out.GetBoolean(u"ended"));
  EXPECT_EQ(tasks.count(), 0u);
}

TEST(LongTasks, FailedTaskThatWaitsForNobodyIsRemoved) {
  TLongTasks tasks;
  auto task = std::make_unique<CountingTask>(u"a", 5, 1);
  // With no client to wait for, EndFailedTask removes the task at once, whereas the failed task
  // above stayed until its poll.
  task->WaitClientBeforeDeleteTask = false;
  tasks.AddTask(std::move(task));
  EXPECT_THROW(tasks.StepWaitedTask(), std::runtime_error);
  tasks.EndFailedTask();
  EXPECT_EQ(tasks.count(), 0u);
}

// The least a blocking task needs to be created: its results are just the progress last set.
class ExportLike : public TBlockingTask {
 public:
  using TBlockingTask::TBlockingTask;
  void GetResults(TOutParams& out) override { out.SetProgress(progress()); }
};

TEST(BlockingTasks, PollCancelsAndEndFreesACancelledTask) {
  TBlockingTasks tasks;
  auto task = std::make_shared<ExportLike>(tasks, u"a", nullptr);
  tasks.AddTask(task);
  task->SetProgress(40);
  TOutParams out;
  tasks.GetResults(*Poll(u"a", task->Id(), "\"cancel\":true"), out);
  EXPECT_TRUE(out.GetBoolean(u"foundTask"));
  // Cancelling a blocking task only raises its flag. The work has to notice that and call EndTask,
  // so this poll still finds the task running at 40.
  EXPECT_FALSE(out.GetBoolean(u"ended"));
  EXPECT_EQ(out.GetInteger(u"progress"), 40);
  EXPECT_TRUE(task->canceled());
  // The test holds its own shared pointer, so the task can be named here whatever the list drops.
  // Being cancelled, it leaves without another poll.
  tasks.EndTask(*task);
  EXPECT_EQ(tasks.count(), 0u);
}

TEST(BlockingTasks, EndedTaskWaitsForThePollThatReportsIt) {
  TBlockingTasks tasks;
  auto task = std::make_shared<ExportLike>(tasks, u"a", nullptr);
  tasks.AddTask(task);
  tasks.EndTask(*task);
  // Not cancelled, so it is kept until a poll has told the client of the end.
  ASSERT_EQ(tasks.count(), 1u);
  TOutParams out;
  tasks.GetResults(*Poll(u"a", task->Id()), out);
  EXPECT_TRUE(out.GetBoolean(u"ended"));
  EXPECT_EQ(tasks.count(), 0u);
}

TEST(BlockingTasks, StopTasksWaitsUntilTheWorkNoticedTheStop) {
  TBlockingTasks tasks;
  auto task = std::make_shared<ExportLike>(tasks, u"a", nullptr);
  tasks.AddTask(task);
  // The copy of the shared pointer keeps the task alive for the thread, which looks for the cancel
  // flag every 5 ms.
  std::thread work([task] {
    while (!task->canceled()) std::this_thread::sleep_for(5ms);
    task->tasks.EndTask(*task);
  });
  tasks.StopTasks(10ms);
  // Read before the join, so it was StopTasks that waited for the thread's EndTask.
  EXPECT_EQ(tasks.count(), 0u);
  work.join();
}

// Two bases: the current one with a category of two pages, and a target.
class BetweenBases : public ::testing::Test {
 protected:
  void SetUp() override {
    std::u16string title = u"Source";
    ASSERT_TRUE(from->NewNormalCat(2, title, source));
    first = from->SavePage(source, testing::PageData(u"http://a.example/", u"A", "<p>a</p>"));
    second = from->SavePage(source, testing::PageData(u"http://b.example/", u"B", "<p>b</p>"));
    ASSERT_FALSE(first.IsEmpty());
    ASSERT_FALSE(second.IsEmpty());
  }

  // The target base and the move flag are set before the first step. The limit of 100 steps turns
  // a task that does not end into a failed check.
  void RunMove() {
    TInParams params("{\"catIds\":[" + std::to_string(source) + "],\"newParentId\":2}");
    TB2BCopyMoveTask task(&from.base(), params, u"c");
    task.ToBase = &to.base();
    task.IsCopy = false;
    for (int i = 0; i < 100 && task.status != tsEnded; ++i) task.step();
    EXPECT_EQ(task.status, tsEnded);
  }

  // The titles of the items of the target's new categories under 2.
  int CopiedItems() {
    int count = 0;
    // Walks the direct children of category 2 along their sibling chain; items in deeper
    // categories are not counted.
    for (TCat* cat = to.Cat(2)->FirstChildCat(); cat; cat = cat->NextCat())
      count += static_cast<int>(to.ItemOrder(cat->id()).size());
    return count;
  }

  testing::TempBase from{"from"};
  testing::TempBase to{"to"};
  int32_t source = 0;
  TItemId first, second;
};

TEST_F(BetweenBases, MoveDeletesTheSourceWhenAllWasCopied) {
  RunMove();
  EXPECT_EQ(from.Cat(source), nullptr);
  EXPECT_EQ(CopiedItems(), 2);
}

TEST_F(BetweenBases, MoveKeepsTheSourceWhenAnItemCouldNotBeCopied) {
  // An archive that exists but cannot be read.
  const std::string archive = WideToUtf8(from.Item(second)->ZQAFullName());
  ASSERT_EQ(unlink(archive.c_str()), 0);
  // The link can be opened, but reading from its start fails because address zero is not mapped.
  // Taking away file permissions would not stop a test run as root.
  ASSERT_EQ(symlink("/proc/self/mem", archive.c_str()), 0);
  RunMove();
  ASSERT_NE(from.Cat(source), nullptr);
  // One failed item keeps the whole source: both items are still there although the first was
  // copied, hence 2 here and 1 in the target.
  EXPECT_EQ(from.ItemOrder(source).size(), 2u);
  EXPECT_EQ(CopiedItems(), 1);
}

TEST_F(BetweenBases, CategorySizeOfATopWithoutSizeEndsAtOnce) {
  TCatSizeTask none(&from.base(), TInParams("{\"catId\":5}"), u"c");
  none.step();
  EXPECT_EQ(none.status, tsEnded);
  EXPECT_EQ(none.ItemsContain, 0);
  TCatSizeTask all(&from.base(), TInParams("{\"catId\":1}"), u"c");
  // Starting at 1, the list holds 1, then 2, then at least the category made in SetUp.
  ASSERT_GE(all.CatIds.size(), 3u);
  EXPECT_EQ(all.CatIds[0], 1);
  EXPECT_EQ(all.CatIds[1], 2);
  while (all.status != tsEnded) all.step();
  EXPECT_EQ(all.ItemsContain, 2);
  EXPECT_GT(all.CatSize, 0);
  TOutParams out;
  all.GetResults(out);
  EXPECT_EQ(out.GetInteger(u"progress"), 100);
}

}  // namespace
}  // namespace sorvane

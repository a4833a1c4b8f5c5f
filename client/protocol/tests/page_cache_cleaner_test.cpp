#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "client/protocol/cache_cleaner.h"
#include "client/protocol/page_cache.h"
#include "client/tests/support/zqserv_runner.h"
#include "common/file_functions.h"
#include "platform/file_lock.h"
#include "support/layer_fixture.h"

namespace sorvane::protocol {
namespace {

void Touch(const std::u16string& path, double hours_ago) {
  ForceFolders(path.substr(0, path.rfind(u'/') + 1));
  std::ofstream(WideToUtf8(path)) << "x";
  struct utimbuf times {};
  times.actime = times.modtime = time(nullptr) - static_cast<time_t>(hours_ago * 3600);
  utime(WideToUtf8(path).c_str(), &times);
}

bool Exists(const std::u16string& path) {
  return FileOrFolderExists(path);
}

TEST(CacheCleaner, AgeRuleCountsWholeHours) {
  const double now = 46000.5;
  EXPECT_EQ(AgeInHours(now - (24 + 59.0 / 60) / 24, now), 24);
  EXPECT_EQ(AgeInHours(now - 25.0 / 24, now), 25);
  EXPECT_EQ(AgeInHours(now - 3.5, now), 84);
  EXPECT_EQ(AgeInHours(now + 1, now), 0);
}

TEST(CacheCleaner, WeedingDeletesOldEntriesAndEmptyFolders) {
  std::u16string store = CacheFolders().process + u"Weed/";
  Touch(store + u"a/b/young", 24 + 58.0 / 60);
  Touch(store + u"a/b/old", 25.1);
  Touch(store + u"c/d/old", 30);
  WeedFolder(store, NowDateTime());
  EXPECT_TRUE(Exists(store + u"a/b/young"));
  EXPECT_FALSE(Exists(store + u"a/b/old"));
  EXPECT_FALSE(Exists(store + u"c/"));                                   // emptied, so gone
  WeedFolder(CacheFolders().process + u"NoSuchFolder/", NowDateTime());  // nothing to do
}

// A folder locked by a child process while it lives; killed to end it.
pid_t LockInChild(const std::u16string& lock_file) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    platform::FileLock lock;
    char ok = lock.TryLock(WideToUtf8(lock_file)) ? 1 : 0;
    (void)!write(fds[1], &ok, 1);
    while (true) pause();
  }
  close(fds[1]);
  char ok = 0;
  (void)!read(fds[0], &ok, 1);
  close(fds[0]);
  EXPECT_EQ(ok, 1);
  return pid;
}

void EndChild(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(CacheCleaner, FoldersOfEndedProcessesGoLiveOnesStay) {
  // The layer's start-up cleaner walks the same roots: let it finish first.
  ASSERT_TRUE(WaitForCleaners(std::chrono::seconds(10)));
  // Mode 1: a live folder is kept, a dead one removed.
  std::u16string root1 = AppCacheRoot(1);
  std::u16string live = root1 + u"900001/", dead = root1 + u"900002/";
  Touch(live + u"Short/x", 0);
  Touch(dead + u"Short/x", 0);
  pid_t child = LockInChild(live + u"app.loc");
  ASSERT_GT(child, 0);
  CleanStaleAppFolders(root1);
  EXPECT_TRUE(Exists(live + u"Short/x"));
  EXPECT_FALSE(Exists(dead));
  // Our own folder is held by us.
  EXPECT_TRUE(Exists(CacheFolders().short_store));
  EndChild(child);
  CleanStaleAppFolders(root1);
  EXPECT_FALSE(Exists(live));

  // Mode 2: the own-parent clean takes the Short/ store of a dead sibling,
  // keeps a Long/ store with entries.
  std::u16string parent = AppCacheRoot(2) + u"900100/";
  Touch(parent + u"900101/Short/x", 0);
  Touch(parent + u"900101/Long/video", 0);
  Touch(parent + u"900102/Short/x", 0);
  child = LockInChild(parent + u"900102/app.lock");
  CleanOwnParent(parent);
  EXPECT_FALSE(Exists(parent + u"900101/Short/"));
  EXPECT_TRUE(Exists(parent + u"900101/Long/video"));
  EXPECT_TRUE(Exists(parent + u"900102/Short/x"));
  EndChild(child);
  // With no lock held in Locks/, the whole parent folder goes.
  CleanLockFolders(AppCacheRoot(2));
  EXPECT_FALSE(Exists(parent));
}

// The server's cleaner walks the roots this layer keeps its folders in:
// zqserv started in the same HOME takes the folders nobody holds and leaves
// this process's own.
TEST(CacheCleaner, TheServersCleanerTakesDeadFoldersAndKeepsTheLiveOne) {
  ASSERT_TRUE(WaitForCleaners(std::chrono::seconds(10)));
  const std::u16string dead = AppCacheRoot(1) + u"900003/";
  const std::u16string dead_parent = AppCacheRoot(2) + u"900200/";
  Touch(dead + u"Short/x", 0);
  Touch(dead_parent + u"900201/Short/x", 0);
  client::testing::TZqservProcess server;
  ASSERT_TRUE(server.Start());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((Exists(dead) || Exists(dead_parent)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(Exists(dead));
  EXPECT_FALSE(Exists(dead_parent));
  EXPECT_TRUE(Exists(CacheFolders().short_store));
}

TEST(CacheCleaner, JobsByModeAndKind) {
  TDustMan start2 = DustManJobs(2, 0);
  EXPECT_TRUE(start2.ClearOldCache && start2.ClearNewCache && start2.WeedCacheLong);
  EXPECT_FALSE(start2.WeedCacheShort || start2.ClearOwnCache || start2.ClearUrls);
  TDustMan timer2 = DustManJobs(2, 1);
  EXPECT_TRUE(timer2.ClearNewCache && timer2.WeedCacheLong && timer2.WeedCacheShort &&
              timer2.ClearOwnCache);
  EXPECT_FALSE(timer2.ClearOldCache);
  TDustMan timer1 = DustManJobs(1, 1);
  EXPECT_TRUE(timer1.ClearOldCache && timer1.WeedCacheLong && timer1.WeedCacheShort);
  EXPECT_FALSE(timer1.ClearNewCache);
}

TEST(CacheCleaner, OldListItemsAreWeeded) {
  AddToURLList(u"http://lists.test/new", u"http://lists.test/new", false);
  {
    std::unique_lock<std::shared_mutex> guard(URLListsLock());
    URLList()[u"http://lists.test/old"].date = NowDateTime() - 2;
  }
  WeedURLLists(NowDateTime());
  std::shared_lock<std::shared_mutex> guard(URLListsLock());
  EXPECT_EQ(URLList().count(u"http://lists.test/old"), 0u);
  EXPECT_EQ(URLList().count(u"http://lists.test/new"), 1u);
  EXPECT_TRUE(URLList()[u"http://lists.test/new"].URL.empty());
}

}  // namespace
}  // namespace sorvane::protocol

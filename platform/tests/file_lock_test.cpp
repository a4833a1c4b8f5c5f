/*
 * Checks that a FileLock keeps out other holders, in the same process and in another, and that its
 * file goes when the lock does. TryLock takes the lock, CanOpenExclusively only probes, and Unlock
 * or destruction gives it up. What counts is the lock held on the file, not that the file exists.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace sorvane::platform {
namespace {

using testing::TempHome;

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

class FileLockTest : public ::testing::Test {
 protected:
  TempHome home_;
  // Built from home_, which therefore has to be declared first.
  std::string path_ = home_.root() + "/instance.lock";
};

TEST_F(FileLockTest, HoldsTheFileExclusively) {
  EXPECT_TRUE(CanOpenExclusively(path_));  // no file yet
  EXPECT_FALSE(Exists(path_));             // and the probe made none
  FileLock lock;
  ASSERT_TRUE(lock.TryLock(path_));
  EXPECT_TRUE(lock.IsLocked());
  EXPECT_FALSE(CanOpenExclusively(path_));
  // A lock owned by the process, as classic fcntl record locks are, would let this second one
  // through.
  FileLock second;
  EXPECT_FALSE(second.TryLock(path_));

  // Another process sees it held too.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileLock other;
    // _exit ends the child at once, without running on in the test or destroying its copies of the
    // lock and the home.
    _exit(!other.TryLock(path_) && !CanOpenExclusively(path_) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  lock.Unlock();
  EXPECT_FALSE(Exists(path_));  // removed before closing
  EXPECT_TRUE(CanOpenExclusively(path_));
  EXPECT_TRUE(second.TryLock(path_));
}

TEST_F(FileLockTest, ALeftoverFileIsNotALock) {
  TempHome::WriteFile(path_, "left by a crash");
  EXPECT_TRUE(CanOpenExclusively(path_));
  FileLock lock;
  EXPECT_TRUE(lock.TryLock(path_));
}

TEST_F(FileLockTest, MovingKeepsTheLockAndDestructionFreesIt) {
  {
    FileLock first;
    ASSERT_TRUE(first.TryLock(path_));
    FileLock moved = std::move(first);
    // The moved-from lock must be empty, or its destructor would act on the same file again.
    EXPECT_FALSE(first.IsLocked());
    EXPECT_TRUE(moved.IsLocked());
    EXPECT_EQ(moved.path(), path_);
    EXPECT_FALSE(CanOpenExclusively(path_));
  }
  EXPECT_TRUE(CanOpenExclusively(path_));
  EXPECT_FALSE(Exists(path_));
}

TEST_F(FileLockTest, FailsInAMissingFolder) {
  FileLock lock;
  EXPECT_FALSE(lock.TryLock(home_.root() + "/missing/x.lock"));
  EXPECT_FALSE(lock.IsLocked());
}

}  // namespace
}  // namespace sorvane::platform

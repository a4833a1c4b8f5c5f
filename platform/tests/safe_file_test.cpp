/*
 * Checks that a file is saved whole or not at all: SaveFileSafely replaces what is there,
 * CreateFileDurably refuses to. Both take a callback that writes to a descriptor and returns
 * whether it succeeded, and SaveFileSafely also takes the content as a string. After failures the
 * tests look at the old content and count the folder's entries, so that a leftover temporary file
 * is noticed. Modes, concurrent threads, a forked child and names of the greatest length are
 * covered too.
 */
#include "platform/safe_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/temp_home.h"

namespace sorvane::platform {
namespace {

using testing::TempHome;

// Hidden files count as well, so a temporary file is seen whatever its name. A folder that cannot
// be opened gives 0.
int CountEntries(const std::string& folder) {
  int count = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") ++count;
    closedir(dir);
  }
  return count;
}

class SafeFileTest : public ::testing::Test {
 protected:
  TempHome home_;
  std::string folder_ = home_.root() + "/base";
  std::string path_ = folder_ + "/base.dat";
  void SetUp() override { mkdir(folder_.c_str(), 0700); }
};

TEST_F(SafeFileTest, WritesAndReplacesKeepingTheMode) {
  ASSERT_TRUE(SaveFileSafely(path_, std::string("first\0bytes", 11), 0640));
  EXPECT_EQ(TempHome::ReadFile(path_), std::string("first\0bytes", 11));
  struct stat info;
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // 0604 differs from the mode given at first and from the 0600 of new files, so finding it after
  // the save proves it was taken from the replaced file.
  chmod(path_.c_str(), 0604);
  ASSERT_TRUE(SaveFileSafely(path_, "second"));
  EXPECT_EQ(TempHome::ReadFile(path_), "second");
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0604u);
  EXPECT_EQ(CountEntries(folder_), 1);  // no temporary file left
}

// New files hold the user's data: the owner's only, even under a umask
// that would let everyone write.
TEST_F(SafeFileTest, NewFilesAreTheOwnersOnlyWhateverTheUmask) {
  // The umask belongs to the whole process. It is restored before the first ASSERT, since a
  // failing ASSERT leaves the function at once and would pass umask 0 on to later tests.
  const mode_t before = umask(0);
  const bool saved = SaveFileSafely(path_, "data");
  const bool created =
      CreateFileDurably(folder_ + "/new.zqa", [](int fd) { return WriteAll(fd, "archive"); });
  umask(before);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(created);
  struct stat info;
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((folder_ + "/new.zqa").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SafeFileTest, AnAbandonedSaveLeavesTheOldContent) {
  ASSERT_TRUE(SaveFileSafely(path_, "old"));
  // The bytes are really written before the callback reports failure, so a half-filled file exists
  // at the moment the save is given up.
  bool ok = SaveFileSafely(path_, [](int fd) { return WriteAll(fd, "half of the new") && false; });
  EXPECT_FALSE(ok);
  EXPECT_EQ(TempHome::ReadFile(path_), "old");
  EXPECT_EQ(CountEntries(folder_), 1);
}

TEST_F(SafeFileTest, PiecesAndFailures) {
  ASSERT_TRUE(SaveFileSafely(path_, [](int fd) {
    return WriteAll(fd, "one,") && WriteAll(fd, std::string(100000, 'x'));
  }));
  // 4 bytes of "one," and 100000 of x: the two writes follow each other in one file.
  EXPECT_EQ(TempHome::ReadFile(path_).size(), 100004u);
  EXPECT_FALSE(SaveFileSafely(home_.root() + "/missing/file", "x"));
  // A path ending in a slash has no file name to save under.
  EXPECT_FALSE(SaveFileSafely(folder_ + "/", "x"));
  EXPECT_TRUE(FsyncFolder(folder_));
  EXPECT_FALSE(FsyncFolder(folder_ + "/missing"));
}

// A new file is made once, whole or not at all; from many threads at once
// (their folders are synced by one shared thread) and from a child made by
// fork, which has none of the parent's threads.
TEST_F(SafeFileTest, NewFilesAreMadeOnceFromThreadsAndFromAForkedChild) {
  // Makes a callback holding its own copy of the text, so it stays valid after the argument is
  // gone.
  auto write = [](std::string text) { return [text](int fd) { return WriteAll(fd, text); }; };
  ASSERT_TRUE(CreateFileDurably(path_, write("new")));
  EXPECT_FALSE(CreateFileDurably(path_, write("again")));
  EXPECT_EQ(TempHome::ReadFile(path_), "new");
  EXPECT_FALSE(CreateFileDurably(folder_ + "/failed", [](int) { return false; }));
  EXPECT_FALSE(CreateFileDurably(home_.root() + "/missing/file", write("x")));
  EXPECT_EQ(CountEntries(folder_), 1);

  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run;
    // everything else is shared by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string name = std::to_string(t) + "-" + std::to_string(i);
        if (CreateFileDurably(folder_ + "/" + name, write(name))) made.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // No two threads use the same name, so all 8 * 20 = 160 calls must succeed. The folder then
  // holds one more entry, base.dat from the start of the test.
  EXPECT_EQ(made.load(), 160);
  EXPECT_EQ(CountEntries(folder_), 161);
  EXPECT_EQ(TempHome::ReadFile(folder_ + "/7-19"), "7-19");

  const std::string child_file = folder_ + "/child";
  // Forks only after the threads above have created files, so the parent has already used its
  // syncing thread when the child is made without it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a wait for a thread the child lacks ends the child
    _exit(CreateFileDurably(child_file, write("child")) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by the alarm was killed by a signal and did not exit, which is what WIFEXITED
  // tells apart.
  ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TempHome::ReadFile(child_file), "child");
}

}  // namespace
}  // namespace sorvane::platform

namespace sorvane::platform {
namespace {

TEST(SafeFileLongNames, NamesAtTheLimitSaveToo) {
  testing::TempHome home;
  // 255 bytes, the longest a name may be; a two-byte letter sits at the cut.
  const std::string name = std::string(246, 'n') + "\xC3\xA9" + std::string(7, 'e');
  ASSERT_EQ(name.size(), 255u);
  const std::string path = home.root() + "/" + name;
  ASSERT_TRUE(SaveFileSafely(path, "first"));
  // The first save creates the file and this one replaces it, so both paths meet the long name.
  ASSERT_TRUE(SaveFileSafely(path, "second"));
  EXPECT_EQ(testing::TempHome::ReadFile(path), "second");
}

}  // namespace
}  // namespace sorvane::platform

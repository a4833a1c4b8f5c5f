#include "platform/safe_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_home.h"

namespace sorvane::platform {
namespace {

using testing::TempHome;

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

  chmod(path_.c_str(), 0604);
  ASSERT_TRUE(SaveFileSafely(path_, "second"));
  EXPECT_EQ(TempHome::ReadFile(path_), "second");
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0604u);
  EXPECT_EQ(CountEntries(folder_), 1);  // no temporary file left
}

TEST_F(SafeFileTest, AnAbandonedSaveLeavesTheOldContent) {
  ASSERT_TRUE(SaveFileSafely(path_, "old"));
  bool ok = SaveFileSafely(path_, [](int fd) { return WriteAll(fd, "half of the new") && false; });
  EXPECT_FALSE(ok);
  EXPECT_EQ(TempHome::ReadFile(path_), "old");
  EXPECT_EQ(CountEntries(folder_), 1);
}

TEST_F(SafeFileTest, PiecesAndFailures) {
  ASSERT_TRUE(SaveFileSafely(path_, [](int fd) {
    return WriteAll(fd, "one,") && WriteAll(fd, std::string(100000, 'x'));
  }));
  EXPECT_EQ(TempHome::ReadFile(path_).size(), 100004u);
  EXPECT_FALSE(SaveFileSafely(home_.root() + "/missing/file", "x"));
  EXPECT_FALSE(SaveFileSafely(folder_ + "/", "x"));
  EXPECT_TRUE(FsyncFolder(folder_));
  EXPECT_FALSE(FsyncFolder(folder_ + "/missing"));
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
  ASSERT_TRUE(SaveFileSafely(path, "second"));
  EXPECT_EQ(testing::TempHome::ReadFile(path), "second");
}

}  // namespace
}  // namespace sorvane::platform

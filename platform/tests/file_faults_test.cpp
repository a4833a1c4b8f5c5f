// The file layer under every failure a plan can make: each of its calls
// failed in turn, and the power cut before each of them. A save leaves the
// old or the whole new content, says false when it did not finish, and what
// it reported done survives the cut.
#include "platform/file_faults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "support/temp_home.h"

namespace sorvane::platform {
namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class FileFaultsTest : public ::testing::Test {
 protected:
  void TearDown() override { StopFaultPlan(); }
  platform::testing::TempHome home;
};

TEST_F(FileFaultsTest, ACutDropsWhatNoFsyncCoveredAndUndoesUnsyncedNames) {
  const std::string folder = home.root() + "/f";
  fs::create_directory(folder);
  const std::string kept = folder + "/kept", synced = folder + "/synced",
                    target = folder + "/target", fresh = folder + "/fresh",
                    moved = folder + "/moved";
  ASSERT_TRUE(SaveFileSafely(kept, "old kept"));
  ASSERT_TRUE(SaveFileSafely(synced, "old synced"));
  ASSERT_TRUE(SaveFileSafely(target, "old target"));
  ASSERT_TRUE(StartFaultPlan({TFaultPlan::TKind::kCut, 1000, folder}));

  // Written without an fsync: the old content comes back.
  int fd = SysOpen(kept.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WriteAll(fd, "new kept"));
  close(fd);
  // Written and fsynced: stays, but a later unsynced append goes; renamed
  // with a folder fsync: the new name stays.
  fd = SysOpen(synced.c_str(), O_WRONLY | O_APPEND);
  ASSERT_TRUE(WriteAll(fd, " + synced") && FsyncFile(fd));
  ASSERT_TRUE(WriteAll(fd, " + lost"));
  close(fd);
  ASSERT_EQ(SysRename(synced.c_str(), moved.c_str()), 0);
  ASSERT_TRUE(FsyncFolder(folder));
  // Created and fsynced, but its folder not: the name goes.
  fd = SysOpen(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(WriteAll(fd, "fresh") && FsyncFile(fd));
  close(fd);
  // Renamed over another without a folder fsync: both names as before.
  ASSERT_EQ(SysRename(kept.c_str(), target.c_str()), 0);
  // A new folder its parent never synced goes with the synced file in it.
  const std::string made = folder + "/made";
  ASSERT_EQ(SysMakeFolder(made.c_str(), 0700), 0);
  ASSERT_TRUE(SaveFileSafely(made + "/inside", "inside"));

  CutPowerNow();
  EXPECT_FALSE(SaveFileSafely(folder + "/other", "x"));  // the machine is off
  EXPECT_EQ(Read(kept), "old kept");
  EXPECT_EQ(Read(target), "old target");
  EXPECT_EQ(Read(moved), "old synced + synced");
  EXPECT_FALSE(fs::exists(synced));
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_FALSE(fs::exists(folder + "/other"));
  EXPECT_FALSE(fs::exists(made));
}

// One operation of the file layer on a file that holds "old" before.
struct Operation {
  const char* what;
  std::function<bool(const std::string& path)> run;
  std::string after;  // the file's content when it succeeded
  bool fresh;         // the file does not exist before
};

std::vector<Operation> Operations() {
  auto by_pieces = [](int fd) { return WriteAll(fd, "ne") && WriteAll(fd, "w content"); };
  return {
      {"a whole save", [](const std::string& p) { return SaveFileSafely(p, "new content"); },
       "new content", false},
      {"a save in pieces", [&](const std::string& p) { return SaveFileSafely(p, by_pieces); },
       "new content", false},
      {"a created file", [&](const std::string& p) { return CreateFileDurably(p, by_pieces); },
       "new content", true},
      {"an append", [](const std::string& p) { return AppendFileDurably(p, 3, " + appended"); },
       "old + appended", false},
  };
}

TEST_F(FileFaultsTest, EveryFailedOrCutCallLeavesTheOldOrTheWholeNewContent) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.what);
    const std::string folder = home.root() + "/" + op.what;
    const std::string path = folder + "/file";
    auto prepare = [&] {
      fs::remove_all(folder);
      fs::create_directory(folder);
      if (!op.fresh) {
        ASSERT_TRUE(SaveFileSafely(path, "old"));
      }
    };
    const std::string before = op.fresh ? "" : "old";

    prepare();
    ASSERT_TRUE(StartFaultPlan({TFaultPlan::TKind::kCount, 0, folder}));
    ASSERT_TRUE(op.run(path));
    const int64_t calls = FaultPlanCount();
    StopFaultPlan();
    ASSERT_GT(calls, 0);
    ASSERT_EQ(Read(path), op.after);

    for (int64_t at = 1; at <= calls; ++at) {
      SCOPED_TRACE("call " + std::to_string(at));
      prepare();
      ASSERT_TRUE(StartFaultPlan({TFaultPlan::TKind::kFail, at, folder}));
      const bool done = op.run(path);
      StopFaultPlan();
      const std::string content = Read(path);
      // A failed call is never reported as done, and leaves no temporary
      // file behind (a failed folder fsync after the rename leaves the new
      // content, not yet known to be durable).
      EXPECT_FALSE(done);
      EXPECT_TRUE(content == before || content == op.after) << content;
      EXPECT_EQ(Names(folder).size(), fs::exists(path) ? 1u : 0u);
    }
    // The cut before every call, and after the last (the next save's first).
    for (int64_t at = 1; at <= calls + 1; ++at) {
      SCOPED_TRACE("cut at call " + std::to_string(at));
      prepare();
      ASSERT_TRUE(StartFaultPlan({TFaultPlan::TKind::kCut, at, folder}));
      const bool done = op.run(path);
      SaveFileSafely(folder + "/next", "x");
      StopFaultPlan();
      const std::string content = Read(path);
      EXPECT_TRUE(content == before || content == op.after) << content;
      if (done) {
        EXPECT_EQ(content, op.after);
      }
    }
  }
}

}  // namespace
}  // namespace sorvane::platform

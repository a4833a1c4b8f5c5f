// What the check at the end of a CTest run counts: the command lines that
// run the whole suite, the names new in a folder, and the processes a test
// program left behind against those of a program that still runs.
#include "platform/tests/support/test_run_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/spawn.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane::platform::testing {
namespace {

TEST(TestRunState, OnlyARunOfEveryTestIsWhole) {
  struct Case {
    std::vector<std::string> arguments;
    bool whole;
  };
  const Case cases[] = {
      {{"ctest"}, true},
      {{"ctest", "--output-on-failure", "-j", "8"}, true},
      {{"/usr/bin/ctest", "-j8", "-V", "--timeout", "60"}, true},
      {{"ctest", "-R", "Save"}, false},
      {{"ctest", "-RSave"}, false},
      {{"ctest", "-E", "zqweb"}, false},
      {{"ctest", "-L", "slow"}, false},
      {{"ctest", "-LE", "slow"}, false},
      {{"ctest", "-I", "1,10"}, false},
      {{"ctest", "-U", "-R", "a", "-R", "b"}, false},
      {{"ctest", "--tests-regex", "x"}, false},
      {{"ctest", "--tests-regex=x"}, false},
      {{"ctest", "--rerun-failed"}, false},
      {{"ctest", "-FA", ".*"}, false},
      {{"ctest", "-F"}, true},
      {{"ctest", "--fixture-exclude-cleanup", "SorvaneTestRun"}, false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += argument + " ";
    EXPECT_EQ(IsWholeRun(c.arguments), c.whole) << line;
  }
}

TEST(TestRunState, NewNamesLeaveOutWhatWasThereAndIgnoredPatterns) {
  TempHome home;
  const std::string folder = home.root() + "/t";
  mkdir(folder.c_str(), 0700);
  TempHome::WriteFile(folder + "/old.txt", "x");
  const std::vector<std::string> before = FolderNames(folder);
  for (const char* name : {"zqweb_1.log", ".hidden", "ccAb12.s", "other_work_3"})
    TempHome::WriteFile(folder + "/" + name, "x");
  mkdir((folder + "/zqweb_save_road_shots").c_str(), 0700);
  const std::vector<std::string> now = FolderNames(folder);
  EXPECT_EQ(NewNames(folder, before, now, ""),
            (std::vector<std::string>{".hidden", "ccAb12.s", "other_work_3", "zqweb_1.log",
                                      "zqweb_save_road_shots"}));
  EXPECT_EQ(NewNames(folder, before, now, "other_work_* cc*.s"),
            (std::vector<std::string>{".hidden", "zqweb_1.log", "zqweb_save_road_shots"}));
  // A pattern does not match a leading dot unless it says so.
  EXPECT_EQ(NewNames(folder, before, now, "*"), (std::vector<std::string>{".hidden"}));
  // A test program's home is this run's unless its note names another build.
  for (const char* build : {"/b/one", "/b/two"}) {
    mkdir((folder + "/sorvane-test-" + build[3]).c_str(), 0700);
    TempHome::WriteFile(folder + "/sorvane-test-" + build[3] + "/" + kBuildNote, build);
  }
  const std::vector<std::string> homes = FolderNames(folder);
  EXPECT_EQ(NewNames(folder, now, homes, "", "/b/one"),
            (std::vector<std::string>{"sorvane-test-o"}));
}

// A process marked as ours counts as left behind once the program that owns
// it no longer runs; while it runs, the process is its test's.
TEST(TestRunState, AProcessIsLeftWhenItsProgramIsGone) {
  TempHome home;
  const std::string build = home.root() + "/build";
  const char* saved_owner = std::getenv(kOwnerMark);
  const std::string owner = saved_owner ? saved_owner : "";
  struct Case {
    std::string owner;
    bool left;
  };
  // This program runs; pid 1 never started at that time.
  const Case cases[] = {{OwnerMark(getpid()), false}, {"1.1", true}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    setenv(kRunMark, build.c_str(), 1);
    if (c.owner.empty()) {
      unsetenv(kOwnerMark);
    } else {
      setenv(kOwnerMark, c.owner.c_str(), 1);
    }
    const pid_t child = StartProgram("sleep", {"30"});
    ASSERT_GT(child, 0);
    std::vector<pid_t> marked;
    for (int i = 0; i < 100 && marked.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      marked = MarkedProcesses(kRunMark, build);
    }
    EXPECT_EQ(marked, std::vector<pid_t>{child});
    EXPECT_EQ(LeftProcesses(build).size(), c.left ? 1u : 0u);
    EXPECT_EQ(EndMarkedProcesses(kRunMark, build, {}, std::chrono::seconds(3)).size(), 1u);
    EXPECT_TRUE(MarkedProcesses(kRunMark, build).empty());
  }
  setenv(kRunMark, SORVANE_BINARY_DIR, 1);
  setenv(kOwnerMark, owner.c_str(), 1);
}

// The run's check over a run of its own (a build folder and a run folder in
// this test's home): what another program writes into /tmp meanwhile never
// fails it; what a test leaves in the run's folder, or under a name of the
// tests' own in /tmp, does.
TEST(TestRunState, TheCheckCountsOnlyWhatTheTestsLeft) {
  TempHome home;
  const std::string check = std::string(SORVANE_BINARY_DIR) + "/platform/test_run_check";
  const std::string build = home.root() + "/build";
  const std::string run_temp = home.root() + "/run-temp";
  mkdir(build.c_str(), 0700);
  mkdir((build + "/Testing").c_str(), 0700);
  const std::string tag = std::to_string(getpid());
  struct Case {
    const char* what;
    std::string in_run_temp;  // a name a test leaves in the run's folder
    std::string in_temp;      // a name written into /tmp during the run
    int status;
  };
  const Case cases[] = {
      {"nothing left", "", "", 0},
      {"another program's file in /tmp", "", ".X99-lock-other-" + tag, 0},
      {"a test's file in the run's folder", "sorvane-test-left", "", 1},
      {"a test's home left in /tmp", "", "sorvane-test-left-" + tag, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(RunProgram(check, {"start", build, run_temp}), 0);
    struct stat info {};
    ASSERT_EQ(stat(run_temp.c_str(), &info), 0);
    if (!c.in_run_temp.empty()) TempHome::WriteFile(run_temp + "/" + c.in_run_temp, "x");
    const std::string foreign = c.in_temp.empty() ? "" : "/tmp/" + c.in_temp;
    if (!foreign.empty()) TempHome::WriteFile(foreign, "x");
    EXPECT_EQ(RunProgram(check, {"check", build, run_temp}), c.status);
    if (!foreign.empty()) std::remove(foreign.c_str());
    // A clean run's folder is gone after it; what a dirty one left stays.
    EXPECT_EQ(stat(run_temp.c_str(), &info) == 0, !c.in_run_temp.empty());
    // The next run counts only what it left itself.
    if (!c.in_run_temp.empty()) {
      ASSERT_EQ(RunProgram(check, {"start", build, run_temp}), 0);
      EXPECT_EQ(RunProgram(check, {"check", build, run_temp}), 0);
      std::remove((run_temp + "/" + c.in_run_temp).c_str());
      rmdir(run_temp.c_str());
    }
  }
}

}  // namespace
}  // namespace sorvane::platform::testing

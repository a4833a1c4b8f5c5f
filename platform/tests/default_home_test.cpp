// Every test program runs in a temporary HOME of its own, also a test that
// makes no TempHome, and a TempHome hands the folders back when it ends.
// Whatever the program leaves running when it ends, passed or killed, its
// guard ends, and the program's home goes.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/spawn.h"
#include "platform/tests/support/temp_home.h"
#include "platform/tests/support/test_processes.h"

namespace sorvane::platform {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

TEST(DefaultHome, EveryFolderIsATemporaryOneOfThisProgram) {
  const std::string home = Env("HOME");
  // In /tmp, or in the run's own temporary folder there when CTest runs it.
  const bool in_temp =
      home.rfind("/tmp/sorvane-test-", 0) == 0 ||
      (home.rfind("/tmp/sorvane-run-", 0) == 0 && home.find("/sorvane-test-") != std::string::npos);
  ASSERT_TRUE(in_temp) << home;
  const passwd* user = getpwuid(getuid());
  if (user != nullptr && user->pw_dir != nullptr) {
    EXPECT_NE(home, user->pw_dir);
  }
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                           "XDG_RUNTIME_DIR"}) {
    EXPECT_EQ(Env(name).rfind(home + "/", 0), 0u) << name << " = " << Env(name);
  }
  // Temporary files too, and the homes tests make for themselves.
  EXPECT_EQ(Env("TMPDIR"), home + "/tmp");
  testing::TempHome inner;
  EXPECT_EQ(inner.root().rfind(home + "/tmp/sorvane-test-", 0), 0u) << inner.root();
}

TEST(DefaultHome, ATempHomeSetsTheFoldersBack) {
  const std::string outer = Env("HOME");
  const std::string state = Env("XDG_STATE_HOME");
  {
    testing::TempHome inner;
    EXPECT_NE(Env("HOME"), outer);
    EXPECT_EQ(Env("XDG_STATE_HOME"), inner.root() + "/state");
  }
  EXPECT_EQ(Env("HOME"), outer);
  EXPECT_EQ(Env("XDG_STATE_HOME"), state);
}

// Run by the test below as a program of its own: starts a child that would
// run for minutes (a detached one too, with the guard's help it must not
// need), notes them and its home, then ends as SORVANE_GUARD_END says.
TEST(DefaultHome, DISABLED_LeavesProcessesRunning) {
  const char* report = std::getenv("SORVANE_GUARD_REPORT");
  ASSERT_NE(report, nullptr);
  const pid_t child = StartProgram("sleep", {"300"});
  ASSERT_GT(child, 0);
  // setsid -f forks: the sleep runs in a session of its own, parented by init.
  ASSERT_EQ(RunProgram("setsid", {"-f", "sleep", "301"}), 0);
  {
    std::ofstream out(report);
    out << child << "\n" << Env("HOME") << "\n";
  }
  if (Env("SORVANE_GUARD_END") == "kill") raise(SIGKILL);
}

// The sleeps that program started, while they run.
std::vector<pid_t> Sleepers(const std::string& marker) {
  std::vector<pid_t> found;
  for (pid_t pid : testing::MarkedProcesses(testing::kRunMark, marker)) {
    const std::string command = testing::ReadProcFile(pid, "cmdline");
    if (command == std::string("sleep\0300\0", 10) || command == std::string("sleep\0301\0", 10))
      found.push_back(pid);
  }
  return found;
}

TEST(DefaultHome, TheGuardEndsWhatTheProgramLeftAndRemovesItsHome) {
  for (const char* end : {"return", "kill"}) {
    SCOPED_TRACE(end);
    testing::TempHome home;
    const std::string report = home.root() + "/report";
    setenv("SORVANE_GUARD_REPORT", report.c_str(), 1);
    setenv("SORVANE_GUARD_END", end, 1);
    const pid_t program = StartProgram(
        "/proc/self/exe", {"--gtest_also_run_disabled_tests",
                           "--gtest_filter=DefaultHome.DISABLED_LeavesProcessesRunning"});
    ASSERT_GT(program, 0);
    // The program is reaped in the background; its report says it ran.
    std::ifstream in;
    std::string child, its_home;
    for (int i = 0; i < 200 && child.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      in = std::ifstream(report);
      std::getline(in, child);
      std::getline(in, its_home);
    }
    ASSERT_FALSE(its_home.empty());
    EXPECT_NE(its_home, Env("HOME"));
    const std::string marker = Env(testing::kRunMark);
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      struct stat info {};
      ended = Sleepers(marker).empty() && stat(its_home.c_str(), &info) != 0;
    }
    EXPECT_TRUE(ended) << "still running: " << Sleepers(marker).size() << ", home " << its_home;
    unsetenv("SORVANE_GUARD_REPORT");
    unsetenv("SORVANE_GUARD_END");
  }
}

}  // namespace
}  // namespace sorvane::platform

// The run of a test's child program to its end: the streams go where the
// start says, the exit status comes back, and a child that overruns its
// wait is killed instead of holding the test.
#include "platform/tests/support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "support/temp_home.h"

namespace sorvane::platform::testing {
namespace {

using namespace std::chrono_literals;

TEST(RunChild, TheErrorsGoWithTheOutputOrApartAndTheExitCodeComesBack) {
  const std::string line = "echo out; echo err >&2; exit 3";
  const TChildRun together =
      RunChild({.argv = {"/bin/sh", "-c", line}, .errors = TChildStream::Output});
  EXPECT_EQ(together.output, "out\nerr\n");
  EXPECT_EQ(together.errors, "");
  EXPECT_EQ(TChildProcess::ExitCode(together.status), 3);

  const TChildRun apart = RunChild({.argv = {"/bin/sh", "-c", line}, .errors = TChildStream::Pipe});
  EXPECT_EQ(apart.output, "out\n");
  EXPECT_EQ(apart.errors, "err\n");

  // Into the log, the errors after the output as they came.
  TempHome home;
  const std::string log = home.root() + "/run.log";
  const TChildRun logged = RunChild({.argv = {"/bin/sh", "-c", line},
                                     .output = TChildStream::Log,
                                     .errors = TChildStream::Output,
                                     .log = log});
  EXPECT_EQ(TChildProcess::ExitCode(logged.status), 3);
  EXPECT_EQ(logged.output, "");
  EXPECT_EQ(TempHome::ReadFile(log), "out\nerr\n");
}

TEST(RunChild, AChildPastItsWaitIsKilledAndOneThatCannotStartSaysSo) {
  const auto start = std::chrono::steady_clock::now();
  const TChildRun slow = RunChild({.argv = {"/bin/sleep", "60"}}, 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  ASSERT_TRUE(WIFSIGNALED(slow.status));
  EXPECT_EQ(WTERMSIG(slow.status), SIGKILL);
  // Quiet but still running: the wait holds without a pipe to read too.
  const TChildRun quiet =
      RunChild({.argv = {"/bin/sleep", "60"}, .output = TChildStream::Null}, 300ms);
  ASSERT_TRUE(WIFSIGNALED(quiet.status));

  EXPECT_EQ(RunChild({.argv = {"/nonexistent/program"}}).status, -1);
}

}  // namespace
}  // namespace sorvane::platform::testing

// Runs a built program as a child of a test and collects what it did: its
// exit status, its output and error output, and whether it had to be
// stopped because it did not end in time. Its input is a pipe kept open
// for the whole run, so a program that waits on its input does not end.
#pragma once

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/tests/support/child_process.h"

namespace sorvane::launchers::testing {

inline std::string BinFolder() {
  return SORVANE_BINARY_DIR "/bin";
}

struct TProgramRun {
  bool started = false;
  bool timed_out = false;
  int status = -1;  // exit status; -1 when stopped or ended by a signal
  std::string out;
  std::string err;
};

inline TProgramRun RunFor(const std::string& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds limit = std::chrono::seconds(20),
                          const std::string& folder = {}) {
  TProgramRun run;
  platform::testing::TChildStart start;
  start.argv = {program};
  start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
  start.folder = folder;
  start.input = start.output = start.errors = platform::testing::TChildStream::Pipe;
  platform::testing::TChildProcess child;
  run.started = child.Start(start);
  if (!run.started) return run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (!child.ReadUntilClosed(run.out, run.err, deadline)) {
    run.timed_out = true;
    child.Signal(SIGKILL);
  }
  child.CloseInput();
  const int status = child.WaitForEnd();
  if (!run.timed_out) run.status = platform::testing::TChildProcess::ExitCode(status);
  return run;
}

}  // namespace sorvane::launchers::testing

// The real zqweb as a child process of a test: offscreen, in the test's
// temporary HOME, its output collected in a file the test reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/tests/support/child_process.h"

namespace sorvane::platform::browser::testing {

// "<build>/bin/zqweb".
std::string ZqwebBinary();

// Copies a file (keeping it executable); false on failure.
bool CopyFile(const std::string& from, const std::string& to);

class ZqwebProcess {
 public:
  ZqwebProcess() = default;
  ~ZqwebProcess();
  ZqwebProcess(const ZqwebProcess&) = delete;
  ZqwebProcess& operator=(const ZqwebProcess&) = delete;

  // Starts program with the arguments, offscreen (without the sandbox when
  // we are root), its output going to log_path. False when it did not
  // start.
  bool Start(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& log_path);
  // Waits until the output holds text (after its first from bytes); false
  // when not within the wait or when the program ended first.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds wait, size_t from = 0);
  // Writes one line to its standard input (zqweb reads it with
  // "--control"); false when it can't be written.
  bool Send(const std::string& line);
  // Everything it wrote so far.
  std::string Output() const;
  // Sends SIGTERM and waits for the end: the exit status, -1 when it did
  // not end within the wait (it is killed then) or ended by a signal.
  int Stop(std::chrono::milliseconds wait);
  pid_t pid() const { return child_.pid(); }

 private:
  platform::testing::TChildProcess child_;
  std::string log_path_;
};

}  // namespace sorvane::platform::browser::testing

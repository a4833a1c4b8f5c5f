// A zqview file as a child process of a test: offscreen, in the test's
// temporary HOME, driven through its standard input, its output collected
// in a file the test reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "platform/tests/support/child_process.h"

namespace sorvane::viewer::testing {

class ViewerProcess {
 public:
  ViewerProcess() = default;
  ~ViewerProcess();
  ViewerProcess(const ViewerProcess&) = delete;
  ViewerProcess& operator=(const ViewerProcess&) = delete;

  // Starts program with the driver on; false when it did not start.
  bool Start(const std::string& program, const std::string& log_path);
  // Sends one driver command.
  bool Send(const std::string& line);
  // Waits until the output after offset holds text; the position just
  // after it, or npos when not within the wait or when the program ended.
  size_t WaitFor(const std::string& text, size_t offset, std::chrono::milliseconds wait);
  std::string Output() const;
  // Waits for the end (closing its input first): the exit status, -1 when
  // it did not end within the wait (then it is killed) or ended by a signal.
  int Wait(std::chrono::milliseconds wait);
  pid_t pid() const { return child_.pid(); }

 private:
  platform::testing::TChildProcess child_;
  std::string log_path_;
};

}  // namespace sorvane::viewer::testing

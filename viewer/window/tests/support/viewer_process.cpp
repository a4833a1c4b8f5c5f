/*
 * Runs the viewer as a child process and follows it through its log, which WaitFor reads again
 * from the start about every 20 ms. Start comes first; after that a caller notes the log's length,
 * sends a command and waits for text beyond that offset. Wait closes the input, so no command can
 * follow it.
 */
#include "support/viewer_process.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace sorvane::viewer::testing {

using Clock = std::chrono::steady_clock;

ViewerProcess::~ViewerProcess() {
  child_.Signal(SIGTERM);
  // One that does not end on SIGTERM is killed as child_ goes.
  if (child_.running()) Wait(std::chrono::seconds(10));
}

bool ViewerProcess::Start(const std::string& program, const std::string& log_path) {
  log_path_ = log_path;
  platform::testing::TChildStart start;
  start.argv = {program};
  start.env = {"QT_QPA_PLATFORM=offscreen", "ZQVIEW_DRIVER=1"};
  // Chromium refuses to run as root with its sandbox on.
  if (geteuid() == 0) start.env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
  start.input = platform::testing::TChildStream::Pipe;
  // Both streams share one log, so WaitFor finds messages of either.
  start.output = start.errors = platform::testing::TChildStream::Log;
  start.log = log_path;
  return child_.Start(start);
}

bool ViewerProcess::Send(const std::string& line) {
  return child_.Write(line + "\n");
}

std::string ViewerProcess::Output() const {
  std::ifstream in(log_path_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t ViewerProcess::WaitFor(const std::string& text, size_t offset,
                              std::chrono::milliseconds wait) {
  const auto end = Clock::now() + wait;
  for (;;) {
    const std::string output = Output();
    const size_t at = offset <= output.size() ? output.find(text, offset) : std::string::npos;
    if (at != std::string::npos) return at + text.size();
    if (!child_.running() || Clock::now() >= end) return std::string::npos;
    // Once it ended, one last look at what it wrote.
    if (!child_.Wait(std::chrono::milliseconds(0)))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int ViewerProcess::Wait(std::chrono::milliseconds wait) {
  child_.CloseInput();
  // A child that is no longer running gives -1, so its exit status can be had from one Wait.
  if (!child_.running()) return -1;
  if (const std::optional<int> status = child_.Wait(wait))
    return platform::testing::TChildProcess::ExitCode(*status);
  child_.Signal(SIGKILL);
  child_.WaitForEnd();
  return -1;
}

}  // namespace sorvane::viewer::testing

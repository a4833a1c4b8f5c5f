/*
 * Runs a program as a child process and lets a test talk to it: lines go in through a pipe, and
 * both output streams land in one log file that is read again from the start at each look. Start
 * must come first, since it sets the log path that Output and WaitForOutput read.
 */
#include "support/zqweb_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace sorvane::platform::browser::testing {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::string ZqwebBinary() {
  return SORVANE_BINARY_DIR "/bin/zqweb";
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  // Inserting from an empty file sets the fail bit, so copying one returns false.
  out << in.rdbuf();
  // Closed before the check, so that a failure to write out the last buffered bytes counts.
  out.close();
  return out.good() && chmod(to.c_str(), 0755) == 0;
}

ZqwebProcess::~ZqwebProcess() {
  child_.CloseInput();
  // One that does not end on SIGTERM is killed as child_ goes.
  if (child_.running()) Stop(std::chrono::seconds(10));
}

bool ZqwebProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& log_path) {
  // These variables are set in the test's own process and stay set after this child has ended.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Chromium refuses to run as root with its sandbox on.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  log_path_ = log_path;
  platform::testing::TChildStart start;
  start.argv = {program};
  start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
  start.input = platform::testing::TChildStream::Pipe;
  start.output = start.errors = platform::testing::TChildStream::Log;
  start.log = log_path;
  return child_.Start(start);
}

std::string ZqwebProcess::Output() const {
  std::ifstream in(log_path_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ZqwebProcess::Send(const std::string& line) {
  return child_.Write(line + "\n");
}

bool ZqwebProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds wait,
                                 size_t from) {
  const auto end = Clock::now() + wait;
  auto found = [&] {
    const std::string output = Output();
    // Asks for bytes past from, so even an empty text is found only once there is new output.
    return output.size() > from && output.find(text, from) != std::string::npos;
  };
  for (;;) {
    if (found()) return true;
    // Looks once more, because the program may have written its last lines between the look above
    // and its end.
    if (!child_.running() || child_.Wait(std::chrono::milliseconds(0))) return found();
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int ZqwebProcess::Stop(std::chrono::milliseconds wait) {
  // A child that is not running gets no signal, and the -1 then tells nothing about how it ended.
  if (!child_.running()) return -1;
  child_.Signal(SIGTERM);
  if (const std::optional<int> status = child_.Wait(wait))
    return platform::testing::TChildProcess::ExitCode(*status);
  child_.Signal(SIGKILL);
  child_.WaitForEnd();
  return -1;
}

}  // namespace sorvane::platform::browser::testing

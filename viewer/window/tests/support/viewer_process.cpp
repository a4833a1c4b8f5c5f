#include "support/viewer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace sorvane::viewer::testing {

using Clock = std::chrono::steady_clock;

ViewerProcess::~ViewerProcess() {
  if (pid_ > 0) kill(pid_, SIGTERM);
  if (pid_ > 0 && Wait(std::chrono::seconds(10)) < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0) close(input_);
}

bool ViewerProcess::Start(const std::string& program, const std::string& log_path) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("ZQVIEW_DRIVER", "1", 1);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  log_path_ = log_path;
  const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int pipe_fds[2];
  if (log < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  const int result = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(log);
  close(pipe_fds[0]);
  input_ = pipe_fds[1];
  if (result != 0) pid_ = -1;
  return pid_ > 0;
}

bool ViewerProcess::Send(const std::string& line) {
  const std::string text = line + "\n";
  return input_ >= 0 &&
         write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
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
    if (pid_ <= 0 || Clock::now() >= end) return std::string::npos;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      continue;  // one last look at what it wrote
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int ViewerProcess::Wait(std::chrono::milliseconds wait) {
  if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
  if (pid_ <= 0) return -1;
  const auto end = Clock::now() + wait;
  int status = 0;
  while (Clock::now() < end) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}

}  // namespace sorvane::viewer::testing

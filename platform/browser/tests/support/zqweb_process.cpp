#include "support/zqweb_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

extern char** environ;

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
  out << in.rdbuf();
  out.close();
  return out.good() && chmod(to.c_str(), 0755) == 0;
}

ZqwebProcess::~ZqwebProcess() {
  if (input_ >= 0) close(input_);
  if (pid_ > 0 && Stop(std::chrono::seconds(10)) < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ZqwebProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& log_path) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  log_path_ = log_path;
  const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
  int input[2] = {-1, -1};
  if (pipe2(input, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    if (input_ >= 0) close(input_);
    input_ = input[1];
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int result = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(log);
  if (input[0] >= 0) close(input[0]);
  if (result != 0) pid_ = -1;
  return pid_ > 0;
}

std::string ZqwebProcess::Output() const {
  std::ifstream in(log_path_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ZqwebProcess::Send(const std::string& line) {
  if (input_ < 0) return false;
  signal(SIGPIPE, SIG_IGN);
  const std::string text = line + "\n";
  return write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool ZqwebProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds wait,
                                 size_t from) {
  const auto end = Clock::now() + wait;
  auto found = [&] {
    const std::string output = Output();
    return output.size() > from && output.find(text, from) != std::string::npos;
  };
  for (;;) {
    if (found()) return true;
    if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return found();
    }
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int ZqwebProcess::Stop(std::chrono::milliseconds wait) {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  const auto end = Clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (done < 0 || Clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}

}  // namespace sorvane::platform::browser::testing

/*
 * Runs the server and the test host as separate processes and makes sure that tests talk to the
 * right one. The process that answers on the socket in the runtime folder is identified by its
 * pid: starting waits until that pid is the new child's, and stopping signals whichever process it
 * names, even one the test did not start. Endings are asked for with SIGTERM first and forced with
 * SIGKILL after a time limit.
 */
#include "support/zqserv_runner.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/folders.h"

namespace sorvane::client::testing {

namespace {

using Clock = std::chrono::steady_clock;

// An ended child that was not reaped would still answer kill(pid, 0), so waitpid has to come
// first.
bool Gone(pid_t pid) {
  // A child of ours is reaped here; another program only has to vanish.
  waitpid(pid, nullptr, WNOHANG);
  return kill(pid, 0) != 0;
}

bool WaitGone(pid_t pid, std::chrono::milliseconds wait) {
  const auto end = Clock::now() + wait;
  while (Clock::now() < end) {
    if (Gone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more look after the deadline counts a process that ended during the last sleep.
  return Gone(pid);
}

}  // namespace

std::string ServerBinary() {
  return SORVANE_BINARY_DIR "/bin/zqserv";
}

std::string TestHostBinary() {
  return SORVANE_BINARY_DIR "/client/sorvane_test_host";
}

// Returns -1 when there is no runtime folder or nobody accepts the connection.
pid_t PipeServerPid() {
  const std::string runtime = platform::RuntimeFolder();
  if (runtime.empty()) return -1;
  const std::string path = runtime + "/QDSorvane";
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  pid_t pid = -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    // For a connected Unix socket the kernel reports the credentials of the listening side, so no
    // request to the server is needed.
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) pid = cred.pid;
  }
  close(fd);
  return pid;
}

bool StopPipeServer() {
  // Another server may answer once the first is gone, so the search is repeated up to five times.
  for (int round = 0; round < 5; ++round) {
    const pid_t pid = PipeServerPid();
    if (pid <= 0) return true;
    kill(pid, SIGTERM);
    if (!WaitGone(pid, std::chrono::seconds(15))) {
      kill(pid, SIGKILL);
      WaitGone(pid, std::chrono::seconds(5));
    }
  }
  return PipeServerPid() <= 0;
}

TZqservProcess::~TZqservProcess() {
  Stop();
}

void TZqservProcess::Stop() {
  if (!child_.running()) return;
  child_.Signal(SIGTERM);
  if (!child_.Wait(std::chrono::seconds(15))) {
    child_.Signal(SIGKILL);
    child_.WaitForEnd();
  }
}

bool TZqservProcess::Start(const std::string& binary) {
  platform::testing::TChildStart start;
  start.argv = {binary};
  if (!child_.Start(start)) return false;
  const auto end = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < end) {
    // Comparing pids keeps a server that was already running from passing as this child.
    if (PipeServerPid() == child_.pid()) return true;
    // A zero wait only polls; a child that has already ended fails the start at once instead of
    // after 15 seconds.
    if (child_.Wait(std::chrono::milliseconds(0))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int RunTestHost(const std::string& scenario, const std::string& transport, std::string* report) {
  std::string path;
  const int fd = platform::MakeTempFile({}, "host-report-", &path);
  if (fd >= 0) close(fd);
  platform::testing::TChildStart start;
  start.argv = {TestHostBinary(), scenario, transport, path};
  platform::testing::TChildProcess host;
  const bool started = host.Start(start);
  const int status = started ? host.WaitForEnd() : -1;
  std::ifstream in(path);
  report->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unlink(path.c_str());
  // By now the report is assigned, empty if nothing was written, and the temporary file is
  // removed, on failure too.
  if (!started) return -1;
  return platform::testing::TChildProcess::ExitCode(status);
}

}  // namespace sorvane::client::testing

#include "support/server_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <thread>

#include "common/app_settings.h"
#include "platform/folders.h"

extern char** environ;

namespace sorvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Starts zqserv; with outputFd >= 0 its stream fdInChild (1 or 2) goes there.
pid_t Spawn(int outputFd = -1, int fdInChild = STDOUT_FILENO) {
  const std::string program = ServerBinary();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, fdInChild);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed != 0 ? -1 : pid;
}

// waitpid with a deadline; the status, or -1 when still running.
int WaitFor(pid_t pid, std::chrono::milliseconds wait, bool& ended) {
  const auto end = Clock::now() + wait;
  ended = false;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ended = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (done < 0 || Clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::string ReadAll(int fd, std::chrono::milliseconds wait) {
  std::string reply;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  return reply;
}

void SendAll(int fd, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

int ConnectTcp(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ConnectPipe() {
  const std::string path = PipePath();
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {
std::string& ServerBinaryOverride() {
  static std::string path;
  return path;
}
}  // namespace

std::string ServerBinary() {
  if (!ServerBinaryOverride().empty()) return ServerBinaryOverride();
  return SORVANE_BINARY_DIR "/bin/zqserv";
}

void SetServerBinary(const std::string& path) {
  ServerBinaryOverride() = path;
}

std::string PipePath() {
  return platform::RuntimeFolder() + "/QDSorvane";
}

std::string LockPath() {
  return platform::RoamingDataFolder() + "/Varnholt/sorvane.lock";
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && Stop(SIGTERM) < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

bool ServerProcess::Start(std::chrono::milliseconds wait, bool captureOutput) {
  // A value left by an earlier server in the same HOME is not this one's.
  const auto before = static_cast<uint32_t>(GetAppSetInt(TAppSets::kServerHwnd));
  if (output_ >= 0) close(output_);
  output_ = -1;
  int ends[2] = {-1, -1};
  if (captureOutput && pipe2(ends, O_CLOEXEC) != 0) return false;
  pid_ = Spawn(ends[1]);
  if (ends[1] >= 0) close(ends[1]);
  output_ = ends[0];
  if (pid_ < 0) return false;
  const auto end = Clock::now() + wait;
  while (Clock::now() < end) {
    bool ended = false;
    WaitFor(pid_, std::chrono::milliseconds(0), ended);
    if (ended) {
      pid_ = -1;
      return false;
    }
    window_ = static_cast<uint32_t>(GetAppSetInt(TAppSets::kServerHwnd));
    port_ = GetAppSetInt(TAppSets::kServerPort);
    const int fd = window_ != 0 && window_ != before ? ConnectPipe() : -1;
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string ServerProcess::StartLine(std::chrono::milliseconds wait) {
  std::string line;
  const auto end = Clock::now() + wait;
  while (output_ >= 0 && Clock::now() < end) {
    pollfd p{output_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char c = 0;
    if (read(output_, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

int ServerProcess::Stop(int signal, std::chrono::milliseconds wait) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  return WaitExit(wait);
}

int ServerProcess::WaitExit(std::chrono::milliseconds wait) {
  if (pid_ <= 0) return -1;
  bool ended = false;
  const int status = WaitFor(pid_, wait, ended);
  if (ended) pid_ = -1;
  return status;
}

int RunServerOnce(std::chrono::milliseconds wait, std::string* errors) {
  int ends[2] = {-1, -1};
  if (errors != nullptr && pipe2(ends, O_CLOEXEC) != 0) return -1;
  const pid_t pid = Spawn(ends[1], STDERR_FILENO);
  if (ends[1] >= 0) close(ends[1]);
  if (pid < 0) {
    if (ends[0] >= 0) close(ends[0]);
    return -1;
  }
  bool ended = false;
  const int status = WaitFor(pid, wait, ended);
  if (ends[0] >= 0) {
    char buffer[4096];
    ssize_t n = 0;
    while (ended && (n = read(ends[0], buffer, sizeof buffer)) > 0) {
      errors->append(buffer, static_cast<size_t>(n));
    }
    close(ends[0]);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return status;
}

std::string ExchangeTcp(int port, std::string_view bytes) {
  const int fd = ConnectTcp(port);
  if (fd < 0) return {};
  SendAll(fd, bytes);
  std::string reply = ReadAll(fd);
  close(fd);
  return reply;
}

std::string ExchangePipe(std::string_view bytes) {
  const int fd = ConnectPipe();
  if (fd < 0) return {};
  SendAll(fd, bytes);
  std::string reply = ReadAll(fd);
  close(fd);
  return reply;
}

bool ClosedWithoutReply(int port, std::string_view bytes, std::chrono::milliseconds wait) {
  const int fd = ConnectTcp(port);
  if (fd < 0) return false;
  SendAll(fd, bytes);
  pollfd p{fd, POLLIN, 0};
  bool closed = false;
  if (poll(&p, 1, static_cast<int>(wait.count())) > 0) {
    char c;
    closed = recv(fd, &c, 1, 0) <= 0;
  }
  close(fd);
  return closed;
}

std::string RequestMessage(std::string_view route, std::string_view name, std::string_view json,
                           std::string_view extraHeaders) {
  std::string message = "POST /" + std::string(route) + "/";
  if (route != "doaction") message += "1.2/";
  message += std::string(name) + " HTTP/1.1\r\n";
  message += extraHeaders;
  message += "content-type: application/json\r\n";
  message += "content-length: " + std::to_string(json.size()) + "\r\n\r\n";
  message += json;
  return message;
}

std::string ReplyBody(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

std::string WithoutDate(const std::string& reply) {
  return std::regex_replace(reply, std::regex("\r\nDate: [^\r]*\r\n"), "\r\nDate: *\r\n");
}

std::unique_ptr<TJSONData> ReplyJSON(const std::string& reply) {
  return ParseJSON(ReplyBody(reply));
}

}  // namespace sorvane::testing

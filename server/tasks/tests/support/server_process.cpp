/*
 * Runs zqserv as a child process for a test and talks to it in raw bytes over loopback TCP or its
 * Unix socket. Start launches the program and returns once the server has written its settings and
 * accepts a connection; only then is the port of use. The exchange functions open a connection for
 * one message, read until the server closes it or falls silent, and close it again. RequestMessage
 * builds such a message, and ReplyBody and ReplyJSON take the answer apart. Start reads the
 * server's settings itself, so test and server must share one home.
 */
#include "support/server_process.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <thread>

#include "common/app_settings.h"
#include "platform/folders.h"

namespace sorvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

using platform::testing::TChildProcess;
using platform::testing::TChildStream;

// Starts zqserv; with capture its standard output (or, with errors, its
// error output) goes into a pipe the test reads.
bool Spawn(TChildProcess& child, bool capture, bool errors = false) {
  platform::testing::TChildStart start;
  start.argv = {ServerBinary()};
  // Picks one of the two streams to redirect; errors has no effect without capture.
  if (capture) (errors ? start.errors : start.output) = TChildStream::Pipe;
  return child.Start(start);
}

// The exit status once it ended within the wait, -1 otherwise.
int WaitFor(TChildProcess& child, std::chrono::milliseconds wait, bool& ended) {
  // A wait of zero only looks whether the child has ended. The ended flag tells a timeout apart
  // from an exit status.
  const std::optional<int> status = child.Wait(wait);
  ended = status.has_value();
  return ended ? TChildProcess::ExitCode(*status) : -1;
}

}  // namespace

// The wait applies to each pause between pieces, not to the whole reply. A timeout, an error and a
// closed connection all end the reading, and what came until then is returned.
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

// Loops because send may take only a part of the bytes. It gives up silently, so the caller
// notices a failure by the missing reply.
void SendAll(int fd, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // With MSG_NOSIGNAL a connection the server has closed gives an error here instead of a
    // SIGPIPE that would end the test program.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// The caller has to close the returned descriptor; -1 means no connection.
int ConnectTcp(int port) {
  // SOCK_CLOEXEC keeps a server started meanwhile from inheriting the socket and holding the
  // connection open.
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
  // Copies at most one byte less than the field holds; the zeroed structure supplies the ending
  // zero.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {
// Created at first use, so it is ready even when called during static initialization. An empty
// path means no override.
std::string& ServerBinaryOverride() {
  static std::string path;
  return path;
}
}  // namespace

std::string ServerBinary() {
  if (!ServerBinaryOverride().empty()) return ServerBinaryOverride();
  return SORVANE_BINARY_DIR "/bin/zqserv";
}

// Applies to servers started afterwards; an empty path brings back the default.
void SetServerBinary(const std::string& path) {
  ServerBinaryOverride() = path;
}

// Has to name the socket the server listens on, because Start waits for a connection to it.
std::string PipePath() {
  return platform::RuntimeFolder() + "/QDSorvane";
}

std::string LockPath() {
  return platform::RoamingDataFolder() + "/Varnholt/sorvane.lock";
}

ServerProcess::~ServerProcess() {
  // One that does not end on SIGTERM is killed as child_ goes.
  if (child_.running()) Stop(SIGTERM);
}

// Fails when the child ends early or the wait runs out; in the latter case the child is still
// running and is left to Stop or the destructor.
bool ServerProcess::Start(std::chrono::milliseconds wait, bool captureOutput) {
  // A value left by an earlier server in the same HOME is not this one's.
  const auto before = static_cast<uint32_t>(GetAppSetInt(TAppSets::kServerHwnd));
  output_.clear();
  if (!Spawn(child_, captureOutput)) return false;
  const auto end = Clock::now() + wait;
  while (Clock::now() < end) {
    bool ended = false;
    WaitFor(child_, std::chrono::milliseconds(0), ended);
    if (ended) return false;
    window_ = static_cast<uint32_t>(GetAppSetInt(TAppSets::kServerHwnd));
    port_ = GetAppSetInt(TAppSets::kServerPort);
    // A connection is tried only once the value is new: with 7 left from before, 0 or 7 means wait
    // and 9 means connect. The connection only proves that the server listens and is closed at
    // once.
    const int fd = window_ != 0 && window_ != before ? ConnectPipe() : -1;
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Returns one line without its line break and keeps the rest for the next call: from "a\nb\n" it
// returns "a" and "b\n" remains. It returns an empty text on timeout or when the output has ended,
// and needs a Start with captureOutput.
std::string ServerProcess::StartLine(std::chrono::milliseconds wait) {
  const auto end = Clock::now() + wait;
  for (;;) {
    const size_t line_end = output_.find('\n');
    if (line_end != std::string::npos) {
      std::string line = output_.substr(0, line_end);
      output_.erase(0, line_end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return {};
    // Ends only when nothing was read and the output is closed; a quiet but open output is waited
    // for until the time is up.
    if (!child_.ReadOutput(output_, left) && !child_.output_open()) return {};
  }
}

// Returns -1 when nothing was running or the child did not end within the wait, else its exit
// status.
int ServerProcess::Stop(int signal, std::chrono::milliseconds wait) {
  if (!child_.running()) return -1;
  child_.Signal(signal);
  return WaitExit(wait);
}

int ServerProcess::WaitExit(std::chrono::milliseconds wait) {
  if (!child_.running()) return -1;
  bool ended = false;
  return WaitFor(child_, wait, ended);
}

// For a server expected to end by itself. Its error output is captured only when errors is given.
int RunServerOnce(std::chrono::milliseconds wait, std::string* errors) {
  TChildProcess child;
  if (!Spawn(child, errors != nullptr, true)) return -1;
  bool ended = false;
  const int status = WaitFor(child, wait, ended);
  // Once it ended its pipe is closed; a program it left running holding it
  // is not waited for long.
  while (ended && errors != nullptr && child.ReadErrors(*errors, std::chrono::seconds(5))) {
  }
  // One still running is killed as the child goes.
  return ended ? status : -1;
}

// An empty result can mean that no connection was made or that no reply came.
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

// True only when the connection was made and then ended without a single byte; a reply or mere
// silence until the timeout gives false.
bool ClosedWithoutReply(int port, std::string_view bytes, std::chrono::milliseconds wait) {
  const int fd = ConnectTcp(port);
  if (fd < 0) return false;
  SendAll(fd, bytes);
  pollfd p{fd, POLLIN, 0};
  bool closed = false;
  if (poll(&p, 1, static_cast<int>(wait.count())) > 0) {
    char c;
    // An orderly close gives 0 and a reset gives -1; both count as closed.
    closed = recv(fd, &c, 1, 0) <= 0;
  }
  close(fd);
  return closed;
}

std::string RequestMessage(std::string_view route, std::string_view name, std::string_view json,
                           std::string_view extraHeaders) {
  std::string message = "POST /" + std::string(route) + "/";
  // The version part is left out for one route: "request" and "getcats" give
  // "/request/1.2/getcats", while "doaction" is followed directly by the name.
  if (route != "doaction") message += "1.2/";
  message += std::string(name) + " HTTP/1.1\r\n";
  // Must be whole header lines, each ending in CRLF, because the next header follows directly.
  message += extraHeaders;
  message += "content-type: application/json\r\n";
  message += "content-length: " + std::to_string(json.size()) + "\r\n\r\n";
  message += json;
  return message;
}

// The body starts 4 bytes after the start of the first blank line; without one it is empty.
std::string ReplyBody(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// Makes replies sent at different times comparable by putting "*" in place of the date.
std::string WithoutDate(const std::string& reply) {
  return std::regex_replace(reply, std::regex("\r\nDate: [^\r]*\r\n"), "\r\nDate: *\r\n");
}

std::unique_ptr<TJSONData> ReplyJSON(const std::string& reply) {
  return ParseJSON(ReplyBody(reply));
}

}  // namespace sorvane::testing

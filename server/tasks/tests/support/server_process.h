// The real zqserv as a child process of a test, in the test's temporary
// HOME, with small clients for both of its transports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/json_data.h"
#include "platform/tests/support/child_process.h"

namespace sorvane::testing {

// "<build>/bin/zqserv", or the program SetServerBinary named.
std::string ServerBinary();
// Starts another copy of the program from now on (empty: the built one).
void SetServerBinary(const std::string& path);

// One started zqserv. The environment (HOME, XDG_*) is the test's.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts it and waits until it published "ServerHwnd" and its local
  // socket accepts; false when that did not happen within the wait. With
  // captureOutput its standard output goes into a pipe that StartLine reads.
  bool Start(std::chrono::milliseconds wait = std::chrono::seconds(10), bool captureOutput = false);
  // The first line the server wrote to its standard output (without the
  // line end); empty when none came within the wait.
  std::string StartLine(std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Sends the signal and waits for the exit; the exit status (-1 when it
  // did not end within the wait or ended by a signal).
  int Stop(int signal, std::chrono::milliseconds wait = std::chrono::seconds(15));
  // Waits for an exit that is under way; as Stop.
  int WaitExit(std::chrono::milliseconds wait);
  bool running() const { return child_.running(); }
  pid_t pid() const { return child_.pid(); }

  // The port from "ServerPort" and the window from "ServerHwnd".
  int port() const { return port_; }
  uint32_t window() const { return window_; }

 private:
  platform::testing::TChildProcess child_;
  std::string output_;  // what came on its standard output and was not read yet
  int port_ = 0;
  uint32_t window_ = 0;
};

// Starts zqserv and waits for its end; its exit status, -1 when it ran on
// past the wait (it is killed then). What it wrote to standard error goes
// to errors when given.
int RunServerOnce(std::chrono::milliseconds wait, std::string* errors = nullptr);

// A connected socket to the port or the local socket; -1 on failure.
int ConnectTcp(int port);
int ConnectPipe();
void SendAll(int fd, std::string_view bytes);
// Reads until the peer closes or nothing came for the wait.
std::string ReadAll(int fd, std::chrono::milliseconds wait = std::chrono::seconds(10));

// "<runtime>/Varnholt/QDSorvane".
std::string PipePath();
// "<roaming data>/Varnholt/sorvane.lock".
std::string LockPath();

// Sends bytes and reads until the server closes. Empty on a failed connect.
std::string ExchangeTcp(int port, std::string_view bytes);
std::string ExchangePipe(std::string_view bytes);
// Whether the server closed a TCP connection without answering (no bytes
// before the end) within the wait, after bytes were sent.
bool ClosedWithoutReply(int port, std::string_view bytes, std::chrono::milliseconds wait);

// A request message as the system's own clients send it.
std::string RequestMessage(std::string_view route, std::string_view name, std::string_view json,
                           std::string_view extraHeaders = {});
// The reply's body after the header block; empty when there is none.
std::string ReplyBody(const std::string& reply);
// The reply with its "Date:" line's value replaced by "*".
std::string WithoutDate(const std::string& reply);
// The parsed body; null when it is no JSON.
std::unique_ptr<TJSONData> ReplyJSON(const std::string& reply);

}  // namespace sorvane::testing

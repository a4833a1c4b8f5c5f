// The two ways to the server: the local socket "<runtime>/QDSorvane" and
// TCP to 127.0.0.1 on the port the server publishes in "ServerPort". Both
// lead only to our own server (common/own_server.h): the one holding our
// data folder's instance lock; another server found there is never used. Both
// carry one HTTP/1.1-style message and at most one reply per connection.
// Also: which of the two a new user takes, starting zqserv when it does not
// answer, and reading one reply.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "client/core/library_export.h"

namespace sorvane::client {

// The receive buffer starts at this size.
constexpr size_t kReplyBufferSize = 16384;
// A body this long is received into a block of at least kMappedReplyBlock
// (the size from which the C library maps every block apart).
constexpr size_t kMappedReplyFrom = size_t{1} << 20;
constexpr size_t kMappedReplyBlock = size_t{32} << 20;
// The largest body a reply's "content-length:" may announce (1 GiB, as the
// server allows for requests); a larger one fails the reply.
constexpr int64_t kMaxReplyContentLength = int64_t{1} << 30;
// The server is probed this many times, this far apart, after it was started.
constexpr int kServerProbes = 300;
constexpr std::chrono::milliseconds kProbeInterval{100};
// How long a fire-and-forget message waits for the server to close.
constexpr std::chrono::milliseconds kAsyncCloseWait{2000};
// The pause after the first answer, so the server can finish starting.
constexpr std::chrono::milliseconds kStartSettle{200};

// The byte stream of one open connection.
class TReplySource {
 public:
  virtual ~TReplySource() = default;
  // Bytes read (> 0), 0 when the peer closed, < 0 on failure.
  virtual int64_t Receive(char* buffer, size_t size) = 0;
  // True when a closed peer counts as a failed read (the local socket).
  virtual bool ClosedIsFailure() const = 0;
};

// Reads one reply: headers (everything before the first CR LF CR LF) and
// content (every byte after it). The reply is complete when header length
// + 4 + "content-length:" bytes have arrived. A missing, malformed or too
// large content length, or a failed read, gives empty content (the headers
// keep what was found) and false.
bool ReadReply(TReplySource& source, std::string& headers, std::string& content);

// A "content-length:" value: decimal digits only, at most
// kMaxReplyContentLength.
bool ParseReplyContentLength(std::string_view text, int64_t& length);

// One transport. Shared by every thread of the process.
class SORVANE_EXPORT TServerHandler {
 public:
  virtual ~TServerHandler() = default;

  // True at once when the server was reached since the last reset, else
  // ReConnectServer. One thread at a time.
  bool ConnectServer();
  // Resets, refreshes the parameters and checks the server; starts it when
  // it does not answer. True when it answers.
  bool ReConnectServer();

  // Refreshes the connection parameters.
  virtual void Prepare() {}
  // Is the server there?
  virtual bool CheckServer() = 0;
  // Can this transport be used at all?
  virtual bool CheckChannel() { return true; }
  // Opens a connection, writes the whole message, waits (briefly) for the
  // server to close, closes. False when no connection could be opened.
  virtual bool SendData(std::string_view message);
  // As SendData, then reads one reply. False only when no connection could
  // be opened; a missing or broken reply gives true with empty outputs.
  virtual bool SendAndRecvData(std::string_view message, std::string& headers,
                               std::string& content);

  bool connected() const { return connected_; }

 protected:
  // An open connection to the server, or -1.
  virtual int OpenConnection() { return -1; }
  virtual bool ClosedIsFailure() const = 0;
  // Starts zqserv and probes it; true when it answered.
  virtual bool StartServer();

 private:
  std::recursive_mutex CS;
  std::atomic<bool> connected_{false};
};

// TCP to 127.0.0.1 on "ServerPort", only while our own server listens there.
class SORVANE_EXPORT TSocketHandler : public TServerHandler {
 public:
  // Reads "ServerPort" again; 0 (no TCP) when our server published none.
  void Prepare() override;
  bool CheckServer() override;
  // Once per process: reaches the server (starting it when needed) and
  // sends the ping; true when any reply header came back.
  bool CheckChannel() override;
  int ServerPort() const { return ServerPort_; }

 protected:
  int OpenConnection() override;
  bool ClosedIsFailure() const override { return false; }

 private:
  std::atomic<int> ServerPort_{0};
  std::atomic<bool> ChannelChecked{false};
  std::atomic<bool> IsChannel{false};
};

// The local socket "<runtime>/QDSorvane", only when our own server serves it.
class SORVANE_EXPORT TPipeHandler : public TServerHandler {
 public:
  bool CheckServer() override;

 protected:
  int OpenConnection() override;
  bool ClosedIsFailure() const override { return true; }
};

// From the close of the process's window on, no transport starts zqserv:
// a server that went away meanwhile stays gone, and what the closing window
// still sends fails instead of leaving a server behind it.
SORVANE_EXPORT void ForbidServerStart();
SORVANE_EXPORT bool ServerStartAllowed();

// The process's two transports.
SORVANE_EXPORT TSocketHandler& SocketHandler();
SORVANE_EXPORT TPipeHandler& PipeHandler();

// The transport a new user takes: the local socket in an app container,
// else TCP when its channel test passes, else the local socket.
SORVANE_EXPORT TServerHandler& GetServerHandler();

// The path of the local socket; empty when the runtime folder is refused.
SORVANE_EXPORT std::string PipePath();

// True when the TCP connection's other end belongs to our own user: another
// user's program on the port must not read our requests.
bool TcpPeerIsOurs(int fd);

// A GET of path (after the host, e.g. "/show/doc/index.html") over the
// chosen transport with one reconnect: the status code (503 when the
// server cannot be reached), the content and its MIME type.
SORVANE_EXPORT int ServerGet(std::string_view path, std::string& content, std::string& mime);

}  // namespace sorvane::client

// The two listeners of the request service (the local socket that stands in
// for the named pipe, and the loopback TCP port) and the connection that
// reads one message, routes it, answers and closes. Only the same user's
// processes are served, and only messages that no web page could have sent.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/date_helpers.h"
#include "server/tasks/message_framing.h"

namespace sorvane {

constexpr int kPreferredPort = 4951;
constexpr int kFallbackPort = 7000;
// Connection threads of each listener at most; further connections wait in
// the backlog. Each listener has its own, so a flood of one transport leaves
// the other served.
constexpr int kDefaultMaxConnections = 256;
// A connection must deliver its header block within this time, then its
// body at no less than the rate floor (after a grace of the same time);
// slower or idle connections are closed without a reply.
constexpr std::chrono::milliseconds kHeaderTimeout{5000};
constexpr int64_t kMinBodyBytesPerSecond = 65536;
// A reply the peer takes nothing of for this long is abandoned.
constexpr std::chrono::milliseconds kReplyTimeout{10000};

// What the show route gives: the status (200, 301, 304, 404; any other
// sends nothing) and the parts of the reply.
struct TShowReply {
  int status = 404;
  std::string body;
  std::string mime;
  std::string charset;
  std::string location;  // for 301
  TDateTime LastModified = -1;
};
using TShowRoute = std::function<TShowReply(std::string_view query, TDateTime ifModifiedSince)>;
// The show route's handler; without one "show" answers 404.
void SetShowRoute(TShowRoute route);

// One connection: reads one message, routes it, writes at most one reply.
class TRequestHandler : public TMessageSource {
 public:
  explicit TRequestHandler(int socket) : socket_(socket) {}
  ~TRequestHandler() override;
  TRequestHandler(const TRequestHandler&) = delete;
  TRequestHandler& operator=(const TRequestHandler&) = delete;

  // The whole life of the connection.
  void Execute();
  virtual bool ReadRequest();
  virtual void WriteReply(std::string_view reply);
  virtual void CloseConnection();

  int64_t Receive(char* buffer, size_t size) override;
  // Applies the safety gate before the body (a refused message is answered
  // without reading it) and sets the body's deadline.
  bool HeadersRead(const TRequestMessage& message, size_t BodyLength) override;
  TRequestMessage message;

 protected:
  int socket_;
  std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + kHeaderTimeout;
};

// A connection of the loopback port: a closed peer ends reading, and what
// arrived is routed.
class THTTPRequest : public TRequestHandler {
 public:
  using TRequestHandler::TRequestHandler;
  bool ClosedIsFailure() const override { return false; }
};

// A connection of the local socket: a closed peer before the end of the
// message is a failed read, as a broken pipe is.
class TPipeRequest : public TRequestHandler {
 public:
  using TRequestHandler::TRequestHandler;
  bool ClosedIsFailure() const override { return true; }
};

// The reply a message gets (empty: none). Used by Execute after the read.
TReplyText BuildReplyText(const TRequestMessage& message);
// The same as one text.
std::string BuildReply(const TRequestMessage& message);

// The safety gate, for web pages in a browser reach the loopback port: every
// "Host:" line names localhost, 127.0.0.1 or [::1] (any port), and every
// "Origin:" line a browser-extension origin. A message of a route that runs
// work (request, asyncrequest, doaction) must further be one that no web
// page can send: one with an extension's "Origin:", or a POST whose
// "Content-Type:" is application/json (a page sends that only after a
// preflight, which carries the page's origin).
bool IsAllowedHost(std::string_view host);
bool IsAllowedOrigin(std::string_view origin);
bool IsJsonContentType(std::string_view value);
bool PassesSafetyGate(std::string_view headers);
bool PassesSafetyGate(const TRequestMessage& message);

// Whether the peer of a connected socket runs as this process's user:
// SO_PEERCRED for the local socket; for TCP a peer on this host whose own
// socket (its local end our remote one) is owned by this user, asked of the
// kernel's socket diagnostics, else found in /proc/net/tcp. The form with
// the two ends is the one a listener uses: it has both from the accept.
bool IsSameUserUnixPeer(int socket);
bool IsSameUserTcpPeer(int socket);
bool IsSameUserTcpPeer(const sockaddr_in& peer, const sockaddr_in& local);

// The loopback listener: binds 127.0.0.1 at preferredPort, else the first
// free port from fallbackPort (0: none); writes the port to "ServerPort".
// False when no port binds (the server then runs without TCP).
bool StartWebServer(int preferredPort = kPreferredPort, int fallbackPort = kFallbackPort);
void StopWebServer();
// The port listened on; 0 when not listening.
int WebServerPort();

// "<runtime>/QDSorvane"; empty when there is no private runtime folder.
std::string PipeSocketPath();
// The local-socket listener on PipeSocketPath(), mode 0600. A stale socket
// file is replaced: the caller holds the single-instance lock.
bool StartPipeServer();
void StopPipeServer();

// The cap on connection threads of each listener.
void SetMaxConnections(int count);
// Connection threads running, both listeners together.
int ActiveConnections();

}  // namespace sorvane

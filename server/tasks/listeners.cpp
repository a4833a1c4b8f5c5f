#include "server/tasks/listeners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "common/app_settings.h"
#include "common/logger.h"
#include "common/net_helpers.h"
#include "common/string_functions.h"
#include "platform/folders.h"
#include "server/tasks/routing.h"

namespace sorvane {

namespace {

// Read by every show message, written when the route is installed: the
// readers share the lock and take the handler without copying it.
std::shared_mutex show_lock;
std::shared_ptr<const TShowRoute> show_route;

// Every value of the header lines that start with name (with its colon).
std::vector<std::string_view> HeaderValues(std::string_view headers, std::string_view name) {
  std::vector<std::string_view> values;
  size_t pos = 0;
  while (pos < headers.size()) {
    const size_t eol = headers.find_first_of("\r\n", pos);
    const std::string_view line =
        headers.substr(pos, eol == std::string_view::npos ? eol : eol - pos);
    if (line.size() >= name.size() && AsciiLower(line.substr(0, name.size())) == name) {
      values.push_back(TrimView(line.substr(name.size())));
    }
    if (eol == std::string_view::npos) break;
    pos = eol + 1;
  }
  return values;
}

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TShowReply RunShowRoute(std::string_view query, TDateTime ifModifiedSince) {
  std::shared_ptr<const TShowRoute> route;
  {
    std::shared_lock guard(show_lock);
    route = show_route;
  }
  if (!route || !*route) return TShowReply{};
  return (*route)(query, ifModifiedSince);
}

std::string ShowReply(const TRequestMessage& message) {
  const std::string since = GetHeaderValue(message.headers, "if-modified-since:");
  const TDateTime ifModifiedSince = since.empty() ? -1 : ParseHttpDate(since);
  const TShowReply reply = RunShowRoute(message.query, ifModifiedSince);
  switch (reply.status) {
    case 200:
      return PackReply200(reply.body, reply.mime, reply.charset, reply.LastModified);
    case 301:
      return PackReply301(reply.location);
    case 304:
      return PackReply304(reply.mime, reply.charset, reply.LastModified);
    case 404:
      return PackReply404(reply.body);
    default:
      return {};
  }
}

// The cap each listener has on its own, the slot waiters of both, and the
// connections served of each. A thread holds a slot of its listener from
// its accept to the end of the connection, so that no listener serves more
// than the cap, even when the cap was lowered under threads already started.
struct TConnectionPool {
  std::atomic<int> cap{kDefaultMaxConnections};
  std::atomic<int> active[2] = {0, 0};
  std::atomic<int> slotWaiters{0};
  std::mutex lock;
  std::condition_variable slotFreed;
};

TConnectionPool& Pool() {
  static TConnectionPool pool;
  return pool;
}

// How long a connection thread without work waits for the next connection.
constexpr int kIdleThreadWaitMs = 30000;

// One listening socket and the connection threads that wait on it. Each
// thread accepts for itself: the kernel wakes one waiting thread per
// connection, which checks the peer and serves it, with no hand-over.
struct TListenState {
  TListenState(int kind, int socket) : kind(kind), socket(socket) {
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~TListenState() {
    if (wake >= 0) ::close(wake);
  }
  TListenState(const TListenState&) = delete;
  TListenState& operator=(const TListenState&) = delete;

  const int kind;  // 0: TCP, 1: local socket
  int socket;
  int wake = -1;        // readable from the stop on
  sockaddr_in local{};  // the bound address of TCP
  std::atomic<bool> stopping{false};
  // Threads between their stop test and the end of their accept: the
  // socket is closed only when none is left.
  std::atomic<int> users{0};
  std::atomic<int> threads{0};
  std::atomic<int> idle{0};  // threads waiting for a connection
  std::atomic<int> slots{0};
};

bool TryTakeSlot(TListenState& state, int cap) {
  int held = state.slots.load();
  while (held < cap) {
    if (state.slots.compare_exchange_weak(held, held + 1)) return true;
  }
  return false;
}

// Waits for a slot of the listener; false when it stops meanwhile.
bool TakeSlot(TListenState& state) {
  TConnectionPool& pool = Pool();
  if (TryTakeSlot(state, pool.cap)) return true;
  std::unique_lock<std::mutex> guard(pool.lock);
  ++pool.slotWaiters;
  bool taken = false;
  pool.slotFreed.wait(guard,
                      [&] { return state.stopping || (taken = TryTakeSlot(state, pool.cap)); });
  --pool.slotWaiters;
  if (taken && state.stopping) {
    --state.slots;
    return false;
  }
  return taken;
}

void WakeSlotWaiters() {
  TConnectionPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.lock);
  pool.slotFreed.notify_all();
}

void ReleaseSlot(TListenState& state) {
  --state.slots;
  if (Pool().slotWaiters > 0) WakeSlotWaiters();
}

// Serves one accepted connection: the peer check, then the message.
void Serve(int client, const TListenState& state, const sockaddr_in& peer) {
  try {
    const bool tcp = state.kind == 0;
    const bool sameUser = tcp ? IsSameUserTcpPeer(peer, state.local) : IsSameUserUnixPeer(client);
    if (!sameUser) {
      LogTextA("connection of another user refused");
      ::close(client);
    } else if (tcp) {
      THTTPRequest(client).Execute();
    } else {
      TPipeRequest(client).Execute();
    }
  } catch (const std::exception& e) {
    LogException(e, "s220");
  } catch (...) {
    LogException("s220");
  }
}

class TEpoll {
 public:
  TEpoll() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {}
  ~TEpoll() {
    if (fd_ >= 0) ::close(fd_);
  }
  TEpoll(const TEpoll&) = delete;
  TEpoll& operator=(const TEpoll&) = delete;
  bool Add(int fd, uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return fd_ >= 0 && ::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &event) == 0;
  }
  // The number of ready sockets, 0 after the time-out, < 0 on failure.
  int Wait(int timeoutMs) {
    epoll_event events[2];
    return ::epoll_wait(fd_, events, 2, timeoutMs);
  }

 private:
  int fd_;
};

void StartConnectionThread(const std::shared_ptr<TListenState>& state);

// How long a connection thread asks to run at a time once woken.
constexpr uint64_t kConnectionSliceNs = 200'000;

// A connection thread runs in short bursts between waits. When every core
// is busy, a woken thread with the default slice waits for the running
// thread's whole slice (some milliseconds) before its reply goes out; a
// short slice lets the scheduler run it at once, without a larger share of
// the processor. Only a thread of the normal policy changes, its nice value
// kept; a kernel without slices of its own refuses or ignores the request.
void ShortenSchedulerSlice() {
  // The kernel's sched_attr, which the C library does not declare.
  struct {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;
    uint64_t sched_deadline;
    uint64_t sched_period;
    uint32_t sched_util_min;
    uint32_t sched_util_max;
  } attr{};
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return;
  if (attr.sched_policy != SCHED_OTHER) return;
  attr.size = sizeof attr;
  attr.sched_flags = 0;
  attr.sched_runtime = kConnectionSliceNs;
  ::syscall(SYS_sched_setattr, 0, &attr, 0);
}

// A connection thread: waits on the listening socket (only one waiting
// thread is woken per connection), accepts and serves, until the listener
// stops or no connection came for a while and another thread stays.
void ConnectionThread(std::shared_ptr<TListenState> state) {
  ShortenSchedulerSlice();
  TEpoll waiter;
  bool watching = false;
  for (;;) {
    ++state->users;
    if (state->stopping) {
      --state->users;
      break;
    }
    if (!watching) {
      watching =
          waiter.Add(state->socket, EPOLLIN | EPOLLEXCLUSIVE) && waiter.Add(state->wake, EPOLLIN);
      if (!watching) {
        --state->users;
        LogTextA("connection thread without a wait set");
        break;
      }
    }
    ++state->idle;
    const int ready = waiter.Wait(kIdleThreadWaitMs);
    const int failure = errno;
    --state->idle;
    --state->users;
    if (state->stopping) break;
    if (ready == 0) {
      // Idle for a while: leave, unless this is the last thread.
      int count = state->threads.load();
      bool leave = false;
      while (count > 1 && !(leave = state->threads.compare_exchange_weak(count, count - 1))) {
      }
      if (leave) return;
      continue;
    }
    if (ready < 0) {
      if (failure != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Taken after the wake, so that a cap lowered meanwhile holds; the
    // connection waits in the backlog until a slot is free, and its wake
    // is not lost: this thread accepts it then.
    if (!TakeSlot(*state)) break;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int client = -1;
    ++state->users;
    if (!state->stopping) {
      sockaddr* from = state->kind == 0 ? reinterpret_cast<sockaddr*>(&peer) : nullptr;
      client =
          ::accept4(state->socket, from, from ? &length : nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
    const int refused = errno;
    --state->users;
    if (client < 0) {
      ReleaseSlot(*state);
      if (state->stopping) break;
      if (refused != EAGAIN && refused != EWOULDBLOCK && refused != EINTR &&
          refused != ECONNABORTED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      continue;
    }
    // The next connection finds a thread waiting, while under the cap.
    if (state->idle == 0) StartConnectionThread(state);
    ++Pool().active[state->kind];
    Serve(client, *state, peer);
    --Pool().active[state->kind];
    ReleaseSlot(*state);
  }
  --state->threads;
}

// One more thread for the listener, unless it has the cap's number.
void StartConnectionThread(const std::shared_ptr<TListenState>& state) {
  int count = state->threads.load();
  const int cap = Pool().cap;
  do {
    if (count >= cap) return;
  } while (!state->threads.compare_exchange_weak(count, count + 1));
  try {
    std::thread(ConnectionThread, state).detach();
  } catch (const std::exception& e) {
    --state->threads;
    LogException(e, "s221");
  }
}

// One listener: starts its first connection thread; its stop wakes every
// waiting thread and closes the socket once no thread is inside its accept.
// Connections already accepted are served to their end.
class TListener {
 public:
  enum Kind { kTcp, kUnix };
  TListener(Kind kind, int socket) : state_(std::make_shared<TListenState>(kind, socket)) {
    // Several threads wait on the socket: one that finds the connection
    // taken by another must not block in accept.
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    if (kind == kTcp) {
      socklen_t length = sizeof state_->local;
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&state_->local), &length);
    }
  }
  ~TListener() { Stop(); }
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  bool Start() {
    if (state_->wake < 0) return false;
    StartConnectionThread(state_);
    return state_->threads > 0;
  }
  void Stop() {
    if (state_->socket < 0) return;
    state_->stopping = true;
    const uint64_t one = 1;
    if (state_->wake >= 0) {
      [[maybe_unused]] const ssize_t n = ::write(state_->wake, &one, sizeof one);
    }
    WakeSlotWaiters();
    while (state_->users > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::close(state_->socket);
    state_->socket = -1;
  }

 private:
  std::shared_ptr<TListenState> state_;
};

std::mutex listeners_lock;
std::unique_ptr<TListener> web_listener;
std::unique_ptr<TListener> pipe_listener;
int web_port = 0;
std::string pipe_path;
ino_t pipe_inode = 0;

// The host's own IPv4 addresses, by resolving its name.
std::vector<uint32_t> OwnAddresses() {
  std::vector<uint32_t> list;
  char name[200] = {};
  if (::gethostname(name, 190) != 0) return list;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return list;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const uint32_t addr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    if (addr != INADDR_BROADCAST) list.push_back(addr);
  }
  ::freeaddrinfo(found);
  return list;
}

bool IsLocalPeerAddress(uint32_t addr) {
  if (addr == htonl(INADDR_LOOPBACK)) return true;
  const auto own = OwnAddresses();
  return std::find(own.begin(), own.end(), addr) != own.end();
}

// "AAAAAAAA:PPPP" of /proc/net/tcp: the address as the kernel stores it,
// the port in host order.
bool ParseProcAddress(std::string_view text, uint32_t& addr, uint16_t& port) {
  const size_t colon = text.find(':');
  if (colon != 8 || text.size() != 13) return false;
  unsigned long a = 0;
  unsigned long p = 0;
  if (std::sscanf(std::string(text).c_str(), "%8lX:%4lX", &a, &p) != 2) return false;
  addr = static_cast<uint32_t>(a);
  port = static_cast<uint16_t>(p);
  return true;
}

}  // namespace

void SetShowRoute(TShowRoute route) {
  auto installed = std::make_shared<const TShowRoute>(std::move(route));
  std::lock_guard guard(show_lock);
  show_route = std::move(installed);
}

// --- the connection ---

TRequestHandler::~TRequestHandler() {
  CloseConnection();
}

int64_t TRequestHandler::Receive(char* buffer, size_t size) {
  for (;;) {
    // What has arrived is taken at once; the wait is only until the
    // message's deadline: an idle or slow peer must not hold its thread.
    const ssize_t got = ::recv(socket_, buffer, size, MSG_DONTWAIT);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    pollfd ready{socket_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    if (polled < 0 && errno != EINTR) return -1;
  }
}

bool TRequestHandler::HeadersRead(const TRequestMessage& headers, size_t BodyLength) {
  if (!PassesSafetyGate(headers)) return false;
  const auto body =
      std::chrono::milliseconds(static_cast<int64_t>(BodyLength) * 1000 / kMinBodyBytesPerSecond);
  deadline_ = std::chrono::steady_clock::now() + kHeaderTimeout + body;
  return true;
}

bool TRequestHandler::ReadRequest() {
  return ReadRequestMessage(*this, message);
}

void TRequestHandler::WriteReply(std::string_view reply) {
  while (!reply.empty() && socket_ >= 0) {
    const ssize_t sent = ::send(socket_, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      reply.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
    // A peer that takes nothing of its reply for this long is abandoned.
    pollfd room{socket_, POLLOUT, 0};
    int polled = 0;
    do {
      polled = ::poll(&room, 1, static_cast<int>(kReplyTimeout.count()));
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0) return;
  }
}

void TRequestHandler::CloseConnection() {
  if (socket_ < 0) return;
  ::shutdown(socket_, SHUT_RDWR);
  ::close(socket_);
  socket_ = -1;
}

void TRequestHandler::Execute() {
  if (!ReadRequest()) {
    CloseConnection();
    return;
  }
  if (message.action == "asyncrequest") {
    // Queued before the close: the client sends its next request once it
    // sees the close, and that one must not overtake this.
    if (PassesSafetyGate(message)) DoRequest(message.query, message.PostData, true);
    CloseConnection();
    return;
  }
  const TReplyText reply = BuildReplyText(message);
  WriteReply(reply.view());
  CloseConnection();
}

TReplyText BuildReplyText(const TRequestMessage& message) {
  const bool allowed = PassesSafetyGate(message);
  if (message.action == "request") {
    if (!allowed) return TReplyText{PackJSONReply(ForbiddenRequestReply())};
    return PackJSONReply(DoRequest(message.query, message.PostData, false));
  }
  if (message.action == "doaction") {
    return TReplyText{PackJSONReply(allowed ? DoAction(AsciiLower(message.query), message.PostData)
                                            : ForbiddenActionReply())};
  }
  if (!allowed) return TReplyText{PackReply403()};
  if (message.action == "show") return TReplyText{ShowReply(message)};
  return TReplyText{PackReply404()};
}

std::string BuildReply(const TRequestMessage& message) {
  return std::string(BuildReplyText(message).view());
}

// --- the safety gate ---

bool IsAllowedHost(std::string_view host) {
  std::string name = AsciiLower(TrimView(host));
  if (name.starts_with("[::1]")) {
    name.erase(0, 5);
    return name.empty() || (name[0] == ':' && IsDigits(std::string_view(name).substr(1)));
  }
  const size_t colon = name.find(':');
  if (colon != std::string::npos) {
    if (!IsDigits(std::string_view(name).substr(colon + 1))) return false;
    name.erase(colon);
  }
  return name == "localhost" || name == "127.0.0.1";
}

bool IsAllowedOrigin(std::string_view origin) {
  const std::string text = AsciiLower(TrimView(origin));
  for (std::string_view scheme : {"chrome-extension://", "moz-extension://"}) {
    if (text.size() > scheme.size() && text.starts_with(scheme)) return true;
  }
  return false;
}

bool PassesSafetyGate(std::string_view headers) {
  for (std::string_view host : HeaderValues(headers, "host:")) {
    if (!IsAllowedHost(host)) return false;
  }
  for (std::string_view origin : HeaderValues(headers, "origin:")) {
    if (!IsAllowedOrigin(origin)) return false;
  }
  return true;
}

bool IsJsonContentType(std::string_view value) {
  const std::string_view essence = TrimView(value.substr(0, value.find(';')));
  return AsciiLower(essence) == "application/json";
}

namespace {

bool RunsWork(std::string_view route) {
  return route == "request" || route == "asyncrequest" || route == "doaction";
}

}  // namespace

bool PassesSafetyGate(const TRequestMessage& message) {
  if (!PassesSafetyGate(message.headers)) return false;
  if (!RunsWork(message.action)) return true;
  // Only an extension's request names its origin here: the gate has
  // refused every other.
  if (!HeaderValues(message.headers, "origin:").empty()) return true;
  // Browsers name the page's origin on every POST; without one, the message
  // must carry a JSON content type, which a page sets only through a
  // preflight (that the gate refuses).
  if (!message.IsPostData) return false;
  const std::vector<std::string_view> types = HeaderValues(message.headers, "content-type:");
  return !types.empty() && std::all_of(types.begin(), types.end(), IsJsonContentType);
}

// --- peer checks ---

namespace {

// The user this server runs as; it never changes while the server runs.
uid_t OwnUser() {
  static const uid_t user = ::geteuid();
  return user;
}

}  // namespace

bool IsSameUserUnixPeer(int socket) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == OwnUser();
}

// A socket-diagnostics socket kept by each connection thread for its life:
// a peer check costs one query, not a socket of its own.
class TDiagSocket {
 public:
  ~TDiagSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() {
    if (fd_ < 0) {
      fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
      if (fd_ >= 0) {
        timeval wait{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      }
    }
    return fd_;
  }
  // After a failure the next query starts on a new socket, so that no late
  // reply to an old query is ever taken for a new one's.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  uint32_t NextSequence() { return ++sequence_; }

 private:
  int fd_ = -1;
  uint32_t sequence_ = 0;
};

// The owner of the TCP socket with exactly these ends, asked of the kernel's
// socket-diagnostics interface: one lookup instead of a scan of the whole
// socket table, which grows with every connection on the host. -1 when the
// kernel can't say.
long TcpSocketOwner(const sockaddr_in& from, const sockaddr_in& to) {
  thread_local TDiagSocket diag;
  const int nl = diag.get();
  if (nl < 0) return -1;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = diag.NextSequence();
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = from.sin_port;
  message.request.id.idiag_dport = to.sin_port;
  message.request.id.idiag_src[0] = from.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = to.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  long owner = -1;
  bool answered = false;
  if (::sendto(nl, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
    alignas(nlmsghdr) char reply[8192];
    const ssize_t got = ::recv(nl, reply, sizeof reply, 0);
    auto* header = reinterpret_cast<nlmsghdr*>(reply);
    if (got > 0 && NLMSG_OK(header, static_cast<unsigned>(got)) &&
        header->nlmsg_seq == message.header.nlmsg_seq) {
      answered = true;
      if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        owner = static_cast<long>(static_cast<inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid);
      }
    }
  }
  if (!answered) diag.reset();
  return owner;
}

bool IsSameUserTcpPeer(int socket) {
  sockaddr_in peer{};
  sockaddr_in local{};
  socklen_t len = sizeof peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
  len = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &len) != 0) return false;
  return IsSameUserTcpPeer(peer, local);
}

bool IsSameUserTcpPeer(const sockaddr_in& peer, const sockaddr_in& local) {
  if (peer.sin_family != AF_INET || local.sin_family != AF_INET) return false;
  if (!IsLocalPeerAddress(peer.sin_addr.s_addr)) return false;
  // The peer's own socket: its local end is our remote end and the reverse.
  const long owner = TcpSocketOwner(peer, local);
  if (owner >= 0) return owner == static_cast<long>(OwnUser());
  // Without socket diagnostics, the socket table says the same more slowly.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string sl, localText, remoteText, state, queues, timer, retransmit;
    long uid = -1;
    if (!(fields >> sl >> localText >> remoteText >> state >> queues >> timer >> retransmit >>
          uid)) {
      continue;
    }
    uint32_t la = 0, ra = 0;
    uint16_t lp = 0, rp = 0;
    if (!ParseProcAddress(localText, la, lp) || !ParseProcAddress(remoteText, ra, rp)) continue;
    if (la == peer.sin_addr.s_addr && lp == ntohs(peer.sin_port) && ra == local.sin_addr.s_addr &&
        rp == ntohs(local.sin_port)) {
      return uid == static_cast<long>(OwnUser());
    }
  }
  return false;
}

// --- the listeners ---

bool StartWebServer(int preferredPort, int fallbackPort) {
  StopWebServer();
  int port = 0;
  const int socket = OpenListenSocket(preferredPort, fallbackPort, port);
  if (socket == kInvalidSocket) {
    LogTextA("no port to listen on");
    return false;
  }
  SetAppSetInt(TAppSets::kServerPort, port);
  auto listener = std::make_unique<TListener>(TListener::kTcp, socket);
  if (!listener->Start()) {
    LogTextA("no connection thread for the port");
    return false;
  }
  std::lock_guard<std::mutex> guard(listeners_lock);
  web_listener = std::move(listener);
  web_port = port;
  return true;
}

void StopWebServer() {
  std::unique_ptr<TListener> listener;
  {
    std::lock_guard<std::mutex> guard(listeners_lock);
    listener.swap(web_listener);
    web_port = 0;
  }
  listener.reset();
}

int WebServerPort() {
  std::lock_guard<std::mutex> guard(listeners_lock);
  return web_port;
}

std::string PipeSocketPath() {
  const std::string folder = platform::RuntimeFolder();
  if (folder.empty()) return {};
  return folder + "/QDSorvane";
}

bool StartPipeServer() {
  StopPipeServer();
  const std::string path = PipeSocketPath();
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  struct stat st {};
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(socket, SOMAXCONN) != 0 ||
      ::stat(path.c_str(), &st) != 0) {
    LogTextA("local socket not available: " + path);
    ::close(socket);
    return false;
  }
  auto listener = std::make_unique<TListener>(TListener::kUnix, socket);
  if (!listener->Start()) {
    LogTextA("no connection thread for the local socket");
    ::unlink(path.c_str());
    return false;
  }
  std::lock_guard<std::mutex> guard(listeners_lock);
  pipe_listener = std::move(listener);
  pipe_path = path;
  pipe_inode = st.st_ino;
  return true;
}

void StopPipeServer() {
  std::unique_ptr<TListener> listener;
  std::string path;
  ino_t inode = 0;
  {
    std::lock_guard<std::mutex> guard(listeners_lock);
    listener.swap(pipe_listener);
    path.swap(pipe_path);
    inode = pipe_inode;
  }
  if (!listener) return;
  listener.reset();
  // Removes our socket file, not one a later server made in its place.
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_ino == inode) {
    ::unlink(path.c_str());
  }
}

void SetMaxConnections(int count) {
  Pool().cap = std::max(1, count);
  WakeSlotWaiters();
}

int ActiveConnections() {
  return Pool().active[0] + Pool().active[1];
}

}  // namespace sorvane

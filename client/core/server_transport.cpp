#include "client/core/server_transport.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/core/browser_helpers.h"
#include "client/core/host_info.h"
#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/logger.h"
#include "common/net_helpers.h"
#include "common/own_server.h"
#include "common/string_functions.h"
#include "platform/folders.h"
#include "platform/spawn.h"

namespace sorvane::client {

namespace {

class TSocketSource : public TReplySource {
 public:
  TSocketSource(int fd, bool closed_is_failure) : fd_(fd), closed_is_failure_(closed_is_failure) {}
  int64_t Receive(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
  bool ClosedIsFailure() const override { return closed_is_failure_; }

 private:
  int fd_;
  bool closed_is_failure_;
};

// Writes until everything is sent; a failing or empty send ends silently.
void SendAll(int fd, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// The owner of the server's end of a TCP connection, from the kernel's
// socket diagnostics; -1 when the lookup fails.
long DiagSocketOwner(const sockaddr_in& server, const sockaddr_in& client) {
  const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return -1;
  TFileHandle guard(nl);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = server.sin_port;
  message.request.id.idiag_dport = client.sin_port;
  std::memcpy(message.request.id.idiag_src, &server.sin_addr, sizeof(server.sin_addr));
  std::memcpy(message.request.id.idiag_dst, &client.sin_addr, sizeof(client.sin_addr));
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) < 0) {
    return -1;
  }
  alignas(nlmsghdr) char buffer[8192];
  timeval wait{1, 0};
  ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  const ssize_t n = ::recv(nl, buffer, sizeof(buffer), 0);
  if (n <= 0) return -1;
  auto* header = reinterpret_cast<nlmsghdr*>(buffer);
  if (!NLMSG_OK(header, static_cast<unsigned>(n)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return -1;
  }
  return static_cast<long>(static_cast<inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid);
}

// The same from /proc/net/tcp (addresses and ports in hex as the kernel
// writes them); -1 when no line matches.
long ProcSocketOwner(const sockaddr_in& server, const sockaddr_in& client) {
  std::ifstream in("/proc/net/tcp");
  char wanted_local[32];
  char wanted_remote[32];
  std::snprintf(wanted_local, sizeof(wanted_local), "%08X:%04X", server.sin_addr.s_addr,
                ntohs(server.sin_port));
  std::snprintf(wanted_remote, sizeof(wanted_remote), "%08X:%04X", client.sin_addr.s_addr,
                ntohs(client.sin_port));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    long uid = -1;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
      continue;
    }
    if (local == wanted_local && remote == wanted_remote) return uid;
  }
  return -1;
}

// Says once per port why it is not spoken to.
void LogRefusedPort(int port, const char* why) {
  static std::atomic<int> last{0};
  if (last.exchange(port) != port) {
    LogTextA("!!! server port " + std::to_string(port) + " " + why);
  }
}

// Only the listener of our own server is connected to: whatever else
// listens on the port (another user's or another home's server) never sees
// our requests.
int ConnectTcp(int port) {
  if (port <= 0) return -1;
  if (!OwnServerListensOn(port)) {
    LogRefusedPort(port, "is not our own server's");
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  if (!TcpPeerIsOurs(fd)) {
    LogRefusedPort(port, "belongs to another user");
    ::close(fd);
    return -1;
  }
  return fd;
}

// Connects to the local socket; *busy tells a full backlog apart from no
// server. Only our own server is spoken to: a runtime folder may be shared
// with a server of another home.
int ConnectPipe(bool* busy) {
  if (busy) *busy = false;
  const std::string path = PipePath();
  if (path.empty()) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    ::close(fd);
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (busy) *busy = errno == EAGAIN;
    ::close(fd);
    return -1;
  }
  if (!OwnServerIsPeer(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits until the peer closes (or kAsyncCloseWait passes); what it sends is
// dropped.
void WaitForClose(int fd) {
  const auto end = std::chrono::steady_clock::now() + kAsyncCloseWait;
  char buffer[512];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

constexpr std::string_view kPing =
    "GET /action/1.1/ping HTTP/1.1\r\nContent-Type: application/json\r\nAccept: */*\r\n\r\n";

}  // namespace

bool ParseReplyContentLength(std::string_view text, int64_t& length) {
  if (text.empty() || text.size() > 19) return false;
  int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
    if (value > kMaxReplyContentLength) return false;
  }
  length = value;
  return true;
}

bool ReadReply(TReplySource& source, std::string& headers, std::string& content) {
  headers.clear();
  content.clear();
  // The head is gathered on its own; the body then goes straight into
  // content, which grows with what arrives (to twice what came, never past
  // the announced length), never with what a header announces alone, so a
  // hostile length cannot make us reserve memory. No byte is copied through
  // a second buffer: a reply of many megabytes would otherwise be held
  // twice and copied twice.
  std::string head;
  std::string buffer(kReplyBufferSize, '\0');
  size_t header_end = std::string::npos;
  int64_t content_length = 0;
  while (header_end == std::string::npos) {
    const int64_t n = source.Receive(buffer.data(), buffer.size());
    if (n <= 0) return false;
    const size_t searched = head.size() < 3 ? 0 : head.size() - 3;
    head.append(buffer.data(), static_cast<size_t>(n));
    header_end = head.find("\r\n\r\n", searched);
    if (header_end != std::string::npos) {
      headers = head.substr(0, header_end);
      if (!ParseReplyContentLength(GetHeaderValue(headers, "content-length:"), content_length)) {
        return false;
      }
    } else if (head.size() > kReplyBufferSize * 64) {
      return false;  // no header block ends within 1 MiB
    }
  }
  content.assign(head, header_end + 4);
  const auto length = static_cast<size_t>(content_length);
  // A large body goes into a block the allocator maps on its own (it maps
  // every block of kMappedReplyBlock or more, and so every block the body
  // grows into past it): freed, it goes back to the system at once, where
  // a block of the request thread's heap would stay with that heap. Only
  // address space is set aside, the same for any length; pages are taken
  // as the bytes arrive.
  if (length >= kMappedReplyFrom) content.reserve(kMappedReplyBlock);
  size_t size = content.size();
  while (size < length) {
    if (size == content.size())
      content.resize(std::min(length, std::max(size * 2, size + kReplyBufferSize)));
    const int64_t n = source.Receive(content.data() + size, content.size() - size);
    if (n < 0 || (n == 0 && source.ClosedIsFailure())) {
      content.clear();
      return false;
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  content.resize(size);
  return true;
}

// --- TServerHandler ----------------------------------------------------------

namespace {
std::atomic<bool> server_start_forbidden{false};
}  // namespace

void ForbidServerStart() {
  server_start_forbidden = true;
}

bool ServerStartAllowed() {
  return !server_start_forbidden;
}

bool TServerHandler::ConnectServer() {
  std::lock_guard<std::recursive_mutex> lock(CS);
  if (connected_) return true;
  return ReConnectServer();
}

bool TServerHandler::ReConnectServer() {
  std::lock_guard<std::recursive_mutex> lock(CS);
  connected_ = false;
  Prepare();
  if (!CheckServer() && (!ServerStartAllowed() || !StartServer())) return false;
  connected_ = true;
  return true;
}

bool TServerHandler::SendData(std::string_view message) {
  TFileHandle socket(OpenConnection());
  if (socket.fd() < 0) return false;
  SendAll(socket.fd(), message);
  // The server closes once it has read the message: waiting for that keeps
  // the next message of this connection from overtaking this one.
  WaitForClose(socket.fd());
  return true;
}

bool TServerHandler::SendAndRecvData(std::string_view message, std::string& headers,
                                     std::string& content) {
  headers.clear();
  content.clear();
  TFileHandle socket(OpenConnection());
  if (socket.fd() < 0) return false;
  SendAll(socket.fd(), message);
  TSocketSource source(socket.fd(), ClosedIsFailure());
  ReadReply(source, headers, content);
  return true;
}

bool TServerHandler::StartServer() {
  const std::string program = Host().LibraryFolder + "zqserv";
  LogTextA("start server " + program);
  if (platform::StartProgram(program, {}) < 0) return false;
  for (int round = 0; round < kServerProbes; ++round) {
    Prepare();
    if (CheckServer()) {
      std::this_thread::sleep_for(kStartSettle);
      return true;
    }
    std::this_thread::sleep_for(kProbeInterval);
  }
  return false;
}

// --- TSocketHandler ----------------------------------------------------------

void TSocketHandler::Prepare() {
  // No published port: no TCP until our own server publishes one.
  ServerPort_ = PublishedServerPort();
}

int TSocketHandler::OpenConnection() {
  return ConnectTcp(ServerPort_);
}

bool TSocketHandler::CheckServer() {
  TFileHandle socket(OpenConnection());
  return socket.fd() >= 0;
}

bool TSocketHandler::CheckChannel() {
  if (ChannelChecked) return IsChannel;
  ConnectServer();
  std::string headers;
  std::string content;
  if (SendAndRecvData(kPing, headers, content)) IsChannel = !headers.empty();
  ChannelChecked = true;
  return IsChannel;
}

// --- TPipeHandler --------------------------------------------------------------

int TPipeHandler::OpenConnection() {
  // A full backlog means a busy server: wait and try again, as long as it
  // stays busy.
  for (;;) {
    bool busy = false;
    const int fd = ConnectPipe(&busy);
    if (fd >= 0 || !busy) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

bool TPipeHandler::CheckServer() {
  bool busy = false;
  TFileHandle socket(ConnectPipe(&busy));
  return socket.fd() >= 0 || busy;
}

// --- choice ----------------------------------------------------------------

// Never destroyed: a request thread still ending when the process exits
// says goodbye to the server through its handler, after the statics of
// the process are gone.
TSocketHandler& SocketHandler() {
  static TSocketHandler& handler = *new TSocketHandler;
  return handler;
}

TPipeHandler& PipeHandler() {
  static TPipeHandler& handler = *new TPipeHandler;
  return handler;
}

TServerHandler& GetServerHandler() {
  if (Host().IsAppContainer || IsAppContainer()) return PipeHandler();
  if (SocketHandler().CheckChannel()) return SocketHandler();
  return PipeHandler();
}

std::string PipePath() {
  const std::string runtime = platform::RuntimeFolder();
  return runtime.empty() ? std::string() : runtime + "/QDSorvane";
}

bool TcpPeerIsOurs(int fd) {
  sockaddr_in client{};
  sockaddr_in server{};
  socklen_t size = sizeof(client);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&client), &size) != 0) return false;
  size = sizeof(server);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&server), &size) != 0) return false;
  long owner = DiagSocketOwner(server, client);
  if (owner < 0) owner = ProcSocketOwner(server, client);
  return owner == static_cast<long>(::geteuid());
}

int ServerGet(std::string_view path, std::string& content, std::string& mime) {
  content.clear();
  mime.clear();
  TServerHandler& handler = GetServerHandler();
  const std::string message = "GET " + std::string(path) + " HTTP/1.1\r\nAccept: */*\r\n\r\n";
  std::string headers;
  if (!handler.ConnectServer()) return 503;
  if (!handler.SendAndRecvData(message, headers, content)) {
    if (!handler.ReConnectServer() || !handler.SendAndRecvData(message, headers, content)) {
      return 503;
    }
  }
  // "HTTP/1.1 200 OK": the number after the first blank.
  const size_t blank = headers.find(' ');
  const int status = blank == std::string::npos ? 0 : std::atoi(headers.c_str() + blank + 1);
  mime = GetHeaderValue(headers, "content-type:");
  return status == 0 ? 404 : status;
}

}  // namespace sorvane::client

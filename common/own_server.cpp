/*
 * Decides whether a listening port or a connected local socket belongs to our own server. The
 * server notes its pid in the lock file; a client reads that pid back and believes it when the
 * process has that same file open. A port is first turned into the inode of its listening socket,
 * by netlink or else from /proc/net/tcp, and that inode is then looked for among the open files of
 * the noted process. Both final checks remember their last success in a static atomic, which
 * spares the walk through /proc on later calls.
 */
#include "common/own_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "common/system_functions.h"

namespace sorvane {

namespace {

constexpr unsigned kListenState = 10;  // TCP_LISTEN in the kernel's numbering

// The listeners from the kernel's socket diagnostics; nothing when the
// lookup itself fails (then the socket table is read instead).
std::optional<unsigned long> DiagListenerInode(int port) {
  TFileHandle nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (nl.fd() < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  // The states are a bit mask, so bit 10 alone asks the kernel for listeners and leaves out
  // established connections.
  message.request.idiag_states = 1u << kListenState;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.fd(), &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) < 0) {
    return std::nullopt;
  }
  // If no answer comes within a second, recv fails and the caller falls back to the table instead
  // of hanging.
  timeval wait{1, 0};
  ::setsockopt(nl.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  alignas(nlmsghdr) char buffer[16384];
  unsigned long found = 0;
  for (;;) {
    const ssize_t n = ::recv(nl.fd(), buffer, sizeof(buffer), 0);
    if (n <= 0) return std::nullopt;
    auto* header = reinterpret_cast<nlmsghdr*>(buffer);
    for (auto left = static_cast<unsigned>(n); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      // The end of the dump makes found a definite answer: 0 here means that nothing listens,
      // while nullopt means that the question was not answered.
      if (header->nlmsg_type == NLMSG_DONE) return found;
      if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      if (ntohs(socket->id.idiag_sport) != port || socket->idiag_inode == 0) continue;
      // A listener bound to 127.0.0.1 takes the connection before one on
      // every address.
      if (socket->id.idiag_src[0] == htonl(INADDR_LOOPBACK)) return socket->idiag_inode;
      // Remembered but not returned yet, because a loopback listener may still follow in the dump.
      if (socket->id.idiag_src[0] == htonl(INADDR_ANY)) found = socket->idiag_inode;
    }
  }
}

// The same from /proc/net/tcp, whose addresses are the kernel's bytes in hex.
unsigned long TableListenerInode(int port) {
  char loopback[32];
  char any[32];
  // The address is printed as the number its network-order bytes form in memory, the port in host
  // order: port 8080 on a little-endian machine gives "0100007F:1F90".
  std::snprintf(loopback, sizeof(loopback), "%08X:%04X", htonl(INADDR_LOOPBACK), port);
  std::snprintf(any, sizeof(any), "%08X:%04X", htonl(INADDR_ANY), port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  unsigned long found = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    // 0A is the listen state, 10, in hex.
    if (state != "0A" || inode == 0) continue;
    if (local == loopback) return inode;
    if (local == any) found = inode;
  }
  return found;
}

// The whole small file; empty when it can't be read.
std::string ReadSmallFile(const std::string& path) {
  TFileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd() < 0) return {};
  char buffer[64];
  const ssize_t n = ::read(fd.fd(), buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Calls visit with the path of each open file of pid ("/proc/<pid>/fd/<n>")
// until it answers true; whether one did.
template <typename TVisit>
bool AnyOpenFile(pid_t pid, TVisit visit) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool hit = false;
  while (!hit) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    // Skips "." and "..", the entries that are not descriptors.
    if (entry->d_name[0] == '.') continue;
    hit = visit(folder + "/" + entry->d_name);
  }
  ::closedir(dir);
  return hit;
}

}  // namespace

std::string OwnServerLockPath() {
  return WideToUtf8(GetAppDataFolder()) + "Varnholt/sorvane.lock";
}

// The file is emptied first, or a shorter pid would leave the tail of a longer one: "678" written
// over "12345" would leave a stray 5 on a second line. The descriptor stays open for the caller,
// whose lock depends on it.
bool WriteOwnServerPid(int lock_fd) {
  if (lock_fd < 0 || ::ftruncate(lock_fd, 0) != 0) return false;
  const std::string text = std::to_string(::getpid()) + "\n";
  return ::pwrite(lock_fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

pid_t NotedServerPid() {
  const std::string text = ReadSmallFile(OwnServerLockPath());
  char* end = nullptr;
  const long pid = std::strtol(text.c_str(), &end, 10);
  // The number must be followed by a line end or the end of the text, so "123x" gives -1. An empty
  // file is caught by end not having moved.
  if (pid <= 0 || pid > INT32_MAX || end == text.c_str() || (*end != '\n' && *end != '\0'))
    return -1;
  return static_cast<pid_t>(pid);
}

pid_t OwnServerPid() {
  struct stat lock {};
  if (::stat(OwnServerLockPath().c_str(), &lock) != 0) return -1;
  const pid_t pid = NotedServerPid();
  if (pid <= 0) return -1;
  // A stale note names a process that no longer holds the file.
  const bool holds = AnyOpenFile(pid, [&lock](const std::string& file) {
    struct stat open {};
    // Device and inode together identify a file, so the comparison holds however the path is
    // spelled, and fails for a lock file that was deleted and created anew.
    return ::stat(file.c_str(), &open) == 0 && open.st_dev == lock.st_dev &&
           open.st_ino == lock.st_ino;
  });
  return holds ? pid : -1;
}

int PublishedServerPort() {
  const TAppSet& row = AppSetRow(TAppSets::kServerPort);
  const int32_t port = RegReadInt(HKEY_CURRENT_USER, AppSetKeyPath(row.root), row.name, 0);
  return port > 0 && port <= 0xFFFF ? port : 0;
}

unsigned long ListenerInode(int port) {
  if (port <= 0 || port > 0xFFFF) return 0;
  // An inode of 0 from the diagnostics is taken as the answer; the table is read when they gave
  // none at all.
  if (const std::optional<unsigned long> inode = DiagListenerInode(port)) return *inode;
  return TableListenerInode(port);
}

bool ProcessHoldsSocket(pid_t pid, unsigned long inode) {
  if (pid <= 0 || inode == 0) return false;
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  return AnyOpenFile(pid, [&wanted](const std::string& file) {
    char target[64];
    const ssize_t n = ::readlink(file.c_str(), target, sizeof(target));
    // readlink adds no terminating zero, so the text is bounded by the returned length.
    return n > 0 && std::string_view(target, static_cast<size_t>(n)) == wanted;
  });
}

bool OwnServerListensOn(int port) {
  // An open socket's inode is never another socket's: one that was ours
  // stays ours while it listens.
  static std::atomic<unsigned long> known{0};
  const unsigned long inode = ListenerInode(port);
  // Must come before the comparison: known starts at 0 and would match a port without a listener.
  if (inode == 0) return false;
  if (inode == known) return true;
  if (!ProcessHoldsSocket(OwnServerPid(), inode)) return false;
  known = inode;
  return true;
}

bool OwnServerIsPeer(int fd) {
  static std::atomic<pid_t> known{-1};
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  if (peer.uid != ::geteuid() || peer.pid <= 0) return false;
  // Pids are reused, unlike the case of a listening inode, so the remembered pid counts while the
  // lock file still names it. After a restart of the server the note differs and the full check
  // runs again.
  if (peer.pid == known && NotedServerPid() == peer.pid) return true;
  if (peer.pid != OwnServerPid()) return false;
  known = peer.pid;
  return true;
}

}  // namespace sorvane

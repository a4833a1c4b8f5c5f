/*
 * Carries window messages between processes over Unix datagram sockets, one socket file per
 * window, with the handle as the file name. A sender turns the handle into a path, encodes the
 * message into 24 bytes and sends it without blocking; the owner polls its socket and decodes what
 * arrives. The file system is the only shared register of windows: creating binds a name, closing
 * unlinks it, and a sender that is refused clears away the file of a dead owner. Message names
 * become ids by hashing alone, so processes agree on them without talking to each other.
 */
#include "platform/window_endpoint.h"

#include <dirent.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/code_pages.h"
#include "platform/folders.h"

namespace sorvane::platform {
namespace {

constexpr uint32_t kFirstMessageId = 0xC000;
constexpr uint32_t kMessageIdCount = 0x4000;
// Four bytes of message id, four reserved, then eight each for wparam and lparam. Receive tells
// messages from other datagrams by this size alone.
constexpr size_t kWireSize = 24;

// ---- registered message names ----

constexpr char16_t FoldAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
}

// FNV-1a over the name's folded 16-bit units, then the probe number.
constexpr uint32_t HashName(std::u16string_view name, uint32_t probe) {
  uint32_t hash = 2166136261u;
  auto mix = [&hash](uint32_t byte) { hash = (hash ^ byte) * 16777619u; };
  for (char16_t c : name) {
    char16_t folded = FoldAscii(c);
    // The low byte goes first, then the high one: 's' (0x0073) folds to 0x0053 and mixes 0x53,
    // then 0x00. Splitting by value keeps the hash independent of byte order.
    mix(folded & 0xFFu);
    mix(folded >> 8);
  }
  for (int i = 0; i < 4; ++i) mix((probe >> (8 * i)) & 0xFFu);
  return hash;
}

constexpr uint32_t MessageIdOf(std::u16string_view name, uint32_t probe) {
  // The remainder is 0 to 0x3FFF, so ids run from 0xC000 to 0xFFFF.
  return kFirstMessageId + HashName(name, probe) % kMessageIdCount;
}

// The names the programs of the system register. Their ids are the first
// probe of their hash; they are distinct (checked below), so that these
// never collide, whatever other names a program registers.
constexpr std::array<std::u16string_view, 4> kSystemNames = {
    u"AB87B01D-0139-440B-998A-2FB69475A081",  // changes pending
    u"3EDA99D3-7395-426D-BEB3-D154E6647675",  // server closed
    u"F21FB29A-5868-465E-B186-BA4D25AAECC0",  // close all
    u"BA34581E-2304-427C-AD03-E50AFA20CF4E",  // deferred start
};

// Compares each pair once, at compile time; a system name added with a colliding id stops the
// build at the assertion below.
constexpr bool SystemIdsDistinct() {
  for (size_t i = 0; i < kSystemNames.size(); ++i)
    for (size_t j = i + 1; j < kSystemNames.size(); ++j)
      if (MessageIdOf(kSystemNames[i], 0) == MessageIdOf(kSystemNames[j], 0)) return false;
  return true;
}
static_assert(SystemIdsDistinct(), "registered system message names collide");

bool SameNameFolded(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

bool IsSystemId(uint32_t id) {
  for (auto name : kSystemNames)
    if (MessageIdOf(name, 0) == id) return true;
  return false;
}

// ---- sockets ----

bool MakeAddress(const std::string& path, sockaddr_un* address) {
  // Clearing the whole address also supplies the zero after the path, which is why a path as long
  // as sun_path is refused.
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// Owns a sender's descriptor for one call, so that every return in ReachWindow closes it. It is
// not copyable, as a copy would close the same descriptor twice.
class Socket {
 public:
  Socket() : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

void EncodeMessage(const WindowMessage& message, char* wire) {
  uint32_t reserved = 0;
  std::memcpy(wire, &message.message, 4);
  // The reserved bytes are written as zero so that no uninitialised memory is sent; decoding skips
  // them.
  std::memcpy(wire + 4, &reserved, 4);
  std::memcpy(wire + 8, &message.wparam, 8);
  std::memcpy(wire + 16, &message.lparam, 8);
}

void DecodeMessage(const char* wire, WindowMessage* message) {
  std::memcpy(&message->message, wire, 4);
  std::memcpy(&message->wparam, wire + 8, 8);
  std::memcpy(&message->lparam, wire + 16, 8);
}

bool FileIdentity(const std::string& path, struct stat* info) {
  return lstat(path.c_str(), info) == 0;
}

// Removes an endpoint nobody is bound to any more, unless the name was
// taken by a new endpoint since `before` was seen.
void RemoveStale(const std::string& path, const struct stat& before) {
  struct stat now;
  // Device and inode together identify the file, so a different socket file now under the same
  // name is left alone.
  if (FileIdentity(path, &now) && now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
      S_ISSOCK(now.st_mode))
    unlink(path.c_str());
}

enum class Reach { kOk, kGone, kFailed };

// Sends the message (or, with no message, only checks that someone reads
// the endpoint), removing a stale endpoint.
Reach ReachWindow(WindowHandle window, const WindowMessage* message) {
  std::string path = WindowEndpointPath(window);
  sockaddr_un address;
  if (window == 0 || !MakeAddress(path, &address)) return Reach::kFailed;
  struct stat before;
  // The identity is taken before contact. Taken after a refusal, it could already describe a new
  // endpoint under that name, and RemoveStale would then unlink a live window.
  if (!FileIdentity(path, &before)) return Reach::kGone;
  Socket sock;
  if (sock.fd() < 0) return Reach::kFailed;
  int result;
  if (message) {
    char wire[kWireSize];
    EncodeMessage(*message, wire);
    do {
      result = static_cast<int>(sendto(sock.fd(), wire, sizeof wire, MSG_DONTWAIT | MSG_NOSIGNAL,
                                       reinterpret_cast<sockaddr*>(&address), sizeof address));
    } while (result < 0 && errno == EINTR);
  } else {
    do {
      // Connecting a datagram socket sends nothing to the owner, but is refused when nobody is
      // bound to the file.
      result = connect(sock.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (result < 0 && errno == EINTR);
  }
  if (result >= 0) return Reach::kOk;
  if (errno == ECONNREFUSED) {
    RemoveStale(path, before);
    return Reach::kGone;
  }
  // The file was there at the lstat above but has since been unlinked, as when its owner closes it
  // in between.
  if (errno == ENOENT) return Reach::kGone;
  // EAGAIN: the window's queue is full; it still exists.
  return Reach::kFailed;
}

bool ParseHandle(const char* name, WindowHandle* window) {
  // Accepts just the form WindowEndpointPath writes, eight lowercase hex digits, so a parsed
  // handle leads back to the same file: "0badf00d" gives 0x0badf00d, while "0BADF00D" is refused.
  if (std::strlen(name) != 8) return false;
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    char c = name[i];
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  *window = value;
  return value != 0;
}

int64_t NowMs() {
  // The monotonic clock keeps time-outs unaffected by changes to the wall clock.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

uint32_t RegisterWindowMessage(std::u16string_view name) {
  // System names must be matched first: in the loop below their own ids would count as taken and
  // they would be moved on.
  for (auto system_name : kSystemNames)
    if (SameNameFolded(name, system_name)) return MessageIdOf(system_name, 0);
  // Any other name takes the first probe that no system name holds.
  for (uint32_t probe = 0;; ++probe) {
    // The loop ends within five rounds. Small probe numbers differ only in the low byte, and the
    // odd multiplier keeps that difference in the low 14 bits, so probes 0 to 4 give five
    // different ids, of which four at most are reserved.
    uint32_t id = MessageIdOf(name, probe);
    if (!IsSystemId(id)) return id;
  }
}

uint32_t RegisterWindowMessage(std::string_view name) {
  return RegisterWindowMessage(AnsiToUtf16(name));
}

std::string WindowEndpointFolder() {
  std::string runtime = RuntimeFolder();
  if (runtime.empty()) return {};
  return runtime + "/wnd";
}

std::string WindowEndpointPath(WindowHandle window) {
  std::string folder = WindowEndpointFolder();
  if (folder.empty()) return {};
  char name[16];
  std::snprintf(name, sizeof name, "/%08x", window);
  return folder + name;
}

bool PostMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam) {
  WindowMessage posted{message, wparam, lparam};
  return ReachWindow(window, &posted) == Reach::kOk;
}

bool IsWindow(WindowHandle window) {
  return ReachWindow(window, nullptr) == Reach::kOk;
}

int BroadcastMessage(uint32_t message, uint64_t wparam, int64_t lparam, WindowHandle except) {
  std::string folder = WindowEndpointFolder();
  if (folder.empty()) return 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  // Handles are collected and the folder closed before posting, because a post may unlink stale
  // files from the folder being read.
  std::vector<WindowHandle> windows;
  while (dirent* entry = readdir(dir)) {
    WindowHandle window;
    if (ParseHandle(entry->d_name, &window) && window != except) windows.push_back(window);
  }
  closedir(dir);
  int delivered = 0;
  for (WindowHandle window : windows)
    if (PostMessage(window, message, wparam, lparam)) ++delivered;
  return delivered;
}

WindowEndpoint::~WindowEndpoint() {
  Close();
}

WindowEndpoint::WindowEndpoint(WindowEndpoint&& other) noexcept
    : fd_(other.fd_), handle_(other.handle_), path_(std::move(other.path_)) {
  // The emptied source has no descriptor, so its destructor neither unlinks the file nor closes
  // the socket that moved here.
  other.fd_ = -1;
  other.handle_ = 0;
  other.path_.clear();
}

WindowEndpoint& WindowEndpoint::operator=(WindowEndpoint&& other) noexcept {
  if (this != &other) {
    // The endpoint held so far is removed first; without the self-check above, this would destroy
    // the one being moved.
    Close();
    fd_ = other.fd_;
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
    other.handle_ = 0;
    other.path_.clear();
  }
  return *this;
}

bool WindowEndpoint::Create() {
  Close();
  std::string folder = WindowEndpointFolder();
  if (folder.empty() || !EnsurePrivateFolder(folder)) return false;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A name in use (even by a stale endpoint) is never taken over: another
  // random id is drawn instead, so no live window can lose its name.
  for (int attempt = 0; attempt < 64; ++attempt) {
    WindowHandle window = 0;
    // Zero means no window, so it is never used as a handle; a failed draw uses up one of the 64
    // attempts.
    if (getrandom(&window, sizeof window, 0) != sizeof window || window == 0) continue;
    std::string path = WindowEndpointPath(window);
    sockaddr_un address;
    if (!MakeAddress(path, &address)) break;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (errno == EADDRINUSE) continue;
      break;
    }
    chmod(path.c_str(), 0600);
    // The members are set only once the bind has succeeded, so a failed Create leaves the object
    // empty and Close has nothing to do.
    fd_ = fd;
    handle_ = window;
    path_ = path;
    return true;
  }
  close(fd);
  return false;
}

void WindowEndpoint::Close() {
  if (fd_ < 0) return;
  // The name goes while the socket is still bound. Closing first would let a sender remove the
  // refused file and another window take the name, which this unlink would then delete.
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
  handle_ = 0;
  path_.clear();
}

bool WindowEndpoint::Receive(WindowMessage* message, int timeout_ms) {
  if (fd_ < 0) return false;
  const int64_t deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
  for (;;) {
    // The extra byte exposes longer datagrams: they read as 25 bytes, where a buffer of 24 would
    // cut them to the size of a message.
    char wire[kWireSize + 1];
    ssize_t got = recv(fd_, wire, sizeof wire, MSG_DONTWAIT);
    if (got == static_cast<ssize_t>(kWireSize)) {
      DecodeMessage(wire, message);
      return true;
    }
    if (got >= 0 || errno == EINTR) continue;  // not a message: dropped
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    int wait = -1;
    if (deadline >= 0) {
      // The time left is worked out anew each round, so a signal or a dropped datagram does not
      // restart the time-out. With a time-out of 0 the queue is still read once before this gives
      // up.
      int64_t left = deadline - NowMs();
      if (left <= 0) return false;
      wait = static_cast<int>(left);
    }
    pollfd entry{fd_, POLLIN, 0};
    int ready = poll(&entry, 1, wait);
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace sorvane::platform

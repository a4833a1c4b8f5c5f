// Reading one reply, and the two transports against small local listeners.
#include "client/core/server_transport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <thread>

#include "common/app_settings.h"
#include "common/own_server.h"
#include "common/string_functions.h"
#include "common/system_functions.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane::client {
namespace {

// A source that hands out the given pieces one read at a time.
class TPieces : public TReplySource {
 public:
  TPieces(std::deque<std::string> pieces, bool closed_is_failure = false)
      : pieces_(std::move(pieces)), closed_is_failure_(closed_is_failure) {}
  int64_t Receive(char* buffer, size_t size) override {
    ++reads;
    if (pieces_.empty()) return 0;
    std::string& piece = pieces_.front();
    if (piece == "<fail>") return -1;
    const size_t n = std::min(size, piece.size());
    std::copy(piece.begin(), piece.begin() + static_cast<ptrdiff_t>(n), buffer);
    piece.erase(0, n);
    if (piece.empty()) pieces_.pop_front();
    return static_cast<int64_t>(n);
  }
  bool ClosedIsFailure() const override { return closed_is_failure_; }
  int reads = 0;

 private:
  std::deque<std::string> pieces_;
  bool closed_is_failure_;
};

TEST(ReadReply, ReadsUntilTheAnnouncedLength) {
  // The rest would block a real connection: it must not be read.
  TPieces source(
      {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 12\r", "\n\r\nhello ", "wor", "ld!", "<fail>"});
  std::string headers;
  std::string content;
  EXPECT_TRUE(ReadReply(source, headers, content));
  EXPECT_EQ(headers, "HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 12");
  EXPECT_EQ(content, "hello world!");
  EXPECT_EQ(source.reads, 4);
}

TEST(ReadReply, LargeBodyInManyPieces) {
  // Beside a body that grows as it comes, one received into a block of
  // its own.
  for (const size_t length : {size_t{100000}, kMappedReplyFrom + 12345}) {
    SCOPED_TRACE(length);
    std::string body(length, 'x');
    for (size_t at = 0; at < body.size(); at += 4099) body[at] = static_cast<char>('a' + at % 26);
    std::deque<std::string> pieces{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) +
                                   "\r\n\r\n" + body.substr(0, 10)};
    for (size_t at = 10; at < body.size(); at += 7000) pieces.push_back(body.substr(at, 7000));
    TPieces source(pieces, true);
    std::string headers;
    std::string content;
    EXPECT_TRUE(ReadReply(source, headers, content));
    EXPECT_TRUE(content == body);
  }
}

TEST(ReadReply, BadLengthsFailCleanly) {
  for (const char* length : {"", "12x", "-1", "1073741825", "99999999999999999999"}) {
    SCOPED_TRACE(length);
    std::string reply = "HTTP/1.1 200 OK\r\n";
    if (*length) reply += std::string("Content-Length: ") + length + "\r\n";
    reply += "\r\n{\"result\":\"ok\"}";
    TPieces source({reply});
    std::string headers;
    std::string content = "stale";
    EXPECT_FALSE(ReadReply(source, headers, content));
    EXPECT_TRUE(content.empty());
    // The headers stay: the ping counts any header as an answer.
    EXPECT_EQ(headers.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(source.reads, 1) << "a failed reply must not be read on";
  }
  int64_t length = 0;
  EXPECT_TRUE(ParseReplyContentLength("1073741824", length));
  EXPECT_EQ(length, kMaxReplyContentLength);
}

TEST(ReadReply, ShortOrBrokenReplies) {
  std::string headers;
  std::string content;
  // The peer closes before the whole body: TCP keeps what came.
  TPieces tcp({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"});
  EXPECT_TRUE(ReadReply(tcp, headers, content));
  EXPECT_EQ(content, "abc");
  // On the local socket a closed peer is a failure.
  TPieces pipe({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, true);
  EXPECT_FALSE(ReadReply(pipe, headers, content));
  EXPECT_TRUE(content.empty());
  TPieces failing({"HTTP/1.1 200", "<fail>"});
  EXPECT_FALSE(ReadReply(failing, headers, content));
  TPieces nothing({});
  EXPECT_FALSE(ReadReply(nothing, headers, content));
  EXPECT_TRUE(headers.empty());
}

// A TCP listener on 127.0.0.1 that answers every connection with the
// given bytes and counts them.
class TTinyServer {
 public:
  explicit TTinyServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd_, 5);
    socklen_t size = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(fd_, reply_, accepted_); });
  }
  ~TTinyServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

  static void Serve(int fd, const std::string& reply, std::atomic<int>& accepted) {
    for (;;) {
      const int client = accept(fd, nullptr, nullptr);
      if (client < 0) return;
      ++accepted;
      char buffer[4096];
      recv(client, buffer, sizeof(buffer), 0);
      send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(client);
    }
  }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// The same on the local socket's path.
class TTinyPipeServer {
 public:
  explicit TTinyPipeServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = PipePath();
    platform::CreateFolderPath(path.substr(0, path.rfind('/')));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd_, 5);
    thread_ = std::thread([this] { TTinyServer::Serve(fd_, reply_, accepted_); });
  }
  ~TTinyPipeServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    unlink(PipePath().c_str());
  }
  int accepted() const { return accepted_; }

 private:
  std::string reply_;
  int fd_ = -1;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Who holds the instance lock of the test's home, and whose pid it notes.
enum class TLockHolder { kNobody, kThisProcess, kThisProcessNamingAnother };

// This process as the base's server, as far as clients can tell: it holds
// the instance lock and (or not) notes its pid there.
class TOwnServerNote {
 public:
  explicit TOwnServerNote(TLockHolder holder) {
    if (holder == TLockHolder::kNobody) return;
    platform::CreateFolderPath(WideToUtf8(GetAppDataFolder()) + "Varnholt");
    EXPECT_TRUE(lock_.TryLock(OwnServerLockPath()));
    if (holder == TLockHolder::kThisProcess) {
      EXPECT_TRUE(WriteOwnServerPid(lock_.fd()));
    } else {
      EXPECT_EQ(pwrite(lock_.fd(), "1\n", 2, 0), 2);
    }
  }

 private:
  platform::FileLock lock_;
};

const char kHi[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";

struct TServerCase {
  const char* name;
  bool published;  // "ServerPort" names the listener
  TLockHolder holder;
  bool spoken_to;
};

// Only the listener of the base's own server is spoken to: not one on a
// port nobody published (the default port taken by any other server), not
// one while no server of ours runs, not one while ours is another process.
TEST(SocketHandler, SpeaksOnlyToOurOwnServersListener) {
  const TServerCase cases[] = {
      {"nothing published", false, TLockHolder::kThisProcess, false},
      {"no server of ours runs", true, TLockHolder::kNobody, false},
      {"our server is another process", true, TLockHolder::kThisProcessNamingAnother, false},
      {"our own server", true, TLockHolder::kThisProcess, true},
  };
  for (const TServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::TempHome home;
    TTinyServer tiny(kHi);
    TOwnServerNote note(c.holder);
    if (c.published) SetAppSetInt(TAppSets::kServerPort, tiny.port());
    TSocketHandler handler;
    handler.Prepare();
    EXPECT_EQ(handler.ServerPort(), c.published ? tiny.port() : 0);
    EXPECT_EQ(handler.CheckServer(), c.spoken_to);
    std::string headers;
    std::string content;
    EXPECT_EQ(handler.SendAndRecvData("GET / HTTP/1.1\r\n\r\n", headers, content), c.spoken_to);
    EXPECT_EQ(content, c.spoken_to ? "hi" : "");
    // The channel test counts any reply with headers.
    if (c.spoken_to) {
      EXPECT_TRUE(handler.CheckChannel());
    } else {
      EXPECT_EQ(tiny.accepted(), 0) << "another server saw our connection";
    }
  }
}

// A local socket at our path that another server serves (one of another
// home sharing the runtime folder) is not ours either.
TEST(PipeHandler, SpeaksOnlyToOurOwnServer) {
  const TServerCase cases[] = {
      {"no server of ours runs", true, TLockHolder::kNobody, false},
      {"our server is another process", true, TLockHolder::kThisProcessNamingAnother, false},
      {"our own server", true, TLockHolder::kThisProcess, true},
  };
  for (const TServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::TempHome home;
    TTinyPipeServer tiny(kHi);
    TOwnServerNote note(c.holder);
    TPipeHandler handler;
    EXPECT_EQ(handler.CheckServer(), c.spoken_to);
    std::string headers;
    std::string content;
    EXPECT_EQ(handler.SendAndRecvData("GET / HTTP/1.1\r\n\r\n", headers, content), c.spoken_to);
    EXPECT_EQ(content, c.spoken_to ? "hi" : "");
  }
}

TEST(PipeHandler, NoServerNoConnection) {
  platform::testing::TempHome home;
  TPipeHandler handler;
  EXPECT_FALSE(handler.CheckServer());
  std::string headers;
  std::string content;
  EXPECT_FALSE(handler.SendAndRecvData("x", headers, content));
  EXPECT_FALSE(handler.SendData("x"));
  EXPECT_EQ(PipePath(), home.root() + "/run/Varnholt/QDSorvane");
}

}  // namespace
}  // namespace sorvane::client

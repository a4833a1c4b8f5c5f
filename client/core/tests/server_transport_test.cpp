// Reading one reply, and the two transports against small local listeners.
#include "client/core/server_transport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <thread>

#include "common/app_settings.h"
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
  const std::string body(100000, 'x');
  std::deque<std::string> pieces{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"};
  for (size_t at = 0; at < body.size(); at += 7000) pieces.push_back(body.substr(at, 7000));
  TPieces source(pieces, true);
  std::string headers;
  std::string content;
  EXPECT_TRUE(ReadReply(source, headers, content));
  EXPECT_EQ(content, body);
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

// A one-shot TCP listener on 127.0.0.1 that answers every connection with
// the given bytes.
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
    thread_ = std::thread([this] {
      for (;;) {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        char buffer[4096];
        recv(client, buffer, sizeof(buffer), 0);
        send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        close(client);
      }
    });
  }
  ~TTinyServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(SocketHandler, SpeaksToAListenerOfOurOwnUser) {
  platform::testing::TempHome home;
  TTinyServer tiny("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
  SetAppSetInt(TAppSets::kServerPort, tiny.port());
  TSocketHandler handler;
  handler.Prepare();
  EXPECT_EQ(handler.ServerPort(), tiny.port());
  EXPECT_TRUE(handler.CheckServer());
  std::string headers;
  std::string content;
  EXPECT_TRUE(handler.SendAndRecvData("GET / HTTP/1.1\r\n\r\n", headers, content));
  EXPECT_EQ(content, "hi");
  // The channel test counts any reply with headers.
  EXPECT_TRUE(handler.CheckChannel());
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

/*
 * Tests the two front doors of the task server, loopback TCP and a Unix domain socket, by writing
 * raw HTTP text to them and comparing what comes back. The parameterised fixture starts a task
 * worker and both listeners, and a test sends its bytes through one of the transports. The reply
 * is read until the server closes the connection, so a missing close shows up as a hang. A request
 * travels from a listener through the safety gate and routing to the worker, whose log and gate
 * let a test control and observe the order of work. Further tests call the gate and the peer
 * checks directly, some from a child process running as another user.
 */
#include "server/tasks/listeners.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/app_settings.h"
#include "common/net_helpers.h"
#include "platform/tests/support/temp_home.h"
#include "server/tasks/params.h"
#include "server/tasks/routing.h"
#include "server/tasks/task_thread.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// The offset turns the UTC moment into local time, which the server converts back when it writes
// the Date header. The expected text is therefore 08:49:37 GMT in whatever time zone the tests
// run.
TDateTime FixedNow() {
  TDateTime value = 0;
  TryEncodeDateTime(1994, 11, 6, 8, 49, 37, 0, value);
  return value + LocalUtcOffsetDays();
}

// Shared with the worker: the order of work, and a gate that holds
// "setsettings" until the test opens it.
struct TWorkLog {
  // Guards both done and gate_open, since the worker and the test threads touch them.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> done;
  // Open by default, so only a test that closes the gate makes setsettings wait.
  bool gate_open = true;
};

// A small worker: addclient answers a client id, setsettings records its
// "name" (waiting at the gate), getsettings gives what was recorded.
class TestWorker : public TTaskWorker {
 public:
  // Keeps a reference, so the log must outlive the worker. The fixture owns the log and stops the
  // task server in TearDown, before its members are destroyed.
  explicit TestWorker(TWorkLog& log) : log_(log) {}
  // Looks the name up by request index and compares exact text. Names it doesn't handle go to the
  // base class, whose answers are part of what the tests check.
  void DoRequest(int32_t reqId) override {
    const std::string_view name = RequestNames[reqId].name;
    if (name == "addclient") {
      OutParams->SetClientId(u"C1");
    } else if (name == "setsettings") {
      std::unique_lock<std::mutex> guard(log_.lock);
      // The wait gives up the lock while it sleeps, so the test can take it to open the gate. The
      // condition is tested again after each wake, so a stray wake-up doesn't let the work
      // through.
      log_.changed.wait(guard, [&] { return log_.gate_open; });
      log_.done.push_back(InParams->GetStr(u"name"));
      log_.changed.notify_all();
    } else if (name == "getsettings") {
      std::lock_guard<std::mutex> guard(log_.lock);
      std::string all;
      // Each entry ends with a semicolon: one recorded "first" reads "first;", and an empty log
      // gives an empty string.
      for (const auto& s : log_.done) all += s + ";";
      OutParams->SetStringData(all);
    } else {
      TTaskWorker::DoRequest(reqId);
    }
  }

 private:
  TWorkLog& log_;
};

// kPipe stands for the Unix domain socket, which carries the same HTTP text as TCP.
enum Transport { kTcp, kPipe };

class ListenersTest : public ::testing::TestWithParam<Transport> {
 protected:
  // The clock and the worker are in place before a listener can accept anything. Both listeners
  // run in each test, whichever transport is the parameter.
  void SetUp() override {
    SetReplyClock(FixedNow);
    StartTasksServer(std::make_unique<TestWorker>(log_));
    ASSERT_TRUE(StartWebServer(0, 0));
    ASSERT_TRUE(StartPipeServer());
  }
  // Listeners stop first, so no new request arrives while the worker is going away. A test may
  // have stopped a listener already, so the stop calls must bear being made twice. The route, cap
  // and clock are process-wide and would otherwise leak into the next test.
  void TearDown() override {
    StopPipeServer();
    StopWebServer();
    StopTasksServer();
    SetShowRoute(nullptr);
    SetMaxConnections(kDefaultMaxConnections);
    SetReplyClock(nullptr);
  }

  // The caller owns the descriptor returned. A successful connect only means the kernel has queued
  // the connection; the server may not have accepted it yet, which is why some tests wait on
  // ActiveConnections.
  int Connect(Transport transport) {
    if (transport == kTcp) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      // The server was started with port 0, so the actual port has to be asked for.
      addr.sin_port = htons(static_cast<uint16_t>(WebServerPort()));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      return fd;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = PipeSocketPath();
    // Copies the closing zero too. The path with that zero has to fit in sun_path, which is a
    // small fixed array.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }

  // Expects one send call to take the whole message, which suits the short requests used here.
  // MSG_NOSIGNAL turns a write to a closed peer into a failed assertion instead of a signal that
  // ends the test program. An ASSERT leaves only this helper, not the calling test.
  static void SendAll(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Everything until the server closes.
  static std::string ReadAll(int fd) {
    // Closes the descriptor itself, so callers must not close it again. A receive error ends the
    // loop just as an orderly close does, and the bytes read so far are returned.
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
      out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return out;
  }

  std::string Exchange(const std::string& message, Transport transport) {
    const int fd = Connect(transport);
    SendAll(fd, message);
    return ReadAll(fd);
  }
  std::string Exchange(const std::string& message) { return Exchange(message, GetParam()); }

  // Each extra header must bring its own line end. The length is counted from the body: "one line"
  // gives Content-Length: 8.
  static std::string Post(const std::string& route, const std::string& body,
                          const std::string& extraHeaders = {}) {
    return "POST /" + route + " HTTP/1.1\r\n" + extraHeaders +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }

  // The full expected reply for a JSON route, with header order and the fixed date included.
  // Refusals and errors of these routes also come with status 200; only the body tells them apart.
  static std::string Json(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nServer: Varnholt Sorvane 1.x\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(body.size()) +
           "\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nCache-Control: no-store\r\n\r\n" + body;
  }

  // Built before SetUp starts the servers and destroyed after TearDown has stopped them, so they
  // have the same temporary home for their whole life.
  platform::testing::TempHome home_;
  TWorkLog log_;
};

TEST_P(ListenersTest, AnswersByteExactOnBothTransports) {
  // A query that matches neither branch returns the reply in its default state.
  SetShowRoute([](std::string_view query, TDateTime) {
    TShowReply reply;
    if (query == "page") {
      reply.status = 200;
      reply.body = "<b>x</b>";
      reply.mime = "text/html";
      reply.charset = "utf-8";
    } else if (query == "moved") {
      reply.status = 301;
      reply.location = "/show/page";
    }
    return reply;
  });
  // The replies differ in more than status: the 404 and the 301 carry no Date and no
  // Content-Length, while the page has both, with length 8 for its eight-byte body.
  const std::string server = "Server: Varnholt Sorvane 1.x\r\n";
  EXPECT_EQ(Exchange("GET /action/1.1/ping HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 404 Not Found\r\n" + server + "Cache-Control: no-store\r\n\r\n");
  EXPECT_EQ(Exchange("GET /show/page HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 200 OK\r\n" + server +
                "Content-Type: text/html; charset=utf-8\r\nContent-Length: 8\r\n"
                "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nCache-Control: no-store\r\n\r\n<b>x</b>");
  EXPECT_EQ(
      Exchange("GET /show/moved HTTP/1.1\r\n\r\n"),
      "HTTP/1.1 301 Moved Permanently\r\n" + server +
          "Content-Type: text/html\r\nLocation: /show/page\r\nCache-Control: no-store\r\n\r\n");
  EXPECT_EQ(Exchange(Post("request/1.2/addclient", "{}")),
            Json("{\"result\":\"ok\",\r\n\"data\":{\"clientId\":\"C1\"}}"));
  EXPECT_EQ(Exchange(Post("doaction/log", "one line")), Json("{\"result\":\"ok\"}"));
}

TEST_P(ListenersTest, RequestsNeedAClientAndAKnownName) {
  // No clientId in the body, so the answer is forbidden. The getcats request below does carry one
  // and gets as far as the check for an open base.
  EXPECT_EQ(Exchange(Post("request/1.2/GETCATS", "{}")),
            Json("{\"result\":\"forbidden\",\r\n\"data\":{}}"));
  // Not built yet: a clear error, and the server goes on.
  EXPECT_EQ(Exchange(Post("request/1.2/getlangs", "{\"clientId\":\"C1\"}")),
            Json("{\"result\":\"error\",\r\n\"data\":{}}"));
  // A base request without an open base.
  EXPECT_EQ(Exchange(Post("request/1.2/getcats", "{\"clientId\":\"C1\"}")),
            Json("{\"result\":\"noneBase\",\r\n\"data\":{}}"));
  // The same addclient succeeds under version 1.2 in the test above; under 1.1 it is an error.
  EXPECT_EQ(Exchange(Post("request/1.1/addclient", "{}")),
            Json("{\"result\":\"error\",\r\n\"data\":{}}"));
  // Action replies have no data member, even when they fail.
  EXPECT_EQ(Exchange(Post("doaction/nosuchaction", "{}")), Json("{\"result\":\"error\"}"));
  EXPECT_EQ(Exchange(Post("request/1.2/nextexport", "{\"clientId\":\"C1\",\"taskId\":3}")),
            Json("{\"result\":\"ok\",\r\n\"data\":{\"foundTask\":false}}"));
}

TEST_P(ListenersTest, AsyncRequestClosesAtOnceAndRunsInOrder) {
  {
    std::lock_guard<std::mutex> guard(log_.lock);
    // Closed before the request is sent, so the worker cannot slip past it. From here until it
    // reopens the test uses EXPECT and not ASSERT, because an early return would leave the worker
    // waiting during TearDown.
    log_.gate_open = false;
  }
  const int fd = Connect(GetParam());
  SendAll(fd, Post("asyncrequest/1.2/setsettings", "{\"clientId\":\"C1\",\"name\":\"first\"}"));
  // Closed with nothing written while the work still waits at the gate.
  EXPECT_EQ(ReadAll(fd), "");
  {
    std::unique_lock<std::mutex> guard(log_.lock);
    // The connection has closed and the work is still undone, so the server did not wait for the
    // result.
    EXPECT_TRUE(log_.done.empty());
    log_.gate_open = true;
    log_.changed.notify_all();
  }
  // This request is sent after the gate opens and must still queue behind setsettings. Had it
  // overtaken it, the data would be empty instead of "first;".
  EXPECT_EQ(Exchange(Post("request/1.2/getsettings", "{\"clientId\":\"C1\"}")),
            Json("{\"result\":\"ok\",\r\n\"data\":{\"data\":\"first;\"}}"));
}

TEST_P(ListenersTest, SafetyGateRefusesWebPages) {
  const std::string ok = "{\"clientId\":\"C1\"}";
  const std::string forbidden = Json("{\"result\":\"forbidden\",\r\n\"data\":{}}");
  EXPECT_EQ(Exchange(Post("request/1.2/getsettings", ok, "Host: evil.example:4951\r\n")),
            forbidden);
  EXPECT_EQ(Exchange(Post("request/1.2/getsettings", ok, "Origin: https://evil.example\r\n")),
            forbidden);
  EXPECT_EQ(Exchange(Post("doaction/log", "x", "Origin: null\r\n")),
            Json("{\"result\":\"forbidden\"}"));
  // The show route refuses with a real 403 and no body, unlike the JSON routes above.
  EXPECT_EQ(
      Exchange("GET /show/page HTTP/1.1\r\nHost: attacker.test\r\n\r\n"),
      "HTTP/1.1 403 Forbidden\r\nServer: Varnholt Sorvane 1.x\r\nCache-Control: no-store\r\n\r\n");
  // Both a local host and an extension origin are given, and the request reaches the worker. The
  // data is empty because nothing has been recorded.
  EXPECT_EQ(Exchange(Post("request/1.2/getsettings", ok,
                          "Host: localhost:4951\r\nOrigin: chrome-extension://abcdef\r\n")),
            Json("{\"result\":\"ok\",\r\n\"data\":{\"data\":\"\"}}"));
  // A refused asynchronous request does not run.
  EXPECT_EQ(Exchange(Post("asyncrequest/1.2/setsettings", "{\"clientId\":\"C1\",\"name\":\"web\"}",
                          "Origin: http://evil.example\r\n")),
            "");
  // Silence alone would not prove the refusal, as accepted asynchronous requests are silent too.
  // Work runs in order, so a setsettings that had been let in would show here as "web;".
  EXPECT_EQ(Exchange(Post("request/1.2/getsettings", ok)),
            Json("{\"result\":\"ok\",\r\n\"data\":{\"data\":\"\"}}"));
}

TEST_P(ListenersTest, BadContentLengthClosesWithoutReply) {
  // A negative number, a word, and 1073741825, which is one more than 2^30. The server has to
  // close at once: if it waited for a body of that size, the read would never end.
  for (const char* value : {"-5", "ten", "1073741825"}) {
    EXPECT_EQ(Exchange(std::string("POST /request/1.2/addclient HTTP/1.1\r\nContent-Length: ") +
                       value + "\r\n\r\n{}"),
              "")
        << value;
  }
}

TEST_P(ListenersTest, ConnectionThreadsAreCapped) {
  // The two held connections send nothing, so each keeps its place under the cap until the test
  // closes it.
  SetMaxConnections(2);
  const int held1 = Connect(GetParam());
  const int held2 = Connect(GetParam());
  // Accepting happens on the server's threads some time after connect returns. The loop gives it
  // up to 200 steps of 5 ms, about one second, and the assertion then decides.
  for (int i = 0; i < 200 && ActiveConnections() < 2; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(ActiveConnections(), 2);
  const int waiting = Connect(GetParam());
  SendAll(waiting, "GET /x/ HTTP/1.1\r\n\r\n");
  // The third connection is queued by the kernel and its request sits in the socket buffer. A poll
  // result of 0 means nothing became readable in 200 ms.
  pollfd p{waiting, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 200), 0) << "served beyond the cap";
  ::close(held1);
  // Closing a held connection frees a place, and the request sent earlier is now answered. The 22
  // characters compared are exactly the status line.
  EXPECT_EQ(ReadAll(waiting).substr(0, 22), "HTTP/1.1 404 Not Found");
  ::close(held2);
}

// Threads started at a busy moment wait on for the next connections; a cap
// lowered afterwards still holds for them.
TEST_P(ListenersTest, ACapLoweredUnderWaitingThreadsHolds) {
  std::vector<int> busy;
  // Needs a default cap of at least six, all counted as active together before any of them is
  // served.
  for (int i = 0; i < 6; ++i) busy.push_back(Connect(GetParam()));
  for (int i = 0; i < 200 && ActiveConnections() < 6; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(ActiveConnections(), 6);
  for (int fd : busy) {
    SendAll(fd, "GET /x/ HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ReadAll(fd).substr(0, 22), "HTTP/1.1 404 Not Found");
  }
  // Waits until the count is back to zero, so the cap is lowered while the threads from the busy
  // moment have no connection.
  for (int i = 0; i < 200 && ActiveConnections() > 0; ++i) std::this_thread::sleep_for(5ms);
  SetMaxConnections(2);
  const int held1 = Connect(GetParam());
  const int held2 = Connect(GetParam());
  for (int i = 0; i < 200 && ActiveConnections() < 2; ++i) std::this_thread::sleep_for(5ms);
  const int waiting = Connect(GetParam());
  SendAll(waiting, "GET /x/ HTTP/1.1\r\n\r\n");
  pollfd p{waiting, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 200), 0) << "served beyond the cap";
  EXPECT_EQ(ActiveConnections(), 2);
  ::close(held1);
  EXPECT_EQ(ReadAll(waiting).substr(0, 22), "HTTP/1.1 404 Not Found");
  ::close(held2);
}

// Many clients at once, each with a run of messages: every one is answered
// whole, none waits for a connection thread that was never woken.
TEST_P(ListenersTest, ManyClientsAtOnceAreAllAnswered) {
  // Captured by reference in the route and in the client threads, so every client must be joined
  // before the test body ends.
  const std::string body(3000, 'b');
  SetShowRoute([&body](std::string_view query, TDateTime) {
    TShowReply reply;
    reply.status = 200;
    reply.body = body + std::string(query);
    reply.mime = "text/plain";
    return reply;
  });
  constexpr int kClients = 16;
  constexpr int kMessages = 40;
  // Each thread writes only its own element, so no lock is needed, and the totals are read after
  // the joins.
  std::vector<int> answered(kClients, 0);
  std::vector<std::thread> clients;
  const auto started = std::chrono::steady_clock::now();
  for (int c = 0; c < kClients; ++c) {
    // c is captured by value because the loop variable changes while the threads run.
    clients.emplace_back([&, c] {
      for (int m = 0; m < kMessages; ++m) {
        const std::string name = std::to_string(c) + "-" + std::to_string(m);
        const std::string reply = Exchange("GET /show/" + name + " HTTP/1.1\r\n\r\n");
        // The name, for example "3-7", is unique to the message and echoed at the end of the body.
        // A reply that is cut short or delivered to the wrong client therefore doesn't count.
        if (reply.starts_with("HTTP/1.1 200 OK\r\n") && reply.ends_with("\r\n\r\n" + body + name))
          ++answered[c];
      }
    });
  }
  for (auto& client : clients) client.join();
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(answered[c], kMessages) << "client " << c;
  // A connection left unaccepted would wait for the next one or the idle
  // time-out; the whole run takes a fraction of that.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

// A reply larger than the socket takes at once goes out whole to a peer
// that starts reading late.
TEST_P(ListenersTest, ALargeReplyReachesASlowReaderWhole) {
  std::string body(6 << 20, '\0');
  // The letters repeat every 23 bytes, a period that doesn't divide usual block sizes. Losing 4096
  // bytes would shift the pattern by two letters (4096 = 178 * 23 + 2), so a gap shows in the
  // content as well as in the length.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
  SetShowRoute([&body](std::string_view, TDateTime) {
    TShowReply reply;
    reply.status = 200;
    reply.body = body;
    reply.mime = "application/octet-stream";
    return reply;
  });
  const int fd = Connect(GetParam());
  SendAll(fd, "GET /show/big HTTP/1.1\r\n\r\n");
  // Gives the server time to fill the socket buffers and get stuck before the first read.
  std::this_thread::sleep_for(300ms);
  const std::string reply = ReadAll(fd);
  const size_t start = reply.find("\r\n\r\n");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(reply.size() - start - 4, body.size());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two strings of 6 MiB.
  EXPECT_TRUE(reply.substr(start + 4) == body);
}

// A stop frees the socket at once; a connection accepted before it is
// still answered.
TEST_P(ListenersTest, AStopFreesTheSocketAndFinishesAcceptedConnections) {
  // Read before the stop, because the port reads as 0 once the web server has stopped.
  const int port = WebServerPort();
  const int held = Connect(GetParam());
  // The connection must be accepted before the stop; one still in the kernel's queue would go away
  // with the listening socket.
  for (int i = 0; i < 200 && ActiveConnections() < 1; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(ActiveConnections(), 1);
  if (GetParam() == kTcp) {
    StopWebServer();
    int bound = 0;
    // Binding the same port again is the proof that it was released; a negative result means it
    // was not.
    const int again = OpenListenSocket(port, 0, bound);
    EXPECT_GE(again, 0) << "still bound";
    if (again >= 0) ::close(again);
  } else {
    StopPipeServer();
    struct stat st {};
    // For the local socket, freed means that its file is gone from the path.
    EXPECT_NE(::stat(PipeSocketPath().c_str(), &st), 0);
  }
  SendAll(held, "GET /x/ HTTP/1.1\r\n\r\n");
  EXPECT_EQ(ReadAll(held).substr(0, 22), "HTTP/1.1 404 Not Found");
}

// Runs every TEST_P above once per transport and ends its name in Tcp or Pipe.
INSTANTIATE_TEST_SUITE_P(Transports, ListenersTest, ::testing::Values(kTcp, kPipe),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return std::string(info.param == kTcp ? "Tcp" : "Pipe");
                         });

TEST(ListenersSetup, WritesServerPortAndMakesAPrivateSocket) {
  platform::testing::TempHome home;
  ASSERT_TRUE(StartWebServer(0, 0));
  // The chosen port is stored in the settings, where it can be found although it was not fixed
  // beforehand.
  EXPECT_EQ(GetAppSetInt(TAppSets::kServerPort), WebServerPort());
  ASSERT_TRUE(StartPipeServer());
  struct stat st {};
  ASSERT_EQ(::stat(PipeSocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Only the owner may read or write. On Linux, connecting to a Unix socket needs write permission
  // on its file, so this mode keeps other ordinary users out.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  StopPipeServer();
  EXPECT_NE(::stat(PipeSocketPath().c_str(), &st), 0);
  StopWebServer();
  EXPECT_EQ(WebServerPort(), 0);
}

TEST(SafetyGate, HostsAndOrigins) {
  // Case doesn't matter, and a port is optional and may be any of those shown, not just the
  // server's own.
  for (const char* host :
       {"localhost", "LOCALHOST:4951", "127.0.0.1", "127.0.0.1:7000", "[::1]", "[::1]:4951"}) {
    EXPECT_TRUE(IsAllowedHost(host)) << host;
  }
  for (const char* host : {"", "evil.test", "localhost.evil.test", "127.0.0.1.nip.io",
                           "localhost:abc", "[::1]x", "0.0.0.0"}) {
    EXPECT_FALSE(IsAllowedHost(host)) << host;
  }
  EXPECT_TRUE(IsAllowedOrigin("chrome-extension://abc"));
  EXPECT_TRUE(IsAllowedOrigin("moz-extension://1234-5678"));
  // An extension scheme with no id after it is refused, as is the literal text null.
  for (const char* origin : {"null", "https://example.com", "chrome-extension://", "file://"}) {
    EXPECT_FALSE(IsAllowedOrigin(origin)) << origin;
  }
  // No Host and no Origin header passes here, although an empty host is refused above. This form
  // also accepts a POST without a content type, which the next test refuses for the routes that
  // run work.
  EXPECT_TRUE(PassesSafetyGate("POST /request/1.2/x HTTP/1.1\r\nContent-Length: 2"));
  // Every Host header counts, whatever its case: a good first one doesn't cover for a bad second.
  EXPECT_FALSE(PassesSafetyGate("GET / HTTP/1.1\r\nHost: localhost\r\nhost: evil.test"));
}

// The routes that run work take only what no web page can send: an
// extension's origin, or a POST of JSON; the show route takes what passes
// the hosts and origins.
TEST(SafetyGate, WorkNeedsAnExtensionOrAJsonPost) {
  struct Case {
    const char* headers;
    bool work;  // request, asyncrequest, doaction
    bool show;
  };
  // An extension origin makes up for a GET or a plain-text body. Only the media type before the
  // semicolon is considered, so "text/plain; application/json" is not JSON, and a second,
  // different Content-Type spoils the first. A web origin fails even on the show route, including
  // one from another port of this host.
  const Case cases[] = {
      {"POST /r HTTP/1.1\r\nContent-Type: application/json", true, true},
      {"post /r HTTP/1.1\r\ncontent-type:  Application/JSON; charset=utf-8", true, true},
      {"GET /r HTTP/1.1\r\nOrigin: chrome-extension://abc", true, true},
      {"POST /r HTTP/1.1\r\nOrigin: moz-extension://abc\r\nContent-Type: text/plain", true, true},
      // An image, a link, a navigation, a no-cors fetch.
      {"GET /r HTTP/1.1\r\nHost: 127.0.0.1:4951\r\nAccept: image/*", false, true},
      {"GET /r HTTP/1.1\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Site: cross-site", false, true},
      // A GET sends no origin even from a page of the port's own origin.
      {"GET /r HTTP/1.1\r\nContent-Type: application/json", false, true},
      // Forms and no-cors POSTs.
      {"POST /r HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded", false, true},
      {"POST /r HTTP/1.1\r\nContent-Type: text/plain; application/json", false, true},
      {"POST /r HTTP/1.1\r\nContent-Type: application/json\r\nContent-Type: text/plain", false,
       true},
      {"POST /r HTTP/1.1\r\nContent-Length: 2", false, true},
      {"POST /r HTTP/1.1\r\nOrigin: null\r\nContent-Type: application/json", false, false},
      {"POST /r HTTP/1.1\r\nOrigin: http://127.0.0.1:4952\r\nContent-Type: application/json", false,
       false},
      {"OPTIONS /r HTTP/1.1\r\nOrigin: http://evil.test\r\n"
       "Access-Control-Request-Headers: content-type",
       false, false},
  };
  for (const Case& c : cases) {
    TRequestMessage message;
    message.headers = c.headers;
    // Fills the method in from the first header line. The action is then overwritten, so that each
    // row is tried on all four routes.
    ParseRequestLine(message.headers, message);
    for (const char* route : {"request", "asyncrequest", "doaction", "show"}) {
      message.action = route;
      const bool expected = std::string(route) == "show" ? c.show : c.work;
      EXPECT_EQ(PassesSafetyGate(message), expected) << route << ": " << c.headers;
    }
  }
}

// Runs fn in a child process as user nobody; the child's exit status.
template <typename Fn>
int AsNobody(Fn fn) {
  // The child has only the thread that called fork, and locks held by other threads stay locked in
  // it. fn should therefore keep to plain system calls. It ends through _exit, which skips the
  // parent's exit handlers and buffered output.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Exit code 90 means the switch failed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 99 means the child didn't exit normally. fn should return neither 90 nor 99, or the causes
  // can't be told apart.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(PeerCheck, ClosesConnectionsOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  platform::testing::TempHome home;
  ASSERT_TRUE(StartWebServer(0, 0));
  const int port = WebServerPort();
  // 0: closed without a byte; 1: answered; 2: could not connect.
  const int tcp = AsNobody([port] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel may complete the connection before the server looks at the peer, so a refusal
    // shows later, as a close. A failed connect gets its own code so that it can't pass for one.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
    const char request[] = "GET /x/ HTTP/1.1\r\n\r\n";
    ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    char c = 0;
    // An orderly close and a reset both count as closed without a byte.
    return ::recv(fd, &c, 1, 0) > 0 ? 1 : 0;
  });
  EXPECT_EQ(tcp, 0);
  StopWebServer();

  // The local socket's peer test, on a socket another user can reach.
  char folder[] = "/tmp/sorvane-peer-XXXXXX";
  // mkdtemp makes a folder for its owner only. It and the socket file are opened to everyone, so
  // that the refusal must come from the peer test and not from file permissions.
  ASSERT_NE(::mkdtemp(folder), nullptr);
  ::chmod(folder, 0777);
  const std::string path = std::string(folder) + "/s";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::chmod(path.c_str(), 0777);
  ASSERT_EQ(::listen(listener, 5), 0);
  // AsNobody blocks until its child ends, so it runs on a thread of its own while this one
  // accepts.
  std::thread child([&] {
    EXPECT_EQ(AsNobody([&] {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : 2;
              }),
              0);
  });
  const int accepted = ::accept(listener, nullptr, nullptr);
  child.join();
  ASSERT_GE(accepted, 0);
  // The client process has already ended here. Linux keeps the credentials a Unix peer had when it
  // connected, so the question can still be answered.
  EXPECT_FALSE(IsSameUserUnixPeer(accepted));
  // The opposite case: both ends belong to this process, so the peer is the same user.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(IsSameUserUnixPeer(pair[0]));
  for (int fd : {accepted, listener, pair[0], pair[1]}) ::close(fd);
  ::unlink(path.c_str());
  ::rmdir(folder);
}

// The two ends a listener has from its accept: only the socket of a peer on
// this host, found by exactly those ends, answers for the peer.
TEST(PeerCheck, TheTwoEndsNameTheConnectingSocket) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  socklen_t length = sizeof local;
  // The bind asked for port 0; this call replaces it in local with the port the kernel picked,
  // which the client needs to connect.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length), 0);
  ASSERT_EQ(::listen(listener, 5), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Completes without an accept running, as the listen queue takes the connection. The client
  // stays open until the checks are done, since it is the socket they have to find.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  sockaddr_in peer{};
  length = sizeof peer;
  const int accepted = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
  ASSERT_GE(accepted, 0);

  sockaddr_in otherPort = peer;
  // The next port up, so 40000 becomes 40001. 65535 wraps to 1, because adding one would give 0
  // after the cast to 16 bits.
  otherPort.sin_port =
      htons(static_cast<uint16_t>(ntohs(peer.sin_port) == 65535 ? 1 : ntohs(peer.sin_port) + 1));
  sockaddr_in farHost = peer;
  // An address from a range reserved for documentation, so it is not expected on this host.
  farHost.sin_addr.s_addr = inet_addr("192.0.2.7");
  sockaddr_in notInet = peer;
  // Only the family changes; the address and port still match, so the family alone must cause the
  // refusal.
  notInet.sin_family = AF_INET6;
  struct Case {
    const char* what;
    sockaddr_in peer;
    sockaddr_in local;
    bool same;
  };
  for (const Case& c : {Case{"the connecting socket", peer, local, true},
                        Case{"no socket has these ends", otherPort, local, false},
                        Case{"a peer off this host", farHost, local, false},
                        Case{"not an IPv4 end", notInet, local, false}}) {
    EXPECT_EQ(IsSameUserTcpPeer(c.peer, c.local), c.same) << c.what;
  }
  // The form that takes a descriptor has to reach the same answer from the accepted socket alone.
  EXPECT_TRUE(IsSameUserTcpPeer(accepted));
  for (int fd : {accepted, client, listener}) ::close(fd);
}

}  // namespace
}  // namespace sorvane

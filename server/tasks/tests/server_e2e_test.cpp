// The real zqserv in a temporary HOME, spoken to over both transports.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "common/server_state.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "platform/window_endpoint.h"
#include "support/server_process.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testing::ExchangePipe;
using testing::ExchangeTcp;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;
using testing::WithoutDate;

// Because lstat looks at the name itself and doesn't follow links, a symbolic link counts as
// existing even when its target is gone.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Builds the whole expected reply with the length computed from the body. The date is written as
// an asterisk, so the actual reply has to go through WithoutDate before the two are compared.
std::string JSONReply(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nServer: Varnholt Sorvane 1.x\r\nContent-Type: application/json\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\nDate: *\r\nCache-Control: no-store\r\n\r\n" +
         std::string(body);
}

// These two plain replies carry no date, so tests compare them with the raw bytes received.
constexpr char kNotFound[] =
    "HTTP/1.1 404 Not Found\r\nServer: Varnholt Sorvane 1.x\r\nCache-Control: no-store\r\n\r\n";
constexpr char kForbidden[] =
    "HTTP/1.1 403 Forbidden\r\nServer: Varnholt Sorvane 1.x\r\nCache-Control: no-store\r\n\r\n";
// The line break between the two keys is part of the body and counts towards its length.
constexpr char kForbiddenRequest[] = "{\"result\":\"forbidden\",\r\n\"data\":{}}";

// Each test gets its own home and its own server process, so settings, lock and socket never carry
// over from one test to the next.
class ServerE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()) << "zqserv did not come up"; }

  // Sends over the transport the test names: true the port, false the
  // local socket.
  std::string Exchange(bool tcp, std::string_view bytes) {
    return tcp ? ExchangeTcp(server.port(), bytes) : ExchangePipe(bytes);
  }

  // Registers a client over TCP and gives its id, or an empty string when any step fails. A window
  // of 0 is left out of the request, so such a client has no window to be notified through.
  std::string AddClient(platform::WindowHandle window = 0) {
    const std::string body = window == 0 ? "{}" : "{\"clientWnd\":" + std::to_string(window) + "}";
    auto reply =
        ReplyJSON(ExchangeTcp(server.port(), RequestMessage("request", "addclient", body)));
    if (!reply || reply->GetStr(u"result") != "ok") return {};
    TJSONData* data = reply->GetObject(u"data");
    return data ? data->GetStr(u"clientId") : std::string();
  }

  // The rest is raw JSON placed after the id, without a leading comma or outer braces. Id X with
  // "settings":{} gives {"clientId":"X","settings":{}}. Nothing is escaped, so callers must pass
  // valid JSON text.
  std::string ClientJSON(const std::string& clientId, std::string_view rest = {}) {
    std::string json = "{\"clientId\":\"" + clientId + "\"";
    if (!rest.empty()) json += "," + std::string(rest);
    return json + "}";
  }

  // Reads the setting back through a request, so it shows what the server holds. A missing reply,
  // data or settings object gives -1, which can't be mistaken for the values the tests set.
  int32_t FindMarks(const std::string& clientId) {
    auto reply = ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", "getsettings", ClientJSON(clientId))));
    if (!reply) return -1;
    TJSONData* data = reply->GetObject(u"data");
    TJSONData* settings = data ? data->GetObject(u"settings") : nullptr;
    return settings ? settings->GetInteger(u"FindMarks", -1) : -1;
  }

  // Declared before the server so that the temporary home is in place when the server starts and
  // is removed only after the server object is gone.
  platform::testing::TempHome home;
  ServerProcess server;
};

TEST_F(ServerE2E, PublishesPortWindowLockAndSocket) {
  EXPECT_GT(server.port(), 0);
  EXPECT_TRUE(platform::IsWindow(server.window()));
  EXPECT_TRUE(Exists(testing::LockPath()));
  struct stat info;
  ASSERT_EQ(stat(testing::PipePath().c_str(), &info), 0);
  // The mask drops the file type bits. What remains must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ServerE2E, RepliesAreByteExactOnBothTransports) {
  for (bool tcp : {true, false}) {
    SCOPED_TRACE(tcp ? "tcp" : "socket");
    EXPECT_EQ(Exchange(tcp, "GET /nothing/here HTTP/1.1\r\n\r\n"), kNotFound);
    // This request names no client and is refused, yet the refusal is an ordinary 200 reply with
    // "forbidden" in its JSON. The log action below needs no client.
    EXPECT_EQ(WithoutDate(Exchange(tcp, RequestMessage("request", "getlangs", "{}"))),
              JSONReply(kForbiddenRequest));
    EXPECT_EQ(WithoutDate(Exchange(tcp, RequestMessage("doaction", "log", "hello"))),
              JSONReply("{\"result\":\"ok\"}"));
    // An unknown action also gets a 200 reply, with the error in the body.
    EXPECT_EQ(WithoutDate(Exchange(tcp, RequestMessage("doaction", "nosuchaction", "{}"))),
              JSONReply("{\"result\":\"error\"}"));
    const std::string added =
        WithoutDate(Exchange(tcp, RequestMessage("request", "addclient", "{}")));
    // The client id is random, so a pattern stands in for the fixed text. The length is still
    // exact: 17 bytes up to the line break, 19 up to the colon after clientId, 38 for the quoted
    // id and 2 closing braces make 76.
    EXPECT_TRUE(std::regex_match(
        added, std::regex("HTTP/1\\.1 200 OK\r\nServer: Varnholt Sorvane 1\\.x\r\n"
                          "Content-Type: application/json\r\nContent-Length: 76\r\nDate: \\*\r\n"
                          "Cache-Control: no-store\r\n\r\n\\{\"result\":\"ok\",\r\n"
                          "\"data\":\\{\"clientId\":\"[0-9A-F-]{36}\"\\}\\}")))
        << added;
  }
}

TEST_F(ServerE2E, ShowRouteRedirectsAndServes) {
  const std::string moved = ExchangeTcp(server.port(), "GET /show/doc HTTP/1.1\r\n\r\n");
  // A build without this route answers 404, and the test is then skipped rather than failed.
  if (moved == kNotFound) GTEST_SKIP() << "this build has no show route";
  // The first 32 characters are the whole status line with its line break; 17 does the same for
  // the 200 line below.
  EXPECT_EQ(WithoutDate(moved).substr(0, 32), "HTTP/1.1 301 Moved Permanently\r\n");
  EXPECT_NE(moved.find("\r\nLocation: qdzq://show/doc/index.html\r\n"), std::string::npos);
  // The redirect points to another scheme, which this exchange can't follow, so the page is asked
  // for directly.
  const std::string page = ExchangeTcp(server.port(), "GET /show/doc/index.html HTTP/1.1\r\n\r\n");
  EXPECT_EQ(page.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_NE(page.find("Sorvane help"), std::string::npos);
}

TEST_F(ServerE2E, AddClientThenGeneralRequests) {
  const std::string clientId = AddClient();
  ASSERT_FALSE(clientId.empty());
  // The client was registered over TCP, but its id has to work on the local socket as well.
  for (bool tcp : {true, false}) {
    auto reply =
        ReplyJSON(Exchange(tcp, RequestMessage("request", "getlangs", ClientJSON(clientId))));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetStr(u"result"), "ok");
  }
  // The setting is written through the socket and read back over TCP, which shows that both
  // transports reach the same state.
  auto set = ReplyJSON(ExchangePipe(RequestMessage(
      "request", "setsettings", ClientJSON(clientId, "\"settings\":{\"FindMarks\":5}"))));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->GetStr(u"result"), "ok");
  EXPECT_EQ(FindMarks(clientId), 5);
}

TEST_F(ServerE2E, AsyncRequestClosesAtOnceAndTakesEffectInOrder) {
  const std::string clientId = AddClient();
  ASSERT_FALSE(clientId.empty());
  const auto start = std::chrono::steady_clock::now();
  // An asynchronous request gets no bytes back at all, not even a status line.
  EXPECT_EQ(ExchangeTcp(server.port(),
                        RequestMessage("asyncrequest", "setsettings",
                                       ClientJSON(clientId, "\"settings\":{\"FindMarks\":9}"))),
            "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // Queued after the asynchronous one, so it sees its change.
  EXPECT_EQ(FindMarks(clientId), 9);
}

TEST_F(ServerE2E, SecondServerEndsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(testing::RunServerOnce(5s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // The second server must not take the lock or the socket of the first with it when it ends.
  EXPECT_TRUE(Exists(testing::LockPath()));
  EXPECT_TRUE(server.running());
  EXPECT_EQ(ExchangePipe("GET /x HTTP/1.1\r\n\r\n"), kNotFound);
}

TEST_F(ServerE2E, SecondServerSaysOnStandardErrorWhereTheRunningOneListens) {
  std::string errors;
  EXPECT_EQ(testing::RunServerOnce(5s, &errors), 1);
  // The second process learns the port and the socket path of the running server, so the message
  // is checked against the first server's values.
  const std::string where = "listening on http://127.0.0.1:" + std::to_string(server.port()) +
                            " and " + testing::PipePath();
  EXPECT_NE(errors.find(where), std::string::npos) << errors;
}

// Not a fixture test, because the server has to be started with other arguments than SetUp uses.
TEST(ServerStartLine, GoesToStandardOutputAlsoWhenItIsNoTerminal) {
  platform::testing::TempHome home;
  ServerProcess server;
  ASSERT_TRUE(server.Start(10s, true));
  const std::string line = server.StartLine();
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the line. The base path after the last comma is left open.
  EXPECT_EQ(line.rfind("zqserv: listening on http://127.0.0.1:" + std::to_string(server.port()) +
                           " and " + testing::PipePath() + ", base ",
                       0),
            0u)
      << line;
  EXPECT_EQ(server.Stop(SIGTERM, 12s), 0);
}

TEST_F(ServerE2E, CloseSignalsStopWithinTheWaitAndClearUp) {
  // SIGTERM here; SIGHUP (end of session) and CloseAllMessage below.
  const auto start = std::chrono::steady_clock::now();
  // Exit code 0 shows that the server ended by its own shutdown; a process killed by the signal
  // would have no exit code.
  EXPECT_EQ(server.Stop(SIGTERM, 12s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_FALSE(Exists(testing::LockPath()));
  EXPECT_FALSE(Exists(testing::PipePath()));
  EXPECT_FALSE(platform::IsWindow(server.window()));
}

TEST_F(ServerE2E, SessionEndAndCloseAllMessageClose) {
  EXPECT_EQ(server.Stop(SIGHUP, 12s), 0);
  // The first close used up the server, so a second one is started in the same home to test the
  // window message.
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(platform::PostMessage(server.window(), CloseAllMessage()));
  EXPECT_EQ(server.WaitExit(12s), 0);
  EXPECT_FALSE(Exists(testing::LockPath()));
}

TEST_F(ServerE2E, LockLeftByACrashIsTakenOver) {
  // SIGKILL can't be caught, so the server has no chance to remove its lock, which the next check
  // confirms.
  ASSERT_EQ(kill(server.pid(), SIGKILL), 0);
  // The old process must have ended before the new server starts, or the lock would still belong
  // to a living one.
  server.WaitExit(5s);
  EXPECT_TRUE(Exists(testing::LockPath()));
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(ExchangePipe("GET /x HTTP/1.1\r\n\r\n"), kNotFound);
}

TEST_F(ServerE2E, ClientWindowsHearOfChangesAndOfTheClose) {
  platform::WindowEndpoint watcher;
  platform::WindowEndpoint writer;
  ASSERT_TRUE(watcher.Create());
  ASSERT_TRUE(writer.Create());
  const std::string watcherId = AddClient(watcher.handle());
  const std::string writerId = AddClient(writer.handle());
  ASSERT_FALSE(watcherId.empty());
  ASSERT_FALSE(writerId.empty());
  // The writer makes the change, and the watcher is the one that must hear of it.
  auto set = ReplyJSON(ExchangeTcp(
      server.port(), RequestMessage("request", "setsettings",
                                    ClientJSON(writerId, "\"settings\":{\"FindMarks\":3}"))));
  ASSERT_TRUE(set);
  platform::WindowMessage message;
  ASSERT_TRUE(watcher.Receive(&message, 5000));
  EXPECT_EQ(message.message, ChangesPendingMessage());
  EXPECT_EQ(server.Stop(SIGTERM, 12s), 0);
  bool closed = false;
  // Other messages may still be queued ahead of the closing one, so the queue is read until
  // nothing arrives for two seconds.
  while (watcher.Receive(&message, 2000))
    if (message.message == ServerClosedMessage()) closed = true;
  EXPECT_TRUE(closed);
}

TEST_F(ServerE2E, SafetyGateRefusesWebPages) {
  const std::string request =
      RequestMessage("request", "addclient", "{}", "Host: evil.example\r\n");
  // A refused request gets the JSON refusal with status 200, while a refused page gets a bare 403,
  // as the show route below does.
  EXPECT_EQ(WithoutDate(ExchangeTcp(server.port(), request)), JSONReply(kForbiddenRequest));
  EXPECT_EQ(
      WithoutDate(ExchangeTcp(server.port(), RequestMessage("request", "addclient", "{}",
                                                            "Origin: https://evil.example\r\n"))),
      JSONReply(kForbiddenRequest));
  EXPECT_EQ(ExchangeTcp(server.port(), "GET /show/doc HTTP/1.1\r\nHost: evil.example\r\n\r\n"),
            kForbidden);
  // What the system's own clients and the browser extension send passes.
  const std::string local = "Host: localhost:" + std::to_string(server.port()) + "\r\n";
  auto ok =
      ReplyJSON(ExchangeTcp(server.port(), RequestMessage("request", "addclient", "{}", local)));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->GetStr(u"result"), "ok");
  auto extension = ReplyJSON(
      ExchangeTcp(server.port(),
                  RequestMessage("doaction", "log", "x", "Origin: chrome-extension://abcdef\r\n")));
  ASSERT_TRUE(extension);
  EXPECT_EQ(extension->GetStr(u"result"), "ok");
}

TEST_F(ServerE2E, AnotherUsersConnectionsAreClosed) {
  // Changing to another user takes root rights, so the test can run only as root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as nobody";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  const int port = server.port();
  const std::string pipe = testing::PipePath();
  const pid_t child = fork();
  if (child == 0) {
    // The group has to change first: once the user id has been given up, the process may no longer
    // change its group. The exit codes 10, 11 and 12 tell the parent which step failed.
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(10);
    // TCP: accepted, then closed without a reply.
    if (!testing::ClosedWithoutReply(port, RequestMessage("request", "addclient", "{}"), 5s))
      _exit(11);
    // The local socket: not reachable at all, or closed without a reply.
    if (!ExchangePipe(RequestMessage("request", "addclient", "{}")).empty()) _exit(12);
    // Leaving by _exit skips destructors and exit handlers. The child holds copies of the
    // fixture's objects, and the server they refer to belongs to the parent.
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The same request of our own user is served.
  EXPECT_FALSE(AddClient().empty());
}

}  // namespace
}  // namespace sorvane

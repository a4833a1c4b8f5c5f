// The new-version check: reading the answer, the decision, and whole checks
// against a stand-in web server on 127.0.0.1 (newer, current, failed) and
// without an address.
#include "client/core/version_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "client/core/conn.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "support/fake_server.h"

namespace sorvane::client {
namespace {

// Each row gives the answer's "Build" value, the running build and whether an update should be
// reported. The last three rows use 20-digit builds, and two of them differ at most in the final
// digit, so they hold only while the comparison stays on digit strings and no integer conversion
// slips in.
TEST(VersionCheckTest, BuildValues) {
  struct {
    const char* answer;
    const char* running;
    bool newer;
  } cases[] = {
      {".1234 beta", "1233", true},
      {".1234 beta", "1234", false},
      {"236", "236", false},  // the same build is current
      {"237", "236", true},
      {"00237", "236", true},
      {"abc", "236", false},  // not a number is 0
      {"", "0", false},
      // 20 digits: above every running build, not read as 0.
      {"12345678901234567890", "236", true},
      {"99999999999999999999", "99999999999999999998", true},
      {"12345678901234567890", "12345678901234567890", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsNewerBuild(c.answer, c.running), c.newer) << c.answer << " vs " << c.running;
  EXPECT_EQ(BuildOfVersion("1.0.0.236"), "236");
  EXPECT_EQ(BuildDigits(".1234 beta"), "1234");
}

// Runs the reading and the decision together without any network, feeding the result of
// ReadVersionAnswer straight into DecideVersionMessage.
TEST(VersionCheckTest, Decisions) {
  const std::string newer = "Build=240\r\nURL=https://example.org/get\r\nVersion=2.4\r\n";
  TVersionMessage message = DecideVersionMessage(ReadVersionAnswer(newer, "236"));
  EXPECT_EQ(message.outcome, TVersionOutcome::Newer);
  EXPECT_EQ(message.buttons, 3);
  EXPECT_EQ(message.open, u"https://example.org/get");
  EXPECT_EQ(message.text,
            InterfaceString(iNVDetect) + u"\r\n\r\n2.4\r\n\r\n" + InterfaceString(iNVWantDown));
  // The running build is current, and a newer one without a usable address
  // or name is no offer: only http and https go to the shell.
  for (const std::string& text :
       {newer, std::string("Build=240\nVersion=2.4\n"), std::string("Build=240\nURL=http://x/\n"),
        std::string("Build=240\nURL=file:///bin/sh\nVersion=2.4\n"),
        std::string("Build=240\nURL=-x\nVersion=2.4\n")}) {
    // The first text is the valid offer from above, now asked by build 240 itself, so 240 against
    // 240 is not newer. The other four are asked by 236: their build is newer, but a missing
    // version name, a missing address or an address that is not http or https turns the offer
    // down.
    const bool same = text == newer;
    message = DecideVersionMessage(ReadVersionAnswer(text, same ? "240" : "236"));
    EXPECT_EQ(message.outcome, TVersionOutcome::Current) << text;
    EXPECT_TRUE(message.open.empty());
    EXPECT_EQ(message.buttons, 4);
    EXPECT_EQ(message.text, InterfaceString(iNVRecent) + u" Sorvane Professional Edition.");
  }
  // An empty text is how a failed fetch arrives here, so it must end as Failed and not as Current.
  message = DecideVersionMessage(ReadVersionAnswer("", "236"));
  EXPECT_EQ(message.outcome, TVersionOutcome::Failed);
  EXPECT_EQ(message.text, InterfaceString(iNVNoData));
}

// A web server on 127.0.0.1 that answers every request with one reply (or
// holds the connection without answering).
class TStandInSite {
 public:
  // The port in the address stays 0, so the kernel picks a free one and getsockname reads it back
  // for Address(). listen comes before the thread starts, so a client can connect as soon as the
  // constructor returns, even if Serve has not reached accept4 yet.
  explicit TStandInSite(std::string reply, bool silent = false)
      : reply_(std::move(reply)), silent_(silent) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TStandInSite() {
    // The flag is set before shutdown wakes a blocked accept4, so Serve finds it set and ends its
    // loop. The join is needed because destroying a joinable std::thread ends the process.
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/qd/checkversion.asp?id=30";
  }
  // The bytes of the latest request that was read, copied under the lock because Serve writes them
  // on its own thread.
  std::string Request() {
    std::lock_guard<std::mutex> hold(lock_);
    return request_;
  }

 private:
  // Handles one connection at a time: reads the request once, stores it, replies and closes. The
  // request is stored before the reply goes out, so a test whose check has received the reply
  // finds it in Request().
  void Serve() {
    while (!stop_) {
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      char buffer[4096];
      const ssize_t n = read(client, buffer, sizeof buffer);
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (n > 0) request_.assign(buffer, static_cast<size_t>(n));
      }
      // A silent site keeps reading, which blocks until the client gives up and closes its end;
      // read then returns 0 and the loop ends.
      if (silent_) {
        while (!stop_ && read(client, buffer, sizeof buffer) > 0) {
        }
      } else {
        size_t sent = 0;
        while (sent < reply_.size()) {
          // send may take only part of the reply, hence the loop. MSG_NOSIGNAL matters when the
          // client hangs up early, as it may on the oversized reply: the send then fails instead
          // of killing the test with SIGPIPE.
          const ssize_t w = send(client, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
          if (w <= 0) break;
          sent += static_cast<size_t>(w);
        }
      }
      close(client);
    }
  }
  std::string reply_;
  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string request_;
  std::thread thread_;
};

// Builds a whole HTTP reply. Content-Length is counted from the body, so the client can tell the
// full size before reading it.
std::string Reply(const std::string& status, const std::string& body) {
  return "HTTP/1.0 " + status +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Records what the message path was asked to show, and answers Yes.
class VersionCheckRunTest : public ::testing::Test {
 protected:
  // Replaces the dialog with a recorder, so no window opens. Button set 3 is the question and gets
  // 6, the value RunVersionJob takes as Yes; a plain message gets 1. The lock is there because the
  // handler may be called from the check's thread.
  void SetUp() override {
    ConnDialogs().MessageDlg = [this](platform::WindowHandle, std::u16string_view text,
                                      const std::vector<std::u16string>&, int, int buttons) {
      std::lock_guard<std::mutex> hold(lock_);
      shown_.emplace_back(text);
      return buttons == 3 ? 6 : 1;
    };
  }
  // The handler captures this fixture, so it must not outlive it.
  void TearDown() override { ConnDialogs().MessageDlg = nullptr; }

  // Runs one job on the test's own thread as build 236, with an opener that only records the
  // address.
  TVersionMessage Run(const std::string& address) {
    TVersionCheckJob job{address, "236", 0,
                         [this](const std::u16string& url) { opened_.push_back(url); }};
    return RunVersionJob(job);
  }

  // Guards shown_. opened_ needs no lock, since it is filled only through Run, on the test's
  // thread.
  std::mutex lock_;
  std::vector<std::u16string> shown_;
  std::vector<std::u16string> opened_;
};

TEST_F(VersionCheckRunTest, ThreeOutcomesAgainstTheSite) {
  {
    TStandInSite site(Reply("200 OK",
                            "Version=2.4\r\nBuild=12345678901234567890\r\n"
                            "URL=http://127.0.0.1/download\r\n"));
    EXPECT_EQ(Run(site.Address()).outcome, TVersionOutcome::Newer);
    // The blank after "id=30" is the one that ends the request target, so the query must have
    // arrived whole and with nothing added.
    EXPECT_NE(site.Request().find("GET /qd/checkversion.asp?id=30 "), std::string::npos);
    EXPECT_EQ(opened_, std::vector<std::u16string>{u"http://127.0.0.1/download"});
  }
  {
    TStandInSite site(Reply("200 OK", "Build=236\r\nURL=http://127.0.0.1/x\r\nVersion=2.3\r\n"));
    EXPECT_EQ(Run(site.Address()).outcome, TVersionOutcome::Current);
  }
  {
    // The body names a newer build, yet the status alone makes the fetch fail, so the body is not
    // read as an answer.
    TStandInSite site(Reply("500 Internal Server Error", "Build=999\r\n"));
    EXPECT_EQ(Run(site.Address()).outcome, TVersionOutcome::Failed);
  }
  {
    // An answer past the bound is no answer.
    TStandInSite site(Reply("200 OK", "Build=999\r\n" + std::string(kVersionAnswerLimit, 'x')));
    EXPECT_EQ(Run(site.Address()).outcome, TVersionOutcome::Failed);
  }
  // Nothing is expected to listen on port 1, so the connection fails. The ftp address on the next
  // line is refused before any program is started.
  EXPECT_EQ(Run("http://127.0.0.1:1/closed").outcome, TVersionOutcome::Failed);
  EXPECT_EQ(Run("ftp://127.0.0.1/x").outcome, TVersionOutcome::Failed);
  EXPECT_EQ(opened_.size(), 1u);
  std::lock_guard<std::mutex> hold(lock_);
  // Four sites and two bad addresses make six runs, each showing exactly one message, while only
  // the first opened an address.
  EXPECT_EQ(shown_.size(), 6u);
}

TEST_F(VersionCheckRunTest, SilentSiteEndsAtTheTimeOut) {
  TStandInSite site("", true);
  const auto start = std::chrono::steady_clock::now();
  // The one-second limit goes to curl and the outer wait allows two seconds more, three in all;
  // the bound of five below leaves room for a slow machine.
  EXPECT_EQ(FetchVersionText(site.Address(), std::chrono::seconds(1)), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The menus' entry: the address is the setting; without one the user is
// told at once, with one the check runs on a thread of its own.
TEST_F(VersionCheckRunTest, TheSettingDecides) {
  TConn conn;
  // This first call needs the setting to be empty. The message is then shown before the call
  // returns, and the returned thread is not joinable.
  std::thread check = RunVersionCheck(conn);
  EXPECT_FALSE(check.joinable());
  {
    std::lock_guard<std::mutex> hold(lock_);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0], NoAddressMessage().text);
  }
  // Build 1 is not above the library's own build, so the outcome is Current and no question is
  // asked.
  TStandInSite site(Reply("200 OK", "Build=1\r\n"));
  RegWriteStr(HKEY_CURRENT_USER, AppSetKeyPath(u"Parameters"), kVersionCheckSetting,
              Utf8ToWide(site.Address()));
  const auto caller = std::this_thread::get_id();
  std::thread::id shown_on;
  // This handler refers to locals of the test, so the check must be joined before they go out of
  // scope. It also notes the thread it ran on, which is compared with the caller's at the end.
  ConnDialogs().MessageDlg = [&](platform::WindowHandle, std::u16string_view text,
                                 const std::vector<std::u16string>&, int, int) {
    std::lock_guard<std::mutex> hold(lock_);
    shown_.emplace_back(text);
    shown_on = std::this_thread::get_id();
    return 1;
  };
  check = RunVersionCheck(conn);
  ASSERT_TRUE(check.joinable());
  check.join();
  std::lock_guard<std::mutex> hold(lock_);
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[1], InterfaceString(iNVRecent) + u" Sorvane Professional Edition.");
  EXPECT_NE(shown_on, caller);
}

// The question of a newer build stays open while its window closes, and
// with the window its connection: the answer then opens nothing (the
// thread held the freed connection and sent the address through it). With
// the window still there, Yes sends the address to the server's shell.
TEST_F(VersionCheckRunTest, YesAfterTheWindowClosedOpensNothing) {
  TStandInSite site(
      Reply("200 OK", "Version=2.4\r\nBuild=99999\r\nURL=http://127.0.0.1/download\r\n"));
  RegWriteStr(HKEY_CURRENT_USER, AppSetKeyPath(u"Parameters"), kVersionCheckSetting,
              Utf8ToWide(site.Address()));
  for (const bool closed : {false, true}) {
    testing::TFakeServer server;
    // srv is the only lasting owner: the connection object gets a raw pointer and a share that can
    // expire, so resetting srv really ends the server connection.
    auto srv = std::make_shared<TSrvConn>(0, u"", &server);
    TConn conn;
    conn.ZQSrv = srv.get();
    conn.ZQSrvShare = srv;
    ConnDialogs().MessageDlg = [&](platform::WindowHandle, std::u16string_view,
                                   const std::vector<std::u16string>&, int, int buttons) {
      // Drops the connection while the question is still open, just before Yes is returned. The
      // test's thread is waiting in join meanwhile, so the two do not touch srv at once.
      if (closed) srv.reset();
      return buttons == 3 ? 6 : 1;
    };
    std::thread check = RunVersionCheck(conn);
    ASSERT_TRUE(check.joinable());
    check.join();
    if (closed) {
      EXPECT_EQ(srv, nullptr);
      EXPECT_TRUE(conn.ZQSrvShare.expired());
    } else {
      // The request is sent asynchronously and may reach the server after the check has ended, so
      // its name is polled for up to 200 times 10 ms, two seconds.
      const auto opened = [&] {
        const auto names = server.Names();
        return std::find(names.begin(), names.end(), "async:shellexecute") != names.end();
      };
      for (int i = 0; i < 200 && !opened(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(opened());
      const auto body = server.LastBody("shellexecute");
      ASSERT_TRUE(body);
      EXPECT_EQ(body->GetWideStr(u"fileName"), u"http://127.0.0.1/download");
    }
    // The fake server is a local of this pass, so the connection is released and the request
    // threads are waited for before it is destroyed.
    srv.reset();
    testing::WaitForRequestThreads();
  }
  // The last handler refers to locals of the loop that no longer exist, so it is removed at once.
  ConnDialogs().MessageDlg = nullptr;
}

}  // namespace
}  // namespace sorvane::client

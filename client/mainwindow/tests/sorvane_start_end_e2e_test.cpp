// The first start and the end, against the real zqserv in a temporary HOME
// (offscreen, driven through the programs' standard input): on a first
// start zqweb and the product's window show the address the user asked
// for, zqweb with the help start page in a tab beside it; a window closed
// after its server was killed leaves no server behind it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/settings.h"
#include "common/app_settings.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

constexpr char kHelp[] = "qdzq://show/doc/index.html";

class SorvaneStartEndE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(session.Start(false));
    ASSERT_TRUE(platform::browser::testing::CopyFile(SORVANE_MAIN_PROGRAM,
                                                     session.home.root() + "/program/sorvane"));
    // The server beside the programs, as installed: the library starts it
    // from there when none runs.
    ASSERT_TRUE(platform::browser::testing::CopyFile(client::testing::ServerBinary(),
                                                     session.home.root() + "/program/zqserv"));
    chmod((session.home.root() + "/program/zqserv").c_str(), 0700);
    site.AddPage("/start.html", "<title>Start</title><p>the start page");
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ("--proxy-server=http://127.0.0.1:" + std::to_string(session.proxy.port())).c_str(), 1);
  }
  void TearDown() override {
    session.srv.reset();
    EXPECT_TRUE(client::testing::StopPipeServer());
  }

  // A first start, as on a fresh home.
  void FirstStart() { TSettings(session.srv.get()).SetBool(TAppSets::kFirstRun, true); }

  bool StartProgram(const std::string& name) {
    return session.zqweb.Start(session.home.root() + "/program/" + name,
                               {"--control", site.Url("/start.html")},
                               session.home.root() + "/" + name + ".log");
  }

  capture::testing::TZqwebSession session;
  TestHttpServer site;
};

TEST_F(SorvaneStartEndE2E, ZqwebOnAFirstStartShowsTheAddressWithTheHelpPageBesideIt) {
  FirstStart();
  ASSERT_TRUE(StartProgram("zqweb"));
  const std::string start = site.Url("/start.html");
  ASSERT_TRUE(session.zqweb.WaitForOutput("zqweb: loaded " + start, 60s)) << session.zqweb.Output();
  ASSERT_TRUE(session.zqweb.WaitForOutput(std::string("zqweb: loaded ") + kHelp, 30s))
      << session.zqweb.Output();
  // The help page came in a tab of its own: the user's tab still shows the
  // address asked for once what the help's load set off has run.
  ASSERT_EQ(session.Command("settled", "zqweb: settled"), "zqweb: settled");
  EXPECT_EQ(session.Command("title", "zqweb: title"), "zqweb: title Start")
      << session.zqweb.Output();
  const std::string out = session.zqweb.Output();
  EXPECT_EQ(out.find("zqweb: loaded " + start), out.rfind("zqweb: loaded " + start)) << out;
  // Once: the next start is no first one.
  EXPECT_FALSE(TSettings(session.srv.get()).GetBool(TAppSets::kFirstRun));
  EXPECT_EQ(session.zqweb.Stop(15s), 0) << session.zqweb.Output();
}

TEST_F(SorvaneStartEndE2E, TheWindowOnAFirstStartShowsTheAddress) {
  FirstStart();
  ASSERT_TRUE(StartProgram("sorvane"));
  const std::string start = site.Url("/start.html");
  ASSERT_TRUE(session.zqweb.WaitForOutput("sorvane: loaded " + start, 60s))
      << session.zqweb.Output();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(session.Command("state", "sorvane: url"), "sorvane: url " + start)
      << session.zqweb.Output();
  EXPECT_EQ(session.zqweb.Output().find(std::string("sorvane: loaded ") + kHelp), std::string::npos)
      << session.zqweb.Output();
  EXPECT_EQ(session.Command("close", "sorvane: close ok"), "sorvane: close ok");
  EXPECT_EQ(session.zqweb.Stop(15s), 0) << session.zqweb.Output();
}

TEST_F(SorvaneStartEndE2E, ClosingTheWindowAfterItsServerWasKilledLeavesNoServer) {
  // The window has its last page to store on closing.
  TSettings(session.srv.get()).SetBool(TAppSets::kUIRememberLast, true);
  ASSERT_TRUE(StartProgram("sorvane"));
  ASSERT_TRUE(session.zqweb.WaitForOutput("sorvane: loaded " + site.Url("/start.html"), 60s))
      << session.zqweb.Output();
  // Killed: no chance to say goodbye to its clients.
  session.srv.reset();
  const pid_t server = client::testing::PipeServerPid();
  ASSERT_GT(server, 0);
  ASSERT_EQ(kill(server, SIGKILL), 0);
  for (int i = 0; i < 100 && client::testing::PipeServerPid() > 0; ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_LE(client::testing::PipeServerPid(), 0);
  // The window notices what it notices of that before it is closed.
  std::this_thread::sleep_for(2s);
  // Closed as its close box closes it; the window stores what it can and
  // ends.
  EXPECT_EQ(session.Command("close", "sorvane: close ok"), "sorvane: close ok")
      << session.zqweb.Output();
  EXPECT_EQ(session.zqweb.Stop(15s), 0) << session.zqweb.Output();
  EXPECT_LE(client::testing::PipeServerPid(), 0) << "the closing window started a server";
}

TEST_F(SorvaneStartEndE2E, ZqwebEndedAfterItsServerWasKilledLeavesNoServer) {
  ASSERT_TRUE(StartProgram("zqweb"));
  ASSERT_TRUE(session.zqweb.WaitForOutput("zqweb: loaded " + site.Url("/start.html"), 60s))
      << session.zqweb.Output();
  session.srv.reset();
  const pid_t server = client::testing::PipeServerPid();
  ASSERT_GT(server, 0);
  ASSERT_EQ(kill(server, SIGKILL), 0);
  for (int i = 0; i < 100 && client::testing::PipeServerPid() > 0; ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_LE(client::testing::PipeServerPid(), 0);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(session.zqweb.Stop(15s), 0) << session.zqweb.Output();
  EXPECT_LE(client::testing::PipeServerPid(), 0) << "the ending browser started a server";
}

}  // namespace
}  // namespace sorvane::client

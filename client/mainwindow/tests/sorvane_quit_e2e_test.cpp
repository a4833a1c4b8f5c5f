// sorvane ends on a stop signal whatever is open: the product's window
// (offscreen, driven through its standard input) with its Options dialog
// open and its zqserv gone ends within a few seconds of SIGTERM, with a
// clean exit status (it kept running at full load and needed SIGKILL).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/capture/tests/support/zqweb_session.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SorvaneQuitE2E, EndsOnSigtermWithTheOptionsDialogOpenAndItsServerGone) {
  capture::testing::TZqwebSession session;
  ASSERT_NO_FATAL_FAILURE(session.Start(false));
  ASSERT_TRUE(platform::browser::testing::CopyFile(SORVANE_MAIN_PROGRAM,
                                                   session.home.root() + "/program/sorvane"));
  platform::browser::testing::TestHttpServer site;
  site.AddPage("/start.html", "<title>Start</title><p>the start page");
  setenv("QTWEBENGINE_CHROMIUM_FLAGS",
         ("--proxy-server=http://127.0.0.1:" + std::to_string(session.proxy.port())).c_str(), 1);
  ASSERT_TRUE(session.zqweb.Start(session.home.root() + "/program/sorvane",
                                  {"--control", site.Url("/start.html")},
                                  session.home.root() + "/sorvane.log"));
  ASSERT_TRUE(session.zqweb.WaitForOutput("sorvane: loaded " + site.Url("/start.html"), 60s))
      << session.zqweb.Output();

  EXPECT_EQ(session.Command("choose itemOptions", "sorvane: choose"), "sorvane: choose ok");
  // The dialog is the modal window now.
  bool open = false;
  for (int i = 0; i < 100 && !open; ++i) {
    const size_t from = session.zqweb.Output().size();
    session.Command("controls", "sorvane: controls end");
    open = session.zqweb.Output().find(" OptionsDlg ", from) != std::string::npos;
    if (!open) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(open) << session.zqweb.Output();

  session.srv.reset();
  ASSERT_TRUE(client::testing::StopPipeServer());
  const auto start = Clock::now();
  EXPECT_EQ(session.zqweb.Stop(5s), 0) << session.zqweb.Output();
  EXPECT_LT(Clock::now() - start, 5s);
  // Whatever the window started again in the meantime goes too.
  EXPECT_TRUE(client::testing::StopPipeServer());
}

}  // namespace
}  // namespace sorvane::client

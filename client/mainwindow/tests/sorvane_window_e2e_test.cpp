// The product's own window, sorvane (offscreen, driven through its standard
// input), against the real zqserv in a temporary HOME: it opens with the
// tree of the base beside its browser on the command line's address, shows
// a stored page from the tree while the page's site is gone and nothing
// reaches the network, and without an address opens the remembered page.
// One sorvane serves the cases, in order; the last one starts it again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "platform/tests/support/test_output.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

class SorvaneWindowE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new capture::testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    ASSERT_TRUE(platform::browser::testing::CopyFile(SORVANE_MAIN_PROGRAM,
                                                     session->home.root() + "/program/sorvane"));
    site = new TestHttpServer;
    site->AddPage("/start.html", "<title>Start</title><p>the start page");
    site->AddPage("/stored.html", "<title>Live</title><p>live, not stored");
    ASSERT_NO_FATAL_FAILURE(MakeFolder());
    ASSERT_NO_FATAL_FAILURE(StartWindow({site->Url("/start.html")}));
  }

  static void MakeFolder() {
    TSrvConn& srv = *session->srv;
    ASSERT_TRUE(srv.AddCat(kDataCatId, u"Reading", folder));
    TItemData item;
    item.ItemType = sorvane::itPage;
    item.MetaData.title = u"Stored one";
    item.MetaData.url = Utf8ToWide(site->Url("/stored.html"));
    item.content.MainFile.url = item.MetaData.url;
    item.content.MainFile.mime = u"text/html";
    item.content.MainFile.chset = u"utf-8";
    item.content.MainFile.data = "<!doctype html><title>Stored one</title><p>the stored copy";
    srv.SavePage(folder, item, false);
  }

  static void StartWindow(const std::vector<std::string>& arguments) {
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ("--proxy-server=http://127.0.0.1:" + std::to_string(session->proxy.port())).c_str(), 1);
    std::vector<std::string> all = {"--control"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const std::string log = session->home.root() + "/sorvane" + std::to_string(++starts) + ".log";
    ASSERT_TRUE(session->zqweb.Start(session->home.root() + "/program/sorvane", all, log));
  }

  static void CloseWindow() {
    session->Command("close", "sorvane: close ok");
    EXPECT_EQ(session->zqweb.Stop(30s), 0) << session->zqweb.Output();
  }

  static void TearDownTestSuite() {
    if (session) {
      const std::string folder = std::string(SORVANE_BINARY_DIR) + "/test-output";
      std::filesystem::create_directories(folder);
      session->Stop("sorvane_window_e2e.log");
    }
    delete site;
    site = nullptr;
    delete session;
    session = nullptr;
  }

  // The row of the tree whose title is that; -1 when it is not shown.
  static int RowOf(const std::string& title) {
    const size_t from = session->zqweb.Output().size();
    session->Command("tree", "sorvane: tree end");
    const std::string out = session->zqweb.Output().substr(from);
    int row = 0;
    for (size_t at = out.find("sorvane: row "); at != std::string::npos;
         at = out.find("sorvane: row ", at + 1), ++row) {
      const std::string line = out.substr(at, out.find('\n', at) - at);
      // A page's row shows its date after the title.
      const size_t hit = line.find("\t" + title);
      const size_t end = hit + title.size() + 1;
      if (hit != std::string::npos && end < line.size() && (line[end] == '\t' || line[end] == ' '))
        return row;
    }
    return -1;
  }

  static std::string Shot(const std::string& name) {
    const std::string file = platform::testing::TestOutputFolder("sorvane_window_e2e") + "/" + name;
    session->Command("shot " + file, "sorvane: shot");
    return file;
  }

  static inline capture::testing::TZqwebSession* session = nullptr;
  static inline TestHttpServer* site = nullptr;
  static inline int32_t folder = 0;
  static inline int starts = 0;
};

TEST_F(SorvaneWindowE2E, OpensWithTheTreeBesideTheBrowserOnTheCommandLinesAddress) {
  ASSERT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded " + site->Url("/start.html"), 60s))
      << session->zqweb.Output();
  EXPECT_NE(session->Command("state", "sorvane: title"), "");
  EXPECT_NE(session->zqweb.Output().find("sorvane: title Start - Varnholt Sorvane"),
            std::string::npos);
  const int saved = RowOf("Saved Items");
  ASSERT_GE(saved, 0) << session->zqweb.Output();
  EXPECT_NE(session->Command("tree-expand " + std::to_string(saved), "sorvane: tree-expand ok"),
            "");
  EXPECT_GE(RowOf("Reading"), 0) << session->zqweb.Output();
  Shot("window.png");
}

TEST_F(SorvaneWindowE2E, AStoredPageOpensFromTheTreeWithItsSiteGone) {
  const std::string source = site->Url("/stored.html");
  delete site;
  site = nullptr;
  const int before = session->proxy.count();
  const int reading = RowOf("Reading");
  ASSERT_GE(reading, 0) << session->zqweb.Output();
  session->Command("tree-expand " + std::to_string(reading), "sorvane: tree-expand ok");
  for (int i = 0; i < 50 && RowOf("Stored one") < 0; ++i) std::this_thread::sleep_for(100ms);
  const int page = RowOf("Stored one");
  ASSERT_GE(page, 0) << session->zqweb.Output();
  const size_t from = session->zqweb.Output().size();
  session->Command("tree-click " + std::to_string(page) + " double", "sorvane: tree-click ok");
  ASSERT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded " + source, 60s, from))
      << session->zqweb.Output();
  session->Command("state", "sorvane: url");
  EXPECT_NE(session->zqweb.Output().find("sorvane: title Stored one - Varnholt Sorvane", from),
            std::string::npos)
      << session->zqweb.Output();
  EXPECT_EQ(session->proxy.count(), before);
  Shot("stored-page.png");
}

TEST_F(SorvaneWindowE2E, WithoutAnAddressTheRememberedPageOpens) {
  CloseWindow();
  TestHttpServer again;
  again.AddPage("/last.html", "<title>Last</title><p>the last page");
  TSettings sets(session->srv.get());
  sets.SetBool(TAppSets::kUIRememberLast, true);
  sets.SetStr(TAppSets::kUILastURL, Utf8ToWide(again.Url("/last.html")));
  ASSERT_NO_FATAL_FAILURE(StartWindow({}));
  EXPECT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded " + again.Url("/last.html"), 60s))
      << session->zqweb.Output();
  CloseWindow();
  // The window closed on the page it showed: that is the page remembered.
  EXPECT_EQ(WideToUtf8(TSettings(session->srv.get()).GetStr(TAppSets::kUILastURL)),
            again.Url("/last.html"));
  ASSERT_NO_FATAL_FAILURE(StartWindow({}));
  EXPECT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded", 60s));
}

}  // namespace
}  // namespace sorvane::client

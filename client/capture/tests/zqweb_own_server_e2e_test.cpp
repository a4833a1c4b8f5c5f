// zqweb in a fresh home while another home's zqserv runs on the machine
// (on the default port when it is free), as a new user meets it: the
// library starts the server of its own home and the toolbar's Save stores
// the page in that home's base, the other base untouched; once that server
// is gone for good, the toolbar's Save and Save Page to File tell the user
// so. One zqweb, the cases in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "client/capture/tests/support/counting_listener.h"
#include "client/core/client_model.h"
#include "client/core/server_transport.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/own_server.h"
#include "platform/tests/support/temp_home.h"
#include "platform/tests/support/test_output.h"
#include "support/test_http_server.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane::capture {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;
using platform::browser::testing::ZqwebProcess;

const char kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Own base</title></head>
<body><p>A page for this home's own base</p></body></html>)";

// The items of the Saved Items folder of the server this home's
// environment names, over its local socket; -1 when it can't be asked.
int StoredItems() {
  client::TSrvConn conn(0, u"", &client::PipeHandler());
  std::unique_ptr<TJSONData> items = conn.GetItems(client::kDataCatId);
  return items ? items->count() : -1;
}

class ZqwebOwnServerE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    theirs = new platform::testing::TempHome;
    their_server = new client::testing::TZqservProcess;
    ASSERT_TRUE(their_server->Start());
    their_items = StoredItems();
    ASSERT_GE(their_items, 0);
    their_port = PublishedServerPort();
    std::printf("the other home's server listens on %d\n", their_port);

    mine = new platform::testing::TempHome;
    // No first-run side bar and help page: a help page that opens while
    // the save starts would take the tab from under it.
    SetAppSetBool(TAppSets::kFirstRun, false);
    proxy = new testing::CountingListener;
    site = new TestHttpServer;
    site->AddPage("/own.html", kPage);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ("--proxy-server=http://127.0.0.1:" + std::to_string(proxy->port())).c_str(), 1);
    // The library starts zqserv from its own folder, as installed.
    program = mine->root() + "/program";
    platform::CreateFolderPath(program);
    using platform::browser::testing::CopyFile;
    ASSERT_TRUE(CopyFile(platform::browser::testing::ZqwebBinary(), program + "/zqweb"));
    ASSERT_TRUE(CopyFile(SORVANE_LIBRARY_PATH, program + "/libsorvane.so"));
    ASSERT_EQ(symlink(client::testing::ServerBinary().c_str(), (program + "/zqserv").c_str()), 0);
    zqweb = new ZqwebProcess;
    ASSERT_TRUE(zqweb->Start(program + "/zqweb", {"--control", "about:blank"},
                             mine->root() + "/zqweb.log"));
    ASSERT_TRUE(zqweb->WaitForOutput("zqweb: loaded about:blank", 60s)) << zqweb->Output();
  }

  static void TearDownTestSuite() {
    if (zqweb != nullptr) {
      EXPECT_EQ(zqweb->Stop(15s), 0) << zqweb->Output();
      std::ofstream(platform::testing::TestOutputFolder("zqweb") + "/zqweb_own_server_e2e.log")
          << zqweb->Output();
    }
    delete zqweb;
    zqweb = nullptr;
    EXPECT_TRUE(client::testing::StopPipeServer());
    delete site;
    delete proxy;
    delete mine;
    // Back in the other home: its base got nothing.
    if (their_server != nullptr) {
      EXPECT_EQ(StoredItems(), their_items);
    }
    delete their_server;
    delete theirs;
  }

  static std::string Command(const std::string& line, const std::string& text) {
    const size_t from = zqweb->Output().size();
    if (!zqweb->Send(line) || !zqweb->WaitForOutput(text, 60s, from)) return "";
    const std::string out = zqweb->Output();
    const size_t at = out.find(text, from);
    return out.substr(at, out.find('\n', at) - at);
  }

  static inline platform::testing::TempHome* theirs = nullptr;
  static inline client::testing::TZqservProcess* their_server = nullptr;
  static inline int their_items = 0, their_port = 0;
  static inline platform::testing::TempHome* mine = nullptr;
  static inline testing::CountingListener* proxy = nullptr;
  static inline TestHttpServer* site = nullptr;
  static inline std::string program;
  static inline ZqwebProcess* zqweb = nullptr;
};

TEST_F(ZqwebOwnServerE2E, TheToolbarsSaveGoesToTheBaseOfThisHomesOwnServer) {
  const std::string url = "http://127.0.0.1:" + std::to_string(site->port()) + "/own.html";
  ASSERT_FALSE(Command("load " + url, "zqweb: loaded " + url).empty()) << zqweb->Output();
  const size_t from = zqweb->Output().size();
  ASSERT_FALSE(Command("band-click 382", "zqweb: band-click done").empty());
  ASSERT_TRUE(zqweb->WaitForOutput("zqweb: information The following page was saved", 60s, from))
      << zqweb->Output();
  EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty());
  // This home's own server, started by the library, holds the page.
  const pid_t own = client::testing::PipeServerPid();
  EXPECT_GT(own, 0);
  EXPECT_EQ(own, NotedServerPid());
  EXPECT_NE(PublishedServerPort(), their_port);
  EXPECT_EQ(StoredItems(), 1);
  EXPECT_EQ(zqweb->Output().find("warning"), std::string::npos) << zqweb->Output();
}

TEST_F(ZqwebOwnServerE2E, WithTheServerGoneTheToolbarsSaveWarns) {
  // Gone for good: the library can't start it again.
  ASSERT_EQ(unlink((program + "/zqserv").c_str()), 0);
  ASSERT_TRUE(client::testing::StopPipeServer());
  const size_t from = zqweb->Output().size();
  ASSERT_FALSE(Command("band-click 382", "zqweb: band-click done").empty());
  // The page is in the folder already: another copy is asked for.
  bool asked = false;
  for (int i = 0; i < 100 && !asked; ++i) {
    const size_t listed = zqweb->Output().size();
    Command("modal", "zqweb: modal end");
    asked = zqweb->Output().find("zqweb: modal ReSaveQuest ", listed) != std::string::npos;
    if (!asked) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(asked) << zqweb->Output().substr(from);
  EXPECT_FALSE(Command("modal-press Save Copy", "zqweb: modal-press ok").empty());
  ASSERT_TRUE(zqweb->WaitForOutput("warning ", 60s, from)) << zqweb->Output().substr(from);
  const std::string said = zqweb->Output().substr(from);
  EXPECT_EQ(said.find("The following page was saved"), std::string::npos) << said;
  const std::string shots = platform::testing::TestOutputFolder("zqweb_own_server_e2e_test");
  EXPECT_FALSE(Command("modal-shot " + shots + "/not-stored.png", "zqweb: modal-shot ok").empty());
  EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty()) << said;
  std::printf("told: %s\n", said.substr(said.find("warning ")).c_str());
}

}  // namespace
}  // namespace sorvane::capture

// The item editor's save that fails, as a user meets it: zqed copied into
// a program folder with the library, run offscreen against the real
// zqserv in a temporary HOME, over a page of a loopback test site. The
// item is deleted while its editor is open; Save then tells the user once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/srv_conn.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/json_data.h"
#include "common/server_state.h"
#include "launchers/tests/support/program_run.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

class EditorSaveE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new capture::testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    ASSERT_TRUE(platform::browser::testing::CopyFile(launchers::testing::BinFolder() + "/zqed",
                                                     session->home.root() + "/program/zqed"));
    site = new TestHttpServer;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ("--proxy-server=http://127.0.0.1:" + std::to_string(session->proxy.port())).c_str(), 1);
  }

  static void TearDownTestSuite() {
    if (session) {
      session->srv.reset();
      EXPECT_TRUE(client::testing::StopPipeServer());
    }
    delete site;
    site = nullptr;
    delete session;
    session = nullptr;
  }

  static std::set<int32_t> Ids(int32_t folder) {
    std::set<int32_t> ids;
    if (auto items = session->srv->GetItems(folder))
      for (int32_t i = 0; i < items->count(); ++i) {
        TItemId id;
        JSONGetItemId(*items->GetObject(i), u"itemId", id);
        ids.insert(id.id);
      }
    return ids;
  }

  // A stored page of the test site in the folder; its id, 0 when none came.
  static int32_t StorePage(int32_t folder, const std::string& path) {
    TItemData item;
    item.ItemType = sorvane::itPage;
    item.MetaData.title = Utf8ToWide(path.substr(1));
    item.MetaData.url = Utf8ToWide(site->Url(path));
    item.content.MainFile.url = item.MetaData.url;
    item.content.MainFile.mime = u"text/html";
    item.content.MainFile.chset = u"utf-8";
    item.content.MainFile.data = "<!doctype html><title>" + path.substr(1) + "</title><p>words";
    session->srv->SavePage(folder, item, false);
    for (int i = 0; i < 100; ++i) {
      if (const std::set<int32_t> ids = Ids(folder); !ids.empty()) return *ids.begin();
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }

  static inline capture::testing::TZqwebSession* session = nullptr;
  static inline TestHttpServer* site = nullptr;
};

TEST_F(EditorSaveE2E, ASaveThatFailsIsToldOnce) {
  int32_t folder = 0;
  ASSERT_TRUE(session->srv->AddCat(kDataCatId, u"Edited", folder));
  const int32_t item = StorePage(folder, "/edited.html");
  ASSERT_NE(item, 0);
  platform::browser::testing::ZqwebProcess editor;
  ASSERT_TRUE(editor.Start(session->home.root() + "/program/zqed",
                           {"--control", std::to_string(folder), std::to_string(item),
                            WideToUtf8(session->srv->GetCats().BaseId)},
                           session->home.root() + "/zqed.log"));
  ASSERT_TRUE(editor.WaitForOutput("zqed: editable " + site->Url("/edited.html"), 60s))
      << editor.Output();
  const auto command = [&editor](const std::string& line, const std::string& answer) {
    const size_t from = editor.Output().size();
    editor.Send(line);
    return editor.WaitForOutput(answer, 30s, from);
  };
  const auto answer_of = [&editor](const std::string& line) {
    const size_t from = editor.Output().size();
    editor.Send(line);
    editor.WaitForOutput("zqed: controls end", 30s, from);
    return editor.Output().substr(from);
  };

  // The item goes while its editor is open: there is nothing to save into.
  auto id = std::make_unique<TJSONData>(jsArray);
  id->AddInteger(u"", folder);
  id->AddInteger(u"", item);
  auto items = std::make_unique<TJSONData>(jsArray);
  items->AddArray(u"", std::move(id));
  const int32_t task = session->srv->StartDelete(nullptr, std::move(items));
  bool ended = false;
  int32_t progress = 0;
  for (int i = 0; task && !ended && i < 200; ++i)
    session->srv->NextDelete(task, false, ended, progress);
  ASSERT_TRUE(Ids(folder).empty());

  const size_t from = editor.Output().size();
  EXPECT_TRUE(command("select words", "zqed: select ok"));
  EXPECT_TRUE(command("bold", "zqed: bold ok"));
  EXPECT_TRUE(command("pick subFile|tbSave", "zqed: pick ok"));
  // The save's own form says why; OK on it.
  ASSERT_TRUE(editor.WaitForOutput(
      "progress form warning " + WideToUtf8(InterfaceString(ierSaveEdit)), 60s, from))
      << editor.Output();
  EXPECT_TRUE(command("key Return", "zqed: key ok"));
  // Once the save's form has closed, the editor has had its say: a second
  // message would be on screen by the next answer.
  ASSERT_TRUE(editor.WaitForOutput("progress form SaveItemForm closed", 30s, from))
      << editor.Output();
  EXPECT_EQ(answer_of("controls MessForm").find("window "), std::string::npos) << editor.Output();
  // The editor's window is the one on screen.
  const std::string windows = answer_of("controls");
  EXPECT_EQ(windows.find("zqed: window "), windows.rfind("zqed: window ")) << windows;
  EXPECT_TRUE(command("close", "zqed: close ok"));
  EXPECT_EQ(editor.Stop(30s), 0) << editor.Output();
}

}  // namespace
}  // namespace sorvane::client

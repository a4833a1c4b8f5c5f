// AutoSave as a user meets it in zqweb, against the real zqserv in a
// temporary HOME: the toolbar's AutoSave button asks first, naming the
// folder the pages go to; then every page browsed under a web host name
// (the engine maps it to the 127.0.0.1 test server) is saved once into the
// day's folder, while this machine's pages and the black list's are not,
// and no folder is left empty on disk. One zqweb serves the cases in order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/autosave_black_list.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "platform/tests/support/test_output.h"
#include "support/small_pdf.h"
#include "support/test_http_server.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::CopyFile;
using platform::browser::testing::SmallPdf;
using platform::browser::testing::TestHttpServer;
using platform::browser::testing::ZqwebBinary;
using platform::browser::testing::ZqwebProcess;

constexpr auto kWait = 60s;
// The engine resolves this name to the test server: a web host, not this
// machine's name, as AutoSave sees it.
constexpr char kHost[] = "autosave.test";

class ZqwebAutoSaveE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new platform::testing::TempHome;
    server = new testing::TZqservProcess;
    ASSERT_TRUE(server->Start());
    srv = new TSrvConn(0, u"");
    int32_t res = -1;
    std::u16string folder;
    base_folder = home->root() + "/Base";
    ASSERT_TRUE(srv->NewBase(Utf8ToWide(base_folder), res, folder));
    // No first-run side bar and help page: the tests' pages stay shown.
    TSettings(srv).SetBool(TAppSets::kFirstRun, false);
    TSettings(srv).SetBool(TAppSets::kLogOn, true);
    SaveASBlackList(*srv, {u"*/refused*"});
    ASSERT_TRUE(srv->GetCats().cats);

    site = new TestHttpServer;
    for (const char* name : {"one", "two", "three", "refused"})
      site->AddPage(std::string("/") + name + ".html", std::string("<!doctype html><title>Page ") +
                                                           name + "</title><p>the page " + name +
                                                           "</p>");
    site->AddPage("/paper.pdf", SmallPdf(), "application/pdf");
    site->AddPage("/auto.pdf", SmallPdf(), "application/pdf");
    site->AddPage("/menu.pdf", SmallPdf("saved from the menu"), "application/pdf");
    site->AddPage("/download.pdf", SmallPdf("downloaded"), "application/pdf");
    // The link's download attribute: the engine downloads the PDF, no tab
    // shows it.
    site->AddPage("/links.html",
                  "<!doctype html><title>Links</title>"
                  "<a href=\"/download.pdf\" download=\"kept.pdf\">the paper</a>");
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           (std::string("--host-resolver-rules=\"MAP ") + kHost + " 127.0.0.1\"").c_str(), 1);

    const std::string program = home->root() + "/program";
    mkdir(program.c_str(), 0700);
    ASSERT_TRUE(CopyFile(ZqwebBinary(), program + "/zqweb"));
    ASSERT_TRUE(CopyFile(SORVANE_LIBRARY_PATH, program + "/libsorvane.so"));
    zqweb = new ZqwebProcess;
    ASSERT_TRUE(zqweb->Start(program + "/zqweb", {"--control", "about:blank"},
                             home->root() + "/zqweb.log"));
    ASSERT_TRUE(zqweb->WaitForOutput("zqweb: loaded about:blank", kWait)) << zqweb->Output();
  }

  static void TearDownTestSuite() {
    if (zqweb) {
      EXPECT_EQ(zqweb->Stop(15s), 0) << zqweb->Output();
      std::ofstream(platform::testing::TestOutputFolder("zqweb_autosave_e2e_test") + "/zqweb.log")
          << zqweb->Output();
      delete zqweb;
    }
    // The library's log too, which says why a page was not saved.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             home->root(), std::filesystem::directory_options::skip_permission_denied))
      if (entry.is_regular_file() && entry.path().extension() == ".log" &&
          entry.path().string().find("leveldb") == std::string::npos)
        std::filesystem::copy_file(entry.path(),
                                   platform::testing::TestOutputFolder("zqweb_autosave_e2e_test") +
                                       "/" + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    zqweb = nullptr;
    delete site;
    site = nullptr;
    delete srv;
    srv = nullptr;
    EXPECT_TRUE(testing::StopPipeServer());
    delete server;
    server = nullptr;
    delete home;
    home = nullptr;
  }

  static bool Command(const std::string& line, const std::string& text) {
    const size_t from = zqweb->Output().size();
    return zqweb->Send(line) && zqweb->WaitForOutput(text, kWait, from);
  }

  // Everything a command wrote up to the line holding end.
  static std::string Block(const std::string& line, const std::string& end) {
    const size_t from = zqweb->Output().size();
    if (!zqweb->Send(line) || !zqweb->WaitForOutput(end, kWait, from)) return "";
    const std::string out = zqweb->Output();
    return out.substr(from, out.find(end, from) + end.size() - from);
  }

  static std::string WaitForModal(const std::string& name) {
    for (int i = 0; i < 100; ++i) {
      const std::string modal = Block("modal", "zqweb: modal end");
      if (modal.find("zqweb: modal " + name) != std::string::npos) return modal;
      std::this_thread::sleep_for(100ms);
    }
    return "";
  }

  static std::string Address(const std::string& host, const std::string& path) {
    const std::string local = site->Url(path);  // http://127.0.0.1:port/path
    return "http://" + host + local.substr(local.find(':', 7));
  }

  // The day folders below the automatic folder, from the category list.
  static std::vector<int32_t> DayFolders() {
    std::vector<int32_t> days;
    TCatsReply reply = srv->GetCats();
    std::vector<int32_t> months;
    std::vector<const TJSONData*> all;
    std::function<void(const TJSONData*)> walk = [&](const TJSONData* list) {
      for (int32_t i = 0; list && i < list->count(); ++i) {
        const TJSONData* cat = list->GetObject(i);
        if (!cat) continue;
        all.push_back(cat);
        walk(cat->GetObject(u"children"));
      }
    };
    walk(reply.cats.get());
    for (const TJSONData* cat : all)
      if (cat->GetInteger(u"parentId") == kAutoCatId) months.push_back(cat->GetInteger(u"catId"));
    for (const TJSONData* cat : all)
      for (int32_t month : months)
        if (cat->GetInteger(u"parentId") == month) days.push_back(cat->GetInteger(u"catId"));
    return days;
  }

  // The first item of the folder with that address; 0 when none.
  static int32_t ItemOf(int32_t folder, const std::string& url) {
    std::unique_ptr<TJSONData> items = srv->GetItems(folder);
    for (int32_t i = 0; items && i < items->count(); ++i)
      if (items->GetObject(i)->GetStr(u"url") == url) {
        TItemId item;
        JSONGetItemId(*items->GetObject(i), u"itemId", item);
        return item.id;
      }
    return 0;
  }

  // The addresses of the folder's items, a line each.
  static std::string AddressesIn(int32_t folder) {
    std::string lines;
    std::unique_ptr<TJSONData> items = srv->GetItems(folder);
    for (int32_t i = 0; items && i < items->count(); ++i)
      lines += items->GetObject(i)->GetStr(u"url") + "\n";
    return lines;
  }

  // How often each address is stored in the day's folder.
  static int Stored(int32_t day, const std::string& url) {
    int count = 0;
    std::unique_ptr<TJSONData> items = srv->GetItems(day);
    for (int32_t i = 0; items && i < items->count(); ++i)
      if (items->GetObject(i)->GetStr(u"url") == url) ++count;
    return count;
  }

  // The folders below the base's folder that hold nothing.
  static std::vector<std::string> EmptyFolders() {
    std::vector<std::string> empty;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base_folder))
      if (entry.is_directory() && std::filesystem::is_empty(entry.path()))
        empty.push_back(entry.path().string());
    return empty;
  }

  static platform::testing::TempHome* home;
  static testing::TZqservProcess* server;
  static TSrvConn* srv;
  static TestHttpServer* site;
  static ZqwebProcess* zqweb;
  static std::string base_folder;
};

platform::testing::TempHome* ZqwebAutoSaveE2E::home = nullptr;
testing::TZqservProcess* ZqwebAutoSaveE2E::server = nullptr;
TSrvConn* ZqwebAutoSaveE2E::srv = nullptr;
TestHttpServer* ZqwebAutoSaveE2E::site = nullptr;
ZqwebProcess* ZqwebAutoSaveE2E::zqweb = nullptr;
std::string ZqwebAutoSaveE2E::base_folder;

// A PDF shows in the tab (the engine does not turn it into a download),
// and the toolbar's Save keeps its bytes as they came.
TEST_F(ZqwebAutoSaveE2E, APdfShowsInTheTabAndTheToolbarSavesItsBytes) {
  const std::string url = site->Url("/paper.pdf");
  ASSERT_TRUE(Command("load " + url, "zqweb: loaded " + url)) << zqweb->Output();
  const size_t from = zqweb->Output().size();
  ASSERT_TRUE(Command("band-click 382", "zqweb: band-click done")) << zqweb->Output();
  ASSERT_TRUE(zqweb->WaitForOutput("zqweb: information The following page was saved", kWait, from))
      << zqweb->Output().substr(from);
  ASSERT_TRUE(Command("modal-press OK", "zqweb: modal-press ok"));
  std::unique_ptr<TJSONData> items = srv->GetItems(kDataCatId);
  int32_t id = 0;
  for (int32_t i = 0; items && i < items->count(); ++i)
    if (items->GetObject(i)->GetStr(u"url") == url) {
      TItemId item;
      JSONGetItemId(*items->GetObject(i), u"itemId", item);
      id = item.id;
    }
  ASSERT_GT(id, 0) << url;
  std::unique_ptr<TItemData> stored = srv->GetItemData(TItemId::Create(kDataCatId, id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->content.MainFile.data, SmallPdf());
  EXPECT_EQ(WideToUtf8(stored->content.MainFile.mime), "application/pdf");
}

// The page's context menu saves a PDF the tab shows as the toolbar does.
TEST_F(ZqwebAutoSaveE2E, APdfShownIsSavedFromThePagesContextMenu) {
  const std::string url = site->Url("/menu.pdf");
  ASSERT_TRUE(Command("load " + url, "zqweb: loaded " + url)) << zqweb->Output();
  // The viewer may take the first click before it is drawn: it is made
  // again.
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt)
    shown = Command("context-menu 300 300", "zqweb: menu end");
  ASSERT_TRUE(shown) << zqweb->Output();
  const size_t from = zqweb->Output().size();
  ASSERT_TRUE(Command("menu-choose Save page with Varnholt Sorvane", "zqweb: menu-choose ok"))
      << zqweb->Output();
  ASSERT_TRUE(zqweb->WaitForOutput("zqweb: information The following page was saved", kWait, from))
      << zqweb->Output().substr(from);
  ASSERT_TRUE(Command("modal-press OK", "zqweb: modal-press ok"));
  const int32_t id = ItemOf(kDataCatId, url);
  ASSERT_GT(id, 0) << url;
  std::unique_ptr<TItemData> stored = srv->GetItemData(TItemId::Create(kDataCatId, id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->content.MainFile.data, SmallPdf("saved from the menu"));
}

// The question names the folder, and its two sentences stay apart.
TEST_F(ZqwebAutoSaveE2E, TheAutoSaveButtonSaysWhereThePagesGo) {
  ASSERT_TRUE(Command("band-click 384", "zqweb: band-click done")) << zqweb->Output();
  ASSERT_FALSE(WaitForModal("MessForm").empty()) << zqweb->Output();
  const std::string controls = Block("controls", "zqweb: controls end");
  // The listing writes the label's quotes and line ends escaped.
  const std::string said =
      "saved to the folder \\\"Auto Saved\\\".\\n\\nTo turn it off, click the AutoSave button.";
  EXPECT_NE(controls.find(said), std::string::npos) << said << "\n" << controls;
  ASSERT_TRUE(Command("modal-press OK", "zqweb: modal-press ok"));
  bool on = false;
  for (int i = 0; i < 100 && !on; ++i) {
    std::this_thread::sleep_for(100ms);
    on = TSettings(srv).GetBool(TAppSets::kAutoSave);
  }
  ASSERT_TRUE(on);
}

// Three pages of a web site each go once into the day's folder; the page
// on the black list and this machine's page do not, and nothing is left
// empty on disk.
TEST_F(ZqwebAutoSaveE2E, EachPageBrowsedIsSavedOnceIntoTheDaysFolder) {
  ASSERT_TRUE(TSettings(srv).GetBool(TAppSets::kAutoSave));
  const std::vector<std::string> saved = {Address(kHost, "/one.html"), Address(kHost, "/two.html"),
                                          Address(kHost, "/three.html")};
  const std::vector<std::string> left = {Address(kHost, "/refused.html"), site->Url("/one.html")};
  // Browsed as a user reads: each page stays until AutoSave has done with
  // it. Saves run one at a time, so a saved page after one left out tells
  // that the one before was decided.
  std::vector<int32_t> days;
  for (const std::string& url : {left[0], saved[0], left[1], saved[1], saved[2]}) {
    ASSERT_TRUE(Command("load " + url, "zqweb: loaded " + url)) << zqweb->Output();
    if (url == left[0] || url == left[1]) continue;
    bool stored = false;
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (!stored && std::chrono::steady_clock::now() < end) {
      days = DayFolders();
      stored = days.size() == 1 && Stored(days[0], url) >= 1;
      if (!stored) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(stored) << url;
  }
  ASSERT_TRUE(Command("load about:blank", "zqweb: loaded about:blank"));
  ASSERT_EQ(days.size(), 1u);
  // A save runs on the GUI thread and waits until the server has its
  // request: one the pages' events started is there once zqweb has settled,
  // and the lists below are asked after it.
  ASSERT_TRUE(Command("settled", "zqweb: settled"));
  for (const std::string& url : saved) EXPECT_EQ(Stored(days[0], url), 1) << url;
  for (const std::string& url : left) EXPECT_EQ(Stored(days[0], url), 0) << url;
  EXPECT_EQ(EmptyFolders(), std::vector<std::string>{});
}

}  // namespace
}  // namespace sorvane::client

namespace sorvane::client {
namespace {

// A PDF browsed under the web host name goes into the day's folder too,
// with its bytes as they came.
TEST_F(ZqwebAutoSaveE2E, APdfBrowsedIsSavedWithItsBytes) {
  ASSERT_TRUE(TSettings(srv).GetBool(TAppSets::kAutoSave));
  const std::string url = Address(kHost, "/auto.pdf");
  ASSERT_TRUE(Command("load " + url, "zqweb: loaded " + url)) << zqweb->Output();
  int32_t id = 0;
  int32_t day = 0;
  const auto end = std::chrono::steady_clock::now() + kWait;
  while (id == 0 && std::chrono::steady_clock::now() < end) {
    const std::vector<int32_t> days = DayFolders();
    std::unique_ptr<TJSONData> items = days.size() == 1 ? srv->GetItems(days[0]) : nullptr;
    for (int32_t i = 0; items && i < items->count(); ++i)
      if (items->GetObject(i)->GetStr(u"url") == url) {
        TItemId item;
        JSONGetItemId(*items->GetObject(i), u"itemId", item);
        id = item.id;
        day = days[0];
      }
    if (id == 0) std::this_thread::sleep_for(200ms);
  }
  ASSERT_GT(id, 0) << url;
  std::unique_ptr<TItemData> stored = srv->GetItemData(TItemId::Create(day, id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->content.MainFile.data, SmallPdf());
  EXPECT_EQ(Stored(day, url), 1);
  ASSERT_TRUE(Command("load about:blank", "zqweb: loaded about:blank"));
  EXPECT_EQ(EmptyFolders(), std::vector<std::string>{});
}

}  // namespace
}  // namespace sorvane::client

namespace sorvane::client {
namespace {

// A PDF the engine downloads (no tab shows it) is kept in the user's
// download folder, and AutoSave saves it from the page cache, once.
TEST_F(ZqwebAutoSaveE2E, APdfDownloadedIsKeptAndAutoSaved) {
  ASSERT_TRUE(TSettings(srv).GetBool(TAppSets::kAutoSave));
  const std::string page = Address(kHost, "/links.html");
  const std::string url = Address(kHost, "/download.pdf");
  ASSERT_TRUE(Command("load " + page, "zqweb: loaded " + page)) << zqweb->Output();
  // The page itself is saved first: one save at a time.
  int32_t day = 0;
  const auto saved_page = std::chrono::steady_clock::now() + kWait;
  while (day == 0 && std::chrono::steady_clock::now() < saved_page) {
    const std::vector<int32_t> days = DayFolders();
    if (days.size() == 1 && Stored(days[0], page) == 1) day = days[0];
    if (day == 0) std::this_thread::sleep_for(200ms);
  }
  ASSERT_GT(day, 0) << page;
  const size_t from = zqweb->Output().size();
  ASSERT_TRUE(Command("click-link 0", "zqweb: click-link ok")) << zqweb->Output();
  ASSERT_TRUE(zqweb->WaitForOutput("zqweb: downloaded ", kWait, from))
      << zqweb->Output().substr(from);
  const std::string out = zqweb->Output();
  const size_t at = out.find("zqweb: downloaded ", from) + 18;
  const std::string file = out.substr(at, out.find('\n', at) - at);
  EXPECT_EQ(std::filesystem::path(file).filename(), "kept.pdf");
  EXPECT_EQ(file.rfind(home->root(), 0), 0u) << file;
  std::ifstream kept(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), SmallPdf("downloaded"));
  int32_t id = 0;
  const auto end = std::chrono::steady_clock::now() + kWait;
  while (id == 0 && std::chrono::steady_clock::now() < end) {
    id = ItemOf(day, url);
    if (id == 0) std::this_thread::sleep_for(200ms);
  }
  ASSERT_GT(id, 0) << url << "\n" << AddressesIn(day);
  std::unique_ptr<TItemData> stored = srv->GetItemData(TItemId::Create(day, id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->content.MainFile.data, SmallPdf("downloaded"));
  // A late save would have reached the server once zqweb has settled after
  // the next load.
  ASSERT_TRUE(Command("load about:blank", "zqweb: loaded about:blank"));
  ASSERT_TRUE(Command("settled", "zqweb: settled"));
  EXPECT_EQ(Stored(day, url), 1);
  EXPECT_EQ(Stored(day, page), 1);
}

}  // namespace
}  // namespace sorvane::client

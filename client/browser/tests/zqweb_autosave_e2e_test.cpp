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
#include <memory>
#include <string>
#include <thread>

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
#include "support/test_http_server.h"
#include "support/zqserv_runner.h"
#include "support/zqweb_process.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::CopyFile;
using platform::browser::testing::TestHttpServer;
using platform::browser::testing::ZqwebBinary;
using platform::browser::testing::ZqwebProcess;

constexpr auto kWait = 60s;
// The engine resolves this name to the test server: a web host, not this
// machine's name, as AutoSave sees it.
constexpr char kHost[] = "autosave.test";

// A one-page PDF that says a few words, its cross references exact.
std::string SmallPdf() {
  const std::string stream = "BT /F1 24 Tf 72 720 Td (a small pdf page) Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title (A Small PDF) >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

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
  // Late saves would come now.
  std::this_thread::sleep_for(2s);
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

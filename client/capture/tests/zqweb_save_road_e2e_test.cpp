// The save road as a user takes it in zqweb (offscreen, with the built
// libsorvane.so, driven through its standard input) against the real
// zqserv: the toolbar's Save with its progress form and notice, the
// selection question, the context menu's selection, image and bookmark
// saves, a save cancelled in its form, and the stored page opened from the
// base once the site is gone, with nothing asked of the network. The
// shell with its toolbar and the progress form are photographed into the
// test's output folder. One zqweb serves every case, in order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "client/capture/tests/support/recorded_page.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/string_functions.h"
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
using testing::CountingListener;

constexpr auto kWait = 60s;

const char kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Road</title>
<link rel="stylesheet" href="road.css"></head><body>
<h1>The road page</h1>
<p id="chosen">Selected words are here</p>
<p>Other words stay out</p>
<p><a id="away" href="other.html">To the other road</a></p>
<img id="dot" src="pics/dot.png" alt="Road dot" width="40" height="40">
<iframe data-check-frame src="frame.html" width="120" height="80"></iframe>
<script src="check.js"></script>
</body></html>)";

const char kFrame[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<img src="pics/inner.png" width="20" height="20"><script src="check.js"></script>
</body></html>)";

const char kOther[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Other road</title></head><body>
<p>A page that is never stored</p><img src="pics/dot.png"></body></html>)";

class ZqwebSaveRoadE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    srv = session->srv.get();
    // The disk save goes on without the Save dialog.
    client::TSettings(srv).SetBool(TAppSets::kTBDialog2, false);
    ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
    zqweb = &session->zqweb;
    proxy = &session->proxy;
    site = new TestHttpServer;
    origin = "http://127.0.0.1:" + std::to_string(site->port());
    const std::string png = testing::Fixture("pages/dot.png");
    site->AddPage("/r/page.html", kPage);
    site->AddPage("/r/frame.html", kFrame);
    site->AddPage("/r/other.html", kOther);
    site->AddPage("/r/road.css", "body{background:#def}h1{color:#c00}", "text/css");
    site->AddPage("/r/check.js", testing::Fixture("corpus/check.js"), "application/javascript");
    site->AddPage("/r/pics/dot.png", png, "image/png");
    site->AddPage("/r/pics/inner.png", png, "image/png");
    shots = platform::testing::TestOutputFolder("zqweb_save_road_e2e_test");
  }

  static void TearDownTestSuite() {
    if (session) session->Stop("zqweb_save_road_e2e.log");
    delete site;
    delete session;
    session = nullptr;
  }

  static std::string Command(const std::string& line, const std::string& text) {
    return session->Command(line, text);
  }

  static bool Waited(const std::string& text, size_t from) {
    return zqweb->WaitForOutput(text, kWait, from);
  }

  // "x y" of an answer such as "zqweb: where 12 40".
  static std::string Point(const std::string& answer, const std::string& prefix) {
    return answer.size() > prefix.size() ? answer.substr(prefix.size()) : "";
  }

  static void LoadPage(const std::string& path) {
    const std::string url = origin + path;
    ASSERT_FALSE(Command("load " + url, "zqweb: loaded " + url).empty()) << zqweb->Output();
  }

  // The page's own verdict in its title ("" when it wrote none).
  static std::string Verdict() {
    for (int i = 0; i < 40; ++i) {
      const std::string title = Command("title", "zqweb: title ");
      const std::string text = title.size() > 13 ? title.substr(13) : "";
      if (text.starts_with("PASS") || text.starts_with("FAIL")) return text;
      std::this_thread::sleep_for(250ms);
    }
    return "";
  }

  static std::set<int32_t> StoredIds() { return session->StoredIds(); }
  static int32_t NewItem(const std::set<int32_t>& before) { return session->NewItem(before); }

  static const TJSONData* Listed(const TJSONData& items, int32_t id) {
    for (int32_t i = 0; i < items.count(); ++i) {
      TItemId listed;
      JSONGetItemId(*items.GetObject(i), u"itemId", listed);
      if (listed.id == id) return items.GetObject(i);
    }
    return nullptr;
  }

  static std::unique_ptr<TItemContent> Content(int32_t id) {
    return srv->GetItemContent(TItemId::Create(client::kDataCatId, id));
  }

  // The save's form came and went, and the notice of its folder is
  // answered with OK.
  static void SavedWithNotice(size_t from) {
    EXPECT_TRUE(Waited("zqweb: progress form SaveItemForm shown", from)) << zqweb->Output();
    EXPECT_TRUE(Waited("zqweb: progress form SaveItemForm closed", from)) << zqweb->Output();
    ASSERT_TRUE(
        Waited("zqweb: information The following page was saved in the 'Saved Items' "
               "folder:",
               from))
        << zqweb->Output();
    EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty()) << zqweb->Output();
  }

  // The folder already holds the page's address: the question comes
  // (before or while the form shows) and another copy is asked for.
  static void SaveACopy(size_t from) {
    for (int i = 0; i < 100; ++i) {
      const size_t asked = zqweb->Output().size();
      Command("modal", "zqweb: modal end");
      if (zqweb->Output().find("zqweb: modal ReSaveQuest ", asked) != std::string::npos) {
        EXPECT_FALSE(Command("modal-press Save Copy", "zqweb: modal-press ok").empty());
        return;
      }
      if (zqweb->Output().find("zqweb: progress form SaveItemForm closed", from) !=
          std::string::npos)
        break;
      std::this_thread::sleep_for(200ms);
    }
    ADD_FAILURE() << "no question about the copy the folder holds\n" << zqweb->Output();
  }

  // Right-clicks the element (or the selected text at that point) and
  // chooses the library's entry.
  static void ChooseAt(const std::string& point, const std::string& entry) {
    ASSERT_FALSE(point.empty());
    // A busy machine's renderer may drop the first click: it is made again.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      const size_t from = zqweb->Output().size();
      shown = zqweb->Send("context-menu " + point) &&
              zqweb->WaitForOutput("zqweb: menu end", 20s, from);
    }
    ASSERT_TRUE(shown) << zqweb->Output();
    ASSERT_FALSE(Command("menu-choose " + entry, "zqweb: menu-choose ok").empty())
        << zqweb->Output();
  }

  static std::string ShowAddress(int32_t id) {
    return session->ShowAddress(client::kDataCatId, id);
  }

  static testing::TZqwebSession* session;
  static client::TSrvConn* srv;
  static ZqwebProcess* zqweb;
  static CountingListener* proxy;
  static TestHttpServer* site;
  static std::string origin, shots;
  static inline int32_t page_item = 0, selection_item = 0, image_item = 0;
};

testing::TZqwebSession* ZqwebSaveRoadE2E::session = nullptr;
client::TSrvConn* ZqwebSaveRoadE2E::srv = nullptr;
ZqwebProcess* ZqwebSaveRoadE2E::zqweb = nullptr;
CountingListener* ZqwebSaveRoadE2E::proxy = nullptr;
TestHttpServer* ZqwebSaveRoadE2E::site = nullptr;
std::string ZqwebSaveRoadE2E::origin;
std::string ZqwebSaveRoadE2E::shots;

TEST_F(ZqwebSaveRoadE2E, TheToolbarsSaveShowsItsFormAndStoresThePage) {
  LoadPage("/r/page.html");
  ASSERT_EQ(Verdict(), "PASS") << "the live page itself";
  EXPECT_FALSE(Command("screenshot " + shots + "/shell.png", "zqweb: screenshot ok").empty());
  EXPECT_FALSE(
      Command("next-form shot " + shots + "/progress-form.png", "zqweb: next-form armed").empty());
  const std::set<int32_t> before = StoredIds();
  const size_t from = zqweb->Output().size();
  ASSERT_FALSE(Command("band-click 382", "zqweb: band-click done").empty());
  EXPECT_TRUE(Waited("zqweb: next-form shot ok", from)) << zqweb->Output();
  SavedWithNotice(from);
  page_item = NewItem(before);
  ASSERT_GT(page_item, 0) << zqweb->Output();
  std::unique_ptr<TJSONData> items = srv->GetItems(client::kDataCatId);
  const TJSONData* item = Listed(*items, page_item);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(WideToUtf8(item->GetWideStr(u"url")), origin + "/r/page.html");
  EXPECT_EQ(item->GetInteger(u"itemType", -1), itPage);
  const std::unique_ptr<TItemContent> content = Content(page_item);
  ASSERT_TRUE(content);
  std::set<std::string> urls;
  for (const std::u16string& url : content->GetUrls()) urls.insert(WideToUtf8(url));
  for (const char* path : {"/r/road.css", "/r/pics/dot.png", "/r/frame.html", "/r/pics/inner.png"})
    EXPECT_TRUE(urls.contains(origin + path)) << path;
}

TEST_F(ZqwebSaveRoadE2E, TheSelectionQuestionDecidesWhatTheToolbarSaves) {
  ASSERT_GT(page_item, 0);
  const std::string at =
      Point(Command("select Selected words are here", "zqweb: select "), "zqweb: select ");
  ASSERT_NE(at, "refused");
  // Cancel saves nothing.
  std::set<int32_t> before = StoredIds();
  size_t from = zqweb->Output().size();
  Command("band-click 382", "zqweb: band-click done");
  ASSERT_TRUE(Waited("zqweb: selection question shown", from)) << zqweb->Output();
  // The question is the library's own window, listed first while it is up.
  const size_t listed = zqweb->Output().size();
  Command("controls", "zqweb: controls end");
  const std::string listing = zqweb->Output().substr(listed);
  EXPECT_EQ(listing.find("zqweb: window "), listing.find("zqweb: window QDialog SaveConfDlg "))
      << listing;
  for (const char* control :
       {"zqweb: control QRadioButton rbSel \"Only the selected &text\" enabled checked",
        "zqweb: control QRadioButton rbAll \"The entire &page\" enabled unchecked",
        "zqweb: control QCheckBox cbShow \"Do not &show this message again\" enabled unchecked",
        "zqweb: control QPushButton btnOk "})
    EXPECT_NE(listing.find(control), std::string::npos) << control << "\n" << listing;
  EXPECT_NE(listing.find(" BrowserWindow \""), std::string::npos)
      << "the browser's window after it\n"
      << listing;
  EXPECT_FALSE(Command("modal-press Cancel", "zqweb: modal-press ok").empty());
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(StoredIds(), before);
  // The entire page: the page again, after the question about the copy
  // the folder already holds.
  from = zqweb->Output().size();
  Command("band-click 382", "zqweb: band-click done");
  ASSERT_TRUE(Waited("zqweb: selection question shown", from)) << zqweb->Output();
  Command("modal-press The entire page", "zqweb: modal-press ok");
  Command("modal-press OK", "zqweb: modal-press ok");
  SaveACopy(from);
  SavedWithNotice(from);
  const int32_t copy = NewItem(before);
  ASSERT_GT(copy, 0);
  const std::unique_ptr<TItemContent> content = Content(copy);
  ASSERT_TRUE(content);
  EXPECT_NE(content->MainFile.data.find("Other words stay out"), std::string::npos);
}

TEST_F(ZqwebSaveRoadE2E, TheContextMenusSelectionSaveStoresOnlyTheSelection) {
  const std::string at =
      Point(Command("select Selected words are here", "zqweb: select "), "zqweb: select ");
  ASSERT_NE(at, "refused");
  const std::set<int32_t> before = StoredIds();
  const size_t from = zqweb->Output().size();
  ChooseAt(at, "Save selection with Varnholt Sorvane");
  SaveACopy(from);
  SavedWithNotice(from);
  const int32_t id = NewItem(before);
  ASSERT_GT(id, 0) << zqweb->Output();
  selection_item = id;
  const std::unique_ptr<TItemContent> content = Content(id);
  ASSERT_TRUE(content);
  EXPECT_NE(content->MainFile.data.find("Selected words are here"), std::string::npos)
      << content->MainFile.data;
  EXPECT_EQ(content->MainFile.data.find("Other words stay out"), std::string::npos)
      << content->MainFile.data;
  EXPECT_EQ(content->MainFile.data.find("The road page"), std::string::npos);
}

TEST_F(ZqwebSaveRoadE2E, TheContextMenusImageSaveStoresThePicture) {
  LoadPage("/r/page.html");
  ASSERT_EQ(Verdict(), "PASS");
  const std::string at = Point(Command("where #dot", "zqweb: where "), "zqweb: where ");
  ASSERT_NE(at, "none");
  const std::set<int32_t> before = StoredIds();
  const size_t from = zqweb->Output().size();
  ChooseAt(at, "Save image with Varnholt Sorvane");
  SavedWithNotice(from);
  const int32_t id = NewItem(before);
  ASSERT_GT(id, 0) << zqweb->Output();
  image_item = id;
  std::unique_ptr<TJSONData> items = srv->GetItems(client::kDataCatId);
  const TJSONData* item = Listed(*items, id);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(WideToUtf8(item->GetWideStr(u"url")), origin + "/r/pics/dot.png");
  EXPECT_EQ(WideToUtf8(item->GetWideStr(u"title")), "Road dot");
  const std::unique_ptr<TItemContent> content = Content(id);
  ASSERT_TRUE(content);
  const bool holds_picture = [&] {
    const std::string png = testing::Fixture("pages/dot.png");
    if (content->MainFile.data == png) return true;
    for (const TItemContentFile& file : content->files)
      if (file.data == png) return true;
    return false;
  }();
  EXPECT_TRUE(holds_picture);
}

// Right-clicked on a link, the entry still keeps the page, and says so.
TEST_F(ZqwebSaveRoadE2E, TheContextMenusBookmarkSaveStoresThePageAlsoOnALink) {
  const std::set<int32_t> before = StoredIds();
  const size_t from = zqweb->Output().size();
  ChooseAt(Point(Command("where #away", "zqweb: where "), "zqweb: where "),
           "Save page as bookmark with Varnholt Sorvane");
  EXPECT_EQ(zqweb->Output().find("zqweb: menu enabled Save bookmark", from), std::string::npos)
      << zqweb->Output();
  SaveACopy(from);
  ASSERT_TRUE(Waited("zqweb: progress form SaveItemForm closed", from)) << zqweb->Output();
  const int32_t id = NewItem(before);
  ASSERT_GT(id, 0) << zqweb->Output();
  std::unique_ptr<TJSONData> items = srv->GetItems(client::kDataCatId);
  const TJSONData* item = Listed(*items, id);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetInteger(u"itemType", -1), itBookmark);
  EXPECT_EQ(WideToUtf8(item->GetWideStr(u"url")), origin + "/r/page.html");
}

TEST_F(ZqwebSaveRoadE2E, TheContextMenusFrameSaveStoresTheFrameAlone) {
  const std::string at = Point(Command("where iframe", "zqweb: where "), "zqweb: where ");
  ASSERT_NE(at, "none");
  const std::set<int32_t> before = StoredIds();
  const size_t from = zqweb->Output().size();
  ChooseAt(at, "Save frame with Varnholt Sorvane");
  SavedWithNotice(from);
  const int32_t id = NewItem(before);
  ASSERT_GT(id, 0) << zqweb->Output();
  const std::unique_ptr<TItemContent> content = Content(id);
  ASSERT_TRUE(content);
  EXPECT_NE(content->MainFile.data.find("inner.png"), std::string::npos) << content->MainFile.data;
  EXPECT_EQ(content->MainFile.data.find("The road page"), std::string::npos);
  std::set<std::string> urls;
  for (const std::u16string& url : content->GetUrls()) urls.insert(WideToUtf8(url));
  EXPECT_TRUE(urls.contains(origin + "/r/pics/inner.png"));
  EXPECT_FALSE(urls.contains(origin + "/r/road.css"));
}

// Without the Save dialog, the page goes to the export folder in the
// default format, under its title.
TEST_F(ZqwebSaveRoadE2E, SavePageToFileWritesTheExportFolder) {
  const std::string folder = session->home.root() + "/Documents";
  const size_t from = zqweb->Output().size();
  Command("band-click 386", "zqweb: band-click done");
  ASSERT_TRUE(Waited("zqweb: progress form SaveItemForm closed", from)) << zqweb->Output();
  std::string written;
  for (int i = 0; i < 100 && written.empty(); ++i) {
    if (std::filesystem::is_directory(folder))
      for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".chm") written = entry.path().string();
    if (written.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(written.empty()) << zqweb->Output();
  EXPECT_EQ(std::filesystem::path(written).stem().string(), "PASS");
  std::ifstream file(written, std::ios::binary);
  std::string head(4, '\0');
  file.read(head.data(), 4);
  EXPECT_EQ(head, "ITSF");
}

TEST_F(ZqwebSaveRoadE2E, ASaveCancelledInItsFormStoresNothing) {
  LoadPage("/r/other.html");
  const std::set<int32_t> before = StoredIds();
  const size_t from = zqweb->Output().size();
  Command("next-form cancel", "zqweb: next-form armed");
  Command("band-click 382", "zqweb: band-click done");
  ASSERT_TRUE(Waited("zqweb: next-form cancelled", from)) << zqweb->Output();
  ASSERT_TRUE(Waited("zqweb: progress form SaveItemForm closed", from)) << zqweb->Output();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(StoredIds(), before);
  EXPECT_EQ(zqweb->Output().find("zqweb: information", from), std::string::npos)
      << "a cancelled save told where it went";
}

// The page, the selection and the picture, each from the base under the
// address it came from, with the site gone and nothing sent to the network.
TEST_F(ZqwebSaveRoadE2E, TheStoredSavesShowEverythingWithTheSiteGone) {
  ASSERT_GT(page_item, 0);
  site->Clear();
  const size_t asked = site->Requests().size();
  const int sent = proxy->count();
  const std::string url = origin + "/r/page.html";
  ASSERT_FALSE(Command("load " + ShowAddress(page_item), "zqweb: loaded " + url).empty())
      << zqweb->Output();
  EXPECT_EQ(Verdict(), "PASS");

  ASSERT_GT(selection_item, 0);
  ASSERT_FALSE(Command("load " + ShowAddress(selection_item), "zqweb: loaded " + url).empty())
      << zqweb->Output();
  EXPECT_NE(Command("select Selected words are here", "zqweb: select "), "zqweb: select refused");
  EXPECT_EQ(Command("select Other words stay out", "zqweb: select "), "zqweb: select refused");

  ASSERT_GT(image_item, 0);
  const std::string picture = origin + "/r/pics/dot.png";
  ASSERT_FALSE(Command("load " + ShowAddress(image_item), "zqweb: loaded " + picture).empty())
      << zqweb->Output();
  EXPECT_EQ(Command("images", "zqweb: images "), "zqweb: images 1 1") << zqweb->Output();

  EXPECT_EQ(site->Requests().size(), asked) << "requests went to the stopped site";
  EXPECT_EQ(proxy->count(), sent) << "requests went to the network";
}

}  // namespace
}  // namespace sorvane::capture

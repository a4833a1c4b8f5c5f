// The save road as a user takes it in zqweb (offscreen, with the built
// libsorvane.so, driven through its standard input) against the real
// zqserv: the toolbar's Save with its progress form and notice, the
// selection question, the context menu's selection, image and bookmark
// saves, a save cancelled in its form, and the stored page opened from the
// base once the site is gone, with nothing asked of the network. The
// shell with its toolbar and the progress form are photographed into the
// test's output folder. One zqweb serves every case, in order. Pages in
// other charsets and a text page are saved and shown by a suite of their
// own, below.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "client/capture/page_fixups.h"
#include "client/capture/tests/support/recorded_page.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/bitmap.h"
#include "common/file_functions.h"
#include "common/html_helpers.h"
#include "common/html_parser.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/picture_codec.h"
#include "common/string_functions.h"
#include "platform/code_pages.h"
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
  // what: "page", or "picture" for a picture's save.
  static void SavedWithNotice(size_t from, const std::string& what = "page") {
    EXPECT_TRUE(Waited("zqweb: progress form SaveItemForm shown", from)) << zqweb->Output();
    EXPECT_TRUE(Waited("zqweb: progress form SaveItemForm closed", from)) << zqweb->Output();
    ASSERT_TRUE(Waited(
        "zqweb: information The following " + what + " was saved in the 'Saved Items' folder:",
        from))
        << zqweb->Output();
    if (what != "page") {
      EXPECT_FALSE(
          Command("modal-shot " + shots + "/saved-" + what + ".png", "zqweb: modal-shot ok")
              .empty());
    }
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
  // What the answer started on the GUI thread has run once zqweb has
  // settled: a save it began would have been queued for the server by then.
  EXPECT_EQ(Command("settled", "zqweb: settled"), "zqweb: settled");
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
  SavedWithNotice(from, "picture");
  // The notice names the picture by its title.
  EXPECT_NE(zqweb->Output().find("folder:\n\nRoad dot", from), std::string::npos)
      << zqweb->Output();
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
  // What the cancelled save would still do runs on the GUI thread: it has
  // run once zqweb has settled.
  EXPECT_EQ(Command("settled", "zqweb: settled"), "zqweb: settled");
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

// Pages in other charsets and a text page, each served cacheable (/k/) and
// no-store (/c/), saved by a zqweb keeping scripts and by another leaving
// them out. Then the site is gone, the browsers' data forgotten, and a new
// zqweb shows each stored copy: what the page says it holds (its title,
// its text, its type), read by a script of the test's own, is what the
// live page said, and it is drawn as the live page was; nothing is asked
// of the site or the network; the title stored in the base and in the
// page's file is the page's, byte for byte.
struct TCharsetPage {
  const char* path;
  std::string charset;  // of the site's bytes: iconv's name, or "utf-16le"
  std::string type;     // the site's Content-Type
  bool bom;             // the bytes begin with the charset's byte-order mark
  std::string text;     // UTF-8: an HTML page, or the whole text page
  std::string title;    // UTF-8; "" for the text page
};

const std::string kCzech =
    "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88";
const std::string kKorean =
    "\xEB\x8B\xA4\xEB\x9E\x8C\xEC\xA5\x90 \xED\x97\x8C \xEC\xB3\x87\xEB\xB0\x94\xED\x80\xB4";
const std::string kGreek =
    "na\xC3\xAFve caf\xC3\xA9, \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";

std::string HtmlPage(const std::string& meta, const std::string& title, const std::string& text) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"" + meta + "\"><title>" + title +
         "</title></head><body>\n<h1>" + title + "</h1>\n<p>" + text + " - " + title +
         "</p>\n</body></html>\n";
}

const TCharsetPage kCharsetPages[] = {
    // A header's charset and a wrong META: the engine follows the header.
    {"latin2.html", "iso-8859-2", "text/html; charset=ISO-8859-2", false,
     HtmlPage("windows-1252", kCzech,
              kCzech + " \xC3\xBA"
                       "p\xC4\x9Bl \xC4\x8F\xC3\xA1"
                       "belsk\xC3\xA9 \xC3\xB3"
                       "dy"),
     kCzech},
    {"euckr.html", "euc-kr", "text/html; charset=EUC-KR", false,
     HtmlPage("iso-8859-1", kKorean, kKorean + " \xED\x83\x80\xEA\xB3\xA0\xED\x8C\x8C"), kKorean},
    // UTF-16 whose inner META says UTF-8: the mark or the header decides.
    {"utf16-bom.html", "utf-16le", "text/html", true, HtmlPage("utf-8", kGreek, kGreek), kGreek},
    {"utf16.html", "utf-16le", "text/html; charset=utf-16le", false,
     HtmlPage("utf-8", kGreek, kGreek), kGreek},
    {"notes.txt", "utf-8", "text/plain; charset=utf-8", false, kGreek + "\nline two\n", ""},
};

// What the page says it holds, in its title (which it first reads).
const char kReadPage[] = R"((() => {
  const said = {title: document.title, type: document.contentType,
                text: document.body ? document.body.innerText : ""};
  document.title = "READ " + JSON.stringify(said);
})();
)";

std::string SiteBytes(const TCharsetPage& page) {
  if (page.charset == "utf-16le") {
    std::string bytes = page.bom ? "\xFF\xFE" : "";
    for (const char16_t unit : Utf8ToWide(page.text)) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
  }
  std::string bytes;
  EXPECT_TRUE(platform::Utf16ToCharset(page.charset, Utf8ToWide(page.text), bytes)) << page.path;
  return bytes;
}

class ZqwebSaveCharsetsE2E : public ::testing::Test {
 protected:
  struct TRun {
    const char* prefix;  // "/k/": cacheable; "/c/": no-store
    bool scripts;        // the save kept the page's scripts
    std::string Name() const {
      return std::string(prefix[1] == 'k' ? "cacheable" : "no-store") +
             (scripts ? " with scripts" : " without scripts");
    }
  };
  struct TSaved {
    std::string live;       // what the live page said
    std::string live_shot;  // its picture
    int32_t item = 0;
  };
  static constexpr TRun kRuns[] = {{"/k/", true}, {"/c/", true}, {"/k/", false}, {"/c/", false}};

  static void SetUpTestSuite() {
    session = new testing::TZqwebSession;
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    srv = session->srv.get();
    zqweb = &session->zqweb;
    client::TSettings(srv).SetBool(TAppSets::kReSaveDlg, false);
    site = new TestHttpServer;
    site->Cacheable("/k/");
    origin = "http://127.0.0.1:" + std::to_string(site->port());
    for (const char* prefix : {"/k/", "/c/"})
      for (const TCharsetPage& page : kCharsetPages)
        site->AddPage(prefix + std::string(page.path), SiteBytes(page), page.type);
    shots = platform::testing::TestOutputFolder("zqweb_save_charsets_e2e");
    reader = session->home.root() + "/read_page.js";
    std::ofstream(reader) << kReadPage;
    for (const bool scripts : {true, false}) {
      client::TSettings(srv).SetBool(TAppSets::kWOSSave, !scripts);
      ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
      for (const TRun& run : kRuns)
        if (run.scripts == scripts)
          for (const TCharsetPage& page : kCharsetPages)
            saved[Key(run, page)] = SaveLive(run, page);
      session->StopBrowser(scripts ? "zqweb_save_charsets_live.log"
                                   : "zqweb_save_charsets_bare.log");
      session->ForgetBrowserData();
    }
    site->Clear();
    ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
  }

  static void TearDownTestSuite() {
    if (session) session->Stop("zqweb_save_charsets_stored.log");
    delete site;
    delete session;
    session = nullptr;
  }

  static std::string Key(const TRun& run, const TCharsetPage& page) {
    return run.Name() + " " + page.path;
  }

  // The view's picture once it settled (two alike in a row, at most a few
  // tries), under a name made of the key.
  static std::string Shot(std::string name) {
    for (char& c : name)
      if (c == ' ' || c == '/') c = '-';
    const std::string path = shots + "/" + name + ".png";
    const std::string next = shots + "/" + name + ".next.png";
    if (Command("viewshot " + path, "zqweb: viewshot ok").empty()) return path;
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(150ms);
      if (Command("viewshot " + next, "zqweb: viewshot ok").empty()) break;
      const bool settled =
          LoadFileToAnsiStr(Utf8ToWide(path)) == LoadFileToAnsiStr(Utf8ToWide(next));
      std::filesystem::rename(next, path);
      if (settled) break;
    }
    return path;
  }

  // The pixels of two pictures and how many of them differ clearly; all
  // differ when either can't be read or their sizes differ.
  static std::pair<size_t, size_t> Differing(const std::string& a, const std::string& b) {
    TBitmap left, right;
    if (!DecodePictureOnBackground(LoadFileToAnsiStr(Utf8ToWide(a)), 0xFFFFFFFF, left) ||
        !DecodePictureOnBackground(LoadFileToAnsiStr(Utf8ToWide(b)), 0xFFFFFFFF, right) ||
        left.Width() != right.Width() || left.Height() != right.Height() || left.Width() == 0)
      return {1, 1};
    size_t differing = 0;
    for (int32_t y = 0; y < left.Height(); ++y)
      for (int32_t x = 0; x < left.Width(); ++x) {
        const uint8_t* p = left.Pixel(x, y);
        const uint8_t* q = right.Pixel(x, y);
        bool differs = false;
        for (int c = 0; c < 3; ++c) differs = differs || std::abs(p[c] - q[c]) > 40;
        differing += differs;
      }
    return {size_t(left.Width()) * size_t(left.Height()), differing};
  }

  static std::string Command(const std::string& line, const std::string& text) {
    return session->Command(line, text);
  }

  // What the page shown says of itself ("" when it said nothing).
  static std::string Said() {
    for (int i = 0; i < 60; ++i) {
      const std::string title = Command("title", "zqweb: title ");
      if (title.starts_with("zqweb: title READ ")) return title.substr(18);
      std::this_thread::sleep_for(200ms);
    }
    return "";
  }

  // The item of that address not among the known ones, waited for.
  static int32_t NewItem(const std::string& url) {
    for (int i = 0; i < 200; ++i) {
      std::unique_ptr<TJSONData> items = srv->GetItems(client::kDataCatId);
      for (int32_t k = 0; items && k < items->count(); ++k) {
        const TJSONData* listed = items->GetObject(k);
        if (WideToUtf8(listed->GetWideStr(u"url")) != url) continue;
        TItemId id;
        JSONGetItemId(*listed, u"itemId", id);
        if (!known.contains(id.id)) {
          known.insert(id.id);
          return id.id;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }

  // Shows the live page and saves it with the band's Save; then reads what
  // it says of itself in a load of its own (the reading changes its title).
  static TSaved SaveLive(const TRun& run, const TCharsetPage& page) {
    TSaved result;
    const std::string url = origin + run.prefix + page.path;
    if (Command("inject none", "zqweb: inject").empty() ||
        Command("load " + url, "zqweb: loaded " + url).empty())
      return result;
    const size_t from = zqweb->Output().size();
    if (Command("band-click 382", "zqweb: band-click").empty()) return result;
    if (first_notice) {
      if (!zqweb->WaitForOutput("zqweb: information The following page was saved", kWait, from))
        return result;
      Command("modal-press Do not show this message again", "zqweb: modal-press");
      Command("modal-press OK", "zqweb: modal-press");
      first_notice = false;
    }
    result.item = NewItem(url);
    if (Command("inject " + reader, "zqweb: inject ok").empty() ||
        Command("load " + url, "zqweb: loaded " + url).empty())
      return result;
    result.live = Said();
    result.live_shot = Shot(Key(run, page) + " live");
    return result;
  }

  // Each run's stored copy says what its live page said, with nothing
  // asked of the site or the network; the base holds the page's title as
  // the live page had it, and so does the stored file in its charset.
  static void ExpectStoredAsLive(const TCharsetPage& page) {
    ASSERT_FALSE(Command("inject " + reader, "zqweb: inject ok").empty());
    for (const TRun& run : kRuns) {
      SCOPED_TRACE(Key(run, page));
      const TSaved& copy = saved[Key(run, page)];
      ASSERT_FALSE(copy.live.empty()) << "the live page said nothing\n" << zqweb->Output();
      ASSERT_GT(copy.item, 0) << "the save did not arrive";
      const std::string url = origin + run.prefix + page.path;
      const size_t asked = site->Requests().size();
      const int sent = session->proxy.count();
      ASSERT_FALSE(Command("load " + session->ShowAddress(client::kDataCatId, copy.item),
                           "zqweb: loaded " + url)
                       .empty())
          << zqweb->Output();
      // The stored TITLE carries the stored-page prefix.
      std::string expected = copy.live;
      if (!page.title.empty())
        expected = testing::Replace(expected, "{\"title\":\"", "{\"title\":\"zq: ");
      EXPECT_EQ(Said(), expected);
      // Drawn as the live page was: a line out of place does not fit in
      // 0.02 % of the view.
      const std::string shot = Shot(Key(run, page) + " stored");
      const auto [pixels, differing] = Differing(copy.live_shot, shot);
      EXPECT_LE(differing, pixels / 5000) << copy.live_shot << " " << shot;
      EXPECT_EQ(site->Requests().size(), asked) << "requests went to the stopped site";
      EXPECT_EQ(session->proxy.count(), sent) << "requests went to the network";
      if (page.title.empty()) continue;
      std::unique_ptr<TJSONData> items = srv->GetItems(client::kDataCatId);
      for (int32_t k = 0; items && k < items->count(); ++k) {
        TItemId id;
        JSONGetItemId(*items->GetObject(k), u"itemId", id);
        if (id.id == copy.item) {
          EXPECT_EQ(WideToUtf8(items->GetObject(k)->GetWideStr(u"title")), page.title);
        }
      }
      const std::unique_ptr<TItemContent> content =
          srv->GetItemContent(TItemId::Create(client::kDataCatId, copy.item));
      ASSERT_TRUE(content);
      const TItemContentFile& main = content->MainFile;
      const std::string charset = WideToUtf8(main.chset);
      EXPECT_EQ(WideToUtf8(GetHTMLTextCharset(main.data)), charset) << "the META says otherwise";
      std::string text;
      ASSERT_TRUE(CharsetToUtf8(charset, main.data, text)) << charset;
      EXPECT_EQ(GetHTMLTitle(*ParseHTML(text, url, true)), "zq: " + page.title) << charset;
    }
  }

  static const TCharsetPage& Page(const std::string& path) {
    for (const TCharsetPage& page : kCharsetPages)
      if (page.path == path) return page;
    return kCharsetPages[0];
  }

  static testing::TZqwebSession* session;
  static client::TSrvConn* srv;
  static ZqwebProcess* zqweb;
  static TestHttpServer* site;
  static std::string origin, reader, shots;
  static inline std::map<std::string, TSaved> saved;
  static inline std::set<int32_t> known;
  static inline bool first_notice = true;
};

testing::TZqwebSession* ZqwebSaveCharsetsE2E::session = nullptr;
client::TSrvConn* ZqwebSaveCharsetsE2E::srv = nullptr;
ZqwebProcess* ZqwebSaveCharsetsE2E::zqweb = nullptr;
TestHttpServer* ZqwebSaveCharsetsE2E::site = nullptr;
std::string ZqwebSaveCharsetsE2E::origin;
std::string ZqwebSaveCharsetsE2E::reader;
std::string ZqwebSaveCharsetsE2E::shots;

TEST_F(ZqwebSaveCharsetsE2E, TheSitesCharsetWinsOverAWrongMeta) {
  for (const char* path : {"latin2.html", "euckr.html"}) ExpectStoredAsLive(Page(path));
}

TEST_F(ZqwebSaveCharsetsE2E, AUtf16PageIsStoredAsUtf8WithOrWithoutItsMark) {
  for (const char* path : {"utf16-bom.html", "utf16.html"}) {
    ExpectStoredAsLive(Page(path));
    for (const TRun& run : kRuns) {
      const std::unique_ptr<TItemContent> content = srv->GetItemContent(
          TItemId::Create(client::kDataCatId, saved[Key(run, Page(path))].item));
      ASSERT_TRUE(content);
      EXPECT_EQ(content->MainFile.chset, u"utf-8") << Key(run, Page(path));
    }
  }
}

TEST_F(ZqwebSaveCharsetsE2E, ATextPageKeepsItsCharsetAndStaysText) {
  ExpectStoredAsLive(Page("notes.txt"));
  for (const TRun& run : kRuns) {
    const std::unique_ptr<TItemContent> content = srv->GetItemContent(
        TItemId::Create(client::kDataCatId, saved[Key(run, Page("notes.txt"))].item));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->MainFile.data, Page("notes.txt").text) << Key(run, Page("notes.txt"));
    EXPECT_EQ(content->MainFile.mime, u"text/plain; charset=utf-8") << Key(run, Page("notes.txt"));
  }
}

}  // namespace
}  // namespace sorvane::capture

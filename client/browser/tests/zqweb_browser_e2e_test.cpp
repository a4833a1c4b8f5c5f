// zqweb with the built libsorvane.so, offscreen and driven through its
// standard input, against the real zqserv in a temporary HOME and a
// 127.0.0.1 test server that is stopped before anything is shown: stored
// pages open from their own-scheme addresses under their source addresses,
// a link between stored pages opens the other one, back returns to the
// own-scheme address, the server's show pages open under theirs, the
// toolbar band is shown, the context menu's bookmark entry saves a live
// page through the progress form, and so does the command button of the
// navigation tool bar, each time it is pressed. One zqweb serves every
// case, in order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/bitmap.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/picture_codec.h"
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

TItemContentFile ContentFile(const std::string& url, const char* mime, std::string data) {
  TItemContentFile file;
  file.url = Utf8ToWide(url);
  file.mime = Utf8ToWide(mime);
  file.data = std::move(data);
  return file;
}

std::string SmallJpeg() {
  TBitmap bitmap(8, 8);
  std::string jpeg;
  BitmapToJpeg(bitmap, 80, jpeg);
  return jpeg;
}

class ZqwebBrowserE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new platform::testing::TempHome;
    server = new testing::TZqservProcess;
    ASSERT_TRUE(server->Start());
    TSrvConn setup(0, u"");
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(setup.NewBase(Utf8ToWide(home->root() + "/Base"), res, folder));
    // No first-run side bar and help page: the tests' pages stay shown.
    TSettings(&setup).SetBool(TAppSets::kFirstRun, false);
    ASSERT_TRUE(setup.AddCat(kDataCatId, u"Stored", cat));
    base = WideToUtf8(AsciiLower(setup.GetCats().BaseId));
    ASSERT_FALSE(base.empty());

    // The live site answers what the stored copies don't say, and goes
    // before zqweb shows anything.
    auto site = std::make_unique<TestHttpServer>();
    site->AddPage("/one.html", "<title>Live One</title>live");
    site->AddPage("/two.html", "<title>Live Two</title>live");
    site->AddPage("/three.html", "<title>Live Three</title>live");
    source_one = site->Url("/one.html");
    source_two = site->Url("/two.html");
    source_three = site->Url("/three.html");
    const std::string source_four = site->Url("/four.html");
    style_url = site->Url("/style.css");
    site.reset();

    item_two = Save(setup, source_two,
                    "<!doctype html><title>Stored Two</title><p>the second stored page</p>");
    ASSERT_GT(item_two, 0);
    const std::string link_to_two = "qdzq://show/page/" + base + "/" + std::to_string(cat) + "/" +
                                    std::to_string(item_two) + "/";
    // The page says in its title whether its style sheet came too.
    item_one = Save(setup, source_one,
                    "<!doctype html><title>Stored One</title>"
                    "<link rel=stylesheet href=\"style.css\">"
                    "<p>the first stored page</p><a id=next href=\"" +
                        link_to_two +
                        "\">to the second</a><script>addEventListener('load', function () {"
                        "var green = getComputedStyle(document.querySelector('p')).color == "
                        "'rgb(0, 128, 0)'; document.title = 'Stored One ' + (green ? 'styled' : "
                        "'bare');});"
                        // and when a search word was marked in it
                        "new MutationObserver(function () {"
                        "var b = document.querySelector('b[style]');"
                        "if (b && b.textContent == 'first') document.title = 'Stored One marked';"
                        "}).observe(document.documentElement, {childList: true, subtree: true});"
                        "</script>");
    ASSERT_GT(item_one, 0);
    // Its own script clicks its link to the second page, a while after it
    // loaded (the host's listener is connected by then).
    item_three = Save(setup, source_three,
                      "<!doctype html><title>Stored Three</title><a id=next href=\"" + link_to_two +
                          "\">to the second</a><script>addEventListener('load', function () {"
                          "setTimeout(function () { document.getElementById('next').dispatchEvent("
                          "new MouseEvent('click', {bubbles: true, cancelable: true}));"
                          "document.title = 'Stored Three clicked'; }, 500);});</script>");
    ASSERT_GT(item_three, 0);
    // Stored content as the own scheme serves it, reaching for a local file.
    item_four = Save(setup, source_four,
                     "<!doctype html><title>Stored Four</title><script>var i = new Image();"
                     "i.onload = function () { document.title = 'Stored Four file loaded'; };"
                     "i.onerror = function () { document.title = 'Stored Four file failed'; };"
                     "i.src = 'file://" SORVANE_SOURCE_DIR "/Docs/folder.gif';</script>");
    ASSERT_GT(item_four, 0);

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
      // Kept beside the screenshot, for whoever looks at a run.
      std::ofstream(platform::testing::TestOutputFolder("zqweb_browser_e2e_test") + "/zqweb.log")
          << zqweb->Output();
      delete zqweb;
    }
    zqweb = nullptr;
    EXPECT_TRUE(testing::StopPipeServer());
    delete server;
    server = nullptr;
    delete home;
    home = nullptr;
  }

  // Saves a page with its style sheet into the category; its item id, 0
  // when the save didn't arrive.
  static int32_t Save(TSrvConn& srv, const std::string& url, const std::string& html) {
    TItemData item;
    item.ItemType = sorvane::itPage;
    item.content.MainFile = ContentFile(url, "text/html", html);
    item.content.MainFile.chset = u"utf-8";
    item.content.files.push_back(ContentFile(style_url, "text/css", "p { color: green }"));
    item.MetaData.title = Utf8ToWide(url);
    item.MetaData.url = Utf8ToWide(url);
    item.thumbnail = SmallJpeg();
    srv.SavePage(cat, item, false);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      std::unique_ptr<TJSONData> items = srv.GetItems(cat);
      for (int32_t i = 0; items && i < items->count(); ++i) {
        const TJSONData* listed = items->GetObject(i);
        if (listed->GetStr(u"url") != url) continue;
        TItemId id;
        JSONGetItemId(*listed, u"itemId", id);
        return id.id;
      }
      std::this_thread::sleep_for(50ms);
    }
    return 0;
  }

  static std::string GalleryAddress() {
    return "qdzq://show/cat/" + base + "/" + std::to_string(cat) + "/index.html";
  }

  static std::string PageAddress(int32_t id) {
    return "qdzq://show/page/" + base + "/" + std::to_string(cat) + "/" + std::to_string(id) + "/";
  }

  // Asks for the title until it is the one expected (the page may set it
  // after it has loaded).
  static bool TitleBecomes(const std::string& title) {
    for (int i = 0; i < 40; ++i) {
      const size_t from = zqweb->Output().size();
      if (!zqweb->Send("title")) return false;
      if (zqweb->WaitForOutput("zqweb: title " + title + "\n", 500ms, from)) return true;
    }
    return false;
  }

  // Sends a command and waits for text in what follows it.
  // The stored item of the default folder with this address, as listed
  // through the request protocol; its itemType, -1 when there is none.
  static int32_t StoredType(const std::string& url) {
    TSrvConn srv(0, u"");
    std::unique_ptr<TJSONData> items = srv.GetItems(kDataCatId);
    for (int32_t i = 0; items && i < items->count(); ++i)
      if (items->GetObject(i)->GetStr(u"url") == url)
        return items->GetObject(i)->GetInteger(u"itemType");
    return -1;
  }

  // Clicks the link with the mouse until the page it leads to has loaded
  // (a busy machine's renderer may drop a click).
  static bool ClickLink(const std::string& link, const std::string& loaded) {
    const size_t from = zqweb->Output().size();
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!zqweb->Send("click-link " + link)) return false;
      if (zqweb->WaitForOutput("zqweb: loaded " + loaded, 20s, from)) return true;
    }
    return false;
  }

  static bool Command(const std::string& line, const std::string& text) {
    const size_t from = zqweb->Output().size();
    return zqweb->Send(line) && zqweb->WaitForOutput(text, kWait, from);
  }

  static platform::testing::TempHome* home;
  static testing::TZqservProcess* server;
  static ZqwebProcess* zqweb;
  static int32_t cat;
  static std::string base;
  static std::string source_one, source_two, source_three, style_url;
  static int32_t item_one, item_two, item_three, item_four;
};

platform::testing::TempHome* ZqwebBrowserE2E::home = nullptr;
testing::TZqservProcess* ZqwebBrowserE2E::server = nullptr;
ZqwebProcess* ZqwebBrowserE2E::zqweb = nullptr;
int32_t ZqwebBrowserE2E::cat = 0;
std::string ZqwebBrowserE2E::base;
std::string ZqwebBrowserE2E::source_one;
std::string ZqwebBrowserE2E::source_two;
std::string ZqwebBrowserE2E::source_three;
std::string ZqwebBrowserE2E::style_url;
int32_t ZqwebBrowserE2E::item_one = 0;
int32_t ZqwebBrowserE2E::item_two = 0;
int32_t ZqwebBrowserE2E::item_three = 0;
int32_t ZqwebBrowserE2E::item_four = 0;

TEST_F(ZqwebBrowserE2E, AStoredPageOpensUnderItsSourceAddressWithTheSiteGone) {
  ASSERT_TRUE(Command("load " + PageAddress(item_one), "zqweb: loaded " + source_one))
      << zqweb->Output();
  // Its style sheet came from the base too.
  EXPECT_TRUE(TitleBecomes("Stored One styled")) << zqweb->Output();
}

TEST_F(ZqwebBrowserE2E, ALinkToAnotherStoredPageOpensThatOne) {
  ASSERT_TRUE(ClickLink("0", source_two)) << zqweb->Output();
  EXPECT_TRUE(TitleBecomes("Stored Two")) << zqweb->Output();
}

TEST_F(ZqwebBrowserE2E, BackReturnsToTheOwnSchemeAddress) {
  // The first page's entry carries its own-scheme address again, marked.
  EXPECT_TRUE(Command("history", "zqweb: history - " + PageAddress(item_one) + " | zq: Stored One"))
      << zqweb->Output();
  const size_t from = zqweb->Output().size();
  ASSERT_TRUE(zqweb->Send("back"));
  EXPECT_TRUE(zqweb->WaitForOutput("zqweb: loaded " + PageAddress(item_one), kWait, from))
      << zqweb->Output();
  EXPECT_TRUE(zqweb->WaitForOutput("zqweb: loaded " + source_one, kWait, from)) << zqweb->Output();
  EXPECT_TRUE(TitleBecomes("Stored One styled")) << zqweb->Output();
  // Forward goes to the second page's own-scheme address in turn.
  EXPECT_TRUE(Command("history", "zqweb: history - " + PageAddress(item_two) + " | zq: Stored Two"))
      << zqweb->Output();
}

TEST_F(ZqwebBrowserE2E, SearchWordsAreMarkedInTheStoredPage) {
  ASSERT_TRUE(Command("highlight FIRST", "zqweb: highlight ok")) << zqweb->Output();
  EXPECT_TRUE(TitleBecomes("Stored One marked")) << zqweb->Output();
}

TEST_F(ZqwebBrowserE2E, TheServersShowPagesOpenUnderTheirOwnAddresses) {
  const std::string help = "qdzq://show/doc/index.html";
  EXPECT_TRUE(Command("load " + help, "zqweb: loaded " + help)) << zqweb->Output();
  const std::string thumbnail = "qdzq://show/itemthumbnail/" + base + "/" + std::to_string(cat) +
                                "/" + std::to_string(item_one) + "/thumbnail.jpg";
  EXPECT_TRUE(Command("load " + thumbnail, "zqweb: loaded " + thumbnail)) << zqweb->Output();
  const std::string gallery = "qdzq://show/cat/" + base + "/" + std::to_string(cat) + "/index.html";
  EXPECT_TRUE(Command("load " + gallery, "zqweb: loaded " + gallery)) << zqweb->Output();
}

TEST_F(ZqwebBrowserE2E, TheToolbarBandIsShown) {
  EXPECT_TRUE(Command("band", "zqweb: band shown")) << zqweb->Output();
  EXPECT_NE(zqweb->Output().find("zqweb: band button 382 Save"), std::string::npos)
      << zqweb->Output();
  const std::string picture =
      platform::testing::TestOutputFolder("zqweb_browser_e2e_test") + "/band.png";
  ASSERT_TRUE(Command("screenshot " + picture, "zqweb: screenshot ok")) << zqweb->Output();
  struct stat info {};
  ASSERT_EQ(stat(picture.c_str(), &info), 0);
  EXPECT_GT(info.st_size, 1000);
  std::printf("band screenshot: %s\n", picture.c_str());
}

// The control reads any window by name, and opens the library's dialogs by
// name once the command has returned.
TEST_F(ZqwebBrowserE2E, TheControlListsAWindowsControlsAndOpensDialogsByName) {
  size_t from = zqweb->Output().size();
  ASSERT_TRUE(Command("controls BrowserWindow", "zqweb: controls end")) << zqweb->Output();
  const std::string listing = zqweb->Output().substr(from);
  const size_t window = listing.find(" BrowserWindow \"");
  ASSERT_NE(window, std::string::npos) << listing;
  EXPECT_EQ(listing.find("zqweb: window "), listing.rfind("zqweb: window ")) << "that one only";
  EXPECT_NE(listing.find("zqweb: control QLineEdit AddressEdit \""), std::string::npos) << listing;
  EXPECT_EQ(listing.find("QLineEditIconButton"), std::string::npos) << "a part of the address box";
  EXPECT_NE(listing.find("zqweb: control QToolButton - \"Save\" enabled"), std::string::npos)
      << "the band's button\n"
      << listing;
  from = zqweb->Output().size();
  ASSERT_TRUE(Command("controls NoSuchWindow", "zqweb: controls end"));
  EXPECT_EQ(zqweb->Output().find("zqweb: window ", from), std::string::npos);

  // A name no dialog has answers -1 once it has run; arguments that are
  // not a JSON list of strings are refused.
  from = zqweb->Output().size();
  EXPECT_TRUE(Command("dialog NoSuchDialog [\"a b\"]", "zqweb: dialog NoSuchDialog result -1"))
      << zqweb->Output();
  EXPECT_NE(zqweb->Output().find("zqweb: dialog NoSuchDialog opened", from), std::string::npos);
  EXPECT_TRUE(Command("dialog About [1]", "zqweb: dialog About refused"));
  EXPECT_TRUE(Command("dialog About {", "zqweb: dialog About refused"));
}

// The library's entries at the end of the page's context menu: the
// bookmark one saves the live page as a bookmark through its progress form.
TEST_F(ZqwebBrowserE2E, TheContextMenusBookmarkEntrySavesThePage) {
  TestHttpServer site;
  site.AddPage("/mark.html",
               "<!doctype html><title>Marked Page</title>"
               "<meta name=description content=\"a page to keep\"><p>keep me</p>");
  const std::string url = site.Url("/mark.html");
  ASSERT_TRUE(Command("load " + url, "zqweb: loaded " + url)) << zqweb->Output();
  // A busy machine's renderer may drop the first click: it is made again.
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    const size_t from = zqweb->Output().size();
    shown = zqweb->Send("context-menu 100 100") &&
            zqweb->WaitForOutput("zqweb: menu end", std::chrono::seconds(20), from);
  }
  ASSERT_TRUE(shown) << zqweb->Output();
  const std::string out = zqweb->Output();
  for (const char* entry : {"zqweb: menu enabled Save page with Varnholt Sorvane",
                            "zqweb: menu enabled Save frame with Varnholt Sorvane",
                            "zqweb: menu enabled Save page as bookmark with Varnholt Sorvane"})
    EXPECT_NE(out.find(entry), std::string::npos) << entry << "\n" << out;
  // No image and no selection under the click: their entries stay away.
  EXPECT_EQ(out.find("Save image with"), std::string::npos) << out;
  EXPECT_EQ(out.find("Save selection with"), std::string::npos) << out;

  const size_t from = zqweb->Output().size();
  ASSERT_TRUE(zqweb->Send("menu-choose Save page as bookmark with Varnholt Sorvane"));
  EXPECT_TRUE(zqweb->WaitForOutput("zqweb: progress form SaveItemForm shown", kWait, from))
      << zqweb->Output();
  ASSERT_TRUE(zqweb->WaitForOutput("zqweb: progress form SaveItemForm closed", kWait, from))
      << zqweb->Output();
  EXPECT_EQ(zqweb->Output().find("zqweb: progress form warning", from), std::string::npos)
      << zqweb->Output();

  // In the folder a save without the dialog takes, through the request
  // protocol.
  EXPECT_EQ(StoredType(url), static_cast<int32_t>(sorvane::itBookmark)) << url;
}

// The library's command button on the navigation tool bar, under the text
// its registry key gives: each press saves the current page into the
// default folder through the progress form, then the saved-in notice asks
// to be closed.
TEST_F(ZqwebBrowserE2E, TheCommandButtonSavesTheCurrentPageEachTimeItIsPressed) {
  TestHttpServer site;
  site.AddPage("/first.html", "<!doctype html><title>First Button Page</title><p>one</p>");
  site.AddPage("/second.html", "<!doctype html><title>Second Button Page</title><p>two</p>");
  for (const char* path : {"/first.html", "/second.html"}) {
    const std::string url = site.Url(path);
    ASSERT_TRUE(Command("load " + url, "zqweb: loaded " + url)) << zqweb->Output();
    const size_t from = zqweb->Output().size();
    ASSERT_TRUE(zqweb->Send("command-button 0"));
    ASSERT_TRUE(
        zqweb->WaitForOutput("zqweb: command-button pressed Save with QD Sorvane\n", kWait, from))
        << zqweb->Output();
    EXPECT_TRUE(zqweb->WaitForOutput("zqweb: progress form SaveItemForm shown", kWait, from))
        << zqweb->Output();
    ASSERT_TRUE(zqweb->WaitForOutput("zqweb: progress form SaveItemForm closed", kWait, from))
        << zqweb->Output();
    ASSERT_TRUE(
        zqweb->WaitForOutput("zqweb: information The following page was saved", kWait, from))
        << zqweb->Output();
    ASSERT_TRUE(Command("modal-press OK", "zqweb: modal-press ok")) << zqweb->Output();
    EXPECT_EQ(zqweb->Output().find("zqweb: progress form warning", from), std::string::npos)
        << zqweb->Output();

    EXPECT_EQ(StoredType(url), static_cast<int32_t>(sorvane::itPage)) << path;
  }
  EXPECT_TRUE(Command("modal", "zqweb: modal none")) << zqweb->Output();
}

}  // namespace
}  // namespace sorvane::client

namespace sorvane::client {
namespace {

// A page of a web site tries every way of loading an own-scheme address;
// each ends as a network error, as for an address that does not exist.
TEST_F(ZqwebBrowserE2E, AWebPageCannotLoadOwnSchemeAddresses) {
  const std::string thumbnail = "qdzq://show/itemthumbnail/" + base + "/" + std::to_string(cat) +
                                "/" + std::to_string(item_one) + "/thumbnail.jpg";
  TestHttpServer site;
  site.AddPage("/probe.html",
               "<!doctype html><title>probe</title><body><script>"
               "var gallery = '" +
                   GalleryAddress() + "', picture = '" + thumbnail +
                   "';"
                   "var kinds = ['css', 'script', 'image', 'frame', 'fetch'], seen = {};"
                   "function done(kind, outcome) { seen[kind] = outcome;"
                   "  if (kinds.every(function (k) { return k in seen; }))"
                   "    document.title = 'probe ' + kinds.map(function (k) {"
                   "      return k + '=' + seen[k]; }).join(' '); }"
                   "var css = document.createElement('link'); css.rel = 'stylesheet';"
                   "css.onload = function () { done('css', 'loaded'); };"
                   "css.onerror = function () { done('css', 'failed'); };"
                   "css.href = gallery; document.head.appendChild(css);"
                   "var js = document.createElement('script');"
                   "js.onload = function () { done('script', 'loaded'); };"
                   "js.onerror = function () { done('script', 'failed'); };"
                   "js.src = gallery; document.head.appendChild(js);"
                   "var img = new Image(); img.onload = function () { done('image', 'loaded'); };"
                   "img.onerror = function () { done('image', 'failed'); }; img.src = picture;"
                   "fetch(gallery).then(function () { done('fetch', 'loaded'); },"
                   "  function (e) { done('fetch', e.name == 'TypeError' ? 'failed' : e.name); });"
                   "var frame = document.createElement('iframe'); frame.src = gallery;"
                   "document.body.appendChild(frame);"
                   // The frame keeps its empty document of the page's origin.
                   "setTimeout(function () { var at;"
                   "  try { at = frame.contentWindow.location.href; } catch (e) { at = 'foreign'; }"
                   "  done('frame', at == 'about:blank' ? 'empty' : at); }, 2000);"
                   "</script>");
  const std::string url = site.Url("/probe.html");
  ASSERT_TRUE(Command("load " + url, "zqweb: loaded " + url)) << zqweb->Output();
  EXPECT_TRUE(TitleBecomes("probe css=failed script=failed image=failed frame=empty fetch=failed"))
      << zqweb->Output();
}

// The scheme's own pages, stored content among them, reach no local file.
TEST_F(ZqwebBrowserE2E, OwnSchemePagesCannotLoadLocalFiles) {
  const std::string item = "qdzq://show/bookmark/" + base + "/" + std::to_string(cat) + "/" +
                           std::to_string(item_four) + "/";
  ASSERT_TRUE(Command("load " + item, "zqweb: loaded " + item)) << zqweb->Output();
  EXPECT_TRUE(TitleBecomes("Stored Four file failed")) << zqweb->Output();
}

// Nor can it send its tab there: the tab stays on the page.
TEST_F(ZqwebBrowserE2E, AWebPageCannotSendItsTabToAnOwnSchemeAddress) {
  TestHttpServer site;
  for (const std::string& target : {GalleryAddress(), PageAddress(item_one)}) {
    site.AddPage("/away.html", "<!doctype html><title>away</title><script>location = '" + target +
                                   "'; setTimeout(function () { document.title = 'stayed'; }, "
                                   "1500);</script>");
    const std::string url = site.Url("/away.html");
    const size_t from = zqweb->Output().size();
    ASSERT_TRUE(Command("load " + url, "zqweb: loaded " + url)) << zqweb->Output();
    EXPECT_TRUE(TitleBecomes("stayed")) << target << "\n" << zqweb->Output();
    EXPECT_EQ(zqweb->Output().find("zqweb: loaded qdzq:", from), std::string::npos)
        << target << "\n"
        << zqweb->Output();
  }
}

// The user's own ways there keep working: the gallery typed into the
// address field shows with its pictures, a stored page opens from it, and
// the tool bar's back button returns to the gallery.
TEST_F(ZqwebBrowserE2E, TheUsersWaysToTheOwnSchemeStillWork) {
  ASSERT_TRUE(Command("address " + GalleryAddress(), "zqweb: loaded " + GalleryAddress()))
      << zqweb->Output();
  bool pictures = false;
  for (int i = 0; i < 40 && !pictures; ++i) {
    const size_t from = zqweb->Output().size();
    ASSERT_TRUE(Command("images", "zqweb: images ")) << zqweb->Output();
    int loaded = -1, all = -2;
    std::sscanf(zqweb->Output().c_str() + zqweb->Output().find("zqweb: images ", from),
                "zqweb: images %d %d", &loaded, &all);
    pictures = all > 0 && loaded == all;
    if (!pictures) std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(pictures) << zqweb->Output();

  const std::string to_page = "a[href*=\"/page/\"][href*=\"/" + std::to_string(cat) + "/" +
                              std::to_string(item_two) + "\"]";
  ASSERT_TRUE(ClickLink(to_page, source_two)) << zqweb->Output();
  EXPECT_TRUE(TitleBecomes("Stored Two")) << zqweb->Output();

  const size_t from = zqweb->Output().size();
  ASSERT_TRUE(Command("back", "zqweb: back ok")) << zqweb->Output();
  EXPECT_TRUE(zqweb->WaitForOutput("zqweb: loaded " + GalleryAddress(), kWait, from))
      << zqweb->Output();
}

// A stored page's own script clicks its link to another stored page: that
// is not the user's click, so it is neither reported nor followed; the
// user's click on the same link is both.
TEST_F(ZqwebBrowserE2E, OnlyTheUsersClicksOnLinksAreReported) {
  const size_t from = zqweb->Output().size();
  ASSERT_TRUE(Command("load " + PageAddress(item_three), "zqweb: loaded " + source_three))
      << zqweb->Output();
  ASSERT_TRUE(TitleBecomes("Stored Three clicked")) << zqweb->Output();

  // The page's reports travel the same channel as the user's, in order: a
  // report of the script's click would come before the one of this click.
  const size_t clicked = zqweb->Output().size();
  ASSERT_TRUE(ClickLink("0", source_two)) << zqweb->Output();
  const std::string out = zqweb->Output();
  const size_t report = out.find("zqweb: link clicked " + PageAddress(item_two), clicked);
  EXPECT_NE(report, std::string::npos) << out;
  EXPECT_EQ(out.find("zqweb: link clicked", from), report) << out;
  EXPECT_GE(out.find("zqweb: loaded " + source_two, from), clicked) << out;
  // Followed once, from the third page (the second listed by its source): the
  // script's click added no entry.
  const size_t listed = zqweb->Output().size();
  ASSERT_TRUE(Command("history", "zqweb: history end")) << zqweb->Output();
  std::vector<std::string> entries;
  std::istringstream lines(zqweb->Output().substr(listed));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("zqweb: history ", 0) == 0 && line != "zqweb: history end")
      entries.push_back(line.substr(0, line.find(" | ")));
  ASSERT_GE(entries.size(), 2u) << zqweb->Output().substr(listed);
  EXPECT_EQ(entries.back(), "zqweb: history * " + source_two);
  EXPECT_EQ(entries[entries.size() - 2], "zqweb: history - " + PageAddress(item_three));
}

}  // namespace
}  // namespace sorvane::client

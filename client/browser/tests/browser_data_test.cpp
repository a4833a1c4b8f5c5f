// The browser data of a tab and the list of browsers, over a tab of our
// own (the host's back/forward list, a record of what the tab was asked
// to load): which requests a stored view answers and how, what the
// tab's events do to the view, and the rewrite of the back/forward list.
#include "client/browser/browser_data.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/browser/browser_list.h"
#include "common/item_data.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/browser/travel_list.h"

namespace sorvane::client {
namespace {

using platform::browser::TDomEvent;
using platform::browser::TDomEventKind;
using platform::browser::TDomHandler;
using platform::browser::TFrameRef;

constexpr char16_t kMain[] = u"http://site.test/a.html";
constexpr char16_t kStyle[] = u"http://site.test/s.css";
constexpr char kOwn[] = "qdzq://show/page/b1/11/2/";

class FakeTab : public platform::browser::TBrowserTab {
 public:
  platform::browser::TabId Id() const override { return 7; }
  std::string LocationURL() override { return {}; }
  std::string Title() override { return {}; }
  void Navigate(const std::string& url, int32_t flags) override {
    navigations.push_back({url, flags});
  }
  platform::browser::TTravelLogStg& TravelLog() override { return list; }
  void Advise(platform::browser::TBrowserEvents* s) override { sink = s; }
  void Hook(const TFrameRef&, TDomEventKind kind, TDomHandler handler) override {
    hooks[kind] = std::move(handler);
  }
  void HighlightWords(const TFrameRef&,
                      const std::vector<platform::browser::THighlightWord>& words) override {
    highlighted = words;
  }
  bool HasFocus() override { return false; }
  void ShowBrowserBar(const std::string&, bool) override {}

  void Fire(TDomEventKind kind, const std::string& link = {}) {
    TDomEvent event;
    event.kind = kind;
    event.link = link;
    ASSERT_TRUE(hooks[kind]) << "not hooked";
    hooks[kind](event);
  }

  platform::browser::TTravelList list{[](const std::string&) {}};
  platform::browser::TBrowserEvents* sink = nullptr;
  std::map<TDomEventKind, TDomHandler> hooks;
  std::vector<std::pair<std::string, int32_t>> navigations;
  std::vector<platform::browser::THighlightWord> highlighted;
};

class FakeBrowser : public TWebBrowser {
 public:
  std::u16string DocumentURL() override { return {}; }
  platform::WindowHandle TopWindow() override { return 0; }
  platform::browser::TBrowserTab* Tab() override { return &tab; }
  FakeTab tab;
};

TItemData Item(const std::u16string& main, const char* mime = "text/html") {
  TItemData item;
  item.MetaData.url = main;
  item.content.MainFile.url = main;
  item.content.MainFile.mime = Utf8ToWide(mime);
  item.content.MainFile.data = "<p>stored page</p>";
  TItemContentFile style;
  style.url = kStyle;
  style.mime = u"text/css";
  style.data = "p {}";
  item.content.files.push_back(style);
  return item;
}

class BrowserDataTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
  TBrowsers list;
  TBrowserData* data = list.AddBrowser(browser, nullptr);
  TBrowserDataImpl& impl = *dynamic_cast<TBrowserDataImpl*>(data);
  const TFrameRef top{7, {}};

  void View(const std::u16string& main, const char* mime = "text/html") {
    const TItemData item = Item(main, mime);
    data->ViewItem(TItemId{11, 2}, item, item, Utf8ToWide(kOwn), u"", false, false);
  }
  // What the list answers for a request of url; "(not handled)" when it
  // leaves it to the network.
  std::string Ask(const std::u16string& url, const std::u16string& referer = kMain,
                  TBrowsers* of = nullptr) {
    TBrowsers& browsers = of ? *of : list;
    std::u16string scheme, host, path;
    SplitUrl(url, scheme, host, path);
    std::string content;
    std::u16string mime;
    if (!browsers.GetItemData(url, scheme, host, path, referer, 0, browsers.Count(), content, mime))
      return "(not handled)";
    return content;
  }
};

TEST_F(BrowserDataTest, AStoredViewServesItsPageOnceThenArmsTheLiveReload) {
  EXPECT_EQ(Ask(kMain), "(not handled)") << "nothing shown yet";
  View(kMain);
  EXPECT_TRUE(list.IsContent());
  data->BHOOn();
  ASSERT_EQ(browser->tab.sink, &impl);

  // The tab goes to the source address: the view stays and the page is
  // served from the base.
  impl.BeforeNavigate(top, WideToUtf8(kMain));
  EXPECT_TRUE(data->IsItemData());
  EXPECT_EQ(Ask(kMain), "<p>stored page</p>");
  EXPECT_EQ(Ask(kStyle), "p {}");
  EXPECT_EQ(Ask(u"http://site.test/missing.png"), "") << "handled, with nothing";
  EXPECT_TRUE(data->RefreshURL().empty());

  // A second request of the page is a reload: an empty page now, the live
  // address once it has loaded.
  EXPECT_EQ(Ask(kMain), "<HTML></HTML>");
  EXPECT_EQ(data->RefreshURL(), kMain);
  impl.DownloadComplete();
  ASSERT_EQ(browser->tab.navigations.size(), 1u);
  EXPECT_EQ(browser->tab.navigations[0].first, WideToUtf8(kMain));
  EXPECT_FALSE(data->IsItemData());
  EXPECT_FALSE(list.IsContent());
}

TEST_F(BrowserDataTest, PdfsAndOwnHostPagesAreServedEveryTime) {
  View(u"http://site.test/paper.pdf", "application/pdf");
  EXPECT_EQ(Ask(u"http://site.test/paper.pdf"), "<p>stored page</p>");
  EXPECT_EQ(Ask(u"http://site.test/paper.pdf"), "<p>stored page</p>");

  View(u"http://note.qdzq/index.html");
  impl.BeforeNavigate(top, "http://note.qdzq/index.html");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Ask(u"http://note.qdzq/index.html", u"http://note.qdzq/index.html"),
              "<p>stored page</p>");
}

TEST_F(BrowserDataTest, WithSeveralTabsTheRefererPicksTheView) {
  auto other = std::make_shared<FakeBrowser>();
  TBrowserData* second = list.AddBrowser(other, nullptr);
  ASSERT_NE(second, data);
  EXPECT_EQ(list.AddBrowser(other, nullptr), second) << "one object per browser";
  const TItemData item = Item(kMain);
  second->ViewItem(TItemId{11, 3}, item, item, u"", u"", false, false);
  EXPECT_EQ(Ask(kStyle, kMain), "p {}") << "the second tab's view, though the first comes first";
  EXPECT_EQ(Ask(kStyle, u"http://elsewhere.test/"), "(not handled)");

  // With one tab every object qualifies, and the view opened for the Save
  // dialog wins; what it lacks goes to the network.
  TItemData preview = Item(u"http://preview.test/p.html");
  preview.content.files[0].data = "preview css";
  auto dialog = std::make_shared<FakeBrowser>();
  list.AddBrowser(dialog, nullptr)
      ->ViewItem(TItemId{11, 4}, preview, preview, u"", u"", false, true);
  std::string content;
  std::u16string mime;
  ASSERT_TRUE(list.GetItemData(kStyle, u"http", u"site.test", u"/s.css", u"", 0, 1, content, mime));
  EXPECT_EQ(content, "preview css");
  EXPECT_EQ(mime, u"text/css");
  EXPECT_FALSE(list.GetItemData(u"http://site.test/none.png", u"http", u"site.test", u"/none.png",
                                u"", 0, 1, content, mime));
}

// zqweb opens a dialog on the connection of its current tab's object.
TEST_F(BrowserDataTest, TheConnectionIsFoundByTheHostsTab) {
  EXPECT_EQ(list.ConnOfTab(7), nullptr) << "the tab's object has no connection yet";
  TConn conn;
  EXPECT_EQ(list.AddBrowser(browser, &conn), data);
  EXPECT_EQ(list.ConnOfTab(7), &conn);
  EXPECT_EQ(list.ConnOfTab(8), nullptr) << "no object for that tab";
  list.DelBrowser(data);
  EXPECT_EQ(list.ConnOfTab(7), nullptr) << "the object is gone";
}

TEST_F(BrowserDataTest, PrintDataIsHandedOutOnce) {
  data->SetPrintData(u"http://cit.1.qdzq/", "<html>print</html>");
  EXPECT_EQ(list.GetPrintData(u"http://other/"), "");
  EXPECT_EQ(list.GetPrintData(u"http://cit.1.qdzq/"), "<html>print</html>");
  EXPECT_EQ(list.GetPrintData(u"http://cit.1.qdzq/"), "");
}

TEST_F(BrowserDataTest, ClicksInsideAStoredPageKeepOrEndTheView) {
  data->BHOOn();
  View(kMain);
  impl.BeforeNavigate(top, WideToUtf8(kMain));
  Ask(kMain);
  impl.DocumentComplete(top, WideToUtf8(kMain));

  // A jump inside the page keeps the view; its next request is served.
  browser->tab.Fire(TDomEventKind::Click, WideToUtf8(kMain) + "#part");
  EXPECT_EQ(impl.asrc(), std::u16string(kMain) + u"#part");
  impl.BeforeNavigate(top, WideToUtf8(kMain) + "#part");
  EXPECT_TRUE(data->IsItemData());
  EXPECT_TRUE(impl.asrc().empty());
  EXPECT_EQ(Ask(kMain), "<p>stored page</p>");

  // A link to another page ends it.
  impl.DocumentComplete(top, WideToUtf8(kMain));
  browser->tab.Fire(TDomEventKind::Click, "http://site.test/b.html");
  impl.BeforeNavigate(top, "http://site.test/b.html");
  EXPECT_FALSE(data->IsItemData());
  EXPECT_EQ(Ask(kStyle), "(not handled)");
}

TEST_F(BrowserDataTest, ReloadOfAStoredPageLoadsItsSourceOrItsOwnAddress) {
  data->BHOOn();
  View(kMain);
  impl.BeforeNavigate(top, WideToUtf8(kMain));
  impl.DocumentComplete(top, WideToUtf8(kMain));
  browser->tab.Fire(TDomEventKind::Unload);
  EXPECT_EQ(data->RefreshURL(), kMain);

  View(u"http://note.qdzq/index.html");
  impl.BeforeNavigate(top, "http://note.qdzq/index.html");
  impl.DocumentComplete(top, "http://note.qdzq/index.html");
  browser->tab.Fire(TDomEventKind::Unload);
  EXPECT_EQ(data->RefreshURL(), Utf8ToWide(kOwn));
}

TEST_F(BrowserDataTest, WithoutTheProtocolLayerTheTabGetsTheProblemPage) {
  data->BHOOn();
  data->NewUrl = kMain;
  impl.DocumentComplete(top, kOwn);
  ASSERT_EQ(browser->tab.navigations.size(), 1u);
  EXPECT_EQ(browser->tab.navigations[0].first, "qdzq://show/appproblem.html");
  EXPECT_EQ(browser->tab.navigations[0].second, platform::browser::kNavNoHistory);
  EXPECT_TRUE(data->NewUrl.empty());
}

TEST_F(BrowserDataTest, AFoundItemHasItsSearchWordsMarked) {
  data->BHOOn();
  const TItemData item = Item(kMain);
  data->ViewItem(TItemId{5, 2}, item, item, u"", u"alpha \"two words\" c d e f g h i j", true,
                 false);
  impl.BeforeNavigate(top, WideToUtf8(kMain));
  impl.DocumentComplete(top, WideToUtf8(kMain));
  const auto& marks = browser->tab.highlighted;
  ASSERT_EQ(marks.size(), 10u);
  EXPECT_EQ(marks[0].word, "alpha");
  EXPECT_EQ(marks[0].colour, "ffff66");
  EXPECT_EQ(marks[1].word, "two words") << "a quoted phrase is one word";
  EXPECT_EQ(marks[1].colour, "A0FFFF");
  EXPECT_EQ(marks[8].colour, "004699");
  EXPECT_EQ(marks[9].colour, "ffff66") << "the tenth word takes the first colour again";

  // Not found: nothing is marked.
  browser->tab.highlighted.clear();
  View(kMain);
  impl.BeforeNavigate(top, WideToUtf8(kMain));
  impl.DocumentComplete(top, WideToUtf8(kMain));
  EXPECT_TRUE(browser->tab.highlighted.empty());
}

// The host's list as the tab goes through an own-scheme address to the
// stored page and on to another page.
TEST_F(BrowserDataTest, TheStoredPagesEntryGetsItsOwnSchemeAddressBack) {
  data->BHOOn();
  auto& tl = browser->tab.list;
  auto commit = [&](const std::string& url) {
    tl.Committed(url);
    impl.CommandStateChange(platform::browser::kCommandBack, true);
  };
  commit("http://start.test/");
  impl.BeforeNavigate(top, kOwn);
  commit(kOwn);
  tl.ReplaceNext();  // the stored page takes the own-scheme entry's place
  commit(WideToUtf8(kMain));
  tl.SetTitle("Stored");
  impl.CommandStateChange(platform::browser::kCommandBack, true);
  EXPECT_EQ(tl.GetRelativeEntry(0)->url, WideToUtf8(kMain)) << "not while it is shown";

  impl.BeforeNavigate(top, "http://next.test/");
  commit("http://next.test/");
  ASSERT_EQ(tl.GetCount(platform::browser::kTravelAll), 3u);
  EXPECT_EQ(tl.GetRelativeEntry(-1)->url, kOwn);
  EXPECT_EQ(tl.GetRelativeEntry(-1)->title, "zq: Stored");
  impl.CommandStateChange(platform::browser::kCommandBack, true);
  EXPECT_EQ(tl.GetRelativeEntry(-1)->title, "zq: Stored") << "marked once";

  // An own-scheme entry that never got a page of its own goes.
  impl.BeforeNavigate(top, kOwn);
  commit(kOwn);
  commit("http://after.test/");
  EXPECT_EQ(tl.GetCount(platform::browser::kTravelAll), 4u);
  EXPECT_EQ(tl.GetRelativeEntry(-1)->url, "http://next.test/");
}

}  // namespace
}  // namespace sorvane::client

// The document helpers over the recorded snapshot of the two-frame test
// page (platform/browser/tests/page_snapshot_test records it again), the
// document model's reading and its writes through the live page, and the
// bitmap, inflate and saved-from helpers.
#include "client/capture/browser_document.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <map>

#include "client/capture/live_page.h"
#include "client/capture/resource_taker.h"
#include "client/core/conn.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {
namespace {

using platform::browser::TDocument;
using platform::browser::TPageAccess;

// The file is opened in binary, so line ends and other bytes arrive as they are stored. A name
// that can't be opened yields an empty string, because the iterator of a failed stream is at its
// end from the start.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(SORVANE_SOURCE_DIR) + "/client/capture/tests/fixtures/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The snapshot is parsed on the first call and then shared, so pointers and references into it
// stay valid from one test to the next. When parsing fails, the expectation fails only in the test
// that called first; later ones just get the empty snapshot.
const TPageSnapshot& Recorded() {
  static const TPageSnapshot snapshot = [] {
    std::string error;
    auto parsed = TPageSnapshot::Parse(Fixture("snapshots/frames.json"), &error);
    EXPECT_TRUE(parsed) << error;
    return parsed ? *parsed : TPageSnapshot();
  }();
  return snapshot;
}

// The host side, played from the recorded snapshot.
class TFakeAccess : public TPageAccess {
 public:
  // Tab 7 is the one tab this host knows. Another number gives the error text and no snapshot,
  // which the last part of the live page test relies on.
  std::optional<std::string> Snapshot(TabId tab, std::string* error) override {
    if (tab != 7) {
      if (error) *error = "no such tab";
      return std::nullopt;
    }
    return Fixture("snapshots/frames.json");
  }
  // The script is recorded, not run, and the answer is "true" whatever it says, so a write counts
  // as successful and the test can look at what was sent.
  std::optional<std::string> RunScript(TabId tab, const std::string& frame_id,
                                       const std::string& script, std::string*) override {
    scripts.push_back({tab, frame_id, script});
    return "true";
  }
  bool ResourceContent(TabId, const std::string& url, std::string& mime,
                       std::string& bytes) override {
    // On an unknown address the two outputs are left as the caller had them; the return value
    // alone tells the miss.
    const auto it = resources.find(url);
    if (it == resources.end()) return false;
    mime = it->second.first;
    bytes = it->second.second;
    return true;
  }
  struct TScript {
    TabId tab;
    std::string frame;
    std::string text;
  };
  std::vector<TScript> scripts;
  // Maps an address to its MIME type and its bytes, in that order.
  std::map<std::string, std::pair<std::string, std::string>> resources;
};

TEST(BrowserDocument, TheSelectionIsFoundInTheFrameThatHoldsIt) {
  const TPageSnapshot& page = Recorded();
  ASSERT_EQ(page.documents.size(), 3u);
  // Pointers are compared, so the result must be the document inside the snapshot and not an equal
  // copy of it.
  EXPECT_EQ(GetBrowserSelectedDoc(page), &page.documents[2]);
  EXPECT_EQ(FindDocWithTextSelection(page, page.documents[1]), nullptr);
  // The search starts at the given document and goes down into its frames: the top document yields
  // the words selected in document 2, while document 1 has no selection below it and yields
  // nothing.
  EXPECT_EQ(GetSelectionText(page, *page.Top()), u"Selected words here");
  EXPECT_EQ(GetSelectionText(page, page.documents[1]), u"");
}

TEST(BrowserDocument, TextBeforeTheRootAndBaseAddresses) {
  const TPageSnapshot& page = Recorded();
  EXPECT_EQ(GetTextBeforeHtml(*page.Top()),
            u"<!-- a page with two frames -->\r\n<!DOCTYPE html>\r\n");
  EXPECT_EQ(GetTextBeforeHtml(page.documents[1]), u"<!DOCTYPE html>\r\n");
  // Of two BASE elements the later one counts.
  const std::u16string base = GetDocumentBaseUrl(*page.Top());
  EXPECT_TRUE(base.starts_with(u"http://127.0.0.1:") && base.ends_with(u"/pages/"))
      << WideToUtf8(base);
  // Without one, the folder of the document's address.
  EXPECT_EQ(GetDocumentBaseUrl(page.documents[2]),
            ExtractUrlFolder(Utf8ToWide(page.documents[2].url)));
  // The query holds a slash too. The folder must end at the last slash before the "?", giving
  // "/a/b/"; cutting at the last slash of the whole address would keep "page.html?x=/".
  TDocument bare;
  bare.url = "http://site.test/a/b/page.html?x=/y#z";
  EXPECT_EQ(GetDocumentBaseUrl(bare), u"http://site.test/a/b/");
}

TEST(BrowserDocument, ElementsKeepTheirOrderStyleAndFrames) {
  const TDocument& top = *Recorded().Top();
  const auto paragraphs = top.ElementsByTag("P");
  ASSERT_FALSE(paragraphs.empty());
  EXPECT_TRUE(IsBlockElement(*paragraphs[0]));
  EXPECT_FALSE(IsBlockElement(*top.ElementsByTag("IMG")[0]));
  const auto frames = top.ElementsByTag("IFRAME");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(Recorded().Document(frames[1]->frame)->title, "Cross frame");
  const TElement* body = top.ElementsByTag("BODY")[0];
  // h1, p, img, two iframes, canvas, script.
  EXPECT_EQ(top.DescendantCount(body->id), 7u);
  // Element 0 is the root, so its descendants are all the elements but itself.
  EXPECT_EQ(top.DescendantCount(0), top.elements.size() - 1);
  // Written back, a snapshot reads the same.
  const auto again = TPageSnapshot::Parse(Recorded().ToJson());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ToJson(), Recorded().ToJson());
}

// Documents and elements refer to each other by index, and a parent must come before its child, so
// a walk up the parents ends. In the cases, document 0 lists itself as its frame, document 1 names
// a parent 3 that isn't there, element 0 is its own parent, and a frame element points at document
// 1 where only document 0 exists.
TEST(BrowserDocument, SnapshotsThatPointOutsideAreRefused) {
  const struct {
    const char* name;
    std::string json;
  } cases[] = {
      {"no JSON", "not json"},
      {"no documents", R"({"tab": 1})"},
      {"a frame before its parent", R"({"documents": [{"parent": -1, "frames": [0]}]})"},
      {"a child without its parent", R"({"documents": [{"parent": -1}, {"parent": 3}]})"},
      {"an element's parent after it",
       R"({"documents": [{"parent": -1, "elements": [{"tag": "HTML", "parent": 0}]}]})"},
      {"a frame element showing another's frame",
       R"({"documents": [{"parent": -1, "elements": [{"tag": "IFRAME", "frame": 1}]}]})"},
  };
  for (const auto& c : cases) {
    // The text is fresh for each case, so a message left by an earlier one can't pass for this
    // one's.
    std::string error;
    EXPECT_FALSE(TPageSnapshot::Parse(c.json, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(LivePage, ReadsTheTabAndSendsWritesToItsDocuments) {
  TFakeAccess access;
  TLivePage page(7, &access);
  const TDocument* top = GetBrowserDocument(page);
  ASSERT_NE(top, nullptr);
  // Like the top pointer, this reference leads into the page's snapshot and is read again after
  // the writes, so a write must leave that snapshot in place.
  const TDocument& cross = page.Snapshot()->documents[2];
  const int style = top->ElementsByTag("STYLE")[0]->id;
  // The value is chosen to break out of a string literal: its first quote would close the string
  // and x( would run as code. The script must carry it with both quotes escaped.
  ASSERT_TRUE(platform::browser::Write(
      page, *top, platform::browser::writes::SetAttribute(*top, style, "qdsorvane", "\");x(\"")));
  ASSERT_TRUE(
      platform::browser::Write(page, cross, platform::browser::writes::ClearSelection(cross)));
  ASSERT_EQ(access.scripts.size(), 2u);
  EXPECT_EQ(access.scripts[0].tab, 7u);
  EXPECT_EQ(access.scripts[0].frame, top->frame_id);
  EXPECT_EQ(access.scripts[1].frame, cross.frame_id);
  // Texts travel as string literals, and the script checks the snapshot.
  EXPECT_NE(access.scripts[0].text.find(R"("\");x(\"")"), std::string::npos);
  EXPECT_NE(access.scripts[0].text.find("\"" + top->token + "\""), std::string::npos);

  // Tab 8 is unknown to the host, and the host's error text must reach the caller unchanged.
  TLivePage missing(8, &access);
  std::string error;
  EXPECT_EQ(missing.Refresh(&error), nullptr);
  EXPECT_EQ(error, "no such tab");
  TLivePage hostless(7, nullptr);  // this test program exports no page access
  EXPECT_EQ(hostless.Snapshot(), nullptr);
}

TEST(LivePage, TheResourceTakerReadsWhatTheFramesShow) {
  TFakeAccess access;
  access.resources["http://shown.test/app.css"] = {"text/css", "p { margin: 0; }"};
  TLivePage page(7, &access);
  // The taker is given the live page, so an address found in the host's map is answered from there
  // with its type and bytes, and one missing from the map fails.
  TTakeURLFile taker(protocol::InProcessAPPRec(), u"http://shown.test/", nullptr, &page);
  ASSERT_TRUE(taker.Take(u"http://shown.test/app.css"));
  EXPECT_EQ(taker.Mime(), u"text/css");
  EXPECT_EQ(taker.CopyData(true), "p { margin: 0; }");
  EXPECT_FALSE(taker.Take(u"http://shown.test/other.css"));
}

class TFakeBrowser : public client::TWebBrowser {
 public:
  std::u16string DocumentURL() override { return u"http://shown.test/"; }
  platform::WindowHandle TopWindow() override { return 0; }
  void Navigate(std::u16string_view url, int32_t flags, bool in_new_tab) override {
    // A new window is also asked for with in_new_tab set, so the flag has to be tested as well;
    // otherwise the second attempt would be refused like the first. The throw comes before the
    // recording, so a refused call leaves no trace in the list.
    if (refuse_tabs && in_new_tab && (flags & kNavOpenInNewTab))
      throw std::runtime_error("no tabs");
    calls.push_back({std::u16string(url), flags, in_new_tab});
  }
  struct TCall {
    std::u16string url;
    int32_t flags;
    bool in_new_tab;
    // Comparing the vectors of calls needs this.
    bool operator==(const TCall&) const = default;
  };
  std::vector<TCall> calls;
  bool refuse_tabs = false;
};

TEST(BrowserDocument, NavigationGoesToTheTabOrANewOne) {
  TFakeBrowser browser;
  BrowserNavigate(&browser, u"http://a.test/", 4);
  // Neither an empty address nor a null browser may lead to a call.
  BrowserNavigate(&browser, u"", 4);
  BrowserNavigate(nullptr, u"http://a.test/", 4);
  NavigateInNewTab(&browser, u"http://b.test/", 0);
  browser.refuse_tabs = true;
  NavigateInNewTab(&browser, u"http://c.test/", 16);
  using TCall = TFakeBrowser::TCall;
  // Five requests leave three calls. For the last one the tab attempt throws, and the address goes
  // out again with the caller's 16 kept and the window flag in place of the tab flag.
  EXPECT_EQ(browser.calls,
            (std::vector<TCall>{{u"http://a.test/", 4, false},
                                {u"http://b.test/", kNavOpenInNewTab, true},
                                {u"http://c.test/", 16 | kNavOpenInNewWindow, true}}));
}

// The smaller of the two ratios sets the scale: 400x100 in a 100x100 box gives 0.25, hence 100x25.
// A bitmap that already fits keeps its size unless forced, and a side never drops below one pixel:
// 1000x1 scales by 0.1, yet its height stays 1.
TEST(BrowserDocument, BitmapsAreScaledToFitTheirBox) {
  const struct {
    int width, height, box_width, box_height;
    bool force;
    int out_width, out_height;
  } cases[] = {
      {400, 100, 100, 100, false, 100, 25}, {100, 400, 100, 100, false, 25, 100},
      {50, 50, 100, 100, false, 50, 50},    {50, 50, 100, 100, true, 100, 100},
      {1000, 1, 100, 100, false, 100, 1},
  };
  for (const auto& c : cases) {
    TBitmap bitmap(c.width, c.height);
    bitmap.SetColor(0, 0, 0xff336699);
    const TBitmap scaled = ScaleBitmapToFit(bitmap, c.box_width, c.box_height, c.force);
    EXPECT_EQ(scaled.Width(), c.out_width) << c.width << "x" << c.height;
    EXPECT_EQ(scaled.Height(), c.out_height) << c.width << "x" << c.height;
  }
}

std::string Compressed(const std::string& bytes) {
  // The bound is the worst case for this input; compress2 then puts the real length into size, and
  // the string is cut to it.
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9);
  out.resize(size);
  return out;
}

TEST(BrowserDocument, InflationIsBounded) {
  std::string body;
  // The remainders give varied digits, "0", "7919", "5831" and so on, so the packed form stays
  // long enough that half of it still inflates to something. The largest product, 19999 * 7919,
  // fits an int.
  for (int i = 0; i < 20000; ++i) body += std::to_string(i * 7919 % 10007);
  const std::string packed = Compressed(body);
  std::string out;
  EXPECT_TRUE(InflateBuffer(packed, out));
  EXPECT_EQ(out, body);
  EXPECT_TRUE(InflateBuffer(packed, out, body.size()));
  EXPECT_EQ(out, body);
  // Cut input: what came out is kept.
  EXPECT_TRUE(InflateBuffer(std::string_view(packed).substr(0, packed.size() / 2), out));
  // Needed beside the next check, which an empty result would also pass: that one only says the
  // output is a beginning of the body.
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(body.compare(0, out.size(), out), 0);
  // The output still holds the partial body from the call before, so this also checks that a
  // failure leaves it empty.
  EXPECT_FALSE(InflateBuffer("not deflate data at all", out));
  EXPECT_TRUE(out.empty());

  // A small file that inflates past the bound fails instead of filling
  // memory, whatever size it claims.
  const std::string bomb = Compressed(std::string(kMaxInflatedSize + 1, '\0'));
  EXPECT_LT(bomb.size(), 100u * 1024);
  // The claimed size of nearly 4 GiB must neither raise the default bound nor decide how much is
  // allocated; one byte over the bound is enough to fail.
  EXPECT_FALSE(InflateBuffer(bomb, out, 0xFFFFFFF0u));
  EXPECT_TRUE(out.empty());
  // The last argument sets the bound itself, and it is inclusive: one byte less than the body
  // fails, its exact size passes. A claimed size of 0 doesn't stop the inflating.
  EXPECT_FALSE(InflateBuffer(packed, out, 0, body.size() - 1));
  EXPECT_TRUE(InflateBuffer(packed, out, 0, body.size()));
}

// The address runs up to the closing of the comment, whatever the number in brackets says: the
// first case has 0036 before 39 characters and still expects them all. The marker is matched by
// case and must stand before the html tag, which counts in either case, as does the http scheme.
// Anything else gives an empty address.
TEST(BrowserDocument, TheSavedFromAddressKeepsItsCase) {
  const struct {
    const char* name;
    std::string file;
    std::u16string url;
  } cases[] = {
      {"mixed case kept",
       "<!DOCTYPE html>\r\n<!-- saved from url=(0036)https://Example.test/Docs/Page.HTML?Q=A "
       "-->\r\n"
       "<html><body>x</body></html>",
       u"https://Example.test/Docs/Page.HTML?Q=A"},
      {"upper-case scheme", "<!-- saved from url=(0019)HTTP://Site.test/A -->\n<HTML>",
       u"HTTP://Site.test/A"},
      {"UTF-8 decoded", "<!-- saved from url=(0024)http://site.test/\xc3\xa9t\xc3\xa9 -->\n<html>",
       u"http://site.test/\u00e9t\u00e9"},
      {"after <html", "<HTML><!-- saved from url=(0019)http://site.test/a -->", u""},
      {"not http", "<!-- saved from url=(0017)ftp://site.test/a -->\n<html>", u""},
      {"no marker", "<!-- Saved From url=(0019)http://site.test/a -->\n<html>", u""},
      {"cut short", "<!-- saved from url=(00", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(SavedFromUrl(c.file), c.url) << c.name;
}

}  // namespace
}  // namespace sorvane::capture

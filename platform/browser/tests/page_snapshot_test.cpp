// The document model taken from a real Qt WebEngine tab, offscreen: a page
// with a same-origin and a cross-origin frame (the latter in a process of
// its own) and a selection, read through the page access seam exactly as
// zqweb serves it, with the writes and the frames' resources. One browser,
// one profile and one channel serve every case.
//
// SORVANE_RECORD_FIXTURES=1 writes the snapshot into the savers' fixtures
// (client/capture/tests/fixtures/snapshots/) again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "platform/browser/browser_window.h"
#include "platform/browser/devtools_channel.h"
#include "platform/browser/document_model.h"
#include "platform/browser/page_snapshots.h"
#include "platform/browser/request_interception.h"
#include "platform/tests/support/temp_home.h"
#include "support/test_http_server.h"

namespace sorvane::platform::browser {
namespace {

using namespace std::chrono_literals;
using testing::TestHttpServer;

// The path leads into the source tree, so a recording run changes the checked-in fixtures
// themselves and not a copy in the build folder.
const std::string kFixtures = std::string(SORVANE_SOURCE_DIR) + "/client/capture/tests/fixtures";

// What main builds once and the cases reach through the pointer below. Each member leans on
// earlier ones: the channel is made from the profile, the interception and the snapshots from the
// channel. The declaration order is therefore the building order, and taking them down goes the
// other way.
struct TShared {
  std::unique_ptr<TestHttpServer> server;
  std::unique_ptr<QWebEngineProfile> profile;
  std::unique_ptr<TDevToolsChannel> channel;
  std::unique_ptr<TRequestInterception> interception;
  std::unique_ptr<TBrowserWindow> window;
  std::unique_ptr<TPageSnapshots> snapshots;
  TabId tab = 0;
};
// Points at a local of main, so it is set just while the cases run. Nothing that runs at static
// initialization may follow it.
TShared* shared = nullptr;

// Reads in binary so that the bytes compare equal to what the engine gives back. A file that can't
// be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The search goes on behind the inserted text, so a replacement that contains the searched text
// isn't expanded again: "aXbX" with X to XX is changed at 1, searched on from 3, changed at 4 and
// ends as "aXXbXX". The searched text must not be empty, as an empty one matches at every position
// and the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Must equal the origin that ServeFixturePages fills into the pages, since the cases compare whole
// addresses.
std::string Origin() {
  return "http://127.0.0.1:" + std::to_string(shared->server->port());
}
std::string CrossOrigin() {
  return "http://localhost:" + std::to_string(shared->server->port());
}

// Every fixture page, served under /pages/ with its origins filled in.
void ServeFixturePages(TestHttpServer& server, int port) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const std::string cross = "http://localhost:" + std::to_string(port);
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures + "/pages")) {
    const std::string name = entry.path().filename().string();
    std::string body = ReadFile(entry.path().string());
    // The charset is named for HTML but not for style sheets, so the charset that the resource
    // case expects for main.css doesn't come from this server.
    std::string type = "text/html; charset=utf-8";
    if (entry.path().extension() == ".css") type = "text/css";
    if (entry.path().extension() == ".png") type = "image/png";
    // The pages can't know the server's port beforehand, so they carry placeholders for both
    // origins. Images are served byte for byte.
    if (type != "image/png")
      body = Replaced(Replaced(body, "{{ORIGIN}}", origin), "{{CROSS}}", cross);
    server.AddPage("/pages/" + name, body, type);
  }
}

// Waits by running the Qt event loop in slices of 20 ms. The page's load and its signals need that
// loop, so a plain sleep would hold up the very thing waited for. The deadline is looked at
// between calls of the condition, so a slow condition can overrun it.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!done() && std::chrono::steady_clock::now() < end) {
    QEventLoop loop;
    QTimer::singleShot(20ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Asks once more, so the condition is called again even after it has held. It must bear being
  // repeated, and whatever it stores comes from this last call.
  return done();
}

// Loads the address in the shared tab and returns whether a load finished well. A load that
// finishes badly leaves the flag unset, so a failure is reported after the full 30 s and not at
// once.
bool LoadTab(const std::string& url) {
  TBrowserView* view = shared->window->ViewOfTab(shared->tab);
  bool loaded = false;
  // Connected before the load starts, so that its end can't be missed.
  const auto connection =
      QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
  view->load(QUrl(QString::fromStdString(url)));
  WaitUntil([&] { return loaded; }, 30s);
  // The slot writes to a local of this function while the view lives on; left connected, the next
  // load would write into a dead stack frame.
  QObject::disconnect(connection);
  return loaded;
}

// Fails in two ways, each with its own text: the snapshot can't be taken, or its JSON can't be
// parsed. A caller that polls passes no error and just sees an empty result.
std::optional<TPageSnapshot> TakeSnapshot(std::string* error = nullptr) {
  std::string failure;
  const auto json = shared->snapshots->Snapshot(shared->tab, &failure);
  if (!json) {
    if (error) *error = failure;
    return std::nullopt;
  }
  return TPageSnapshot::Parse(*json, error);
}

// The frame page is loaded and its cross-origin frame has made its
// selection.
std::optional<TPageSnapshot> FramesSnapshot() {
  std::optional<TPageSnapshot> snapshot;
  WaitUntil(
      [&] {
        snapshot = TakeSnapshot();
        // The count is checked before the third document is looked at, as early snapshots may hold
        // fewer. The frame's selection is the last thing to appear, so it marks the page as
        // complete.
        return snapshot && snapshot->documents.size() == 3 &&
               snapshot->documents[2].selection.HasText();
      },
      20s);
  // After a timeout this is still the last snapshot taken, whatever it holds. It is empty if that
  // last attempt failed.
  return snapshot;
}

// Loads the frames page afresh for each case, so attributes, BASE elements or a cleared selection
// left by one case don't reach the next.
class PageSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    // main goes on when the channel isn't ready; here that becomes a failure, and the case's body
    // is not run.
    ASSERT_TRUE(shared->channel->ready());
    ASSERT_TRUE(LoadTab(Origin() + "/pages/frames.html"));
    snapshot_ = FramesSnapshot();
    ASSERT_TRUE(snapshot_.has_value());
  }
  std::optional<TPageSnapshot> snapshot_;
};

TEST_F(PageSnapshot, GivesEachFrameInOrderWithItsElements) {
  const TPageSnapshot& snapshot = *snapshot_;
  ASSERT_EQ(snapshot.documents.size(), 3u);
  const TDocument& top = snapshot.documents[0];
  EXPECT_EQ(snapshot.tab, shared->tab);
  EXPECT_EQ(top.url, Origin() + "/pages/frames.html");
  EXPECT_EQ(top.title, "zq: Two frames");
  // The engine takes the first BASE element (the design's helpers the last).
  EXPECT_EQ(top.base_url, "http://127.0.0.1/first/");
  // Frames are named by their index in the snapshot's documents: 0 is the page, 1 the same-origin
  // frame, 2 the cross-origin one.
  EXPECT_EQ(top.frames, (std::vector<int>{1, 2}));
  ASSERT_EQ(top.before_root.size(), 2u);
  EXPECT_EQ(top.before_root[0], "<!-- a page with two frames -->");
  EXPECT_EQ(top.before_root[1], "<!DOCTYPE html>");

  // The frame elements point at their documents, in document order.
  const auto frames = top.ElementsByTag("IFRAME");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]->Attribute("id"), "same");
  EXPECT_EQ(frames[0]->frame, 1);
  // Asked in upper case: attribute names are found whatever their case.
  EXPECT_EQ(frames[1]->Attribute("ID"), "cross");
  EXPECT_EQ(frames[1]->frame, 2);
  EXPECT_EQ(snapshot.documents[1].url, Origin() + "/pages/inner.html");
  EXPECT_EQ(snapshot.documents[1].parent, 0);
  EXPECT_EQ(snapshot.documents[2].url, CrossOrigin() + "/pages/cross.html");
  EXPECT_EQ(snapshot.documents[2].parent, 0);
  EXPECT_EQ(snapshot.documents[2].parent_frame_id, top.frame_id);
  // The cross-origin frame runs in a process of its own (sites isolated,
  // below): a target apart.
  const TDevToolsReply targets = shared->channel->Send("Target.getTargets", {}, 5s);
  ASSERT_TRUE(targets.ok);
  // A match on the reply's raw text: it needs the type and the address next to each other in this
  // order.
  EXPECT_NE(targets.result.find(R"("type":"iframe","url":")" + CrossOrigin() + "/pages/cross.html"),
            std::string::npos)
      << targets.result;

  // Elements in document order with attributes, inline and computed style
  // and boxes.
  EXPECT_EQ(top.elements[0].tag, "HTML");
  const auto paragraphs = top.ElementsByTag("P");
  ASSERT_EQ(paragraphs.size(), 1u);
  // The inline style is the attribute's text; the computed one below is what the engine made of
  // it, so display has a value though the attribute doesn't set it.
  EXPECT_EQ(paragraphs[0]->style, "margin-left: 4px;");
  EXPECT_EQ(paragraphs[0]->Computed("margin-left"), "4px");
  EXPECT_EQ(paragraphs[0]->Computed("display"), "block");
  EXPECT_GT(paragraphs[0]->rect.width, 0);
  EXPECT_EQ(top.Element(paragraphs[0]->parent)->tag, "BODY");
  const auto images = top.ElementsByTag("IMG");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->current_src, Origin() + "/pages/dot.png");
  const auto canvases = top.ElementsByTag("CANVAS");
  ASSERT_EQ(canvases.size(), 1u);
  // A search from the end limited to position 0 gives 0 just when the text starts with the prefix.
  EXPECT_EQ(canvases[0]->canvas_data.rfind("data:image/png;base64,", 0), 0u);
  const auto bases = top.ElementsByTag("BASE");
  EXPECT_EQ(bases.size(), 2u);
  EXPECT_NE(snapshot.documents[2].html.find("Selected words here"), std::string::npos);
}

TEST_F(PageSnapshot, GivesStyleSheetsWithTheirImports) {
  const TDocument& top = snapshot_->documents[0];
  ASSERT_EQ(top.style_sheets.size(), 2u);
  const TStyleSheet& linked = top.style_sheets[0];
  EXPECT_EQ(linked.href, Origin() + "/pages/main.css");
  EXPECT_EQ(top.Element(linked.owner)->tag, "LINK");
  ASSERT_EQ(linked.rules.size(), 3u);
  // 3 is the CSSOM's number for an import rule. The rule keeps the address as written, while the
  // imported sheet, listed under imports, has the resolved one.
  EXPECT_EQ(linked.rules[0].type, 3);
  EXPECT_EQ(linked.rules[0].href, "imported.css");
  EXPECT_EQ(linked.rules[2].selector, "h1");
  EXPECT_EQ(linked.rules[2].style, "font-size: 20px;");
  ASSERT_EQ(linked.imports.size(), 1u);
  EXPECT_EQ(linked.imports[0].href, Origin() + "/pages/imported.css");
  ASSERT_EQ(linked.imports[0].rules.size(), 1u);
  EXPECT_EQ(linked.imports[0].rules[0].selector, ".imported");
  const TStyleSheet& inline_sheet = top.style_sheets[1];
  // A sheet without an address is a STYLE element's own; its owner is what identifies it.
  EXPECT_EQ(inline_sheet.href, "");
  EXPECT_EQ(top.Element(inline_sheet.owner)->tag, "STYLE");
  EXPECT_EQ(top.Element(inline_sheet.owner)->inner_html, "p.note { color: green; }");

  // The cross-origin frame's own sheet and its import, with its media.
  const TDocument& cross = snapshot_->documents[2];
  ASSERT_EQ(cross.style_sheets.size(), 1u);
  ASSERT_EQ(cross.style_sheets[0].imports.size(), 1u);
  EXPECT_EQ(cross.style_sheets[0].rules[0].media, "screen");
  EXPECT_EQ(cross.style_sheets[0].imports[0].href, CrossOrigin() + "/pages/cross-imported.css");
  EXPECT_EQ(cross.style_sheets[0].imports[0].rules[0].selector, "#chosen");
}

TEST_F(PageSnapshot, GivesTheSelectionOfTheFrameThatHoldsIt) {
  EXPECT_FALSE(snapshot_->documents[0].selection.HasText());
  EXPECT_FALSE(snapshot_->documents[1].selection.HasText());
  const TDocument& cross = snapshot_->documents[2];
  EXPECT_EQ(cross.selection.type, "Range");
  EXPECT_EQ(cross.selection.text, "Selected words here");
  // Equal to the text because the selected words contain no markup.
  EXPECT_EQ(cross.selection.html, "Selected words here");
  EXPECT_EQ(cross.Element(cross.selection.anchor)->Attribute("id"), "chosen");
}

TEST_F(PageSnapshot, WritesReachTheLiveDocumentsOfEveryFrame) {
  const TDocument& top = snapshot_->documents[0];
  // Element ids count within one snapshot, so this id means something just together with the
  // document it was read from.
  const int style = top.ElementsByTag("STYLE")[0]->id;
  std::string error;
  // The value mixes a quote, an apostrophe and a brace, which the written script has to carry
  // through unharmed. The script's result comes back as text.
  const auto set = shared->snapshots->RunScript(
      shared->tab, top.frame_id, writes::SetAttribute(top, style, "qdsorvane", "{ab\"c'}"), &error);
  ASSERT_TRUE(set) << error;
  EXPECT_EQ(*set, "true");
  const TDocument& cross = snapshot_->documents[2];
  ASSERT_TRUE(shared->snapshots->RunScript(shared->tab, cross.frame_id,
                                           writes::ClearSelection(cross), &error))
      << error;
  ASSERT_TRUE(shared->snapshots->RunScript(
      shared->tab, top.frame_id, writes::AppendBase(top, "http://example.test/x/"), &error))
      << error;

  // Taking this snapshot is what makes the first one old; the refused write further down depends
  // on it.
  const auto again = TakeSnapshot(&error);
  ASSERT_TRUE(again) << error;
  const TDocument& new_top = again->documents[0];
  EXPECT_EQ(new_top.ElementsByTag("STYLE")[0]->Attribute("qdsorvane"), "{ab\"c'}");
  // The page's own two and the appended one.
  EXPECT_EQ(new_top.ElementsByTag("BASE").size(), 3u);
  EXPECT_EQ(new_top.ElementsByTag("BASE").back()->Attribute("href"), "http://example.test/x/");
  EXPECT_FALSE(again->documents[2].selection.HasText());

  // A write made for an older snapshot fails instead of touching some
  // other node.
  const auto stale = shared->snapshots->RunScript(
      shared->tab, top.frame_id, writes::RemoveAttribute(top, style, "qdsorvane"), &error);
  EXPECT_FALSE(stale);
  EXPECT_NE(error.find("changed since its snapshot"), std::string::npos) << error;
  EXPECT_FALSE(shared->snapshots->RunScript(shared->tab, "no-such-frame", "1", &error));
}

TEST_F(PageSnapshot, GivesTheResourcesTheFramesShow) {
  std::string mime, bytes;
  ASSERT_TRUE(
      shared->snapshots->ResourceContent(shared->tab, Origin() + "/pages/main.css", mime, bytes));
  // A style sheet comes as the characters the engine decoded.
  EXPECT_EQ(mime, "text/css; charset=utf-8");
  // The file on disk still has its placeholders, if any, while the served copy has them replaced.
  // This comparison thus needs main.css to stay free of them, and the same goes for cross.css
  // below.
  EXPECT_EQ(bytes, ReadFile(kFixtures + "/pages/main.css"));
  ASSERT_TRUE(
      shared->snapshots->ResourceContent(shared->tab, Origin() + "/pages/dot.png", mime, bytes));
  EXPECT_EQ(mime, "image/png");
  EXPECT_EQ(bytes, ReadFile(kFixtures + "/pages/dot.png"));
  ASSERT_TRUE(shared->snapshots->ResourceContent(shared->tab, CrossOrigin() + "/pages/cross.css",
                                                 mime, bytes));
  EXPECT_EQ(bytes, ReadFile(kFixtures + "/pages/cross.css"));
  // An address that no frame has loaded gives no content.
  EXPECT_FALSE(
      shared->snapshots->ResourceContent(shared->tab, Origin() + "/pages/none.css", mime, bytes));
}

// A component's open shadow root: its elements follow their host, marked,
// its sheets are listed, and the serialized page holds it as a declarative
// shadow root that the engine builds again from the text alone. What the
// document loaded is listed, its frames' documents not.
TEST(PageAccess, ShadowRootsAndWhatTheDocumentLoaded) {
  const std::string page =
      "<!DOCTYPE html><html><body><x-card id=\"host\"><b>light</b></x-card>"
      "<iframe src=\"/pages/inner.html\"></iframe><script>"
      "const root = document.getElementById('host').attachShadow({mode: 'open'});"
      "root.innerHTML = '<style>p { color: rgb(1, 2, 3); }</style><p>in the shadow</p>"
      "<img src=\"/pages/dot.png?shadow\"><slot></slot>';"
      "fetch('/pages/main.css?fetched');"
      "</script></body></html>";
  shared->server->AddPage("/pages/shadow.html", page);
  ASSERT_TRUE(LoadTab(Origin() + "/pages/shadow.html"));
  std::optional<TPageSnapshot> snapshot;
  WaitUntil(
      [&] {
        // The script's fetch may end after the page's load has finished, so snapshots are taken
        // until the fetched address is listed.
        snapshot = TakeSnapshot();
        if (!snapshot) return false;
        const auto& loaded = snapshot->Top()->loaded;
        return std::find(loaded.begin(), loaded.end(), Origin() + "/pages/main.css?fetched") !=
               loaded.end();
      },
      20s);
  ASSERT_TRUE(snapshot);
  const TDocument& top = *snapshot->Top();
  const TElement* host = nullptr;
  for (const TElement& element : top.elements)
    if (element.Attribute("id") == "host") host = &element;
  ASSERT_NE(host, nullptr);
  // The shadow tree first, then the host's own children.
  std::vector<std::pair<std::string, bool>> after;
  // Walks the host's subtree, relying on ids being positions in document order. With HTML 0, HEAD
  // 1, BODY 2 and the host 3, the walk takes 4 to 8, and the IFRAME at 9 has parent 2, below 3,
  // which ends it.
  for (int id = host->id + 1; id < static_cast<int>(top.elements.size()); ++id) {
    const TElement& element = top.elements[id];
    if (element.parent < host->id) break;
    after.emplace_back(element.tag, element.shadow);
    // Among the host's direct children just the B comes from the page's own markup, so it alone
    // must be unmarked.
    if (element.parent == host->id) {
      EXPECT_EQ(element.tag == "B", !element.shadow);
    }
  }
  EXPECT_EQ(after, (std::vector<std::pair<std::string, bool>>{
                       {"STYLE", true}, {"P", true}, {"IMG", true}, {"SLOT", true}, {"B", false}}));
  const bool shadow_sheet =
      std::any_of(top.style_sheets.begin(), top.style_sheets.end(), [](const TStyleSheet& sheet) {
        return sheet.CssText().find("rgb(1, 2, 3)") != std::string::npos;
      });
  EXPECT_TRUE(shadow_sheet);
  // The tag is left open in the searched text, so further attributes on the template don't matter.
  EXPECT_NE(top.html.find("<x-card id=\"host\"><template shadowroot=\"open\""), std::string::npos)
      << top.html;
  EXPECT_NE(top.html.find("<p>in the shadow</p>"), std::string::npos) << top.html;
  const auto& loaded = top.loaded;
  // The query sets this request apart as the one made from inside the shadow tree.
  EXPECT_NE(std::find(loaded.begin(), loaded.end(), Origin() + "/pages/dot.png?shadow"),
            loaded.end());
  EXPECT_EQ(std::find(loaded.begin(), loaded.end(), Origin() + "/pages/inner.html"), loaded.end());

  // The text alone, without its script, shows the component again.
  std::string copy = top.html;
  const size_t script = copy.find("<script>");
  // Cuts from the opening tag to the end of the closing one, whose 9 characters are added to its
  // position. With the script left in, it would attach the root itself and the case would prove
  // nothing about the text.
  copy.erase(script, copy.find("</script>") + 9 - script);
  // The doctype is put back in front, as the snapshot keeps what precedes the root element apart
  // from the HTML.
  shared->server->AddPage("/pages/shadow-copy.html", "<!DOCTYPE html>" + copy);
  ASSERT_TRUE(LoadTab(Origin() + "/pages/shadow-copy.html"));
  const auto again = TakeSnapshot();
  ASSERT_TRUE(again);
  const auto shown = std::count_if(again->Top()->elements.begin(), again->Top()->elements.end(),
                                   [](const TElement& element) { return element.shadow; });
  // STYLE, P, IMG and SLOT; the B is the host's own child and the template doesn't count as an
  // element of the tree.
  EXPECT_EQ(shown, 4);
}

TEST(PageAccess, AnUnknownTabHasNoSnapshot) {
  std::string error;
  EXPECT_FALSE(shared->snapshots->Snapshot(shared->tab + 1000, &error));
  EXPECT_EQ(error, "no such tab");
}

// Not a test: records the fixtures the savers' tests read.
TEST(PageAccess, RecordsTheFixturesWhenAsked) {
  // Any value turns recording on, even an empty one, as just the variable's presence is tested.
  if (getenv("SORVANE_RECORD_FIXTURES") == nullptr) GTEST_SKIP() << "not recording";
  ASSERT_TRUE(LoadTab(Origin() + "/pages/frames.html"));
  const auto snapshot = FramesSnapshot();
  ASSERT_TRUE(snapshot);
  std::ofstream(kFixtures + "/snapshots/frames.json") << snapshot->ToJson() << "\n";
  ASSERT_TRUE(LoadTab(Origin() + "/pages/elements.html"));
  std::optional<TPageSnapshot> elements;
  WaitUntil(
      [&] {
        elements = TakeSnapshot();
        // The page and its one frame; a snapshot taken before the frame is there would record too
        // little.
        return elements && elements->documents.size() == 2;
      },
      20s);
  ASSERT_TRUE(elements);
  std::ofstream(kFixtures + "/snapshots/elements-recorded.json") << elements->ToJson() << "\n";
}

}  // namespace
}  // namespace sorvane::platform::browser

int main(int argc, char** argv) {
  using namespace sorvane::platform::browser;
  ::testing::InitGoogleTest(&argc, argv);
  sorvane::platform::testing::TempHome home;
  // Read when QApplication is made, so it has to be set before that, as do the engine's variables
  // below.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Chromium refuses to start as root with its sandbox on, which is common in containers.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // Qt keeps frames of other sites in the page's process unless sites are
  // isolated; isolated, the cross-origin frame needs a session of its own,
  // the harder road, so the test takes it.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--site-per-process", 1);
  // Has an effect just when set before the application object exists; Qt WebEngine needs the
  // shared contexts.
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);

  TShared state;
  shared = &state;
  state.server = std::make_unique<sorvane::platform::browser::testing::TestHttpServer>();
  ServeFixturePages(*state.server, state.server->port());
  state.profile = std::make_unique<QWebEngineProfile>();  // off the record
  state.channel = std::make_unique<TDevToolsChannel>(state.profile.get());
  // Not fatal here, so that the failure shows up in the cases' results.
  if (!state.channel->WaitReady(30s)) std::cerr << "the DevTools channel is not ready\n";
  // As in zqweb: the interception attaches to every tab and frame too.
  state.interception = std::make_unique<TRequestInterception>(*state.channel);
  // Started before the window makes its tab, so that the tab is met by a running interception.
  state.interception->Start();
  state.window = std::make_unique<TBrowserWindow>(state.profile.get());
  state.tab = state.window->AddTab()->tab_id();
  state.window->show();
  // Looks the page up anew for each call, and gives null for a tab without a view. It refers to
  // the local state, so the snapshots must not outlive it.
  state.snapshots = std::make_unique<TPageSnapshots>(*state.channel, [&state](TabId tab) {
    TBrowserView* view = state.window->ViewOfTab(tab);
    return view ? view->page() : nullptr;
  });
  // Gives the interception up to 10 s to attach to the one tab before the first case loads a page
  // in it.
  state.interception->WaitForTabs(1, 10s);

  const int result = RUN_ALL_TESTS();
  // Taken down users first: the snapshots look into the window and use the channel, the
  // interception uses the channel, and a profile has to outlive its pages. The server goes last,
  // with the state itself, and still before the application.
  state.snapshots.reset();
  state.window.reset();
  state.interception.reset();
  state.channel.reset();
  state.profile.reset();
  shared = nullptr;
  return result;
}

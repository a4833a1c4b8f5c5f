// The citation panel in zqweb's bottom dock (offscreen, driven through its
// standard input) against the real zqserv in a temporary HOME: selecting an
// item in the side bar fills the panel, an edited author is stored once
// when the selection moves on, the Reference tab shows the server's
// citation, and another client's change reaches the panel. One zqweb
// serves every case, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/browser/tests/support/side_bar_rows.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/json_data.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;

class ZqwebCitationBandE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new capture::testing::TZqwebSession;
    // The server's log names every request it answers: the test counts them.
    SetAppSetBool(TAppSets::kLogOn, true);
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    TSrvConn& srv = *session->srv;
    ASSERT_TRUE(srv.AddCat(kDataCatId, u"Papers", folder));
    for (const char16_t* title : {u"Item A", u"Item B"}) {
      TItemData item;
      item.ItemType = sorvane::itBookmark;
      item.MetaData.title = title;
      item.MetaData.url = std::u16string(u"http://127.0.0.1:1/") + title[5] + u".html";
      srv.SaveBookmark(folder, item, false);
    }
    for (int i = 0; i < 100 && (!item_a.id || !item_b.id); ++i) {
      std::unique_ptr<TJSONData> items = srv.GetItems(folder);
      for (int32_t k = 0; items && k < items->count(); ++k) {
        TItemId id;
        JSONGetItemId(*items->GetObject(k), u"itemId", id);
        const std::u16string title = items->GetObject(k)->GetWideStr(u"title");
        (title == u"Item A" ? item_a : item_b) = id;
      }
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(item_a.id, 0);
    ASSERT_NE(item_b.id, 0);
    SetAuthor(srv, item_a, u"Original, Author");
    ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
  }

  static void TearDownTestSuite() {
    if (session) session->Stop("zqweb_citation_band_e2e.log");
    delete session;
    session = nullptr;
  }

  static void SetAuthor(TSrvConn& srv, const TItemId& id, const std::u16string& author) {
    std::unique_ptr<TItemMetaData> meta;
    std::unique_ptr<TItemCitation> citation;
    ASSERT_TRUE(srv.GetItemMetaData(id, meta, citation));
    citation->Author = author;
    srv.ChangeItemMetaData(id, *meta, *citation);
  }

  static std::u16string StoredAuthor(const TItemId& id) {
    std::unique_ptr<TItemMetaData> meta;
    std::unique_ptr<TItemCitation> citation;
    if (!session->srv->GetItemMetaData(id, meta, citation) || !citation) return {};
    return citation->Author;
  }

  // How often the server was asked a request, by its log ("request+ " or,
  // for one sent without waiting, "AsyncRequest+ ").
  static int ServerRequests(const std::string& name) {
    int count = 0;
    const std::string needle = "equest+ " + name;
    // Files of the running programs come and go meanwhile: a vanished one is skipped.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             session->home.root(), std::filesystem::directory_options::skip_permission_denied,
             error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const std::filesystem::directory_entry& entry = *it;
      if (!entry.is_regular_file(error) || entry.path().filename().string().rfind("zqweb", 0) == 0)
        continue;
      if (entry.path().filename().string().find("log") == std::string::npos) continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        const size_t end = at + needle.size();
        if (end >= text.size() || text[end] == '\r' || text[end] == '\n') ++count;
      }
    }
    return count;
  }

  static std::string Command(const std::string& line, const std::string& text) {
    return session->Command(line, text);
  }

  // The text of a control of the band by its name; "" when not shown.
  static std::string ControlText(const std::string& name) {
    const size_t from = session->zqweb.Output().size();
    if (!session->zqweb.Send("hband-controls") ||
        !session->zqweb.WaitForOutput("zqweb: hband-controls end", 60s, from))
      return "";
    std::istringstream lines(session->zqweb.Output().substr(from));
    std::string line;
    const std::string key = " " + name + " \"";
    while (std::getline(lines, line)) {
      const size_t at = line.find(key);
      if (line.rfind("zqweb: control ", 0) != 0 || at == std::string::npos) continue;
      // The text is a JSON string: quotes and backslashes come escaped.
      std::string text;
      for (size_t i = at + key.size(); i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          ++i;
          text += line[i] == 'n' ? '\n' : line[i];
        } else {
          text += line[i];
        }
      }
      return text;
    }
    return "";
  }

  static bool ControlBecomes(const std::string& name, const std::string& text,
                             std::chrono::milliseconds within = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + within;
    do {
      if (ControlText(name) == text) return true;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // The side bar row of a title (an item's title may be followed by its
  // date); -1 when not shown.
  static int RowOf(const std::string& title) {
    return testing::RowOfTitle(testing::SideBarRows(*session), title);
  }

  static int WaitRow(const std::string& title) {
    for (int i = 0; i < 100; ++i) {
      const int row = RowOf(title);
      if (row >= 0) return row;
      std::this_thread::sleep_for(100ms);
    }
    return -1;
  }

  static void Click(const std::string& title) {
    const int row = WaitRow(title);
    ASSERT_GE(row, 0) << title << "\n" << session->zqweb.Output();
    ASSERT_NE(Command("side-bar-click " + std::to_string(row), "zqweb: side-bar-click ok"), "");
  }

  static void Shot(const std::string& name) {
    const std::string folder = std::string(SORVANE_BINARY_DIR) + "/client/browser/" +
                               "zqweb_citation_band_e2e_test_output";
    std::filesystem::create_directories(folder);
    const std::string picture = folder + "/" + name + ".png";
    EXPECT_EQ(Command("hband-shot " + picture, "zqweb: hband-shot"), "zqweb: hband-shot ok");
    EXPECT_EQ(Command("screenshot " + folder + "/" + name + "_window.png", "zqweb: screenshot"),
              "zqweb: screenshot ok");
    std::printf("citation band screenshot: %s\n", picture.c_str());
  }

  // The citation HTML as a text view shows it: tags dropped, entities read,
  // blanks of any kind one blank.
  static std::string PlainOfHtml(const std::string& html) {
    std::string text;
    bool in_tag = false;
    for (size_t i = 0; i < html.size(); ++i) {
      if (html[i] == '<') in_tag = true;
      if (!in_tag) text += html[i];
      if (html[i] == '>') in_tag = false;
    }
    const std::pair<const char*, const char*> entities[] = {
        {"&nbsp;", " "}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, std::strlen(from), to);
    for (size_t at = text.find("\xc2\xa0"); at != std::string::npos; at = text.find("\xc2\xa0"))
      text.replace(at, 2, " ");
    return text;
  }

  // Whether the side bar's Citation Panel button shows pressed.
  static std::string PanelButton() {
    const size_t from = session->zqweb.Output().size();
    if (!session->zqweb.Send("controls BrowserWindow") ||
        !session->zqweb.WaitForOutput("zqweb: controls end", 60s, from))
      return "";
    std::istringstream lines(session->zqweb.Output().substr(from));
    std::string line;
    while (std::getline(lines, line))
      if (line.find(" tbPanel ") != std::string::npos)
        return line.find("unchecked") != std::string::npos ? "up" : "pressed";
    return "missing";
  }

  static capture::testing::TZqwebSession* session;
  static int32_t folder;
  static TItemId item_a, item_b;
};

capture::testing::TZqwebSession* ZqwebCitationBandE2E::session = nullptr;
int32_t ZqwebCitationBandE2E::folder = 0;
TItemId ZqwebCitationBandE2E::item_a;
TItemId ZqwebCitationBandE2E::item_b;

TEST_F(ZqwebCitationBandE2E, SelectingAnItemInTheSideBarFillsThePanel) {
  if (Command("side-bar", "zqweb: side-bar ").find("hidden") != std::string::npos) {
    ASSERT_NE(Command("side-bar-toggle", "zqweb: side-bar-toggle ok"), "");
  }
  ASSERT_EQ(Command("hband-toggle", "zqweb: hband-toggle"), "zqweb: hband-toggle ok");
  EXPECT_EQ(Command("hband", "zqweb: hband "), "zqweb: hband shown");
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (PanelButton() != "pressed" && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(PanelButton(), "pressed");
  const int saved = WaitRow("Saved Items");
  ASSERT_GE(saved, 0) << session->zqweb.Output();
  ASSERT_NE(Command("side-bar-expand " + std::to_string(saved), "zqweb: side-bar-expand ok"), "");
  const int papers = WaitRow("Papers");
  ASSERT_GE(papers, 0) << session->zqweb.Output();
  ASSERT_NE(Command("side-bar-expand " + std::to_string(papers), "zqweb: side-bar-expand ok"), "");
  // A folder shows its title only.
  ASSERT_NO_FATAL_FAILURE(Click("Papers"));
  EXPECT_TRUE(ControlBecomes("editTitle", "Papers")) << session->zqweb.Output();
  EXPECT_EQ(Command("hband-tab 1", "zqweb: hband-tab "), "zqweb: hband-tab refused");
  ASSERT_NO_FATAL_FAILURE(Click("Item A"));
  EXPECT_TRUE(ControlBecomes("editTitle", "Item A")) << session->zqweb.Output();
  EXPECT_EQ(ControlText("editURL"), "http://127.0.0.1:1/A.html");
  ASSERT_EQ(Command("hband-tab 1", "zqweb: hband-tab "), "zqweb: hband-tab ok");
  EXPECT_TRUE(ControlBecomes("editAddF1", "Original, Author")) << session->zqweb.Output();
  EXPECT_EQ(ControlText("editTitle2"), "Item A");
  Shot("elements");
}

TEST_F(ZqwebCitationBandE2E, AnEditedAuthorIsStoredOnceWhenTheSelectionMovesOn) {
  ASSERT_EQ(Command("hband-tab 1", "zqweb: hband-tab "), "zqweb: hband-tab ok");
  ASSERT_TRUE(ControlBecomes("editAddF1", "Original, Author"));
  const int before = ServerRequests("changeitemmetadata");
  ASSERT_GT(ServerRequests("getitemmetadata"), 0) << "no server log";
  ASSERT_EQ(Command("hband-type editAddF1 Walker, Anna", "zqweb: hband-type "),
            "zqweb: hband-type ok");
  // Nothing is sent while the user types: the typing has been handled
  // once zqweb has settled (a send it made would also be counted below,
  // where the count is known to be final).
  EXPECT_EQ(Command("settled", "zqweb: settled"), "zqweb: settled");
  EXPECT_EQ(ServerRequests("changeitemmetadata"), before);
  ASSERT_NO_FATAL_FAILURE(Click("Item B"));
  EXPECT_TRUE(ControlBecomes("editTitle2", "Item B"));
  for (int i = 0; i < 50 && StoredAuthor(item_a) != u"Walker, Anna"; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(StoredAuthor(item_a), u"Walker, Anna");
  // Back and forth without an edit sends nothing more.
  ASSERT_NO_FATAL_FAILURE(Click("Item A"));
  EXPECT_TRUE(ControlBecomes("editAddF1", "Walker, Anna"));
  ASSERT_NO_FATAL_FAILURE(Click("Item B"));
  EXPECT_TRUE(ControlBecomes("editTitle2", "Item B"));
  // The band's requests go out one after another on its connection: once
  // the server has logged the read of A's data, a change sent on leaving B
  // has been logged before it.
  const int reads = ServerRequests("getitemmetadata");
  ASSERT_NO_FATAL_FAILURE(Click("Item A"));
  EXPECT_TRUE(ControlBecomes("editAddF1", "Walker, Anna"));
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (ServerRequests("getitemmetadata") == reads && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  ASSERT_GT(ServerRequests("getitemmetadata"), reads);
  EXPECT_EQ(ServerRequests("changeitemmetadata"), before + 1);
}

TEST_F(ZqwebCitationBandE2E, TheReferenceTabShowsTheServersCitationOfTheStyle) {
  ASSERT_EQ(Command("hband-tab 2", "zqweb: hband-tab "), "zqweb: hband-tab ok");
  const int32_t style = TSettings(session->srv.get()).GetInt(TAppSets::kCit, 1);
  auto request = std::make_unique<TJSONData>(jsObject);
  JSONAddItemId(*request, u"itemId", item_a);
  request->AddInteger(u"citStyle", style);
  const std::string html = session->srv->GenCit(1, std::move(request));
  ASSERT_NE(html.find("Walker, Anna"), std::string::npos) << html;
  EXPECT_TRUE(ControlBecomes("reCit", PlainOfHtml(html))) << ControlText("reCit") << "\n" << html;
  EXPECT_EQ(ControlText("cbCit"), "MLA");
  Shot("reference");
}

TEST_F(ZqwebCitationBandE2E, AnotherClientsChangeToTheItemReachesThePanel) {
  TSrvConn other(0, u"");
  ASSERT_NO_FATAL_FAILURE(SetAuthor(other, item_a, u"Outside, Changed"));
  // The Reference tab shows the new citation, the Elements tab the author.
  const auto end = std::chrono::steady_clock::now() + 5s;
  std::string shown;
  while (std::chrono::steady_clock::now() < end) {
    shown = ControlText("reCit");
    if (shown.find("Outside, Changed") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(shown.find("Outside, Changed"), std::string::npos) << shown;
  ASSERT_EQ(Command("hband-tab 1", "zqweb: hband-tab "), "zqweb: hband-tab ok");
  EXPECT_TRUE(ControlBecomes("editAddF1", "Outside, Changed"));
  // The View menu's entry hides the panel; the side bar's button follows.
  ASSERT_EQ(Command("hband-toggle", "zqweb: hband-toggle"), "zqweb: hband-toggle ok");
  EXPECT_EQ(Command("hband", "zqweb: hband "), "zqweb: hband hidden");
  EXPECT_EQ(PanelButton(), "up");
  // The window stores the setting after the panel went.
  bool shown_setting = true;
  for (int i = 0; i < 100 && shown_setting; ++i) {
    shown_setting = TSettings(session->srv.get()).GetBool(TAppSets::kWasHBand);
    if (shown_setting) std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(shown_setting);
}

// The keys a user moves the focus with: Tab in the tree goes into the
// shown panel, F8 in the panel back to the tree; with the panel hidden Tab
// leaves the tree as usual.
TEST_F(ZqwebCitationBandE2E, TabMovesTheFocusFromTheTreeToThePanelAndF8Back) {
  if (Command("hband", "zqweb: hband ") != "zqweb: hband shown") {
    ASSERT_EQ(Command("hband-toggle", "zqweb: hband-toggle"), "zqweb: hband-toggle ok");
  }
  ASSERT_EQ(Command("hband", "zqweb: hband "), "zqweb: hband shown");
  // The item's folder opened, unless an earlier case left it open.
  for (const char* folder_title : {"Saved Items", "Papers"}) {
    if (RowOf("Item A") >= 0) break;
    const int row = WaitRow(folder_title);
    ASSERT_GE(row, 0) << session->zqweb.Output();
    ASSERT_NE(Command("side-bar-expand " + std::to_string(row), "zqweb: side-bar-expand ok"), "");
  }
  ASSERT_NO_FATAL_FAILURE(Click("Item A"));
  ASSERT_EQ(Command("hband-tab 0", "zqweb: hband-tab "), "zqweb: hband-tab ok");
  ASSERT_TRUE(ControlBecomes("editTitle", "Item A")) << session->zqweb.Output();
  // The user is in the panel's title (typing what it holds changes nothing).
  ASSERT_EQ(Command("hband-type editTitle Item A", "zqweb: hband-type "), "zqweb: hband-type ok");
  const auto focus = [] { return Command("focus", "zqweb: focus "); };
  ASSERT_EQ(focus().rfind("zqweb: focus editTitle/", 0), 0u) << focus();

  ASSERT_EQ(Command("key F8", "zqweb: key "), "zqweb: key ok");
  EXPECT_EQ(focus().rfind("zqweb: focus tvCats/", 0), 0u) << focus();

  ASSERT_EQ(Command("key Tab", "zqweb: key "), "zqweb: key ok");
  const std::string in_panel = focus();
  EXPECT_EQ(in_panel.rfind("zqweb: focus memComment/", 0), 0u) << in_panel;
  EXPECT_NE(in_panel.find("/PanelForm/"), std::string::npos) << in_panel;

  ASSERT_EQ(Command("key F8", "zqweb: key "), "zqweb: key ok");
  EXPECT_EQ(focus().rfind("zqweb: focus tvCats/", 0), 0u) << focus();

  // Without the panel the tree keeps no hold on Tab.
  ASSERT_EQ(Command("hband-toggle", "zqweb: hband-toggle"), "zqweb: hband-toggle ok");
  ASSERT_EQ(Command("hband", "zqweb: hband "), "zqweb: hband hidden");
  ASSERT_EQ(focus().rfind("zqweb: focus tvCats/", 0), 0u) << focus();
  ASSERT_EQ(Command("key Tab", "zqweb: key "), "zqweb: key ok");
  const std::string after = focus();
  EXPECT_EQ(after.rfind("zqweb: focus tvCats/", 0), std::string::npos) << after;
  EXPECT_EQ(after.find("/PanelForm/"), std::string::npos) << after;

  // The help start page gives the tree the keys once it has loaded.
  const std::string help = "qdzq://show/doc/index.html";
  ASSERT_TRUE(session->zqweb.Send("load " + help));
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (focus().rfind("zqweb: focus tvCats/", 0) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(focus().rfind("zqweb: focus tvCats/", 0), 0u) << focus();
}

}  // namespace
}  // namespace sorvane::client

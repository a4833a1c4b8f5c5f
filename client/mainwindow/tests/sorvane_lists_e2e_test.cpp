// The product's own window, sorvane (offscreen, driven through its standard
// input with the clicks and keys a user makes), against the real zqserv in
// a temporary HOME: the menus built on opening list what the base holds
// (the save folders of Save Page, the collections, the quick folders, the
// button scripts), a page saved through one of them lands in that folder,
// a quick folder is jumped to; Move and Copy to Collection list the other
// collection (without one they are disabled: the menu model's tests); a
// button script of the user's own plug-ins folder is listed, runs, and its
// error is shown in a message window; a button script builds a form whose
// button, clicked, fills its list, and reads the list back. The
// search results: Locate Target selects a result's page in its own folder,
// Remove drops a result and Clear Search Results empties them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "support/test_http_server.h"
#include "support/zqserv_runner.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

class SorvaneListsE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new capture::testing::TZqwebSession;
    // The server runs from a program folder of the test's own, where it
    // finds the button script.
    const std::string program = session->home.root() + "/program";
    std::filesystem::create_directories(program + "/Plugins");
    std::error_code error;
    std::filesystem::create_hard_link(testing::ServerBinary(), program + "/zqserv", error);
    if (error) {
      ASSERT_TRUE(
          platform::browser::testing::CopyFile(testing::ServerBinary(), program + "/zqserv"));
    }
    std::ofstream(program + "/Plugins/mark.js")
        << "// QDZQPlugin\n// Type=Button\n// Name=Mark\n// Button=Count & Mark\n"
           "ZQ.Navigate('data:text/html,the-script-ran');\n";
    // One the user put into his own plug-ins folder; it fails.
    const std::string mine = session->home.root() + "/data/Varnholt/Sorvane/CommonAppData/Plugins";
    std::filesystem::create_directories(mine);
    std::ofstream(mine + "/fails.js")
        << "// QDZQPlugin\n// Type=Button\n// Name=Fails\n// Button=Fails\n"
           "function QD_Button() {\n  notDefinedAnywhere();\n}\n";
    // One that builds a form: a click on its button fills its list, the
    // Done button closes it, and the script reports what it then reads.
    std::ofstream(program + "/Plugins/form.js")
        << "// QDZQPlugin\n// Type=Button\n// Name=Form\n// Button=Build Form\n"
           "function Go_OnClick() {\n"
           "  var items = Found.Items;\n"
           "  items.ADD().Caption = 'first';\n"
           "  items.Add().Caption = Word.Text + ' second';\n"
           "  Note.Caption = 'added ' + items.Count;\n"
           "}\n"
           "function QD_Button() {\n"
           "  var f = ZQ.Form;\n"
           "  f.Caption = 'Script form';\n"
           "  f.ADD('Word', 'TEdit').Text = 'typed';\n"
           "  f.ADD('Go', 'TButton', true); Go.Caption = 'Fill'; Go.Top = 30;\n"
           "  f.ADD('Box', 'tpanel'); Box.Top = 60; Box.Width = 300; Box.Height = 180;\n"
           "  Box.Add('Found', 'TListView'); Found.Top = 20; Found.Height = 120;\n"
           "  Box.ADD('Note', 'TLabel'); Note.Top = 150; Note.Width = 200;\n"
           "  f.ADD('Done', 'TButton'); Done.Caption = 'Done'; Done.Left = 100;\n"
           "  Done.ModalResult = 1;\n"
           "  var result = f.ShowModal();\n"
           "  var inBox = [];\n"
           "  for (var c of Box) inBox.push(c.Name);\n"
           "  var e = new Enumerator(Found.Items), caps = [];\n"
           "  for (; !e.atEnd(); e.moveNext()) caps.push(e.item().Caption);\n"
           "  ZQ.Navigate('data:text/html,' + [result, f.COUNT, f.Controls(1).Name,\n"
           "    f.CONTROLS('box').Name, inBox.join('+'), caps.join('+'),\n"
           "    Found.Items('FIRST').Index, Found.Items(1).Caption, Note.Caption].join(';'));\n"
           "}\n";
    session->server_program = program + "/zqserv";
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    ASSERT_TRUE(platform::browser::testing::CopyFile(SORVANE_MAIN_PROGRAM,
                                                     session->home.root() + "/program/sorvane"));
    site = new TestHttpServer;
    site->AddPage("/start.html", "<title>Start</title><p>the start page");
    TSrvConn& srv = *session->srv;
    // A second collection, known to the server; the first is the open one
    // again before the window starts.
    int32_t res = -1;
    std::u16string made;
    ASSERT_TRUE(srv.NewBase(Utf8ToWide(session->home.root() + "/Other"), res, made));
    ASSERT_EQ(res, 0);
    other_folder = Listed(srv.GetCats().SaveRoot);
    ASSERT_TRUE(srv.OpenBase(Utf8ToWide(session->home.root() + "/Base"), res));
    ASSERT_EQ(res, 0);
    base_folder = Listed(srv.GetCats().SaveRoot);
    ASSERT_TRUE(srv.AddCat(kDataCatId, u"Recent one", recent));
    ASSERT_TRUE(srv.AddCat(kDataCatId, u"Quick one", quick));
    // A page saved into a folder puts the folder in the save history.
    TItemData item;
    item.ItemType = sorvane::itPage;
    item.MetaData.title = u"Kept page";
    item.MetaData.url = u"http://pages.example/kept.html";
    item.content.MainFile.url = item.MetaData.url;
    item.content.MainFile.mime = u"text/html";
    item.content.MainFile.chset = u"utf-8";
    item.content.MainFile.data = "<!doctype html><title>Kept page</title><p>the fox was here";
    srv.SavePage(recent, item, false);
    ASSERT_TRUE(WaitFor([] { return ItemUrls(recent).size() == 1; }));
    auto favs = std::make_unique<TJSONData>(jsArray);
    favs->AddInteger(u"", quick);
    srv.SaveFavCats(std::move(favs));
    srv.SetAllIEScripts(ParseJSON(
        R"([{"id": "mark.js", "type": 4, "checked": true, "buttonCaption": "Count & Mark"},
            {"id": "fails.js", "type": 4, "checked": true, "buttonCaption": "Fails"},
            {"id": "form.js", "type": 4, "checked": true, "buttonCaption": "Build Form"}])"));
    for (int i = 0; i < 100; ++i) {
      std::unique_ptr<TJSONData> scripts = srv.GetIEScripts();
      std::unique_ptr<TJSONData> saved = srv.GetFavCats();
      if (scripts && scripts->count() == 3 && saved && saved->count() == 1) break;
      std::this_thread::sleep_for(50ms);
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ("--proxy-server=http://127.0.0.1:" + std::to_string(session->proxy.port())).c_str(), 1);
    const std::string log = session->home.root() + "/sorvane.log";
    ASSERT_TRUE(session->zqweb.Start(session->home.root() + "/program/sorvane",
                                     {"--control", site->Url("/start.html")}, log));
    ASSERT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded " + site->Url("/start.html"), 60s))
        << session->zqweb.Output();
  }

  // A collection's folder as the menus list it: without its separator.
  static std::string Listed(const std::u16string& folder) {
    std::string listed = WideToUtf8(folder);
    while (listed.size() > 1 && listed.back() == '/') listed.pop_back();
    return listed;
  }

  static void TearDownTestSuite() {
    if (session) session->Stop("sorvane_lists_e2e.log");
    delete site;
    site = nullptr;
    delete session;
    session = nullptr;
  }

  // The entries of a menu bar's menu as "<depth> <e|d|h> <caption>" (e
  // enabled, d disabled, h hidden), named entries as "<depth> <name> <e|d|h>
  // <caption>"; separators left out.
  static std::vector<std::string> MenuLines(const std::string& menu) {
    const size_t from = session->zqweb.Output().size();
    session->Command("menu " + menu, "sorvane: menu end");
    std::istringstream out(session->zqweb.Output().substr(from));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) {
      const size_t at = line.find("sorvane: entry ");
      if (at == std::string::npos) continue;
      std::istringstream words(line.substr(at + 15));
      std::string depth, name, enabled, visible, checked, caption;
      words >> depth >> name;
      if (name == "-" && !(words >> enabled)) continue;
      if (name != "-") words >> enabled;
      words >> visible >> checked;
      std::getline(words, caption);
      const char state = visible == "visible=0" ? 'h' : enabled == "enabled=1" ? 'e' : 'd';
      lines.push_back(depth + (name == "-" ? "" : " " + name) + " " + state + caption);
    }
    return lines;
  }

  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }

  static std::string Pick(const std::string& path) {
    return session->Command("pick " + path, "sorvane: pick ");
  }

  // The tree's rows the user sees, one line each.
  static std::vector<std::string> Rows() {
    const size_t from = session->zqweb.Output().size();
    session->Command("tree", "sorvane: tree end");
    std::istringstream out(session->zqweb.Output().substr(from));
    std::vector<std::string> rows;
    for (std::string line; std::getline(out, line);)
      if (const size_t at = line.find("sorvane: row "); at != std::string::npos)
        rows.push_back(line.substr(at + 13));
    return rows;
  }

  // The row whose title is that, after the row starting with after (or
  // from the top); -1 when none.
  static int RowOf(const std::string& title, const std::string& after = "") {
    const std::vector<std::string> rows = Rows();
    bool past = after.empty();
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string& row = rows[i];
      if (!past) {
        past = row.find("\t" + after) != std::string::npos;
        continue;
      }
      // A page's row shows its date after the title.
      const size_t hit = row.find("\t" + title);
      const size_t end = hit + title.size() + 1;
      if (hit != std::string::npos && end < row.size() && (row[end] == '\t' || row[end] == ' '))
        return static_cast<int>(i);
    }
    return -1;
  }

  // The row of that title among the search results; -1 when none.
  static int ResultRow(const std::string& title) {
    const std::vector<std::string> rows = Rows();
    size_t i = 0;
    while (i < rows.size() && rows[i].find("\tSearch Results\t") == std::string::npos) ++i;
    for (++i; i < rows.size() && rows[i].rfind("2\t", 0) == 0; ++i)
      if (rows[i].find("\t" + title + "  -  ") != std::string::npos ||
          rows[i].find("\t" + title + "\t") != std::string::npos)
        return static_cast<int>(i);
    return -1;
  }

  static bool Selected(int row) {
    const std::vector<std::string> rows = Rows();
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return false;
    const std::string& line = rows[static_cast<size_t>(row)];
    // ... selected \t expanded: the second field from the end.
    const size_t last = line.rfind('\t');
    return last != std::string::npos && last >= 2 && line[last - 1] == '1';
  }

  static std::vector<std::string> ItemUrls(int32_t folder) {
    std::vector<std::string> urls;
    std::unique_ptr<TJSONData> items = session->srv->GetItems(folder);
    for (int32_t i = 0; items && i < items->count(); ++i)
      if (const TJSONData* item = items->GetObject(i))
        urls.push_back(WideToUtf8(item->GetWideStr(u"url")));
    return urls;
  }

  static bool WaitFor(const std::function<bool()>& done, int tenths = 100) {
    for (int i = 0; i < tenths; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return done();
  }

  static inline capture::testing::TZqwebSession* session = nullptr;
  static inline TestHttpServer* site = nullptr;
  static inline int32_t recent = 0;
  static inline int32_t quick = 0;
  static inline std::string base_folder, other_folder;
};

TEST_F(SorvaneListsE2E, TheMenusBuiltOnOpeningListWhatTheBaseHoldsAndAct) {
  ASSERT_TRUE(WaitFor([] { return RowOf("Saved Items") >= 0; })) << session->zqweb.Output();
  const std::vector<std::string> file = MenuLines("SubFile");
  // Save Page: the default folder, the recent one numbered from 0, the
  // quick folders, the other folder.
  EXPECT_TRUE(Has(file, "2 miCur e To &Folder \"Saved Items\"")) << Joined(file);
  EXPECT_TRUE(Has(file, "2 e &0 Recent one")) << Joined(file);
  EXPECT_TRUE(Has(file, "2 e Q&uick Folders")) << Joined(file);
  EXPECT_TRUE(Has(file, "3 e Quick one")) << Joined(file);
  EXPECT_TRUE(Has(file, "2 miOther2 e Other...")) << Joined(file);
  // Collections: the open one first, then the other one.
  EXPECT_TRUE(Has(file, "2 e &0 " + base_folder)) << Joined(file);
  EXPECT_TRUE(Has(file, "2 e &1 " + other_folder)) << Joined(file);
  EXPECT_TRUE(Has(file, "2 itemOpenCollection e &Open...")) << Joined(file);
  const std::vector<std::string> view = MenuLines("SubView");
  EXPECT_TRUE(Has(view, "2 e Quick one")) << Joined(view);
  const std::vector<std::string> tools = MenuLines("SubTools");
  EXPECT_TRUE(Has(tools, "2 e Count && Mark")) << Joined(tools);

  // A page chosen: it can go to the other collection.
  const int saved = RowOf("Saved Items");
  session->Command("tree-expand " + std::to_string(saved), "sorvane: tree-expand ok");
  ASSERT_TRUE(WaitFor([] { return RowOf("Recent one") >= 0; })) << Joined(Rows());
  session->Command("tree-expand " + std::to_string(RowOf("Recent one")), "sorvane: tree-expand ok");
  ASSERT_TRUE(WaitFor([] { return RowOf("Kept page") >= 0; })) << Joined(Rows());
  session->Command("tree-click " + std::to_string(RowOf("Kept page")), "sorvane: tree-click");
  const std::vector<std::string> edit = MenuLines("SubEdit");
  EXPECT_TRUE(Has(edit, "1 itemMoveTo e M&ove To Folder...")) << Joined(edit);
  EXPECT_TRUE(Has(edit, "1 e Move to Collection")) << Joined(edit);
  EXPECT_TRUE(Has(edit, "1 e Copy to Collection")) << Joined(edit);
  EXPECT_EQ(std::count(edit.begin(), edit.end(), "2 e &1 " + other_folder), 2) << Joined(edit);

  // The tree's folder is now the one to save to; the shown page saved
  // into it and into the quick one.
  const std::vector<std::string> chosen = MenuLines("SubFile");
  EXPECT_TRUE(Has(chosen, "2 miCur e To &Folder \"Recent one\"")) << Joined(chosen);
  EXPECT_EQ(Pick("SubFile|submSave|miCur"), "sorvane: pick ok");
  EXPECT_TRUE(WaitFor([] { return ItemUrls(recent).size() == 2; }));
  const std::vector<std::string> in_recent = ItemUrls(recent);
  EXPECT_EQ(std::count(in_recent.begin(), in_recent.end(), site->Url("/start.html")), 1);
  EXPECT_EQ(Pick("SubFile|submSave|submSaveFav|Quick one"), "sorvane: pick ok");
  EXPECT_TRUE(WaitFor([] { return ItemUrls(quick).size() == 1; }));
  EXPECT_EQ(ItemUrls(quick), std::vector<std::string>{site->Url("/start.html")});

  // Go to Quick Folders selects the folder in the tree.
  EXPECT_EQ(Pick("SubView|submJumpTo|Quick one"), "sorvane: pick ok");
  EXPECT_TRUE(WaitFor([] { return Selected(RowOf("Quick one")); })) << Joined(Rows());
  // The button script runs on the shown page.
  const size_t from = session->zqweb.Output().size();
  EXPECT_EQ(Pick("SubTools|subScripts|Count && Mark"), "sorvane: pick ok");
  EXPECT_TRUE(
      session->zqweb.WaitForOutput("sorvane: loaded data:text/html,the-script-ran", 30s, from))
      << session->zqweb.Output().substr(from);
  // With the folder chosen the page commands are off: a disabled entry
  // is not reached.
  EXPECT_EQ(Pick("SubFile|itemCopyURL"), "sorvane: pick refused itemCopyURL disabled");
}

TEST_F(SorvaneListsE2E, AFailingButtonScriptOfTheUsersFolderShowsItsError) {
  const std::vector<std::string> tools = MenuLines("SubTools");
  ASSERT_TRUE(Has(tools, "2 e Fails")) << Joined(tools);
  EXPECT_EQ(Pick("SubTools|subScripts|Fails"), "sorvane: pick ok");
  std::string shown;
  for (int i = 0; i < 100 && shown.find("window ") == std::string::npos; ++i) {
    const size_t from = session->zqweb.Output().size();
    session->Command("controls MessForm", "sorvane: controls end");
    shown = session->zqweb.Output().substr(from);
    if (shown.find("window ") == std::string::npos) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(shown.find("window "), std::string::npos) << "no message window\n"
                                                      << session->zqweb.Output();
  // The listing writes the text's quotes escaped.
  EXPECT_NE(shown.find(R"(The script \"Fails\" stopped with an error)"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("fails.js:6:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("notDefinedAnywhere"), std::string::npos) << shown;
  EXPECT_EQ(session->Command("click-control OK", "sorvane: click-control "),
            "sorvane: click-control ok");
  bool closed = false;
  for (int i = 0; i < 50 && !closed; ++i) {
    const size_t from = session->zqweb.Output().size();
    session->Command("controls MessForm", "sorvane: controls end");
    closed = session->zqweb.Output().find("window ", from) == std::string::npos;
    if (!closed) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(closed);
}

TEST_F(SorvaneListsE2E, AButtonScriptBuildsAFormWhoseButtonFillsItsList) {
  EXPECT_EQ(Pick("SubTools|subScripts|Build Form"), "sorvane: pick ok");
  // The form's controls as the driver lists them.
  const auto form = [] {
    const size_t from = session->zqweb.Output().size();
    session->Command("controls ScriptForm", "sorvane: controls end");
    return session->zqweb.Output().substr(from);
  };
  std::string shown;
  for (int i = 0; i < 100 && shown.find("window ") == std::string::npos; ++i) {
    shown = form();
    if (shown.find("window ") == std::string::npos) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(shown.find("\"Script form\""), std::string::npos) << shown << session->zqweb.Output();
  EXPECT_NE(shown.find("Fill"), std::string::npos) << shown;
  EXPECT_EQ(session->Command("click-control Go", "sorvane: click-control "),
            "sorvane: click-control ok");
  std::string filled;
  for (int i = 0; i < 50 && filled.find("added 2") == std::string::npos; ++i) {
    filled = form();
    if (filled.find("added 2") == std::string::npos) std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(filled.find("added 2"), std::string::npos) << filled;
  const size_t from = session->zqweb.Output().size();
  EXPECT_EQ(session->Command("click-control Done", "sorvane: click-control "),
            "sorvane: click-control ok");
  EXPECT_TRUE(session->zqweb.WaitForOutput(
      // The address the script opens has its blanks escaped.
      "sorvane: loaded data:text/html,1;4;Go;Box;Found+Note;first+typed%20second;0;"
      "typed%20second;added%202",
      30s, from))
      << session->zqweb.Output().substr(from);  // Without an error to tell.
  const size_t after = session->zqweb.Output().size();
  session->Command("controls MessForm", "sorvane: controls end");
  EXPECT_EQ(session->zqweb.Output().find("window ", after), std::string::npos)
      << session->zqweb.Output().substr(after);
}

TEST_F(SorvaneListsE2E, SearchResultsAreLocatedRemovedAndCleared) {
  const size_t pages = ItemUrls(recent).size();
  // A search below the saved items for the kept page's word, as the user
  // starts it from the Edit menu and types into the dialog.
  const auto find = [] {
    session->Command("tree-click " + std::to_string(RowOf("Saved Items")), "sorvane: tree-click");
    return Pick("SubEdit|itemFind");
  };
  // The dialog is up once its words field has the focus.
  const auto typing_words = [] {
    return session->Command("focus", "sorvane: focus ").rfind("sorvane: focus editWords/", 0) == 0;
  };
  EXPECT_EQ(find(), "sorvane: pick ok");
  ASSERT_TRUE(WaitFor(typing_words)) << session->Command("focus", "sorvane: focus ");
  EXPECT_EQ(session->Command("type Kept", "sorvane: type"), "sorvane: type ok");
  // The search runs as a task of the server's: it may take a while.
  ASSERT_TRUE(WaitFor([] { return ResultRow("Kept page") >= 0; }, 900))
      << Joined(Rows()) << session->zqweb.Output();
  const std::vector<std::string> edit_before = MenuLines("SubEdit");
  EXPECT_TRUE(Has(edit_before, "1 itemClearList e &Clear Search Results")) << Joined(edit_before);

  // Locate Target: the result's page selected in its own folder.
  session->Command("tree-click " + std::to_string(ResultRow("Kept page")), "sorvane: tree-click");
  EXPECT_EQ(Pick("SubView|itemJump"), "sorvane: pick ok");
  EXPECT_TRUE(WaitFor([] { return Selected(RowOf("Kept page", "Recent one")); })) << Joined(Rows());

  // Remove: the result goes, the page stays.
  ASSERT_GE(ResultRow("Kept page"), 0) << Joined(Rows());
  session->Command("tree-click " + std::to_string(ResultRow("Kept page")), "sorvane: tree-click");
  EXPECT_EQ(Pick("SubEdit|itemRemove"), "sorvane: pick ok");
  EXPECT_TRUE(WaitFor([] { return ResultRow("Kept page") < 0; })) << Joined(Rows());
  EXPECT_EQ(ItemUrls(recent).size(), pages);

  // Clear Search Results: a new search's results emptied.
  EXPECT_EQ(find(), "sorvane: pick ok");
  ASSERT_TRUE(WaitFor(typing_words)) << session->Command("focus", "sorvane: focus ");
  EXPECT_EQ(session->Command("type Kept", "sorvane: type"), "sorvane: type ok");
  // The search runs as a task of the server's: it may take a while.
  ASSERT_TRUE(WaitFor([] { return ResultRow("Kept page") >= 0; }, 900)) << Joined(Rows());
  EXPECT_EQ(Pick("SubEdit|itemClearList"), "sorvane: pick ok");
  EXPECT_TRUE(WaitFor([] { return ResultRow("Kept page") < 0; })) << Joined(Rows());
  const std::vector<std::string> edit_after = MenuLines("SubEdit");
  EXPECT_TRUE(Has(edit_after, "1 itemClearList d &Clear Search Results")) << Joined(edit_after);
  EXPECT_EQ(ItemUrls(recent).size(), pages);
}

}  // namespace
}  // namespace sorvane::client

// The connection's menus in zqweb (offscreen, driven through its standard
// input) against the real zqserv in a temporary HOME: the side bar tree's
// menus of a page, a bookmark, a folder, a top folder, a day folder and the
// root hold the designed entries in the designed states; the Help button's
// menu; Edit Page starts the editor, and importing a folder starts the
// loader, each through the server with the designed arguments. The program
// folder is a copy whose zqed and zqls are a stand-in that records its
// arguments. The user scripts, installed through the server, read a
// 127.0.0.1 page and walk the base's tree from the Scripts menu, run when a
// page loads, and title or stop the toolbar's saves and the batch loader's.
// One zqweb serves every case, in order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "client/browser/tests/support/side_bar_rows.h"
#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/core/tests/support/tree_menus.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "launchers/tests/support/program_run.h"
#include "platform/tests/support/argv_dump.h"
#include "platform/tests/support/test_output.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;
using TLines = std::vector<std::string>;
namespace fs = std::filesystem;

using TRowLine = testing::TSideBarRow;

// The cases share one server, browser and base through static members, so each starts from what
// the earlier ones left: the first opens the folders whose rows later cases look up, and the tree
// walk expects a base to which no save has been added. New cases that store items, enable scripts
// or close folders have to be placed with that in mind. Helpers that return a value use EXPECT,
// because gtest's ASSERT macros return without a value and compile in void functions only.
class ZqwebMenusE2E : public ::testing::Test {
 protected:
  // The order matters. The site comes first since load.js is written with one of its addresses;
  // the program folder comes before Start since it sets the server program and the environment;
  // the base needs the running server. ASSERT_NO_FATAL_FAILURE is needed around the helpers
  // because a failed ASSERT leaves just the function it stands in, and the set-up would otherwise
  // go on.
  static void SetUpTestSuite() {
    session = new capture::testing::TZqwebSession;
    site = new TestHttpServer;
    // "load" gives /s/load.html with the title "Load page" and the text "load". The scripts and
    // the expected stored titles compare these titles letter by letter.
    for (const char* name : {"title", "load", "next", "save", "stop", "batch"})
      site->AddPage(std::string("/s/") + name + ".html",
                    std::string("<!doctype html><meta charset=\"utf-8\"><title>") +
                        char(std::toupper(name[0])) + (name + 1) + " page</title><p>" + name);
    ASSERT_NO_FATAL_FAILURE(MakeProgramFolder());
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    ASSERT_NO_FATAL_FAILURE(MakeBase());
    ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
    ASSERT_NE(Command("side-bar-toggle", "zqweb: side-bar-toggle ok"), "");
    ASSERT_TRUE(RowAppears("Saved Items")) << session->zqweb.Output();
  }

  // A copy of the program folder: the server runs from it (so that it
  // starts the launchers found there), the launchers are the stand-in.
  static void MakeProgramFolder() {
    program = session->home.root() + "/program";
    fs::create_directories(program);
    const std::string bin = fs::path(testing::ServerBinary()).parent_path().string();
    std::error_code error;
    // A hard link gives the server a path of its own inside this folder without copying the
    // binary. Linking fails across file systems, for one; the error code then leads to a full copy
    // instead of an exception.
    fs::create_hard_link(testing::ServerBinary(), program + "/zqserv", error);
    if (error) {
      ASSERT_TRUE(
          platform::browser::testing::CopyFile(testing::ServerBinary(), program + "/zqserv"));
    }
    for (const char* name : {"zqed", "zqls"})
      ASSERT_TRUE(platform::browser::testing::CopyFile(platform::testing::ArgvDumpProgram(),
                                                       program + "/" + name));
    // A folder the build does not have is passed over, so no dangling link is made.
    for (const char* folder : {"html", "Docs"})
      if (fs::exists(bin + "/" + folder))
        fs::create_directory_symlink(bin + "/" + folder, program + "/" + folder);
    // A button script the Scripts menu lists and runs.
    fs::create_directories(program + "/Plugins");
    // The script has no function: its body runs when the button is picked and opens a data:
    // address, which the Scripts menu case waits for in the browser's output as proof of the run.
    std::ofstream(program + "/Plugins/mark.js")
        << "// QDZQPlugin\n// Type=Button\n// Name=Mark\n// Button=Count & Mark\n"
           "ZQ.Navigate('data:text/html,the-script-ran');\n";
    // The scripts of the last cases, each writing what it saw to a file of
    // its own through the server.
    out = session->home.root() + "/scripts-out/";
    fs::create_directories(out);
    // An unfinished piece of JavaScript: it stops inside the quoted path, and each script goes on
    // with its file name, the closing quote and the remaining arguments. That is why the folder in
    // it ends with a slash.
    const std::string create = "var f = ZQ.FileIO.Create('" + out;
    // Writes four fields parted by "|": the page's title, its path, the top document's title and
    // whether the script runs in the main frame. For /s/title.html the file holds "Title
    // page|/s/title.html|Title page|true".
    std::ofstream(program + "/Plugins/title.js")
        << "// QDZQPlugin\n// Type=Button\n// Name=Page Title\n// Button=Page Title\n"
           "function QD_Button() {\n  "
        << create
        << "button.txt', ZQ.FileIO.fmUTF);\n"
           "  f.Write(document.title + '|' + window.location.pathname + '|' +\n"
           "          ZQ.TopDocument.title + '|' + ZQ.InMain());\n"
           "  f.Close();\n}\n";
    // Walks depth first: a folder's own line, then its pages, then its sub-folders two blanks
    // further in. The two string pieces that split the recursive call join to indent + '  ', so
    // the line break in the source adds nothing to the script.
    std::ofstream(program + "/Plugins/walk.js")
        << "// QDZQPlugin\n// Type=Button\n// Name=Walk\n// Button=Walk Tree\n"
           "function QD_Button() {\n  "
        << create
        << "tree.txt', ZQ.FileIO.fmUTF);\n"
           "  var walk = function (cat, indent) {\n"
           "    f.WriteLn(indent + cat.Title() + ' [' + cat.FullTitle() + ']');\n"
           "    for (var p = cat.FirstChildPage(); p; p = p.NextPage())\n"
           "      f.WriteLn(indent + '  ' + p.Title() + ' <' + p.URL() + '> in ' +\n"
           "                p.Folder().Title());\n"
           "    for (var c = cat.FirstChildFolder(); c; c = c.NextFolder()) walk(c, indent + '  "
           "');\n"
           "  };\n"
           "  walk(ZQ.SavedPages(), '');\n"
           "  f.Close();\n}\n";
    // The title check keeps the script to one page. It is run for other loads as well, among them
    // the page it opens itself, so without the check it would open next.html again and again. The
    // file is closed before the script navigates, as leaving the page may end it.
    std::ofstream(program + "/Plugins/load.js")
        << "// QDZQPlugin\n// Type=Load\n// Name=On load\n"
           "function QD_Load() {\n"
           "  if (document.title != 'Load page') return;\n  "
        << create
        << "load.txt', ZQ.FileIO.fmUTF);\n"
           "  f.Write(document.title + '|' + ZQ.InMain() + '|' + window.location.pathname);\n"
           "  f.Close();\n"
           "  ZQ.Navigate('"
        << site->Url("/s/next.html") << "');\n}\n";
    // Gives two outcomes by title: "Stop page" is not stored, and any other page is stored under
    // its title with "Scripted: " in front, so "Save page" becomes "Scripted: Save page".
    std::ofstream(program + "/Plugins/save.js")
        << "// QDZQPlugin\n// Type=PreSave\n// Name=Titles\n"
           "function QD_PreSave() {\n"
           "  if (document.title == 'Stop page') ZQ.Saver.StopSave();\n"
           "  else ZQ.Saver.Title = 'Scripted: ' + document.title;\n}\n";
    dump = session->home.root() + "/launched";
    // Set before the server starts, since a process gets its environment when it is started: the
    // server inherits the variable and hands it on to the launchers it runs.
    setenv("ARGV_DUMP_FILE", dump.c_str(), 1);
    session->server_program = program + "/zqserv";
  }

  // Fills the base before the browser starts. The titles and addresses given here come back letter
  // by letter in the expected text of the tree walk, so a change here needs the same change there.
  static void MakeBase() {
    TSrvConn& srv = *session->srv;
    ASSERT_TRUE(srv.AddCat(kDataCatId, u"Work & Play", work));
    int32_t odd = 0;
    ASSERT_TRUE(srv.AddCat(kDataCatId, u"a \"b\\", odd));
    // An item with content of its own, while the link below has just an address: the two get
    // different menus in the tree.
    TItemData page;
    page.ItemType = sorvane::itPage;
    page.MetaData.title = u"Stored page";
    page.MetaData.url = u"http://127.0.0.1:9/page.html";
    page.content.MainFile.url = page.MetaData.url;
    page.content.MainFile.mime = u"text/html";
    page.content.MainFile.chset = u"utf-8";
    page.content.MainFile.data = "<!doctype html><title>Stored page</title><p>stored";
    srv.SavePage(work, page, false);
    TItemData link;
    link.ItemType = sorvane::itBookmark;
    link.MetaData.title = u"A link";
    link.MetaData.url = u"http://127.0.0.1:9/link.html";
    srv.SaveBookmark(work, link, false);
    // Makes today's folder under Auto Saved, so that the menu case has a day folder to open.
    ASSERT_GT(srv.CreateCurrentAutoCat(), 0);
    // Enables mark.js alone, although the other scripts lie in the same folder: the Scripts menu
    // case expects exactly one entry. The loop then waits, up to about 5 s, until the server lists
    // that one script.
    srv.SetAllIEScripts(ParseJSON(
        R"([{"id": "mark.js", "type": 4, "checked": true, "buttonCaption": "Count & Mark"}])"));
    for (int i = 0; i < 100; ++i) {
      std::unique_ptr<TJSONData> scripts = srv.GetIEScripts();
      if (scripts && scripts->count() == 1) break;
      std::this_thread::sleep_for(50ms);
    }
    // A folder on disk whose name holds a quote and ends with a backslash,
    // where the import's folder picker starts.
    odd_folder = session->home.root() + "/pages/a \"b\\";
    std::filesystem::create_directories(odd_folder);
    TSettings(session->srv.get()).SetStr(TAppSets::kImportDir, Utf8ToWide(odd_folder));
    // The saves may still be under way when the calls return, so the folder is read until both
    // items are listed, for about 10 s at most. Later cases take their ids from it.
    for (int i = 0; i < 100 && Items(work).size() < 2; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(Items(work).size(), 2u);
    base_id = WideToUtf8(srv.GetCats().BaseId);
  }

  // Keyed by title, so of two items with the same title the later one wins. A failed read gives an
  // empty map, and asking the map for a title it lacks makes a new empty id, which is why callers
  // test the id against 0 first.
  static std::map<std::string, TItemId> Items(int32_t folder) {
    std::map<std::string, TItemId> ids;
    std::unique_ptr<TJSONData> items = session->srv->GetItems(folder);
    for (int32_t i = 0; items && i < items->count(); ++i) {
      TItemId id;
      JSONGetItemId(*items->GetObject(i), u"itemId", id);
      ids[WideToUtf8(items->GetObject(i)->GetWideStr(u"title"))] = id;
    }
    return ids;
  }

  // Stops the programs before the site goes away, as the browser may still have one of its pages
  // open. The null check covers a set-up that never made the session.
  static void TearDownTestSuite() {
    if (session) session->Stop("zqweb_menus_e2e.log");
    delete session;
    session = nullptr;
    delete site;
    site = nullptr;
    // A next run of the suite starts a new server without them.
    scripts_on = false;
    unsetenv("ARGV_DUMP_FILE");
  }

  // Sends a line and gives back the line of output that begins with the text, so the callers can
  // compare the whole answer. An empty result means that no such line came.
  static std::string Command(const std::string& line, const std::string& text) {
    return session->Command(line, text);
  }

  // A fresh reading on every call. A row's place in the list is the number the side-bar commands
  // take, and it is out of date as soon as a folder above it opens or closes.
  static std::vector<TRowLine> Rows() { return testing::SideBarRows(*session); }

  // The row of a title (an item's may be followed by its date); -1 none.
  static int RowOf(const std::string& title) { return testing::RowOfTitle(Rows(), title); }

  static bool RowAppears(const std::string& title) {
    for (int i = 0; i < 200; ++i) {
      if (RowOf(title) >= 0) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Opens a folder row; its children appear.
  static bool Expand(const std::string& title, const std::string& child_kind = "") {
    const std::vector<TRowLine> rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].title != title) continue;
      if (!rows[i].expanded && Command("side-bar-expand " + std::to_string(i),
                                       "zqweb: side-bar-expand ") != "zqweb: side-bar-expand ok")
        return false;
      for (int k = 0; k < 100; ++k) {
        const std::vector<TRowLine> now = Rows();
        if (i + 1 < now.size() && (child_kind.empty() || now[i + 1].kind == child_kind))
          return true;
        std::this_thread::sleep_for(50ms);
      }
    }
    return false;
  }

  // The open menu's top-level entries: "|" a separator, "+"/"-" an enabled
  // or disabled command, ">"/"<" a sub-menu, "~" greyed. Entries disabled
  // only for a dialog not there yet read as designed, their dialog noted.
  static TLines Popup(const TLines& expected = {}) {
    // The output only grows, so its size before the command marks where the answer to this request
    // begins; answers to earlier requests are not read again.
    const size_t from = session->zqweb.Output().size();
    TLines lines;
    if (!session->zqweb.Send("popup") ||
        !session->zqweb.WaitForOutput("zqweb: popup end", 30s, from))
      return lines;
    std::istringstream out(session->zqweb.Output().substr(from));
    std::string line;
    while (std::getline(out, line)) {
      if (line.rfind("zqweb: popup 0 ", 0) != 0) continue;
      const std::string rest = line.substr(15);
      if (rest == "-") {
        lines.push_back("|");
        continue;
      }
      const bool enabled = rest.rfind("enabled ", 0) == 0;
      // The rest of the line is the state, a blank, the caption, a tab and the marks. Captions may
      // hold blanks, so the tab is what ends them; without a tab the whole body is the caption and
      // there are no marks.
      const std::string body = rest.substr(rest.find(' ') + 1);
      const std::string caption = body.substr(0, body.find('\t'));
      const std::string marks = body.substr(caption.size());
      char mark = marks.find(" greyed") != std::string::npos ? '~'
                  : marks.find(" sub") != std::string::npos  ? (enabled ? '>' : '<')
                                                             : (enabled ? '+' : '-');
      // The word after " needs " names the dialog. The entry turns into "+" only where the
      // expected list has it enabled; an entry designed as disabled keeps its "-", and so does
      // every such entry when no list is passed.
      const size_t needs = marks.find(" needs ");
      if (needs != std::string::npos) {
        std::string dialog = marks.substr(needs + 7);
        dialog = dialog.substr(0, dialog.find(' '));
        missing.insert(dialog);
        const std::string designed = "+" + caption;
        for (const std::string& e : expected)
          if (e == designed) mark = '+';
      }
      lines.push_back(mark + caption);
    }
    return lines;
  }

  // Opens the menu of a row and reads it, waiting until it has entries. The menu stays open
  // afterwards, so that the caller can take a picture of it, open a sub-menu or pick an entry.
  static TLines MenuOf(const std::string& title, const TLines& expected) {
    const int row = RowOf(title);
    EXPECT_GE(row, 0) << title;
    if (row < 0) return {};
    EXPECT_EQ(Command("side-bar-menu " + std::to_string(row), "zqweb: side-bar-menu "),
              "zqweb: side-bar-menu ok");
    for (int i = 0; i < 100; ++i) {
      const TLines lines = Popup(expected);
      if (!lines.empty()) return lines;
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  // Takes the menu that is open at the moment, so it belongs between MenuOf or Popup and the
  // command that closes the menu or picks from it.
  static std::string Shot(const std::string& name) {
    const std::string picture =
        platform::testing::TestOutputFolder("zqweb_menus") + "/" + name + ".png";
    EXPECT_EQ(Command("popup-shot " + picture, "zqweb: popup-shot "), "zqweb: popup-shot ok");
    std::printf("menu screenshot: %s\n", picture.c_str());
    return picture;
  }

  // The scripts of the last cases enabled beside the first, once the
  // connection has read them (the Scripts menu lists the new buttons).
  static void EnableTheScripts() {
    if (scripts_on) return;
    session->srv->SetAllIEScripts(ParseJSON(
        R"([{"id": "mark.js", "type": 4, "checked": true, "buttonCaption": "Count & Mark"},
            {"id": "title.js", "type": 4, "checked": true, "buttonCaption": "Page Title"},
            {"id": "walk.js", "type": 4, "checked": true, "buttonCaption": "Walk Tree"},
            {"id": "load.js", "type": 2, "checked": true},
            {"id": "save.js", "type": 1, "checked": true}])"));
    // Just the three button scripts: load.js and save.js are enabled too but have no button, so
    // they are not seen in the menu.
    const TLines expected{"+Count & Mark", "+Page Title", "+Walk Tree"};
    TLines listed;
    // Each round opens the menu anew, reads it and closes it again, as the new scripts may not
    // have reached the browser yet when the first one opens.
    for (int i = 0; i < 50 && listed != expected; ++i) {
      ASSERT_NE(Command("band-dropdown 389", "zqweb: band-dropdown "), "");
      listed.clear();
      for (int k = 0; k < 100 && listed.empty(); ++k) {
        listed = Popup();
        if (listed.empty()) std::this_thread::sleep_for(50ms);
      }
      Command("popup-close", "zqweb: popup-close ");
      if (listed != expected) std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(listed, expected) << session->zqweb.Output();
    // Set after the check, so that after a failure the next case tries again instead of relying on
    // scripts that are not there.
    scripts_on = true;
  }

  // Waits for the notice that names this very address, so a page that was still loading before
  // does not count.
  static void Load(const std::string& path) {
    const std::string url = site->Url(path);
    ASSERT_FALSE(Command("load " + url, "zqweb: loaded " + url).empty()) << session->zqweb.Output();
  }

  // Picks a button script of the Scripts menu.
  static void RunButton(const std::string& caption) {
    ASSERT_NE(Command("band-dropdown 389", "zqweb: band-dropdown "), "");
    TLines listed;
    for (int i = 0; i < 100 && listed.empty(); ++i) {
      listed = Popup();
      if (listed.empty()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(Command("popup-pick " + caption, "zqweb: popup-pick "), "zqweb: popup-pick ok");
  }

  // Whether a script's file came to hold the text. The script runs in the
  // page and writes through the server, so its file may be there before
  // all is in it: the text is waited for, and what the file held at the
  // end is told.
  static ::testing::AssertionResult Wrote(const std::string& name, const std::string& text) {
    const std::string path = out + name;
    std::string held;
    for (int i = 0; i < 300; ++i) {
      std::ifstream file(path, std::ios::binary);
      held.assign(std::istreambuf_iterator<char>(file), {});
      if (held == text) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(100ms);
    }
    return ::testing::AssertionFailure()
           << name << (fs::exists(path) ? " holds \"" + held + "\"" : " was not written");
  }

  // Looks among the items directly in Saved Items, where the toolbar and the batch loader store
  // theirs in these cases. An item in another folder gives "".
  static std::string StoredTitle(int32_t id) {
    std::unique_ptr<TJSONData> items = session->srv->GetItems(kDataCatId);
    for (int32_t i = 0; items && i < items->count(); ++i) {
      TItemId listed;
      JSONGetItemId(*items->GetObject(i), u"itemId", listed);
      if (listed.id == id) return WideToUtf8(items->GetObject(i)->GetWideStr(u"title"));
    }
    return "";
  }

  static capture::testing::TZqwebSession* session;
  static inline TestHttpServer* site = nullptr;
  // Ends with a slash; file names are appended to it as they are.
  static inline std::string out;
  static inline bool scripts_on = false;
  static std::string program, dump, base_id, odd_folder;
  static int32_t work;
  // Names of the dialogs that Popup found entries waiting for. A set, as the same entry is read
  // many times while a menu is polled.
  static std::set<std::string> missing;
};

capture::testing::TZqwebSession* ZqwebMenusE2E::session = nullptr;
std::string ZqwebMenusE2E::program, ZqwebMenusE2E::dump, ZqwebMenusE2E::base_id,
    ZqwebMenusE2E::odd_folder;
int32_t ZqwebMenusE2E::work = 0;
std::set<std::string> ZqwebMenusE2E::missing;

// Besides checking the menus this case opens the folders, and the cases after it find "Stored
// page" and "Work & Play" in the tree without opening anything.
TEST_F(ZqwebMenusE2E, TheTreeMenusHoldTheDesignedEntries) {
  ASSERT_TRUE(Expand("Saved Items", "folder")) << session->zqweb.Output();
  ASSERT_TRUE(Expand("Work & Play", "page")) << session->zqweb.Output();
  ASSERT_TRUE(Expand("Auto Saved", "folder")) << session->zqweb.Output();
  // The year-month folder under Auto Saved holds today's day folder.
  const std::vector<TRowLine> rows = Rows();
  // These titles depend on the date of the run, so they are taken from the tree: the first child
  // of an opened folder is the row right below it.
  std::string month, day;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].title == "Auto Saved" && i + 1 < rows.size()) month = rows[i + 1].title;
  ASSERT_FALSE(month.empty());
  ASSERT_TRUE(Expand(month, "folder")) << session->zqweb.Output();
  for (size_t i = 0; i + 1 < Rows().size(); ++i)
    if (Rows()[i].title == month) day = Rows()[i + 1].title;
  ASSERT_FALSE(day.empty());

  // The base has other collections beside it.
  using testing::TreeMenu;
  using testing::TTreeNode;
  const TLines page = TreeMenu(TTreeNode::Page, true);
  const TLines bookmark = TreeMenu(TTreeNode::Bookmark, true);
  const TLines folder = TreeMenu(TTreeNode::Folder, true);
  const TLines top = TreeMenu(TTreeNode::TopFolder, true);
  const TLines day_folder = TreeMenu(TTreeNode::DayFolder, true);
  const TLines root = TreeMenu(TTreeNode::Root, true);
  // The designed list is passed in as well as compared: Popup needs it to tell an entry waiting
  // for its dialog from one that is wrongly disabled.
  EXPECT_EQ(MenuOf("Stored page", page), page);
  Shot("page_menu");
  EXPECT_EQ(Command("popup-open Tools", "zqweb: popup-open "), "zqweb: popup-open ok");
  Shot("page_tools_menu");
  EXPECT_EQ(MenuOf("A link", bookmark), bookmark);
  EXPECT_EQ(MenuOf("Work & Play", folder), folder);
  Shot("folder_menu");
  EXPECT_EQ(MenuOf("Saved Items", top), top);
  EXPECT_EQ(MenuOf(day, day_folder), day_folder);
  // The root is the first row, whatever its title.
  EXPECT_EQ(MenuOf(Rows().front().title, root), root);
  EXPECT_EQ(Command("popup-close", "zqweb: popup-close "), "zqweb: popup-close ok");

  // The Help button's menu.
  ASSERT_EQ(Command("side-bar-button tbHelp", "zqweb: side-bar-button "),
            "zqweb: side-bar-button ok");
  TLines help;
  for (int i = 0; i < 100 && help.empty(); ++i) {
    help = Popup();
    if (help.empty()) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(help, testing::HelpMenu());
  EXPECT_EQ(Command("popup-close", "zqweb: popup-close "), "zqweb: popup-close ok");
  // Printed for the reader of the log; no check depends on it.
  std::string names;
  for (const std::string& name : missing) names += " " + name;
  std::printf("entries disabled for dialogs not there:%s\n", names.c_str());
}

TEST_F(ZqwebMenusE2E, EditPageStartsTheEditorWithTheItemAndTheConnection) {
  const TItemId page = Items(work)["Stored page"];
  ASSERT_NE(page.id, 0);
  // Removes what an earlier launch wrote, so that the wait below can end only on this one's
  // arguments.
  unlink(dump.c_str());
  ASSERT_FALSE(MenuOf("Stored page", {}).empty());
  // The bar parts the levels of the menu: the entry Edit Page... in the sub-menu Tools.
  ASSERT_EQ(Command("popup-pick Tools|Edit Page...", "zqweb: popup-pick "), "zqweb: popup-pick ok");
  const platform::testing::ArgvDump run = platform::testing::WaitForArgvDump(dump);
  ASSERT_TRUE(run.written) << "the editor did not start\n" << session->zqweb.Output();
  ASSERT_EQ(run.arguments.size(), 4u);
  EXPECT_EQ(run.arguments[0], std::to_string(page.CatId));
  EXPECT_EQ(run.arguments[1], std::to_string(page.id));
  // Compared without regard to case, since the same id may be written in capitals in one place and
  // in small letters in another.
  EXPECT_EQ(AsciiLower(Utf8ToWide(run.arguments[2])), AsciiLower(Utf8ToWide(base_id)));
  // Searching an empty string for a non-digit finds nothing either, so this check alone would
  // accept an empty argument; the one after it rules that out.
  EXPECT_EQ(run.arguments[3].find_first_not_of("0123456789"), std::string::npos)
      << run.arguments[3];
  EXPECT_FALSE(run.arguments[3].empty());
}

TEST_F(ZqwebMenusE2E, AnImportedFolderReachesTheLoaderAsOneArgument) {
  const std::string odd = odd_folder;
  unlink(dump.c_str());
  const int row = RowOf("Work & Play");
  ASSERT_GE(row, 0);
  // Selects the folder the import goes into; its id is expected as the loader's second argument.
  ASSERT_EQ(Command("side-bar-click " + std::to_string(row), "zqweb: side-bar-click "),
            "zqweb: side-bar-click ok");
  ASSERT_EQ(Command("side-bar-button tbFile", "zqweb: side-bar-button "),
            "zqweb: side-bar-button ok");
  TLines file;
  for (int i = 0; i < 100 && file.empty(); ++i) {
    file = Popup();
    if (file.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(file.empty());
  Shot("file_menu");
  ASSERT_EQ(Command("popup-pick Import|Folder with pages from disk...", "zqweb: popup-pick "),
            "zqweb: popup-pick ok");
  // The picker comes up some time after the pick, so the open dialog is asked for until it is this
  // one.
  bool asked = false;
  for (int i = 0; i < 100 && !asked; ++i) {
    asked = Command("modal", "zqweb: modal ").find("dlgBrowseFolder") != std::string::npos;
    if (!asked) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(asked) << session->zqweb.Output();
  // The picker opens in that folder: Choose takes it.
  ASSERT_EQ(Command("modal-press Choose", "zqweb: modal-press "), "zqweb: modal-press ok");
  const platform::testing::ArgvDump run = platform::testing::WaitForArgvDump(dump);
  ASSERT_TRUE(run.written) << "the loader did not start\n" << session->zqweb.Output();
  // The folder's name holds a blank, a quote and a final backslash. Split at the blank, or with
  // the backslash taken as escaping a closing quote, it would arrive as a different number of
  // arguments or as another path; comparing the whole list shows both.
  EXPECT_EQ(run.arguments,
            (std::vector<std::string>{"-i", std::to_string(work), odd, "1024", "768", "1"}));
}

TEST_F(ZqwebMenusE2E, AGalleryLinkHasTheMenuOfItsItem) {
  const std::string gallery =
      "qdzq://show/cat/" + session->base + "/" + std::to_string(work) + "/index.html";
  // Taken before the command, since the page may have loaded by the time its answer is read.
  const size_t from = session->zqweb.Output().size();
  ASSERT_EQ(Command("load " + gallery, "zqweb: load "), "zqweb: load ok");
  ASSERT_TRUE(session->zqweb.WaitForOutput("zqweb: loaded " + gallery, 60s, from))
      << session->zqweb.Output();
  const TItemId page = Items(work)["Stored page"];
  // The links of the gallery carry the item's id, so the selector finds the stored page's link
  // wherever the layout puts it.
  const std::string selector = "a.zqlink[data-itemid=\"" + std::to_string(page.id) + "\"]";
  std::string where;
  for (int i = 0; i < 100; ++i) {
    where = Command("where " + selector, "zqweb: where ");
    if (where != "zqweb: where none") break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(where, "zqweb: where none") << session->zqweb.Output();
  // What follows the prefix is the link's position, passed on unchanged as the place of the right
  // click.
  const std::string point = where.substr(std::string("zqweb: where ").size());
  ASSERT_EQ(Command("context-menu " + point, "zqweb: context-menu "), "zqweb: context-menu sent");
  // Written out here because the entries differ by where the menu was opened. Those marked "-"
  // have to be disabled in fact: Popup raises an entry only where this list has "+".
  const TLines expected{"+Browse",
                        "+Browse online URL",
                        "+Browse in New Tab",
                        "|",
                        "-Paste...",
                        "|",
                        "+Export",
                        ">Send To",
                        ">View",
                        ">Tools",
                        "|",
                        "-Locate Target",
                        "|",
                        "+Move To Folder...",
                        "+Copy To Folder...",
                        "-Rename",
                        "+Delete",
                        "|",
                        ">Move to Collection",
                        ">Copy to Collection",
                        "|",
                        "+Find...",
                        "+Copy URL",
                        "|",
                        "+Properties..."};
  TLines menu;
  for (int i = 0; i < 100 && menu.empty(); ++i) {
    menu = Popup(expected);
    if (menu.empty()) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(menu, expected) << session->zqweb.Output();
  Shot("gallery_link_menu");
  EXPECT_EQ(Command("popup-close", "zqweb: popup-close "), "zqweb: popup-close ok");
}

TEST_F(ZqwebMenusE2E, TheToolbarsHelpAndSaveDropDowns) {
  // Opens a drop-down and reads it once it has entries. The shared prefix "zqweb: band-" lets it
  // take any of the band's commands.
  auto open_menu = [](const std::string& command, const TLines& expected) {
    EXPECT_NE(Command(command, "zqweb: band-"), "");
    TLines lines;
    for (int i = 0; i < 100 && lines.empty(); ++i) {
      lines = Popup(expected);
      if (lines.empty()) std::this_thread::sleep_for(50ms);
    }
    return lines;
  };
  // The toolbar's Help button drops its menu down.
  const TLines help = testing::ToolbarHelpMenu();
  EXPECT_EQ(open_menu("band-dropdown 385", help), help);
  EXPECT_EQ(Command("popup-close", "zqweb: popup-close "), "zqweb: popup-close ok");
  // The Save button's arrow: bookmarks, the default folder, another one.
  const TLines save = open_menu("band-dropdown 382", {});
  ASSERT_GE(save.size(), 3u) << session->zqweb.Output();
  EXPECT_EQ(save.front(), ">Save as bookmark");
  EXPECT_EQ(save.back(), "+Other Folder...");
  Shot("save_menu");
  EXPECT_EQ(Command("popup-close", "zqweb: popup-close "), "zqweb: popup-close ok");
}

// Sorvane Bar > Customize... from the Help drop-down: the first button
// moved down by the dialog's buttons is placed so on the band and stored
// for every window of the user; Reset brings the design order back.
TEST_F(ZqwebMenusE2E, TheBandsCustomizeMovesAButtonAndKeepsTheLayout) {
  // Gives the ids of the band's buttons from left to right as they are listed, each being the word
  // after "zqweb: band button ". The settled command makes sure that the whole listing has been
  // written before the output is read.
  const auto band_ids = [] {
    const size_t from = session->zqweb.Output().size();
    session->Command("band", "zqweb: band ");
    session->Command("settled", "zqweb: settled");
    std::istringstream out(session->zqweb.Output().substr(from));
    std::vector<std::string> ids;
    for (std::string line; std::getline(out, line);)
      if (line.rfind("zqweb: band button ", 0) == 0) {
        const std::string rest = line.substr(19);
        ids.push_back(rest.substr(0, rest.find(' ')));
      }
    return ids;
  };
  // Goes through the menu to the dialog and presses the given buttons in order. A refused press is
  // noted without stopping, so the closing OK is still tried; the last command waits until the
  // band has taken the change over.
  const auto customize = [](const std::vector<std::string>& presses) {
    ASSERT_NE(Command("band-dropdown 385", "zqweb: band-dropdown "), "");
    bool menu = false;
    for (int i = 0; i < 100 && !menu; ++i) {
      menu = !Popup().empty();
      if (!menu) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(menu);
    ASSERT_EQ(Command("popup-pick Sorvane Bar|Customize...", "zqweb: popup-pick "),
              "zqweb: popup-pick ok");
    bool open = false;
    for (int i = 0; i < 100 && !open; ++i) {
      open = Command("modal", "zqweb: modal ").find("BarCustomizeDlg") != std::string::npos;
      if (!open) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(open) << session->zqweb.Output();
    for (const std::string& press : presses)
      EXPECT_EQ(Command("modal-press " + press, "zqweb: modal-press "), "zqweb: modal-press ok")
          << press;
    session->Command("settled", "zqweb: settled");
  };
  const std::vector<std::string> design = band_ids();
  ASSERT_GE(design.size(), 3u) << session->zqweb.Output();
  ASSERT_NO_FATAL_FAILURE(customize({"Move Down", "OK"}));
  std::vector<std::string> moved = design;
  std::swap(moved[0], moved[1]);
  EXPECT_EQ(band_ids(), moved);
  // Stored where every window of the user reads it.
  const std::u16string stored = TSettings(session->srv.get()).GetStr(TAppSets::kIEToolbar2);
  char placed[24];
  // The stored layout starts with the ids as eight hexadecimal digits each, without a separator:
  // 382 and 385 would give "0000017E00000181". Two ids make the 16 characters compared below, and
  // the buffer has room for them and the end mark.
  std::snprintf(placed, sizeof placed, "%08lX%08lX", std::stoul(moved[0]), std::stoul(moved[1]));
  EXPECT_EQ(WideToUtf8(stored.substr(0, 16)), placed) << WideToUtf8(stored);
  // Also puts the band back for the cases that follow, which share it.
  ASSERT_NO_FATAL_FAILURE(customize({"Reset", "OK"}));
  EXPECT_EQ(band_ids(), design);
}

TEST_F(ZqwebMenusE2E, TheScriptsMenuListsAndRunsTheButtonScripts) {
  ASSERT_NE(Command("band-dropdown 389", "zqweb: band-dropdown "), "");
  TLines scripts;
  for (int i = 0; i < 100 && scripts.empty(); ++i) {
    scripts = Popup();
    if (scripts.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(scripts, TLines{"+Count & Mark"}) << session->zqweb.Output();
  // Taken before the pick, since the script may have opened its page before the pick is answered.
  const size_t from = session->zqweb.Output().size();
  ASSERT_EQ(Command("popup-pick Count & Mark", "zqweb: popup-pick "), "zqweb: popup-pick ok");
  const bool made =
      session->zqweb.WaitForOutput("zqweb: loaded data:text/html,the-script-ran", 30s, from);
  EXPECT_TRUE(made) << "the script did not run\n" << session->zqweb.Output();
}

TEST_F(ZqwebMenusE2E, ButtonScriptsReadThePageAndWalkTheBasesTree) {
  ASSERT_NO_FATAL_FAILURE(EnableTheScripts());
  // The script reads the page shown when its button is picked, so this one has to be fully loaded
  // first.
  ASSERT_NO_FATAL_FAILURE(Load("/s/title.html"));
  ASSERT_NO_FATAL_FAILURE(RunButton("Page Title"));
  EXPECT_TRUE(Wrote("button.txt", "Title page|/s/title.html|Title page|true"))
      << session->zqweb.Output();

  ASSERT_NO_FATAL_FAILURE(RunButton("Walk Tree"));
  EXPECT_TRUE(Wrote("tree.txt",
                    "Saved Items []\r\n"
                    "  Work & Play [Work & Play]\r\n"
                    "    Stored page <http://127.0.0.1:9/page.html> in Work & Play\r\n"
                    "    A link <http://127.0.0.1:9/link.html> in Work & Play\r\n"
                    "  a \"b\\ [a \"b\\\\]\r\n"))
      << session->zqweb.Output();
}

TEST_F(ZqwebMenusE2E, ALoadScriptReadsTheLoadedPageAndOpensAnother) {
  ASSERT_NO_FATAL_FAILURE(EnableTheScripts());
  // Taken before the load: the script may open the second page before Load has returned, and its
  // notice would then lie before a later mark.
  const size_t from = session->zqweb.Output().size();
  ASSERT_NO_FATAL_FAILURE(Load("/s/load.html"));
  EXPECT_TRUE(session->zqweb.WaitForOutput("zqweb: loaded " + site->Url("/s/next.html"), 60s, from))
      << session->zqweb.Output();
  EXPECT_TRUE(Wrote("load.txt", "Load page|true|/s/load.html"));
}

TEST_F(ZqwebMenusE2E, TheToolbarsSaveIsTitledOrStoppedByTheSaveScript) {
  ASSERT_NO_FATAL_FAILURE(EnableTheScripts());
  // The toolbar saves into the side bar's folder: the default one.
  const int row = RowOf("Saved Items");
  ASSERT_GE(row, 0);
  ASSERT_EQ(Command("side-bar-click " + std::to_string(row), "zqweb: side-bar-click "),
            "zqweb: side-bar-click ok");
  ASSERT_NO_FATAL_FAILURE(Load("/s/save.html"));
  // The ids before the save; the new item is the one that is not among them.
  std::set<int32_t> before = session->StoredIds();
  size_t from = session->zqweb.Output().size();
  ASSERT_FALSE(Command("band-click 382", "zqweb: band-click done").empty());
  ASSERT_TRUE(session->zqweb.WaitForOutput("zqweb: information ", 60s, from))
      << session->zqweb.Output();
  // The notice is modal and has to be closed before the next page is loaded.
  EXPECT_FALSE(Command("modal-press OK", "zqweb: modal-press ok").empty());
  const int32_t saved = session->NewItem(before);
  ASSERT_GT(saved, 0) << session->zqweb.Output();
  EXPECT_EQ(StoredTitle(saved), "Scripted: Save page");

  ASSERT_NO_FATAL_FAILURE(Load("/s/stop.html"));
  before = session->StoredIds();
  // Moved on past the first save, whose notice would otherwise be taken for one of this save.
  from = session->zqweb.Output().size();
  ASSERT_FALSE(Command("band-click 382", "zqweb: band-click done").empty());
  // The save has ended once its form closed; the saved-in notice would be
  // logged before the GUI thread answers another command.
  ASSERT_TRUE(session->zqweb.WaitForOutput("zqweb: progress form SaveItemForm closed", 60s, from))
      << session->zqweb.Output().substr(from);
  EXPECT_FALSE(Command("modal", "zqweb: modal ").empty());
  // No new id: the script's stop kept the page out of the base.
  EXPECT_EQ(session->StoredIds(), before);
  EXPECT_EQ(session->zqweb.Output().find("zqweb: information", from), std::string::npos)
      << session->zqweb.Output().substr(from);
}

TEST_F(ZqwebMenusE2E, TheBatchLoaderStoresThePageUnderTheSaveScriptsTitle) {
  ASSERT_NO_FATAL_FAILURE(EnableTheScripts());
  const std::set<int32_t> before = session->StoredIds();
  const std::string log = platform::testing::TestOutputFolder("zqweb_menus") + "/zqls.log";
  const auto run = launchers::testing::RunFor(
      launchers::testing::BinFolder() + "/zqls",
      {"-d", std::to_string(kDataCatId), site->Url("/s/batch.html")}, 120s);
  // Written before the checks, so that the loader's output is kept when one of them fails.
  std::ofstream(log) << run.out << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  const int32_t saved = session->NewItem(before);
  ASSERT_GT(saved, 0) << run.err;
  EXPECT_EQ(StoredTitle(saved), "Scripted: Batch page");
}

}  // namespace
}  // namespace sorvane::client

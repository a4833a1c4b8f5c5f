// The product's own window, sorvane (offscreen, driven through its standard
// input), against the real zqserv in a temporary HOME: it opens with the
// tree of the base beside its browser and the citation panel below it, on
// the command line's address although a last page is remembered; it shows
// a stored page from the tree while the page's site is gone and nothing
// reaches the network, and the stored copy of the page it links to; back
// and forward, the wheel's zoom, the search box; without an address it
// opens the remembered page, folder or stored page. Its menus: every
// entry's state for nothing, a folder and a page chosen in the tree, an
// entry of each menu run and its effect read back from the server or the
// window, and the other browsers' bookmarks of fixture profiles (one of
// them damaged, one folder too long for a menu column) in the home page
// menu. One sorvane serves the cases, in order; the last ones start it
// again.
#include <gtest/gtest.h>

#include <QUrl>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/mailer.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/core/tests/support/word_stand_in.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "platform/tests/support/test_output.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

class SorvaneWindowE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new capture::testing::TZqwebSession;
    // A word processor for Send To, on the PATH zqserv hands to zqls, which
    // it starts from its own program folder.
    word = new testing::TWordStandIn(session->home.root() + "/writer");
    const std::string program = session->home.root() + "/program";
    std::filesystem::create_directories(program);
    using platform::browser::testing::CopyFile;
    std::error_code linked;
    std::filesystem::create_hard_link(testing::ServerBinary(), program + "/zqserv", linked);
    if (linked) {
      ASSERT_TRUE(CopyFile(testing::ServerBinary(), program + "/zqserv"));
    }
    ASSERT_TRUE(CopyFile(std::string(SORVANE_BINARY_DIR) + "/bin/zqls", program + "/zqls"));
    // The help documents the server serves from its folder.
    std::filesystem::create_directory_symlink(std::string(SORVANE_BINARY_DIR) + "/bin/Docs",
                                              program + "/Docs");
    session->server_program = program + "/zqserv";
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    ASSERT_TRUE(CopyFile(SORVANE_MAIN_PROGRAM, program + "/sorvane"));
    site = new TestHttpServer;
    site->AddPage("/start.html", "<title>Start</title><p>the start page");
    site->AddPage("/second.html", "<title>Second</title><p>the second page");
    site->AddPage("/remembered.html", "<title>Remembered</title><p>the last page");
    site->AddPage("/stored.html", "<title>Live</title><p>live, not stored");
    site->AddPage(
        "/opener.html",
        "<title>Opener</title><a href=\"/second.html\" target=\"_blank\">Other window</a>");
    ASSERT_NO_FATAL_FAILURE(MakeFolder());
    ASSERT_NO_FATAL_FAILURE(MakeBookmarkFixtures());
    // A last page is remembered, but the command line names another.
    TSettings sets(session->srv.get());
    sets.SetBool(TAppSets::kUIRememberLast, true);
    sets.SetStr(TAppSets::kUILastURL, Utf8ToWide(site->Url("/remembered.html")));
    // Auto-save goes off through the menu without its question.
    sets.SetBool(TAppSets::kASAlert, false);
    ASSERT_NO_FATAL_FAILURE(StartWindow({site->Url("/start.html")}));
  }

  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    platform::testing::TempHome::WriteFile(path, text);
  }

  // The other browsers' files where they keep them below HOME: a Firefox
  // with two profiles (a places database naming its menu, toolbar and
  // unfiled roots by guid, as today's do, and a damaged one), an old
  // Netscape's bookmark file, a Mozilla suite profile, an
  // Opera hotlist and the favorites Wine keeps for a user.
  static void MakeBookmarkFixtures() {
    const std::string home = session->home.root();
    const std::string firefox = home + "/.mozilla/firefox";
    Write(firefox + "/profiles.ini",
          "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\n"
          "Path=abc.default\n\n[Profile1]\nName=broken\nIsRelative=1\nPath=def.broken\n");
    std::filesystem::create_directories(firefox + "/abc.default");
    const std::string sql =
        "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT);"
        "CREATE TABLE moz_bookmarks(id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER,"
        " parent INTEGER, position INTEGER, title TEXT, guid TEXT);"
        "INSERT INTO moz_places VALUES(1,'http://e.org/fx1'),(2,'http://e.org/fx2');"
        "INSERT INTO moz_bookmarks VALUES(1,2,NULL,0,0,'root','root________'),"
        "(2,2,NULL,1,0,'menu','menu________'),(3,1,1,2,1,'Second','g3'),(4,1,2,2,0,'First','g4'),"
        "(5,2,NULL,2,2,'Sub & folder','g5'),(6,1,1,5,0,'Deep','g6'),(7,1,2,2,3,NULL,'g7'),"
        "(8,2,NULL,1,1,'toolbar','toolbar_____'),(9,2,NULL,1,2,'unfiled','unfiled_____'),"
        "(10,1,1,8,0,'On the bar','g10'),(11,1,2,9,0,'Unsorted one','g11');";
    const std::string command =
        "sqlite3 '" + firefox + "/abc.default/places.sqlite' \"" + sql + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Write(firefox + "/def.broken/places.sqlite", std::string(4096, '\x5a'));
    Write(home + "/.netscape/bookmarks.html",
          "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n"
          "<DL><p>\n<DT><H3>Reading &amp; Notes</H3>\n<DL><p>\n"
          "<DT><A HREF=\"http://e.org/tj\">Tom &amp; Jerry</A>\n</DL><p>\n<HR>\n"
          "<DT><A HREF=\"http://e.org/long\">" +
              kLongTitle + "</A>\n</DL><p>\n");
    // The Mozilla suite's registry naming one profile folder.
    const std::string suite = home + "/.mozilla/default/k3x9a.slt";
    Write(home + "/.mozilla/appreg",
          std::string("\x76\x64\x44\x41\0\x01\0\0Profiles\0default\0directory\0", 35) + suite +
              std::string(1, '\0'));
    Write(suite + "/bookmarks.html",
          "<DL><p>\n<DT><A HREF=\"http://e.org/suite\">Suite page</A>\n</DL><p>\n");
    Write(home + "/.opera/opera6.adr",
          "Opera Hotlist version 2.0\n\n#FOLDER\n\tNAME=Work\n\n#URL\n\tNAME=Intranet\n"
          "\tURL=http://e.org/intranet\n\n-\n\n#URL\n\tNAME=Top\n\tURL=http://e.org/top\n");
    const std::string favorites = home + "/.wine/drive_c/users/tester/Favorites";
    Write(favorites + "/News.url", "[InternetShortcut]\r\nURL=http://e.org/news\r\n");
    Write(favorites + "/Links/Site.url", "[InternetShortcut]\r\nURL=http://e.org/site\r\n");
    // More shortcuts than a menu column holds.
    for (int i = 1; i <= kMany; ++i)
      Write(favorites + "/Many/" + ManyCaption(i) + ".url",
            "[InternetShortcut]\r\nURL=http://e.org/many" + std::to_string(i) + "\r\n");
  }

  static std::string ManyCaption(int i) {
    return std::string("Shortcut ") + (i < 10 ? "0" : "") + std::to_string(i);
  }

  static void MakeFolder() {
    TSrvConn& srv = *session->srv;
    ASSERT_TRUE(srv.AddCat(kDataCatId, u"Reading", folder));
    TItemData item;
    item.ItemType = sorvane::itPage;
    item.MetaData.title = u"Stored one";
    stored_url = site->Url("/stored.html");
    other_url = site->Url("/other.html?a=1&b=2");
    item.MetaData.url = Utf8ToWide(stored_url);
    item.content.MainFile.url = item.MetaData.url;
    item.content.MainFile.mime = u"text/html";
    item.content.MainFile.chset = u"utf-8";
    item.content.MainFile.data =
        "<!doctype html><title>Stored one</title><p>the stored copy <a "
        "href=\"other.html?a=1&amp;b=2\">to the other</a> <a href=\"mailto:x@e.org\">mail</a>";
    srv.SavePage(folder, item, false);
    // A second page of the same folder, which the first one links to.
    item.MetaData.title = u"Other one";
    item.MetaData.url = Utf8ToWide(other_url);
    item.content.MainFile.url = item.MetaData.url;
    item.content.MainFile.data = "<!doctype html><title>Other one</title><p>the other stored copy";
    srv.SavePage(folder, item, false);
  }

  static void StartWindow(const std::vector<std::string>& arguments) {
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ("--proxy-server=http://127.0.0.1:" + std::to_string(session->proxy.port())).c_str(), 1);
    std::vector<std::string> all = {"--control"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const std::string log = session->home.root() + "/sorvane" + std::to_string(++starts) + ".log";
    ASSERT_TRUE(session->zqweb.Start(session->home.root() + "/program/sorvane", all, log));
  }

  static void CloseWindow() {
    session->Command("close", "sorvane: close ok");
    EXPECT_EQ(session->zqweb.Stop(30s), 0) << session->zqweb.Output();
  }

  static void TearDownTestSuite() {
    if (session) {
      const std::string folder = std::string(SORVANE_BINARY_DIR) + "/test-output";
      std::filesystem::create_directories(folder);
      session->Stop("sorvane_window_e2e.log");
    }
    delete site;
    site = nullptr;
    delete session;
    session = nullptr;
    delete word;
    word = nullptr;
  }

  // The row of the tree whose title is that; -1 when it is not shown.
  static int RowOf(const std::string& title) {
    const size_t from = session->zqweb.Output().size();
    session->Command("tree", "sorvane: tree end");
    const std::string out = session->zqweb.Output().substr(from);
    int row = 0;
    for (size_t at = out.find("sorvane: row "); at != std::string::npos;
         at = out.find("sorvane: row ", at + 1), ++row) {
      const std::string line = out.substr(at, out.find('\n', at) - at);
      // A page's row shows its date after the title.
      const size_t hit = line.find("\t" + title);
      const size_t end = hit + title.size() + 1;
      if (hit != std::string::npos && end < line.size() && (line[end] == '\t' || line[end] == ' '))
        return row;
    }
    return -1;
  }

  static std::string Shot(const std::string& name) {
    const std::string file = platform::testing::TestOutputFolder("sorvane_window_e2e") + "/" + name;
    session->Command("shot " + file, "sorvane: shot");
    return file;
  }

  // The entries of a menu as "<depth> <name> <e|d|h> <caption>" (e
  // enabled, d disabled, h hidden); separators as "<depth> -".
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
      if (name == "-") {
        if (words >> enabled) {
          words >> visible >> checked;
          std::getline(words, caption);
        } else {
          lines.push_back(depth + " -");
          continue;
        }
      } else {
        words >> enabled >> visible >> checked;
        std::getline(words, caption);
      }
      const char state = visible == "visible=0" ? 'h' : enabled == "enabled=1" ? 'e' : 'd';
      lines.push_back(depth + " " + name + " " + state + caption);
    }
    return lines;
  }

  // Every named entry of the menu bar with its state (e, d or h).
  static std::map<std::string, char> EntryStates() {
    std::map<std::string, char> states;
    for (const std::string& line : MenuLines("")) {
      std::istringstream words(line);
      std::string depth, name, state;
      words >> depth >> name >> state;
      // The bookmark menus are the other browsers', not the window's.
      if (name != "-" && !state.empty() && !name.starts_with("bookmarks")) states[name] = state[0];
    }
    return states;
  }

  // The window's controls the user can see.
  static std::string Controls() {
    const size_t from = session->zqweb.Output().size();
    session->Command("controls ZQUIMain", "sorvane: controls end");
    return session->zqweb.Output().substr(from);
  }

  // One line of "state": the title, url or zoom.
  static std::string StateLine(const std::string& name) {
    const size_t from = session->zqweb.Output().size();
    session->Command("state", "sorvane: zoom");
    const std::string out = session->zqweb.Output().substr(from);
    const std::string mark = "sorvane: " + name + " ";
    const size_t at = out.find(mark);
    if (at == std::string::npos) return "";
    return out.substr(at + mark.size(), out.find('\n', at) - at - mark.size());
  }

  // Waits for that page's load, told after the output's mark.
  static bool Loaded(const std::string& url, size_t from) {
    return session->zqweb.WaitForOutput("sorvane: loaded " + url + "\n", 60s, from);
  }

  // Row of a page or folder inside the folder, the folder opened when it
  // is closed (a window just started may not show its tree yet).
  static int PageRow(const std::string& folder_title, const std::string& page) {
    for (int i = 0; i < 50 && RowOf(page) < 0 && RowOf(folder_title) < 0; ++i)
      std::this_thread::sleep_for(100ms);
    if (RowOf(page) < 0) {
      const int row = RowOf(folder_title);
      if (row < 0) return -1;
      session->Command("tree-expand " + std::to_string(row), "sorvane: tree-expand ok");
      for (int i = 0; i < 50 && RowOf(page) < 0; ++i) std::this_thread::sleep_for(100ms);
    }
    return RowOf(page);
  }

  static inline constexpr int kMany = 40;
  static inline const std::string kLongTitle =
      std::string(40, 'x') + "-the middle-" + std::string(40, 'y');
  static inline capture::testing::TZqwebSession* session = nullptr;
  static inline TestHttpServer* site = nullptr;
  static inline testing::TWordStandIn* word = nullptr;
  static inline int32_t folder = 0;
  static inline int starts = 0;
  static inline std::string stored_url;
  static inline std::string other_url;
};

TEST_F(SorvaneWindowE2E, OpensWithTheTreeBesideTheBrowserOnTheCommandLinesAddress) {
  ASSERT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded " + site->Url("/start.html"), 60s))
      << session->zqweb.Output();
  EXPECT_NE(session->Command("state", "sorvane: title"), "");
  EXPECT_NE(session->zqweb.Output().find("sorvane: title Start - Varnholt Sorvane"),
            std::string::npos);
  const int saved = RowOf("Saved Items");
  ASSERT_GE(saved, 0) << session->zqweb.Output();
  EXPECT_NE(session->Command("tree-expand " + std::to_string(saved), "sorvane: tree-expand ok"),
            "");
  EXPECT_GE(RowOf("Reading"), 0) << session->zqweb.Output();
  // The remembered page was passed over for the command line's address.
  const std::vector<std::string> asked = site->Requests();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/remembered.html"), 0);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/start.html"), 1);
  // The citation panel below the browser.
  const std::string controls = Controls();
  EXPECT_NE(controls.find(" HBandFrame "), std::string::npos) << controls;
  EXPECT_NE(controls.find(" btnHBandClose \"x\""), std::string::npos) << controls;
  Shot("window.png");
}

// The states as the side tree reports its commands: at start (its first
// row, the top folder, has the focus), for a folder of the user's and for
// a stored page. Entries whose command is not there yet stay disabled.
TEST_F(SorvaneWindowE2E, MenuEntriesFollowWhatIsChosenInTheTree) {
  const auto start = EntryStates();
  const int reading = RowOf("Reading");
  ASSERT_GE(reading, 0) << session->zqweb.Output();
  session->Command("tree-click " + std::to_string(reading), "sorvane: tree-click");
  const auto folder = EntryStates();
  session->Command("tree-expand " + std::to_string(reading), "sorvane: tree-expand ok");
  for (int i = 0; i < 50 && RowOf("Stored one") < 0; ++i) std::this_thread::sleep_for(100ms);
  const int page = RowOf("Stored one");
  ASSERT_GE(page, 0) << session->zqweb.Output();
  session->Command("tree-click " + std::to_string(page), "sorvane: tree-click");
  const auto stored = EntryStates();
  // Closed again as the next case expects it.
  session->Command("tree-expand " + std::to_string(reading), "sorvane: tree-expand ok");
  Shot("menus-page-chosen.png");
  // name: at start, folder, page (e enabled, d disabled, h hidden); the
  // others are enabled for all three.
  std::map<std::string, std::string> wanted;
  for (const auto& [name, state] : start) wanted[name] = "eee";
  for (const auto& [name, states] : std::vector<std::pair<std::string, std::string>>{
           {"itemAppend", "dde"},
           {"itemCatThumb", "hhe"},
           {"itemCopyTo", "dee"},
           {"itemCopyURL", "dde"},
           {"itemDelete", "dee"},
           {"itemEditPage", "dde"},
           {"itemMoveTo", "dee"},
           {"itemPrint", "dee"},
           {"itemRestore", "eed"},
           {"itemUpdate", "hhe"},
           {"itemUpdateFolder", "deh"},
           {"itemRename", "dee"},
           {"itemRemove", "hhh"},
           {"itemJump", "ddd"},
           {"itemClearList", "ddd"},
           // Not there: the browser's page properties and the display
           // switches the engine has no counterpart for.
           {"itemBrProperties", "ddd"},
           {"itemBrVideos", "ddd"},
           {"itemBrJava", "ddd"},
           {"itemBrActiveX", "ddd"},
           {"itemBrBack", "ddd"},
           {"itemBrForward", "ddd"}})
    wanted[name] = states;
  for (const auto& [name, states] : wanted) {
    ASSERT_TRUE(folder.count(name) && stored.count(name)) << name;
    EXPECT_EQ(std::string({start.at(name), folder.at(name), stored.at(name)}), states) << name;
  }
  EXPECT_EQ(start.size(), wanted.size());
}

// An entry of each menu, chosen as a click would, its effect read back
// from the server.
TEST_F(SorvaneWindowE2E, AnEntryOfEachMenuRunsItsCommand) {
  const auto folder_titles = [] {
    TCatsReply reply = session->srv->GetCats();
    return reply.cats ? reply.cats->stringify() : std::string();
  };
  const int reading = RowOf("Reading");
  ASSERT_GE(reading, 0) << session->zqweb.Output();
  session->Command("tree-click " + std::to_string(reading), "sorvane: tree-click");
  // The name is typed once the tree's editor, an unnamed field on the
  // tree's viewport, has the focus.
  const auto editing = [] {
    for (int i = 0; i < 50; ++i) {
      if (session->Command("focus", "sorvane: focus ")
              .starts_with("sorvane: focus qt_scrollarea_viewport/tvCats/"))
        return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  // File: a new folder in the chosen one, named in place.
  EXPECT_EQ(session->Command("choose itemAddCat", "sorvane: choose"), "sorvane: choose ok");
  EXPECT_TRUE(editing()) << session->Command("focus", "sorvane: focus ");
  session->Command("type From the menu", "sorvane: type");
  for (int i = 0; i < 50 && folder_titles().find("From the menu") == std::string::npos; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_NE(folder_titles().find("From the menu"), std::string::npos) << folder_titles();
  // Edit: the new folder renamed.
  EXPECT_EQ(session->Command("choose itemRename", "sorvane: choose"), "sorvane: choose ok");
  EXPECT_TRUE(editing()) << session->Command("focus", "sorvane: focus ");
  session->Command("type Renamed by menu", "sorvane: type");
  for (int i = 0; i < 50 && folder_titles().find("Renamed by menu") == std::string::npos; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_NE(folder_titles().find("Renamed by menu"), std::string::npos) << folder_titles();
  // View: the status bar hidden, remembered in the settings.
  EXPECT_TRUE(TSettings(session->srv.get()).GetBool(TAppSets::kUIShowSB));
  EXPECT_EQ(session->Command("choose itemViewSB", "sorvane: choose"), "sorvane: choose ok");
  session->Command("state", "sorvane: url");
  EXPECT_FALSE(TSettings(session->srv.get()).GetBool(TAppSets::kUIShowSB));
  session->Command("choose itemViewSB", "sorvane: choose");
  // Browser: the shown page becomes the home page.
  session->Command("state", "sorvane: url");
  EXPECT_EQ(session->Command("choose itemBrSetAsHP", "sorvane: choose"), "sorvane: choose ok");
  session->Command("state", "sorvane: url");
  EXPECT_EQ(WideToUtf8(TSettings(session->srv.get()).GetStr(TAppSets::kStartPage)),
            site->Url("/start.html"));
  // Tools: the auto-save mode on and off again.
  EXPECT_FALSE(TSettings(session->srv.get()).GetBool(TAppSets::kAutoSave));
  EXPECT_EQ(session->Command("choose itemAuto", "sorvane: choose"), "sorvane: choose ok");
  session->Command("state", "sorvane: url");
  EXPECT_TRUE(TSettings(session->srv.get()).GetBool(TAppSets::kAutoSave));
  EXPECT_EQ(session->Command("choose itemAuto", "sorvane: choose"), "sorvane: choose ok");
  session->Command("state", "sorvane: url");
  EXPECT_FALSE(TSettings(session->srv.get()).GetBool(TAppSets::kAutoSave));
  // Help: the help start page in a window of its own, beside the page.
  const size_t help = session->zqweb.Output().size();
  const std::string shown = StateLine("url");
  EXPECT_EQ(session->Command("choose itemContents", "sorvane: choose"), "sorvane: choose ok");
  bool help_shown = false;
  for (int i = 0; i < 100 && !help_shown; ++i) {
    const size_t from = session->zqweb.Output().size();
    session->Command("controls HelpWindow", "sorvane: controls end");
    help_shown = session->zqweb.Output().find("window QWidget HelpWindow \"Sorvane help\"", from) !=
                 std::string::npos;
    if (!help_shown) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(help_shown) << session->zqweb.Output().substr(help);
  EXPECT_EQ(StateLine("url"), shown);
  EXPECT_EQ(session->zqweb.Output().find("sorvane: loaded qdzq:", help), std::string::npos);
  // Closed by the user, the window's keys go to the window again.
  EXPECT_EQ(session->Command("close HelpWindow", "sorvane: close"), "sorvane: close ok");
  // A disabled entry is not run.
  EXPECT_EQ(session->Command("choose itemBrProperties", "sorvane: choose"),
            "sorvane: choose refused");
  // The renamed folder is named so above the browser too.
  const std::string controls = Controls();
  // The folder's icon stands before its path.
  EXPECT_NE(controls.find(" imgCatIco "), std::string::npos) << controls;
  EXPECT_NE(controls.find(" lblCatInfo \"Saved Items - Reading - Renamed by menu\""),
            std::string::npos)
      << controls;
  std::this_thread::sleep_for(300ms);
  Shot("menus-after-commands.png");
  // Closed again as the next cases expect it.
  session->Command("tree-expand " + std::to_string(reading), "sorvane: tree-expand ok");
}

// The panel shows what is chosen in the tree, the title panel its folder;
// the View entry hides and shows the panel, and the choice is kept.
TEST_F(SorvaneWindowE2E, TheCitationPanelFollowsTheTreeAndTheViewEntry) {
  const int page = PageRow("Reading", "Stored one");
  ASSERT_GE(page, 0) << session->zqweb.Output();
  session->Command("tree-click " + std::to_string(page), "sorvane: tree-click");
  std::string controls;
  for (int i = 0; i < 50; ++i) {
    controls = Controls();
    if (controls.find(" editTitle \"Stored one\"") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(controls.find(" editTitle \"Stored one\""), std::string::npos) << controls;
  const size_t label = controls.find(" lblCatInfo \"");
  ASSERT_NE(label, std::string::npos) << controls;
  const std::string label_line = controls.substr(label, controls.find('\n', label) - label);
  EXPECT_NE(label_line.find(" - Reading\""), std::string::npos) << label_line;
  Shot("window-page-chosen.png");
  const auto panel_entry = [] {
    for (const std::string& line : MenuLines("SubView"))
      if (line.find(" itemViewCP ") != std::string::npos) return line;
    return std::string();
  };
  EXPECT_NE(panel_entry().find(" itemViewCP e"), std::string::npos) << panel_entry();
  EXPECT_EQ(session->Command("choose itemViewCP", "sorvane: choose"), "sorvane: choose ok");
  EXPECT_EQ(Controls().find(" HBandFrame "), std::string::npos);
  EXPECT_FALSE(TSettings(session->srv.get()).GetBool(TAppSets::kUIShowHP));
  EXPECT_EQ(session->Command("choose itemViewCP", "sorvane: choose"), "sorvane: choose ok");
  EXPECT_NE(Controls().find(" HBandFrame "), std::string::npos);
  EXPECT_TRUE(TSettings(session->srv.get()).GetBool(TAppSets::kUIShowHP));
  // The side bar's panel button asks the library, which asks the browser
  // for its band: the same panel goes and comes; so does the close button.
  EXPECT_EQ(session->Command("click tbPanel", "sorvane: click"), "sorvane: click ok");
  EXPECT_EQ(Controls().find(" HBandFrame "), std::string::npos);
  EXPECT_FALSE(TSettings(session->srv.get()).GetBool(TAppSets::kUIShowHP));
  EXPECT_EQ(session->Command("click tbPanel", "sorvane: click"), "sorvane: click ok");
  EXPECT_NE(Controls().find(" HBandFrame "), std::string::npos);
  EXPECT_EQ(session->Command("click btnHBandClose", "sorvane: click"), "sorvane: click ok");
  EXPECT_EQ(Controls().find(" HBandFrame "), std::string::npos);
  EXPECT_EQ(session->Command("choose itemViewCP", "sorvane: choose"), "sorvane: choose ok");
  EXPECT_NE(Controls().find(" HBandFrame "), std::string::npos);
  EXPECT_TRUE(TSettings(session->srv.get()).GetBool(TAppSets::kUIShowHP));
  // Closed again as the next cases expect it.
  session->Command("tree-expand " + std::to_string(RowOf("Reading")), "sorvane: tree-expand ok");
}

// The keys that move the focus: F8 from the citation panel to the tree,
// Tab from the tree into the shown panel.
TEST_F(SorvaneWindowE2E, F8AndTabMoveTheFocusBetweenTheTreeAndTheCitationPanel) {
  const int page = PageRow("Reading", "Stored one");
  ASSERT_GE(page, 0) << session->zqweb.Output();
  session->Command("tree-click " + std::to_string(page), "sorvane: tree-click");
  if (Controls().find(" HBandFrame ") == std::string::npos) {
    ASSERT_EQ(session->Command("choose itemViewCP", "sorvane: choose"), "sorvane: choose ok");
  }
  ASSERT_NE(Controls().find(" HBandFrame "), std::string::npos);
  ASSERT_EQ(session->Command("click-control editTitle", "sorvane: click-control"),
            "sorvane: click-control ok");
  const auto focus = [] { return session->Command("focus", "sorvane: focus "); };
  ASSERT_EQ(focus().rfind("sorvane: focus editTitle/", 0), 0u) << focus();
  ASSERT_EQ(session->Command("key F8", "sorvane: key "), "sorvane: key ok");
  EXPECT_EQ(focus().rfind("sorvane: focus tvCats/", 0), 0u) << focus();
  ASSERT_EQ(session->Command("key Tab", "sorvane: key "), "sorvane: key ok");
  const std::string in_panel = focus();
  EXPECT_NE(in_panel.find("/PanelForm/"), std::string::npos) << in_panel;
  ASSERT_EQ(session->Command("key F8", "sorvane: key "), "sorvane: key ok");
  EXPECT_EQ(focus().rfind("sorvane: focus tvCats/", 0), 0u) << focus();
  session->Command("tree-expand " + std::to_string(RowOf("Reading")), "sorvane: tree-expand ok");
}

// The bookmarks of the fixture profiles at the top of the home page menu:
// the trees as the files hold them (a group of one profile shows that
// profile's tree), long titles cut in their middle, "&"
// shown as written (doubled in the stored caption), the damaged profile an
// empty entry, a folder longer than the screen's menu column continued in
// ">>" sub-menus.
TEST_F(SorvaneWindowE2E, TheHomePageMenuListsTheOtherBrowsersBookmarks) {
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i) {
    lines = MenuLines("submBrHomePage");
    if (!lines.empty() && lines[0].find("bookmarks0") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  // The long folder: as many entries as a column holds, then ">>" with the
  // rest, split again in turn; every shortcut once, in order.
  const auto many = std::find(lines.begin(), lines.end(), "2 - e Many");
  ASSERT_NE(many, lines.end()) << session->zqweb.Output();
  const auto many_end = std::find_if(many + 1, lines.end(), [](const std::string& line) {
    return line.starts_with("1 ") || line.starts_with("2 ");
  });
  std::vector<std::string> captions;
  std::map<int, int> per_level;
  int more = 0;
  for (auto at = many + 1; at != many_end; ++at) {
    std::istringstream words(*at);
    int depth = 0;
    std::string name, state, caption;
    words >> depth >> name >> state;
    std::getline(words, caption);
    if (caption == " >>") {
      ++more;
      continue;
    }
    captions.push_back(caption.substr(std::min<size_t>(1, caption.size())));
    ++per_level[depth];
  }
  std::vector<std::string> all;
  for (int i = 1; i <= kMany; ++i) all.push_back(ManyCaption(i));
  EXPECT_EQ(captions, all);
  ASSERT_GE(more, 1);
  ASSERT_EQ(per_level.size(), static_cast<size_t>(more + 1));
  const int column = per_level.begin()->second;
  EXPECT_GE(column, 6);
  for (const auto& [depth, count] : per_level)
    EXPECT_EQ(count, depth == per_level.rbegin()->first ? kMany - more * column : column) << depth;
  lines.erase(many, many_end);
  const std::string cut = std::string(37, 'x') + "..." + std::string(36, 'y');
  const std::vector<std::string> wanted = {
      "1 bookmarks0 e MS IE Favorites",
      "2 - e Links",
      "3 - e Site",
      "2 - e News",
      "1 bookmarks1 e Navigator Bookmarks",
      "2 - e Reading && Notes",
      "3 - e Tom && Jerry",
      "2 -",
      "2 - e " + cut,
      "1 bookmarks2 e Netscape 6 - 7 Users Bookmarks",
      "2 - e Suite page",
      "1 bookmarks3 e Mozilla FireFox Bookmarks",
      "2 - e default",
      "3 - e Bookmarks Menu",
      "4 - e First",
      "4 - e Second",
      "4 - e Sub && folder",
      "5 - e Deep",
      "3 - e Bookmarks Toolbar",
      "4 - e On the bar",
      "3 - e Other Bookmarks",
      "4 - e Unsorted one",
      "2 - d broken",
      "1 bookmarks4 e Opera 7 Hotlist",
      "2 - e Work",
      "3 - e Intranet",
      "2 - e Top",
      "1 -",
  };
  ASSERT_GE(lines.size(), wanted.size()) << session->zqweb.Output();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + wanted.size()), wanted);
  EXPECT_NE(lines[wanted.size()].find("itemBrOpenFile"), std::string::npos);
  session->Command("menu-shot SubFile " +
                       platform::testing::TestOutputFolder("sorvane_window_e2e") + "/menu-file.png",
                   "sorvane: menu-shot");
  session->Command("menu-shot bookmarks1 " +
                       platform::testing::TestOutputFolder("sorvane_window_e2e") +
                       "/menu-bookmarks.png",
                   "sorvane: menu-shot");
}

// Two addresses never visited, typed into the address line after a click
// into it and run with Enter and with the keypad's Enter; the browser's back
// and forward entries between them, and the wheel's zoom steps over the page.
TEST_F(SorvaneWindowE2E, BackAndForwardBetweenTwoPages) {
  size_t from = session->zqweb.Output().size();
  session->Command("address " + site->Url("/start.html"), "sorvane: address ok");
  ASSERT_TRUE(Loaded(site->Url("/start.html"), from)) << session->zqweb.Output().substr(from);
  from = session->zqweb.Output().size();
  session->Command("address keypad " + site->Url("/second.html"), "sorvane: address ok");
  ASSERT_TRUE(Loaded(site->Url("/second.html"), from)) << session->zqweb.Output().substr(from);
  from = session->zqweb.Output().size();
  EXPECT_EQ(session->Command("choose itemBrBack", "sorvane: choose"), "sorvane: choose ok");
  EXPECT_TRUE(Loaded(site->Url("/start.html"), from)) << session->zqweb.Output().substr(from);
  EXPECT_TRUE(StateLine("title").starts_with("Start - Varnholt Sorvane")) << StateLine("title");
  from = session->zqweb.Output().size();
  EXPECT_EQ(session->Command("choose itemBrForward", "sorvane: choose"), "sorvane: choose ok");
  EXPECT_TRUE(Loaded(site->Url("/second.html"), from)) << session->zqweb.Output().substr(from);
  // At the end of the list Forward is disabled.
  EXPECT_EQ(session->Command("choose itemBrForward", "sorvane: choose"), "sorvane: choose refused");
  // Ctrl with the wheel: steps of 5; the menu's zoom in: to the next 25.
  EXPECT_EQ(StateLine("zoom"), "100");
  session->Command("wheel up ctrl", "sorvane: wheel");
  EXPECT_EQ(StateLine("zoom"), "105");
  session->Command("wheel up", "sorvane: wheel");
  EXPECT_EQ(StateLine("zoom"), "105");
  EXPECT_EQ(session->Command("choose itemZoomIn", "sorvane: choose"), "sorvane: choose ok");
  EXPECT_EQ(StateLine("zoom"), "125");
  session->Command("choose itemZoom100", "sorvane: choose");
  EXPECT_EQ(StateLine("zoom"), "100");
}

// Browser > Home Page > Open File...: the file picker takes the typed
// name with Enter and the window shows that file.
TEST_F(SorvaneWindowE2E, OpenFileShowsTheFileTypedInThePicker) {
  const std::string file =
      platform::testing::TestOutputFolder("sorvane_window_e2e") + "/opened here.html";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "<html><head><title>Opened From Disk</title></head><body>on disk</body></html>";
  }
  // The window has shown its first page (when this test runs first).
  ASSERT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded ", 60s)) << session->zqweb.Output();
  ASSERT_EQ(session->Command("pick SubBrowser|submBrHomePage|itemBrOpenFile", "sorvane: pick"),
            "sorvane: pick ok");
  bool open = false;
  for (int i = 0; i < 50 && !open; ++i) {
    const size_t from = session->zqweb.Output().size();
    session->Command("controls dlgSelectFile", "sorvane: controls end");
    open = session->zqweb.Output().find(" dlgSelectFile ", from) != std::string::npos;
    if (!open) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(open) << session->zqweb.Output();
  const size_t from = session->zqweb.Output().size();
  EXPECT_EQ(session->Command("type " + file, "sorvane: type"), "sorvane: type ok");
  const std::string url =
      QUrl::fromLocalFile(QString::fromStdString(file)).toString(QUrl::FullyEncoded).toStdString();
  EXPECT_TRUE(Loaded(url, from)) << session->zqweb.Output().substr(from);
  EXPECT_TRUE(StateLine("title").starts_with("Opened From Disk")) << StateLine("title");
}

// The standard buttons laid out in View > Toolbars > Customize...: a
// button moved by clicks shows in its new place, still after a restart,
// and Reset brings the design back.
TEST_F(SorvaneWindowE2E, TheStandardButtonsKeepTheLayoutChosenInCustomize) {
  // The order of the two save buttons on the standard bar: "disk" or
  // "images" first, "" when one is not there.
  const auto first_save = [] {
    const std::string controls = Controls();
    const size_t disk = controls.find("control QToolButton - \"Save Page to File\"");
    const size_t images = controls.find("control QToolButton - \"Save Images\"");
    if (disk == std::string::npos || images == std::string::npos) return std::string();
    return std::string(disk < images ? "disk" : "images");
  };
  const auto customize = [](const std::vector<std::string>& clicks) {
    ASSERT_EQ(session->Command("pick SubView|submViewTB|itemCust", "sorvane: pick"),
              "sorvane: pick ok");
    bool open = false;
    for (int i = 0; i < 50 && !open; ++i) {
      const size_t from = session->zqweb.Output().size();
      session->Command("controls BarCustomizeDlg", "sorvane: controls end");
      open = session->zqweb.Output().find("window TBarCustomizeDlg", from) != std::string::npos ||
             session->zqweb.Output().find(" BarCustomizeDlg ", from) != std::string::npos;
      if (!open) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(open) << session->zqweb.Output();
    for (const std::string& control : clicks)
      EXPECT_EQ(session->Command("click-control " + control, "sorvane: click-control"),
                "sorvane: click-control ok")
          << control;
  };
  ASSERT_EQ(first_save(), "disk") << Controls();
  // The first button is the one chosen when the dialog opens.
  ASSERT_NO_FATAL_FAILURE(customize({"btnDown", "btnOK"}));
  EXPECT_EQ(first_save(), "images") << Controls();
  CloseWindow();
  ASSERT_NO_FATAL_FAILURE(StartWindow({site->Url("/start.html")}));
  ASSERT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded " + site->Url("/start.html"), 60s))
      << session->zqweb.Output();
  EXPECT_EQ(first_save(), "images") << Controls();
  ASSERT_NO_FATAL_FAILURE(customize({"btnReset", "btnOK"}));
  EXPECT_EQ(first_save(), "disk") << Controls();
}

// With this window's browser chosen for new windows, a link that asks for
// one opens here.
TEST_F(SorvaneWindowE2E, ALinkForANewWindowOpensHereWhenThatIsChosen) {
  TSettings(session->srv.get()).SetInt(TAppSets::kOpenNewWindow, 2);
  const size_t from = session->zqweb.Output().size();
  session->Command("address " + site->Url("/opener.html"), "sorvane: address");
  ASSERT_TRUE(Loaded(site->Url("/opener.html"), from)) << session->zqweb.Output().substr(from);
  const size_t clicked = session->zqweb.Output().size();
  EXPECT_EQ(session->Command("click-link Other window", "sorvane: click-link"),
            "sorvane: click-link ok");
  EXPECT_TRUE(Loaded(site->Url("/second.html"), clicked))
      << session->zqweb.Output().substr(clicked);
  TSettings(session->srv.get()).SetInt(TAppSets::kOpenNewWindow, 0);
}

// The search box: its text goes to the web search (here to the refusing
// proxy) and into the server's list of searches.
TEST_F(SorvaneWindowE2E, TheSearchBoxSendsItsTextToTheWebSearch) {
  const int before = session->proxy.count();
  const size_t from = session->zqweb.Output().size();
  EXPECT_EQ(session->Command("search cited works", "sorvane: search"), "sorvane: search ok");
  EXPECT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded https://www.google.com/search?q=cited",
                                           60s, from))
      << session->zqweb.Output().substr(from);
  EXPECT_GT(session->proxy.count(), before);
  TStrHistoryList searches(hlGoogleSearch, session->srv.get());
  searches.ReadData();
  EXPECT_NE(std::find(searches.begin(), searches.end(), u"cited works"), searches.end());
}

TEST_F(SorvaneWindowE2E, AStoredPageOpensFromTheTreeWithItsSiteGone) {
  const std::string source = stored_url;
  delete site;
  site = nullptr;
  const int before = session->proxy.count();
  const int reading = RowOf("Reading");
  ASSERT_GE(reading, 0) << session->zqweb.Output();
  session->Command("tree-expand " + std::to_string(reading), "sorvane: tree-expand ok");
  for (int i = 0; i < 50 && RowOf("Stored one") < 0; ++i) std::this_thread::sleep_for(100ms);
  const int page = RowOf("Stored one");
  ASSERT_GE(page, 0) << session->zqweb.Output();
  const size_t from = session->zqweb.Output().size();
  session->Command("tree-click " + std::to_string(page) + " double", "sorvane: tree-click ok");
  ASSERT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded " + source, 60s, from))
      << session->zqweb.Output();
  session->Command("state", "sorvane: url");
  EXPECT_NE(session->zqweb.Output().find("sorvane: title Stored one - Varnholt Sorvane", from),
            std::string::npos)
      << session->zqweb.Output();
  EXPECT_EQ(session->proxy.count(), before);
  // Its link to the other page of the folder points at that stored copy;
  // a mail link is left as it is.
  const size_t clicked = session->zqweb.Output().size();
  session->Command("links", "sorvane: links end");
  EXPECT_NE(session->zqweb.Output().find("sorvane: link qdzq://show/page/", clicked),
            std::string::npos)
      << session->zqweb.Output().substr(clicked);
  EXPECT_NE(session->zqweb.Output().find("sorvane: link mailto:x@e.org mail", clicked),
            std::string::npos);
  // Drawn by now.
  Shot("stored-page.png");
  // A click on it shows the other stored copy, still without the network.
  const size_t other = session->zqweb.Output().size();
  EXPECT_EQ(session->Command("click-link to the other", "sorvane: click-link"),
            "sorvane: click-link ok");
  EXPECT_TRUE(Loaded(other_url, other)) << session->zqweb.Output().substr(other);
  EXPECT_TRUE(StateLine("title").starts_with("Other one - Varnholt Sorvane")) << StateLine("title");
  EXPECT_EQ(session->proxy.count(), before);
  Shot("stored-link-followed.png");
  // Back: the first stored copy again.
  const size_t back = session->zqweb.Output().size();
  EXPECT_EQ(session->Command("choose itemBrBack", "sorvane: choose"), "sorvane: choose ok");
  EXPECT_TRUE(Loaded(source, back)) << session->zqweb.Output().substr(back);
  EXPECT_TRUE(StateLine("title").starts_with("Stored one - Varnholt Sorvane"))
      << StateLine("title");
  EXPECT_EQ(session->proxy.count(), before);
}

TEST_F(SorvaneWindowE2E, WithoutAnAddressTheRememberedPageOpens) {
  CloseWindow();
  TestHttpServer again;
  again.AddPage("/last.html", "<title>Last</title><p>the last page");
  TSettings sets(session->srv.get());
  sets.SetBool(TAppSets::kUIRememberLast, true);
  sets.SetStr(TAppSets::kUILastURL, Utf8ToWide(again.Url("/last.html")));
  ASSERT_NO_FATAL_FAILURE(StartWindow({}));
  EXPECT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded " + again.Url("/last.html"), 60s))
      << session->zqweb.Output();
  CloseWindow();
  // The window closed on the page it showed: that is the page remembered.
  EXPECT_EQ(WideToUtf8(TSettings(session->srv.get()).GetStr(TAppSets::kUILastURL)),
            again.Url("/last.html"));
  ASSERT_NO_FATAL_FAILURE(StartWindow({}));
  EXPECT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded", 60s));
}

// A stored folder shown at close opens at the next start, and so does a
// stored page (its site long gone). Each start has an output of its own.
TEST_F(SorvaneWindowE2E, WithoutAnAddressTheRememberedFolderOrStoredPageOpens) {
  const int reading = PageRow("Saved Items", "Reading");
  ASSERT_GE(reading, 0) << session->zqweb.Output();
  const std::string folder_url = "qdzq://show/cat/";
  size_t from = session->zqweb.Output().size();
  session->Command("tree-click " + std::to_string(reading) + " double", "sorvane: tree-click ok");
  ASSERT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded " + folder_url, 60s, from))
      << session->zqweb.Output().substr(from);
  const std::string out = session->zqweb.Output();
  const size_t at = out.find("sorvane: loaded " + folder_url, from) + 16;
  const std::string shown = out.substr(at, out.find('\n', at) - at);
  // A load can be told for a navigation the next one replaced: the folder
  // is shown once the browser is there.
  for (int i = 0; i < 50 && StateLine("url") != shown; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(StateLine("url"), shown);
  CloseWindow();
  {
    TSettings sets(session->srv.get());
    EXPECT_EQ(sets.GetInt(TAppSets::kUILastCat), folder);
    EXPECT_EQ(sets.GetInt(TAppSets::kUILastPage), 0);
    EXPECT_EQ(WideToUtf8(sets.GetStr(TAppSets::kUILastURL)), "");
  }
  ASSERT_NO_FATAL_FAILURE(StartWindow({}));
  EXPECT_TRUE(Loaded(shown, 0)) << session->zqweb.Output();

  ASSERT_GE(PageRow("Saved Items", "Reading"), 0) << session->zqweb.Output();
  const int page = PageRow("Reading", "Stored one");
  ASSERT_GE(page, 0) << session->zqweb.Output();
  from = session->zqweb.Output().size();
  session->Command("tree-click " + std::to_string(page) + " double", "sorvane: tree-click ok");
  ASSERT_TRUE(Loaded(stored_url, from)) << session->zqweb.Output().substr(from);
  for (int i = 0; i < 50 && !StateLine("title").starts_with("Stored one"); ++i)
    std::this_thread::sleep_for(100ms);
  CloseWindow();
  EXPECT_EQ(TSettings(session->srv.get()).GetInt(TAppSets::kUILastCat), folder);
  EXPECT_NE(TSettings(session->srv.get()).GetInt(TAppSets::kUILastPage), 0)
      << session->zqweb.Output();
  const int before = session->proxy.count();
  ASSERT_NO_FATAL_FAILURE(StartWindow({}));
  EXPECT_TRUE(Loaded(stored_url, 0)) << session->zqweb.Output();
  EXPECT_TRUE(StateLine("title").starts_with("Stored one - Varnholt Sorvane"))
      << StateLine("title");
  EXPECT_EQ(session->proxy.count(), before);
}

// "close ok" is told once the window's state is on the server: a process
// killed right after it loses none of it (a store sent in the background
// was lost that way now and then).
TEST_F(SorvaneWindowE2E, TheStateIsOnTheServerOnceTheCloseIsTold) {
  const int reading = PageRow("Saved Items", "Reading");
  ASSERT_GE(reading, 0) << session->zqweb.Output();
  const size_t from = session->zqweb.Output().size();
  session->Command("tree-click " + std::to_string(reading) + " double", "sorvane: tree-click ok");
  ASSERT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded qdzq://show/cat/", 60s, from))
      << session->zqweb.Output().substr(from);
  for (int i = 0; i < 50 && !StateLine("url").starts_with("qdzq://show/cat/"); ++i)
    std::this_thread::sleep_for(100ms);
  {
    // What the server holds until the window stores its own.
    TSettings sets(session->srv.get());
    sets.PauseSets();
    sets.SetInt(TAppSets::kUILastCat, 0);
    sets.SetStr(TAppSets::kUILastURL, u"http://127.0.0.1:1/not-stored.html");
    sets.SetInt(TAppSets::kUIWW, 123);
    ASSERT_TRUE(sets.UnpauseSetsAndWait());
  }
  session->Command("close", "sorvane: close ok");
  kill(session->zqweb.pid(), SIGKILL);
  session->zqweb.Stop(30s);
  TSettings sets(session->srv.get());
  EXPECT_EQ(sets.GetInt(TAppSets::kUILastCat), folder);
  EXPECT_EQ(WideToUtf8(sets.GetStr(TAppSets::kUILastURL)), "");
  EXPECT_NE(sets.GetInt(TAppSets::kUIWW), 123);
  ASSERT_NO_FATAL_FAILURE(StartWindow({}));
  EXPECT_TRUE(session->zqweb.WaitForOutput("sorvane: loaded qdzq://show/cat/", 60s))
      << session->zqweb.Output();
}

// The splash window comes up as the window starts, centred on the screen,
// owns the library's dialogs while it is there and is gone before the
// first page loads; with its setting off there is none.
TEST_F(SorvaneWindowE2E, TheSplashShowsWhileTheWindowStartsUnlessSwitchedOff) {
  const std::string shots = platform::testing::TestOutputFolder("sorvane_window_e2e");
  const std::string picture = shots + "/splash.png";
  std::filesystem::remove(picture);
  // The shared site is gone by now.
  TestHttpServer again;
  again.AddPage("/start.html", "<title>Start</title><p>the start page");
  const std::string start = again.Url("/start.html");
  setenv("SORVANE_WINDOW_SHOTS", shots.c_str(), 1);
  CloseWindow();
  ASSERT_NO_FATAL_FAILURE(StartWindow({start}));
  ASSERT_TRUE(Loaded(start, 0)) << session->zqweb.Output();
  unsetenv("SORVANE_WINDOW_SHOTS");
  std::string out = session->zqweb.Output();
  const size_t shown = out.find("sorvane: splash shown ");
  ASSERT_NE(shown, std::string::npos) << out;
  const size_t closing = out.find("sorvane: splash closing owner=1", shown);
  EXPECT_NE(closing, std::string::npos) << out;
  EXPECT_LT(closing, out.find("sorvane: loaded ")) << out;
  int x = 0, y = 0, w = 0, h = 0, sx = 0, sy = 0, sw = 0, sh = 0, frameless = 0, top = 0, black = 0;
  char filled[32] = {};
  ASSERT_EQ(std::sscanf(out.c_str() + shown,
                        "sorvane: splash shown %d,%d %dx%d screen %d,%d %dx%d frameless=%d "
                        "top=%d black=%d picture=%31s",
                        &x, &y, &w, &h, &sx, &sy, &sw, &sh, &frameless, &top, &black, filled),
            12)
      << out.substr(shown, 200);
  EXPECT_EQ(w, 363);
  EXPECT_EQ(h, 228);
  EXPECT_EQ(x, sx + (sw - w) / 2);
  EXPECT_EQ(y, sy + (sh - h) / 2);
  EXPECT_EQ(frameless + top + black, 3);
  EXPECT_STREQ(filled, "363x228");
  EXPECT_GT(std::filesystem::exists(picture) ? std::filesystem::file_size(picture) : 0u, 0u);
  // Gone once the start is done.
  const size_t from = session->zqweb.Output().size();
  session->Command("controls", "sorvane: controls end");
  EXPECT_EQ(session->zqweb.Output().find("dlgSplash", from), std::string::npos);

  TSettings(session->srv.get()).SetBool(TAppSets::kSplash, false);
  CloseWindow();
  ASSERT_NO_FATAL_FAILURE(StartWindow({start}));
  ASSERT_TRUE(Loaded(start, 0)) << session->zqweb.Output();
  out = session->zqweb.Output();
  EXPECT_EQ(out.find("sorvane: splash"), std::string::npos) << out;
  TSettings(session->srv.get()).SetBool(TAppSets::kSplash, true);
}

// File > Send To > Microsoft Word, picked as the user picks it with a
// stored page chosen, opens the page in the word processor on PATH; a
// window started without one shows the entry off and says why.
TEST_F(SorvaneWindowE2E, SendToWordOpensTheStoredPageInTheWordProcessor) {
  const auto choose_page = [] {
    if (RowOf("Stored one") < 0 && RowOf("Reading") < 0) PageRow("Saved Items", "Reading");
    const int page = PageRow("Reading", "Stored one");
    ASSERT_GE(page, 0) << session->zqweb.Output();
    session->Command("tree-click " + std::to_string(page), "sorvane: tree-click");
  };
  ASSERT_NO_FATAL_FAILURE(choose_page());
  ASSERT_EQ(session->Command("pick SubFile|submSendTo|itemToWord", "sorvane: pick"),
            "sorvane: pick ok");
  const testing::TRecordedDocument document = word->Wait();
  ASSERT_TRUE(document.written) << session->zqweb.Output();
  ASSERT_EQ(document.arguments.size(), 2u);
  EXPECT_EQ(document.arguments[0], "--infilter=HTML (StarWriter)");
  EXPECT_NE(document.content.find("the stored copy"), std::string::npos) << document.content;

  const char* path = getenv("PATH");
  const std::string with = path ? path : "";
  CloseWindow();
  setenv("PATH", word->PathWithout().c_str(), 1);
  TestHttpServer again;
  again.AddPage("/start.html", "<title>Start</title><p>the start page");
  const std::string start = again.Url("/start.html");
  ASSERT_NO_FATAL_FAILURE(StartWindow({start}));
  setenv("PATH", with.c_str(), 1);
  ASSERT_TRUE(Loaded(start, 0)) << session->zqweb.Output();
  ASSERT_NO_FATAL_FAILURE(choose_page());
  EXPECT_EQ(session->Command("pick SubFile|submSendTo|itemToWord", "sorvane: pick"),
            "sorvane: pick refused itemToWord disabled");
  EXPECT_EQ(session->Command("tip itemToWord", "sorvane: tip"),
            "sorvane: tip " + WideToUtf8(NoWordProcessorText()));
  EXPECT_EQ(EntryStates().at("itemToMail"), 'e');
}

}  // namespace
}  // namespace sorvane::client

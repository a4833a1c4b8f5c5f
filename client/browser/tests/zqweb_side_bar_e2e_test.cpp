// The side bar in zqweb (offscreen, driven through its standard input)
// against the real zqserv in a temporary HOME: a base of three levels of
// folders with pages and bookmarks made through the request protocol; the
// network goes to a counting proxy that refuses everything. The side bar
// opens in the left dock with the base's top folders and their counts,
// opens a folder, shows a stored page while its site is gone, renames and
// makes folders, and follows another client's changes. One zqweb serves every case, in order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "client/capture/tests/support/zqweb_session.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/sorting.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

struct TRow {
  int depth = 0;
  std::string kind, title, count;
  bool selected = false, expanded = false;
};

class ZqwebSideBarE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new capture::testing::TZqwebSession;
    // The server's log names every request it answers: the test counts
    // them.
    SetAppSetBool(TAppSets::kLogOn, true);
    // The base is made before zqweb reads it.
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    // A first start, as a user's, on a base made before zqweb reads it.
    TSettings(session->srv.get()).SetBool(TAppSets::kFirstRun, true);
    ASSERT_NO_FATAL_FAILURE(MakeBase());
    ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
    // The first start opens the side bar and, in the host browser, the help
    // start page once.
    EXPECT_TRUE(session->zqweb.WaitForOutput("zqweb: loaded qdzq://show/doc/index.html", 60s))
        << session->zqweb.Output();
  }

  static void MakeBase() {
    TSrvConn& srv = *session->srv;
    // Three levels below the saved items: A1..A3, each with B1..B2, each
    // with C1; 50 pages and bookmarks spread over them.
    auto site = std::make_unique<TestHttpServer>();
    site->AddPage("/p0.html", "<title>Live</title>live");
    source = site->Url("/p0.html");
    int made = 0;
    for (int a = 1; a <= 3; ++a) {
      int32_t ida = 0;
      ASSERT_TRUE(srv.AddCat(kDataCatId, Utf8ToWide("A" + std::to_string(a)), ida));
      top.push_back(ida);
      for (int b = 1; b <= 2; ++b) {
        int32_t idb = 0;
        ASSERT_TRUE(srv.AddCat(ida, Utf8ToWide("B" + std::to_string(a) + std::to_string(b)), idb));
        int32_t idc = 0;
        ASSERT_TRUE(srv.AddCat(idb, Utf8ToWide("C" + std::to_string(a) + std::to_string(b)), idc));
        ids["C" + std::to_string(a) + std::to_string(b)] = idc;
        for (int32_t folder : {ida, idb, idc}) {
          for (int k = 0; k < 3 && made < 50; ++k, ++made) {
            TItemData item;
            const std::string n = std::to_string(made);
            item.MetaData.title = Utf8ToWide("Item " + n);
            item.MetaData.url = Utf8ToWide(site->Url("/p" + n + ".html"));
            if (made % 2) {
              item.ItemType = sorvane::itBookmark;
              srv.SaveBookmark(folder, item, false);
            } else {
              item.ItemType = sorvane::itPage;
              item.content.MainFile.url = item.MetaData.url;
              item.content.MainFile.mime = u"text/html";
              item.content.MainFile.chset = u"utf-8";
              item.content.MainFile.data =
                  "<!doctype html><title>Stored " + n + "</title><p>stored page " + n;
              srv.SavePage(folder, item, false);
            }
          }
        }
      }
    }
    // The site goes before anything is shown.
    site.reset();
    Wait50Items();
  }

  static void Wait50Items() {
    TSrvConn& srv = *session->srv;
    for (int i = 0; i < 100; ++i) {
      int total = 0;
      TCatsReply reply = srv.GetCats();
      std::function<void(const TJSONData&)> sum = [&](const TJSONData& list) {
        for (int32_t k = 0; k < list.count(); ++k) {
          total += list.GetObject(k)->GetInteger(u"itemCount");
          if (const TJSONData* c = list.GetObject(k)->GetObject(u"children")) sum(*c);
        }
      };
      if (reply.cats) sum(*reply.cats);
      if (total >= 50) return;
      std::this_thread::sleep_for(100ms);
    }
  }

  static void TearDownTestSuite() {
    if (session) session->Stop("zqweb_side_bar_e2e.log");
    delete session;
    session = nullptr;
  }

  // How often the server was asked a request, by its log.
  static int ServerRequests(const std::string& name) {
    int count = 0;
    const std::string needle = "request+ " + name;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             session->home.root(), std::filesystem::directory_options::skip_permission_denied)) {
      if (!entry.is_regular_file() || entry.path().filename() == "zqweb.log") continue;
      if (entry.path().filename().string().find("log") == std::string::npos) continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      // The whole name: "getcat" is not "getcats".
      for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        const size_t end = at + needle.size();
        if (end >= text.size() || text[end] == '\r' || text[end] == '\n') ++count;
      }
    }
    return count;
  }

  // The folder rows a fresh read of the base gives with the folders of
  // those titles open: depth, title, count.
  static std::string FreshFolderRows(const std::set<std::string>& open) {
    TSrvConn srv(0, u"");
    TCatList list(&srv, nullptr, nullptr);
    TCatsReply reply = srv.GetCats();
    if (reply.cats) list.Fill(*reply.cats);
    std::string text;
    std::function<void(TCat*, int)> folder = [&](TCat* cat, int depth) {
      const std::string title = WideToUtf8(cat->title);
      text += std::to_string(depth) + " " + title + " " + WideToUtf8(cat->StaticText()) + "\n";
      if (!open.count(title)) return;
      for (TCat* c : SortCatList(*cat, true)) folder(c, depth + 1);
    };
    if (!list.FirstChild) return text;
    text += "0 " + WideToUtf8(list.FirstChild->title) + " \n";
    for (TCat* c = list.FirstChild->NextCat; c; c = c->NextCat) folder(c, 1);
    return text;
  }

  static std::vector<TRow> Rows() {
    const size_t from = session->zqweb.Output().size();
    std::vector<TRow> rows;
    if (!session->zqweb.Send("side-bar") ||
        !session->zqweb.WaitForOutput("zqweb: side-bar end", 60s, from))
      return rows;
    std::istringstream lines(session->zqweb.Output().substr(from));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("zqweb: row ", 0) != 0) continue;
      std::istringstream fields(line.substr(11));
      TRow row;
      std::string depth, selected, expanded;
      std::getline(fields, depth, '\t');
      std::getline(fields, row.kind, '\t');
      std::getline(fields, row.title, '\t');
      std::getline(fields, row.count, '\t');
      std::getline(fields, selected, '\t');
      std::getline(fields, expanded, '\t');
      row.depth = std::atoi(depth.c_str());
      row.selected = selected == "1";
      row.expanded = expanded == "1";
      rows.push_back(row);
    }
    return rows;
  }

  // The row of a title (an item's title may be followed by its date).
  static int RowOf(const std::string& title) {
    const std::vector<TRow> rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].title == title || rows[i].title.rfind(title + "  -  ", 0) == 0)
        return static_cast<int>(i);
    return -1;
  }

  // Asks for the rows until check holds, up to two seconds.
  static bool RowsBecome(const std::function<bool(const std::vector<TRow>&)>& check,
                         std::chrono::milliseconds within = 2000ms) {
    const auto end = std::chrono::steady_clock::now() + within;
    do {
      if (check(Rows())) return true;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  static std::string Shot(const std::string& name) {
    const std::string picture =
        std::string(SORVANE_BINARY_DIR) + "/client/browser/zqweb_side_bar_" + name + ".png";
    session->Command("side-bar-shot " + picture, "zqweb: side-bar-shot");
    std::printf("side bar screenshot: %s\n", picture.c_str());
    return picture;
  }

  static std::string Command(const std::string& line, const std::string& text) {
    return session->Command(line, text);
  }

  static capture::testing::TZqwebSession* session;
  static std::vector<int32_t> top;
  static std::map<std::string, int32_t> ids;
  static std::string source;
};

capture::testing::TZqwebSession* ZqwebSideBarE2E::session = nullptr;
std::vector<int32_t> ZqwebSideBarE2E::top;
std::map<std::string, int32_t> ZqwebSideBarE2E::ids;
std::string ZqwebSideBarE2E::source;

TEST_F(ZqwebSideBarE2E, TheToggleShowsTheTopFoldersWithTheirCounts) {
  // The first start shows the side bar by itself; the toggle hides and
  // shows it.
  if (Command("side-bar", "zqweb: side-bar ").find("hidden") != std::string::npos) {
    ASSERT_NE(Command("side-bar-toggle", "zqweb: side-bar-toggle ok"), "");
  }
  ASSERT_NE(Command("side-bar-toggle", "zqweb: side-bar-toggle ok"), "");
  EXPECT_NE(Command("side-bar", "zqweb: side-bar "), "zqweb: side-bar shown");
  ASSERT_NE(Command("side-bar-toggle", "zqweb: side-bar-toggle ok"), "");
  EXPECT_EQ(Command("side-bar", "zqweb: side-bar "), "zqweb: side-bar shown");
  ASSERT_TRUE(RowsBecome([](const std::vector<TRow>& rows) { return rows.size() >= 4; }, 20s))
      << session->zqweb.Output();
  std::vector<TRow> rows = Rows();
  EXPECT_EQ(rows[0].depth, 0);
  EXPECT_TRUE(rows[0].expanded);
  ASSERT_TRUE(Command("side-bar-expand " + std::to_string(RowOf("Saved Items")),
                      "zqweb: side-bar-expand ok") != "");
  ASSERT_TRUE(RowsBecome([](const std::vector<TRow>& r) {
    for (const TRow& row : r)
      if (row.title == "A3") return true;
    return false;
  })) << session->zqweb.Output();
  // The counts are those the server reports for each folder.
  TCatsReply reply = session->srv->GetCats();
  std::map<std::string, int> counts;
  std::function<void(const TJSONData&)> walk = [&](const TJSONData& list) {
    for (int32_t k = 0; k < list.count(); ++k) {
      counts[WideToUtf8(list.GetObject(k)->GetWideStr(u"title"))] =
          list.GetObject(k)->GetInteger(u"itemCount");
      if (const TJSONData* c = list.GetObject(k)->GetObject(u"children")) walk(*c);
    }
  };
  walk(*reply.cats);
  for (const TRow& row : Rows()) {
    if (row.title.size() != 2 || row.title[0] != 'A') continue;
    EXPECT_EQ(row.count, "(" + std::to_string(counts[row.title]) + ")") << row.title;
    EXPECT_EQ(row.depth, 2);
    EXPECT_EQ(row.kind, "folder");
  }
  Shot("closed");
}

TEST_F(ZqwebSideBarE2E, AStoredPageOpensWithTheSiteGoneAndNothingReachesTheNetwork) {
  const int a1 = RowOf("A1");
  ASSERT_GE(a1, 0);
  // Opening a folder asks the server for that folder's items, and nothing
  // about the tree.
  const int items = ServerRequests("getitems"), trees = ServerRequests("getcats"),
            folders = ServerRequests("getcat");
  ASSERT_GT(trees, 0) << "no server log";
  ASSERT_NE(Command("side-bar-expand " + std::to_string(a1), "zqweb: side-bar-expand ok"), "");
  ASSERT_TRUE(RowsBecome([](const std::vector<TRow>& r) {
    for (const TRow& row : r)
      if (row.title.rfind("Item 0 ", 0) == 0 || row.title == "Item 0") return true;
    return false;
  })) << session->zqweb.Output();
  EXPECT_EQ(ServerRequests("getitems"), items + 1);
  EXPECT_EQ(ServerRequests("getcats"), trees);
  EXPECT_EQ(ServerRequests("getcat"), folders);
  const int before = session->proxy.count();
  const size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("side-bar-click " + std::to_string(RowOf("Item 0")) + " double",
                    "zqweb: side-bar-click ok"),
            "");
  EXPECT_TRUE(session->zqweb.WaitForOutput("zqweb: loaded " + source, 60s, from))
      << session->zqweb.Output();
  EXPECT_EQ(session->proxy.count(), before);
  Shot("opened");
}

TEST_F(ZqwebSideBarE2E, F2RenamesAFolderAndNewFolderOpensItsEditor) {
  const int a2 = RowOf("A2");
  ASSERT_GE(a2, 0);
  ASSERT_NE(Command("side-bar-click " + std::to_string(a2), "zqweb: side-bar-click ok"), "");
  ASSERT_NE(Command("side-bar-key F2", "zqweb: side-bar-key ok"), "");
  Shot("renaming");
  ASSERT_NE(Command("side-bar-type Renamed", "zqweb: side-bar-type ok"), "");
  ASSERT_TRUE(RowsBecome([](const std::vector<TRow>& r) {
    for (const TRow& row : r)
      if (row.title == "Renamed") return true;
    return false;
  })) << session->zqweb.Output();
  std::unique_ptr<TJSONData> cat = session->srv->GetCat(top[1]);
  ASSERT_TRUE(cat);
  EXPECT_EQ(WideToUtf8(cat->GetWideStr(u"title")), "Renamed");

  // A taken name: the designed message, the old title stays.
  ASSERT_NE(Command("side-bar-click " + std::to_string(RowOf("A3")), "zqweb: side-bar-click ok"),
            "");
  ASSERT_NE(Command("side-bar-key F2", "zqweb: side-bar-key ok"), "");
  ASSERT_NE(Command("side-bar-type Renamed", "zqweb: side-bar-type ok"), "");
  bool told = false;
  for (int i = 0; i < 40 && !told; ++i) {
    told = Command("modal", "zqweb: modal ").rfind("zqweb: modal MessForm", 0) == 0;
    if (!told) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(told) << session->zqweb.Output();
  Command("modal-press OK", "zqweb: modal-press");
  std::unique_ptr<TJSONData> kept = session->srv->GetCat(top[2]);
  ASSERT_TRUE(kept);
  EXPECT_EQ(WideToUtf8(kept->GetWideStr(u"title")), "A3");

  // New Folder below the focused folder, its editor open.
  ASSERT_NE(Command("side-bar-action NewCatClick", "zqweb: side-bar-action ok"), "");
  ASSERT_TRUE(RowsBecome([](const std::vector<TRow>& r) {
    for (const TRow& row : r)
      if (row.title == "New Folder" && row.selected) return true;
    return false;
  })) << session->zqweb.Output();
  EXPECT_NE(Command("side-bar-type Made Here", "zqweb: side-bar-type ok"), "");
  EXPECT_TRUE(RowsBecome([](const std::vector<TRow>& r) {
    for (const TRow& row : r)
      if (row.title == "Made Here") return true;
    return false;
  })) << session->zqweb.Output();
}

TEST_F(ZqwebSideBarE2E, AnotherClientsChangesReachTheRowsWithinTwoSeconds) {
  TSrvConn other(0, u"");
  int32_t id = 0;
  ASSERT_TRUE(other.AddCat(kDataCatId, u"From Outside", id));
  auto has = [](const std::string& title) {
    return [title](const std::vector<TRow>& r) {
      for (const TRow& row : r)
        if (row.title == title) return true;
      return false;
    };
  };
  EXPECT_TRUE(RowsBecome(has("From Outside")));
  auto change = std::make_unique<TJSONData>();
  change->AddWideStr(u"title", u"Outside Renamed");
  bool renamed = false;
  other.ChangeCat(id, std::move(change), renamed);
  EXPECT_TRUE(RowsBecome(has("Outside Renamed")));
  const int a1 = RowOf("A1");
  ASSERT_GE(a1, 0);
  if (!Rows()[a1].expanded) {
    ASSERT_NE(Command("side-bar-expand " + std::to_string(a1), "zqweb: side-bar-expand ok"), "");
  }
  other.MoveCat(id, top[0], u"Outside Renamed", 0);
  EXPECT_TRUE(RowsBecome([](const std::vector<TRow>& r) {
    for (const TRow& row : r)
      if (row.title == "Outside Renamed") return row.depth == 3;
    return false;
  }));
  auto ids = std::make_unique<TJSONData>(jsArray);
  ids->AddInteger(u"", id);
  const int32_t task = other.StartDelete(std::move(ids), nullptr);
  bool ended = false;
  int32_t progress = 0;
  for (int i = 0; task && !ended && i < 200; ++i) other.NextDelete(task, false, ended, progress);
  EXPECT_TRUE(RowsBecome([&](const std::vector<TRow>& r) { return !has("Outside Renamed")(r); }));
}

TEST_F(ZqwebSideBarE2E, ManyDeletesAndAddsWhileAFolderIsRenamedEndWithoutACrash) {
  const int a1 = RowOf("A1");
  ASSERT_GE(a1, 0);
  ASSERT_NE(Command("side-bar-click " + std::to_string(a1), "zqweb: side-bar-click ok"), "");
  ASSERT_NE(Command("side-bar-key F2", "zqweb: side-bar-key ok"), "");
  TSrvConn other(0, u"");
  std::vector<int32_t> made;
  for (int step = 0; step < 200; ++step) {
    if (step % 2 == 0 || made.empty()) {
      int32_t id = 0;
      other.AddCat(step % 3 ? top[0] : top[2], Utf8ToWide("S" + std::to_string(step)), id);
      if (id) made.push_back(id);
    } else {
      auto ids = std::make_unique<TJSONData>(jsArray);
      ids->AddInteger(u"", made.front());
      made.erase(made.begin());
      const int32_t task = other.StartDelete(std::move(ids), nullptr);
      bool ended = false;
      int32_t progress = 0;
      for (int i = 0; task && !ended && i < 200; ++i)
        other.NextDelete(task, false, ended, progress);
    }
  }
  // The rows settle to what a fresh read of the base gives: every folder
  // row in its place, with its count, below the same open folders.
  std::string want, have;
  const auto end = std::chrono::steady_clock::now() + 10s;
  do {
    const std::vector<TRow> rows = Rows();
    std::set<std::string> open;
    have.clear();
    for (const TRow& row : rows) {
      if (row.expanded) open.insert(row.title);
      if (row.kind == "folder")
        have += std::to_string(row.depth) + " " + row.title + " " + row.count + "\n";
    }
    want = FreshFolderRows(open);
    if (want == have) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < end);
  EXPECT_EQ(have, want);
  Command("side-bar-key Escape", "zqweb: side-bar-key");
  EXPECT_NE(Command("title", "zqweb: title"), "") << "zqweb ended";
}

TEST_F(ZqwebSideBarE2E, ANarrowSideBarStillPaints) {
  EXPECT_NE(Command("side-bar-width 60", "zqweb: side-bar-width"), "");
  Shot("narrow");
  EXPECT_NE(Command("side-bar-width 300", "zqweb: side-bar-width"), "");
  EXPECT_NE(Command("title", "zqweb: title"), "") << "zqweb ended";
}

// The "Select Folder" dialog through its launcher: a folder five levels
// deep preselected with its ancestors open, a new folder made below it.
TEST_F(ZqwebSideBarE2E, TheFolderPickerPreselectsADeepFolderAndMakesOneBelowIt) {
  TSrvConn& srv = *session->srv;
  int32_t fourth = 0, fifth = 0;
  ASSERT_TRUE(srv.AddCat(ids["C12"], u"D12", fourth));
  ASSERT_TRUE(srv.AddCat(fourth, u"E12", fifth));
  auto tree = [] {
    const size_t from = session->zqweb.Output().size();
    session->zqweb.Send("modal-tree");
    session->zqweb.WaitForOutput("zqweb: modal-tree end", 60s, from);
    std::string rows;
    std::istringstream lines(session->zqweb.Output().substr(from));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("zqweb: row ", 0) != 0) continue;
      std::istringstream fields(line.substr(11));
      std::string depth, kind, title, count, selected;
      std::getline(fields, depth, '\t');
      std::getline(fields, kind, '\t');
      std::getline(fields, title, '\t');
      std::getline(fields, count, '\t');
      std::getline(fields, selected, '\t');
      rows += depth + " " + title + (selected == "1" ? " *" : "") + "\n";
    }
    return rows;
  };
  ASSERT_NE(Command("dialog BrowseCatDlg [\"" + std::to_string(fifth) + "\"]",
                    "zqweb: dialog BrowseCatDlg opened"),
            "");
  std::string rows = tree();
  for (int i = 0; i < 100 && rows.find("5 E12 *") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    rows = tree();
  }
  EXPECT_NE(rows.find("1 A1\n2 B11\n2 B12\n3 C12\n4 D12\n5 E12 *\n"), std::string::npos) << rows;
  ASSERT_NE(Command("modal-press Create New Folder", "zqweb: modal-press ok"), "");
  bool typed = false;
  for (int i = 0; i < 100 && !typed; ++i) {
    typed = Command("modal-type Picked", "zqweb: modal-type ") == "zqweb: modal-type ok" &&
            Command("modal", "zqweb: modal ").find("EditStringDlg") != std::string::npos;
    if (!typed) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(typed) << session->zqweb.Output();
  ASSERT_NE(Command("modal-press OK", "zqweb: modal-press ok"), "");
  for (int i = 0; i < 100 && rows.find("6 Picked *") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    rows = tree();
  }
  EXPECT_NE(rows.find("5 E12\n6 Picked *\n"), std::string::npos) << rows;
  const size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("modal-press OK", "zqweb: modal-press ok"), "");
  EXPECT_TRUE(session->zqweb.WaitForOutput("zqweb: dialog BrowseCatDlg result 1", 60s, from))
      << session->zqweb.Output();
  // Below the chosen folder, through the request protocol.
  std::unique_ptr<TJSONData> children = srv.GetCats().cats;
  bool found = false;
  std::function<void(const TJSONData&)> walk = [&](const TJSONData& list) {
    for (int32_t k = 0; k < list.count(); ++k) {
      const TJSONData* cat = list.GetObject(k);
      if (cat->GetWideStr(u"title") == u"Picked" && cat->GetInteger(u"parentId") == fifth)
        found = true;
      if (const TJSONData* c = cat->GetObject(u"children")) walk(*c);
    }
  };
  if (children) walk(*children);
  EXPECT_TRUE(found);
}

// Last: the server goes. A zqweb started now can't read the base: its
// side bar shows why.
TEST_F(ZqwebSideBarE2E, WithTheServerStoppedTheSideBarShowsItsProblem) {
  session->server.Stop();
  platform::browser::testing::ZqwebProcess second;
  ASSERT_TRUE(second.Start(session->home.root() + "/program/zqweb", {"--control", "about:blank"},
                           session->home.root() + "/zqweb2.log"));
  ASSERT_TRUE(second.WaitForOutput("zqweb: loaded about:blank", 60s)) << second.Output();
  auto command = [&](const std::string& line, const std::string& text) {
    const size_t from = second.Output().size();
    if (!second.Send(line) || !second.WaitForOutput(text, 60s, from)) return std::string();
    return second.Output().substr(from);
  };
  if (command("side-bar", "zqweb: side-bar ").find("zqweb: side-bar hidden") != std::string::npos) {
    ASSERT_NE(command("side-bar-toggle", "zqweb: side-bar-toggle ok"), "");
  }
  std::string problem;
  const auto end = std::chrono::steady_clock::now() + 90s;
  while (problem.empty() && std::chrono::steady_clock::now() < end) {
    const std::string out = command("side-bar", "zqweb: side-bar end");
    const size_t at = out.find("zqweb: problem ");
    if (at != std::string::npos) problem = out.substr(at + 15, out.find('\n', at) - at - 15);
    if (problem.empty()) std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(problem,
            "There is a serious problem with Varnholt Sorvane. The server part is inaccessible.")
      << second.Output();
  const std::string picture =
      std::string(SORVANE_BINARY_DIR) + "/client/browser/zqweb_side_bar_problem.png";
  EXPECT_NE(command("side-bar-shot " + picture, "zqweb: side-bar-shot"), "");
  EXPECT_EQ(second.Stop(15s), 0) << second.Output();
}

}  // namespace
}  // namespace sorvane::client

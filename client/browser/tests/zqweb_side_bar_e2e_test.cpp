// The side bar in zqweb (offscreen, driven through its standard input)
// against the real zqserv in a temporary HOME: a base of three levels of
// folders with pages and bookmarks made through the request protocol; the
// network goes to a counting proxy that refuses everything. The side bar
// opens in the left dock with the base's top folders and their counts,
// opens a folder, shows a stored page while its site is gone, renames and
// makes folders, and follows another client's changes; its menus, drags
// and drops delete, copy and move (also to a second collection), and the
// long-task dialogs back up, restore and check the base. One zqweb serves
// every case, in order; screenshots go to <build>/test-output/zqweb_side_bar.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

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
#include "client/core/sorting.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/task_progress.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "platform/tests/support/argv_dump.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

using TRow = testing::TSideBarRow;

class ZqwebSideBarE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new capture::testing::TZqwebSession;
    // The server's log names every request it answers: the test counts
    // them.
    SetAppSetBool(TAppSets::kLogOn, true);
    ASSERT_NO_FATAL_FAILURE(MakeProgramFolder());
    // The base is made before zqweb reads it.
    ASSERT_NO_FATAL_FAILURE(session->Start(false));
    ASSERT_NO_FATAL_FAILURE(MakeOtherBase());
    // A first start, as a user's, on a base made before zqweb reads it.
    TSettings(session->srv.get()).SetBool(TAppSets::kFirstRun, true);
    // The folder pickers open on Saved Items, not on the folder last used
    // (set before zqweb reads its settings: a change made while it runs
    // may reach it after a picker opened).
    TSettings(session->srv.get()).SetBool(TAppSets::kCMKeep, false);
    ASSERT_NO_FATAL_FAILURE(MakeBase());
    ASSERT_NO_FATAL_FAILURE(session->StartBrowser());
    // The first start opens the side bar and, in the host browser, the help
    // start page once.
    EXPECT_TRUE(session->zqweb.WaitForOutput("zqweb: loaded qdzq://show/doc/index.html", 60s))
        << session->zqweb.Output();
  }

  // A copy of the program folder: the server runs from it (so that it
  // starts the loader found there), and its zqls is a stand-in that records
  // its arguments.
  static void MakeProgramFolder() {
    const std::string program = session->home.root() + "/program";
    std::filesystem::create_directories(program);
    const std::string bin = std::filesystem::path(testing::ServerBinary()).parent_path().string();
    std::error_code error;
    std::filesystem::create_hard_link(testing::ServerBinary(), program + "/zqserv", error);
    if (error) {
      ASSERT_TRUE(
          platform::browser::testing::CopyFile(testing::ServerBinary(), program + "/zqserv"));
    }
    ASSERT_TRUE(platform::browser::testing::CopyFile(platform::testing::ArgvDumpProgram(),
                                                     program + "/zqls"));
    for (const char* folder : {"html", "Docs"})
      if (std::filesystem::exists(bin + "/" + folder))
        std::filesystem::create_directory_symlink(bin + "/" + folder, program + "/" + folder);
    dump = session->home.root() + "/launched";
    setenv("ARGV_DUMP_FILE", dump.c_str(), 1);
    session->server_program = program + "/zqserv";
  }

  // A second collection with a folder, for the copies to another base;
  // the first base is the current one again before anything reads it.
  static void MakeOtherBase() {
    TSrvConn& srv = *session->srv;
    int32_t res = -1;
    std::u16string folder;
    ASSERT_TRUE(srv.NewBase(Utf8ToWide(session->home.root() + "/Other"), res, folder));
    ASSERT_EQ(res, 0);
    other_base = srv.GetCats().BaseId;
    ASSERT_FALSE(other_base.empty());
    ASSERT_TRUE(srv.AddCat(kDataCatId, u"In Other", other_folder));
    ASSERT_TRUE(srv.OpenBase(Utf8ToWide(session->home.root() + "/Base"), res));
    ASSERT_EQ(res, 0);
    ASSERT_NE(srv.GetCats().BaseId, other_base);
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
    unsetenv("ARGV_DUMP_FILE");
  }

  // How often the server was asked a request, by its log ("AsyncRequest":
  // one posted without waiting for its answer).
  static int ServerRequests(const std::string& name, const std::string& kind = "request") {
    int count = 0;
    const std::string needle = kind + "+ " + name;
    // Files of the running programs come and go meanwhile: a vanished one is skipped.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             session->home.root(), std::filesystem::directory_options::skip_permission_denied,
             error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const std::filesystem::directory_entry& entry = *it;
      if (!entry.is_regular_file(error) || entry.path().filename() == "zqweb.log") continue;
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

  static std::vector<TRow> Rows() { return testing::SideBarRows(*session); }

  // The row of a title (an item's title may be followed by its date).
  static int RowOf(const std::string& title) { return testing::RowOfTitle(Rows(), title); }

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

  // Where a screenshot of that name goes: the tests' output folder.
  static std::string ShotFile(const std::string& name) {
    return platform::testing::TestOutputFolder("zqweb_side_bar") + "/" + name + ".png";
  }

  static std::string Shot(const std::string& name) {
    const std::string picture = ShotFile(name);
    session->Command("side-bar-shot " + picture, "zqweb: side-bar-shot");
    std::printf("side bar screenshot: %s\n", picture.c_str());
    return picture;
  }

  static std::string Command(const std::string& line, const std::string& text) {
    return session->Command(line, text);
  }

  // --- the item operations' helpers ---

  static TItemId AddBookmark(int32_t folder, const std::string& title) {
    TItemData item;
    item.MetaData.title = Utf8ToWide(title);
    item.MetaData.url = Utf8ToWide("http://127.0.0.1:9/" + title);
    item.ItemType = sorvane::itBookmark;
    session->srv->SaveBookmark(folder, item, false);
    for (int i = 0; i < 100; ++i) {
      for (const auto& [name, id] : Items(folder))
        if (name == title) return id;
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  // A folder's items by title, read through the protocol.
  static std::map<std::string, TItemId> Items(int32_t folder) {
    std::map<std::string, TItemId> found;
    std::unique_ptr<TJSONData> items = session->srv->GetItems(folder);
    for (int32_t k = 0; items && k < items->count(); ++k) {
      TItemId id;
      JSONGetItemId(*items->GetObject(k), u"itemId", id);
      found[WideToUtf8(items->GetObject(k)->GetWideStr(u"title"))] = id;
    }
    return found;
  }

  // The open menu's top level: "|" a separator, "+"/"-" an enabled or
  // disabled entry, "~" greyed, with the key to hold beside it.
  static std::vector<std::string> DropMenuLines() {
    std::vector<std::string> lines;
    WaitFor([&] {
      const size_t from = session->zqweb.Output().size();
      lines.clear();
      if (!session->zqweb.Send("popup") ||
          !session->zqweb.WaitForOutput("zqweb: popup end", 30s, from))
        return false;
      std::istringstream out(session->zqweb.Output().substr(from));
      for (std::string line; std::getline(out, line);) {
        if (line.rfind("zqweb: popup 0 ", 0) != 0) continue;
        const std::string rest = line.substr(15);
        if (rest == "-") {
          lines.push_back("|");
          continue;
        }
        const std::string body = rest.substr(rest.find(' ') + 1);
        const std::string caption = body.substr(0, body.find('\t'));
        const std::string marks = body.substr(caption.size());
        const size_t hint = marks.find(" hint ");
        const char mark = marks.find(" greyed") != std::string::npos ? '~'
                          : rest.rfind("enabled ", 0) == 0           ? '+'
                                                                     : '-';
        lines.push_back(mark + caption +
                        (hint == std::string::npos ? "" : " " + marks.substr(hint + 6)));
      }
      return !lines.empty();
    });
    return lines;
  }

  // Every folder of the base by id: its title and parent.
  static std::map<int32_t, std::pair<std::string, int32_t>> Folders() {
    std::map<int32_t, std::pair<std::string, int32_t>> found;
    TCatsReply reply = session->srv->GetCats();
    std::function<void(const TJSONData&)> walk = [&](const TJSONData& list) {
      for (int32_t k = 0; k < list.count(); ++k) {
        const TJSONData* cat = list.GetObject(k);
        found[cat->GetInteger(u"catId")] = {WideToUtf8(cat->GetWideStr(u"title")),
                                            cat->GetInteger(u"parentId")};
        if (const TJSONData* c = cat->GetObject(u"children")) walk(*c);
      }
    };
    if (reply.cats) walk(*reply.cats);
    return found;
  }

  static int32_t FolderIdOf(const std::string& title, int32_t parent) {
    for (const auto& [id, folder] : Folders())
      if (folder.first == title && folder.second == parent) return id;
    return 0;
  }

  static int32_t AddFolder(int32_t parent, const std::string& title) {
    int32_t id = 0;
    session->srv->AddCat(parent, Utf8ToWide(title), id);
    return id;
  }

  // Opens the rows of those titles, in order, until the last one shows.
  static bool OpenRows(const std::vector<std::string>& titles) {
    for (const std::string& title : titles) {
      int row = -1;
      for (int i = 0; i < 100 && (row = RowOf(title)) < 0; ++i) std::this_thread::sleep_for(50ms);
      if (row < 0) return false;
      if (!Rows()[row].expanded &&
          Command("side-bar-expand " + std::to_string(row), "zqweb: side-bar-expand ").empty())
        return false;
    }
    return true;
  }

  static bool ClickRow(const std::string& title, const std::string& how = "") {
    int row = -1;
    for (int i = 0; i < 100 && (row = RowOf(title)) < 0; ++i) std::this_thread::sleep_for(50ms);
    if (row < 0) return false;
    return Command("side-bar-click " + std::to_string(row) + (how.empty() ? "" : " " + how),
                   "zqweb: side-bar-click ") == "zqweb: side-bar-click ok";
  }

  // The modal window's description ("" when none came within the time).
  static std::string WaitModal(const std::string& name, std::chrono::milliseconds within = 10s) {
    const auto end = std::chrono::steady_clock::now() + within;
    do {
      const std::string modal = Command("modal", "zqweb: modal ");
      if (modal.find("zqweb: modal " + name) == 0) return modal;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return "";
  }

  static std::string Controls() {
    const size_t from = session->zqweb.Output().size();
    if (!session->zqweb.Send("controls") ||
        !session->zqweb.WaitForOutput("zqweb: controls end", 60s, from))
      return "";
    return session->zqweb.Output().substr(from);
  }

  static bool WaitNoModal(std::chrono::milliseconds within = 20s) {
    const auto end = std::chrono::steady_clock::now() + within;
    do {
      if (Command("modal", "zqweb: modal ") == "zqweb: modal none") return true;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // Waits for the answer of a dialog opened by name.
  static std::string DialogResult(const std::string& name, size_t from) {
    const std::string text = "zqweb: dialog " + name + " result ";
    if (!session->zqweb.WaitForOutput(text, 60s, from)) return "";
    const std::string out = session->zqweb.Output();
    const size_t at = out.find(text, from) + text.size();
    return out.substr(at, out.find('\n', at) - at);
  }

  static bool WaitFor(const std::function<bool()>& check, std::chrono::milliseconds within = 10s) {
    const auto end = std::chrono::steady_clock::now() + within;
    do {
      if (check()) return true;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // How often the library's log holds the text.
  static int LibraryLogLines(const std::string& needle) {
    int count = 0;
    // Files of the running programs come and go meanwhile: a vanished one is skipped.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             session->home.root(), std::filesystem::directory_options::skip_permission_denied,
             error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const std::filesystem::directory_entry& entry = *it;
      if (!entry.is_regular_file(error)) continue;
      if (entry.path().filename().string().find("log") == std::string::npos) continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    }
    return count;
  }

  static std::string ModalShot(const std::string& name) {
    const std::string picture = ShotFile(name);
    session->Command("modal-shot " + picture, "zqweb: modal-shot");
    std::printf("dialog screenshot: %s\n", picture.c_str());
    return picture;
  }

  // The open menu's entries as depth and caption, separators left out;
  // empty when no menu is open.
  static std::vector<std::pair<int, std::string>> PopupEntries() {
    const size_t from = session->zqweb.Output().size();
    std::vector<std::pair<int, std::string>> entries;
    if (!session->zqweb.Send("popup") ||
        !session->zqweb.WaitForOutput("zqweb: popup end", 30s, from))
      return entries;
    std::istringstream out(session->zqweb.Output().substr(from));
    for (std::string line; std::getline(out, line);) {
      if (line.rfind("zqweb: popup ", 0) != 0 || line.size() < 16 ||
          !std::isdigit(static_cast<unsigned char>(line[13])))
        continue;
      const std::string rest = line.substr(line.find(' ', 13) + 1);
      if (rest == "-") continue;
      const std::string body = rest.substr(rest.find(' ') + 1);
      entries.emplace_back(line[13] - '0', body.substr(0, body.find('\t')));
    }
    return entries;
  }

  // The captions of a sub-menu of the open menu.
  static std::vector<std::string> SubMenu(const std::string& caption) {
    std::vector<std::string> sub;
    bool inside = false;
    for (const auto& [depth, text] : PopupEntries()) {
      if (depth == 0) inside = text == caption;
      if (inside && depth == 1) sub.push_back(text);
    }
    return sub;
  }

  // Right-clicks the row of that title, or without one opens the
  // selection's menu under the focused row; true once the menu is open.
  static bool OpenMenu(const std::string& title = "") {
    if (title.empty()) {
      if (Command("side-bar-action CatMenu", "zqweb: side-bar-action ") !=
          "zqweb: side-bar-action ok")
        return false;
    } else {
      int row = -1;
      for (int i = 0; i < 100 && (row = RowOf(title)) < 0; ++i) std::this_thread::sleep_for(50ms);
      if (row < 0 || Command("side-bar-menu " + std::to_string(row), "zqweb: side-bar-menu ") !=
                         "zqweb: side-bar-menu ok")
        return false;
    }
    return WaitFor([] { return !PopupEntries().empty(); });
  }

  // The titles of the modal window's tree rows, in order.
  static std::vector<std::string> ModalRows() {
    const size_t from = session->zqweb.Output().size();
    std::vector<std::string> rows;
    if (!session->zqweb.Send("modal-tree") ||
        !session->zqweb.WaitForOutput("zqweb: modal-tree end", 60s, from))
      return rows;
    std::istringstream lines(session->zqweb.Output().substr(from));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("zqweb: row ", 0) != 0) continue;
      std::istringstream fields(line.substr(11));
      std::string depth, kind, title;
      std::getline(fields, depth, '\t');
      std::getline(fields, kind, '\t');
      std::getline(fields, title, '\t');
      rows.push_back(title);
    }
    return rows;
  }

  // The folder picker's current folder.
  static std::string PickerCurrent() {
    const std::string c = Controls();
    const size_t at = c.find("control QTreeView tvCats \"");
    return at == std::string::npos ? std::string()
                                   : c.substr(at + 26, c.find('"', at + 26) - at - 26);
  }

  // Clicks the picker's row of that title; true once it is the current one.
  static bool PickInPicker(const std::string& title) {
    return WaitFor([&] {
      const std::vector<std::string> rows = ModalRows();
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == title) {
          Command("modal-tree-click " + std::to_string(i), "zqweb: modal-tree-click ");
          return PickerCurrent() == title;
        }
      return false;
    });
  }

  // A row's menu (without a title: the selection's), its entry, the
  // picker's folder and OK; true once every window has closed again.
  static bool ThroughPicker(const std::string& row, const std::string& entry,
                            const std::string& target) {
    if (!OpenMenu(row)) return false;
    if (Command("popup-pick " + entry, "zqweb: popup-pick ") != "zqweb: popup-pick ok")
      return false;
    if (WaitModal("CopyMoveDlg").empty() || !PickInPicker(target)) return false;
    if (Command("modal-press OK", "zqweb: modal-press ") != "zqweb: modal-press ok") return false;
    return WaitNoModal();
  }

  // The archives of the base's stored pages.
  static std::set<std::string> Archives() {
    std::set<std::string> found;
    std::error_code error;
    for (auto it =
             std::filesystem::recursive_directory_iterator(session->home.root() + "/Base", error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
      if (it->is_regular_file() && it->path().extension() == ".zqa")
        found.insert(it->path().string());
    return found;
  }

  // Saves a stored page into the folder; the path of its archive ("" when
  // none came).
  static std::string SavePageInto(int32_t folder, const std::string& title) {
    const std::set<std::string> before = Archives();
    TItemData item;
    item.ItemType = sorvane::itPage;
    item.MetaData.title = Utf8ToWide(title);
    item.MetaData.url = Utf8ToWide("http://127.0.0.1:9/" + title + ".html");
    item.content.MainFile.url = item.MetaData.url;
    item.content.MainFile.mime = u"text/html";
    item.content.MainFile.chset = u"utf-8";
    item.content.MainFile.data = "<!doctype html><title>" + title + "</title><p>" + title;
    session->srv->SavePage(folder, item, false);
    std::string archive;
    WaitFor([&] {
      for (const std::string& path : Archives())
        if (!before.count(path)) archive = path;
      return !archive.empty() && Items(folder).count(title) == 1;
    });
    return archive;
  }

  static capture::testing::TZqwebSession* session;
  static std::vector<int32_t> top;
  static std::map<std::string, int32_t> ids;
  static std::string source;
  static std::u16string other_base;
  static int32_t other_folder;
  static std::string dump;
};

capture::testing::TZqwebSession* ZqwebSideBarE2E::session = nullptr;
std::vector<int32_t> ZqwebSideBarE2E::top;
std::map<std::string, int32_t> ZqwebSideBarE2E::ids;
std::string ZqwebSideBarE2E::source;
std::u16string ZqwebSideBarE2E::other_base;
int32_t ZqwebSideBarE2E::other_folder = 0;
std::string ZqwebSideBarE2E::dump;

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

// Del on two selected items asks once, through the one question of a
// multiple delete, and both go; another client's rename a moment before a
// single delete stops it with the designed message.
TEST_F(ZqwebSideBarE2E, DelOnTwoSelectedItemsAsksOnceAndAStaleItemIsKept) {
  // An editor the rename cases above left open takes the keys: ended
  // with the title it has.
  Command("side-bar-type A1", "zqweb: side-bar-type ");
  const int32_t ops = AddFolder(kDataCatId, "OpsDel");
  ASSERT_NE(ops, 0);
  ASSERT_FALSE(AddBookmark(ops, "Del One").IsEmpty());
  ASSERT_FALSE(AddBookmark(ops, "Del Two").IsEmpty());
  const TItemId kept = AddBookmark(ops, "Kept Here");
  ASSERT_FALSE(kept.IsEmpty());
  ASSERT_TRUE(OpenRows({"Saved Items", "OpsDel"})) << session->zqweb.Output();
  ASSERT_TRUE(ClickRow("Del One"));
  ASSERT_TRUE(ClickRow("Del Two", "ctrl"));
  ASSERT_EQ(Command("side-bar-key Delete later", "zqweb: side-bar-key "), "zqweb: side-bar-key ok");
  ASSERT_NE(WaitModal("MessForm"), "") << session->zqweb.Output();
  EXPECT_NE(Controls().find("Do you want to delete 2 items?"), std::string::npos) << Controls();
  ASSERT_EQ(Command("modal-press OK", "zqweb: modal-press "), "zqweb: modal-press ok");
  EXPECT_TRUE(WaitFor([&] { return Items(ops).size() == 1; })) << session->zqweb.Output();
  EXPECT_TRUE(WaitNoModal());
  EXPECT_EQ(Items(ops).count("Kept Here"), 1u);

  // The stale one: renamed by another client, deleted here before the
  // change arrives. When the change wins the race the question shows:
  // Cancel, and again.
  bool told = false;
  for (int attempt = 0; attempt < 5 && !told; ++attempt) {
    ASSERT_TRUE(WaitFor([] { return RowOf("Kept Here") >= 0 || RowOf("Renamed Elsewhere") >= 0; }));
    ASSERT_TRUE(ClickRow(RowOf("Kept Here") >= 0 ? "Kept Here" : "Renamed Elsewhere"));
    TSrvConn other(0, u"");
    std::unique_ptr<TItemMetaData> meta;
    std::unique_ptr<TItemCitation> citation;
    ASSERT_TRUE(other.GetItemMetaData(kept, meta, citation) && meta && citation);
    meta->title = attempt % 2 ? u"Kept Here" : u"Renamed Elsewhere";
    other.ChangeItemMetaData(kept, *meta, *citation);
    Command("side-bar-key Delete later", "zqweb: side-bar-key ");
    ASSERT_NE(WaitModal("MessForm"), "") << session->zqweb.Output();
    const std::string controls = Controls();
    told = controls.find(WideToUtf8(InterfaceString(iDelProblem))) != std::string::npos;
    Command(told ? "modal-press OK" : "modal-press Cancel", "zqweb: modal-press ");
    EXPECT_TRUE(WaitNoModal());
  }
  EXPECT_TRUE(told) << session->zqweb.Output();
  EXPECT_EQ(Items(ops).size(), 1u);
}

// Top folders in a selection are never deleted: the tree leaves them out,
// and so does the server when a request names them.
TEST_F(ZqwebSideBarE2E, TopFoldersAreNeverDeleted) {
  const int32_t gone = AddFolder(kDataCatId, "OpsGone");
  ASSERT_NE(gone, 0);
  const size_t before = Folders().size();
  const size_t saved = Items(kDataCatId).size();
  ASSERT_TRUE(WaitFor([] { return RowOf("OpsGone") >= 0; }));
  ASSERT_TRUE(ClickRow("Saved Items"));
  ASSERT_TRUE(ClickRow("OpsGone", "ctrl"));
  ASSERT_EQ(Command("side-bar-key Delete later", "zqweb: side-bar-key "), "zqweb: side-bar-key ok");
  ASSERT_NE(WaitModal("MessForm"), "") << session->zqweb.Output();
  EXPECT_NE(Controls().find("Do you want to delete 1 items?"), std::string::npos) << Controls();
  ASSERT_EQ(Command("modal-press OK", "zqweb: modal-press "), "zqweb: modal-press ok");
  EXPECT_TRUE(WaitFor([&] { return Folders().count(gone) == 0; })) << session->zqweb.Output();
  EXPECT_TRUE(WaitNoModal());
  EXPECT_EQ(Folders().size(), before - 1);
  EXPECT_EQ(Items(kDataCatId).size(), saved);

  // Through the request: the saved items and the automatic folder named.
  auto cats = std::make_unique<TJSONData>(jsArray);
  cats->AddInteger(u"", kDataCatId);
  cats->AddInteger(u"", kAutoCatId);
  const int32_t task = session->srv->StartDelete(std::move(cats), nullptr);
  bool ended = false;
  int32_t progress = 0;
  for (int i = 0; task && !ended && i < 200; ++i)
    session->srv->NextDelete(task, false, ended, progress);
  // Refused or ended: what it deleted is gone before the lists below are read.
  EXPECT_TRUE(task == 0 || ended);
  EXPECT_EQ(Folders().size(), before - 1);
  EXPECT_EQ(Items(kDataCatId).size(), saved);
}

// Copy and move of items and folders by dragging in the tree land where
// dropped; a folder is never dropped into itself or below itself, nor is a
// top folder carried by a drag.
TEST_F(ZqwebSideBarE2E, DraggedItemsAndFoldersLandWhereDropped) {
  const int32_t ops = AddFolder(kDataCatId, "OpsDrag");
  const int32_t from = AddFolder(ops, "DragFrom");
  const int32_t to = AddFolder(ops, "DragTo");
  const int32_t inner = AddFolder(from, "DragInner");
  ASSERT_TRUE(ops && from && to && inner);
  ASSERT_FALSE(AddBookmark(from, "Drag Me").IsEmpty());
  ASSERT_FALSE(AddBookmark(from, "Copy Me").IsEmpty());
  ASSERT_TRUE(OpenRows({"Saved Items", "OpsDrag", "DragFrom"})) << session->zqweb.Output();

  // An item moved, another copied (Ctrl).
  ASSERT_TRUE(ClickRow("Drag Me"));
  EXPECT_EQ(Command("side-bar-drag " + std::to_string(RowOf("DragTo")), "zqweb: side-bar-drag "),
            "zqweb: side-bar-drag ok");
  EXPECT_TRUE(WaitFor([&] { return Items(to).count("Drag Me") == 1; })) << session->zqweb.Output();
  EXPECT_TRUE(WaitFor([&] { return Items(from).count("Drag Me") == 0; }));
  EXPECT_TRUE(WaitNoModal());
  ASSERT_TRUE(ClickRow("Copy Me"));
  EXPECT_EQ(Command("side-bar-drag " + std::to_string(RowOf("DragTo")) + " ctrl",
                    "zqweb: side-bar-drag "),
            "zqweb: side-bar-drag ok");
  EXPECT_TRUE(WaitFor([&] { return Items(to).count("Copy Me") == 1; })) << session->zqweb.Output();
  EXPECT_EQ(Items(from).count("Copy Me"), 1u);
  EXPECT_TRUE(WaitNoModal());

  // A folder onto its own child, or onto itself: refused.
  ASSERT_TRUE(ClickRow("DragFrom"));
  EXPECT_EQ(Command("side-bar-drag " + std::to_string(RowOf("DragInner")), "zqweb: side-bar-drag "),
            "zqweb: side-bar-drag refused");
  EXPECT_EQ(Command("side-bar-drag " + std::to_string(RowOf("DragFrom")), "zqweb: side-bar-drag "),
            "zqweb: side-bar-drag refused");
  EXPECT_EQ(Folders()[inner].second, from);
  // Moved onto another folder.
  EXPECT_EQ(Command("side-bar-drag " + std::to_string(RowOf("DragTo")), "zqweb: side-bar-drag "),
            "zqweb: side-bar-drag ok");
  EXPECT_TRUE(WaitFor([&] { return Folders()[from].second == to; })) << session->zqweb.Output();
  EXPECT_TRUE(WaitNoModal());

  // A selection with a top folder in it: the top folder stays where it is.
  const size_t folders = Folders().size();
  const int32_t data_parent = Folders()[kDataCatId].second;
  ASSERT_TRUE(WaitFor([] { return RowOf("DragTo") >= 0; }));
  ASSERT_TRUE(ClickRow("Saved Items"));
  ASSERT_TRUE(ClickRow("DragTo", "ctrl"));
  const std::string dropped = Command("side-bar-drag " + std::to_string(RowOf("OpsDel")) + " ctrl",
                                      "zqweb: side-bar-drag ");
  EXPECT_EQ(dropped, "zqweb: side-bar-drag ok");
  EXPECT_TRUE(WaitNoModal());
  EXPECT_TRUE(WaitFor([&] { return FolderIdOf("DragTo", FolderIdOf("OpsDel", kDataCatId)) != 0; }))
      << session->zqweb.Output();
  EXPECT_EQ(Folders()[kDataCatId].second, data_parent);
  // DragTo with DragFrom and DragInner copied: three folders more.
  EXPECT_EQ(Folders().size(), folders + 3);
}

// The folder picker: OK only outside the folders moved, the chosen
// folder answered; then the copy dialog of a folder through its launcher.
TEST_F(ZqwebSideBarE2E, TheFolderPickerRefusesTheFolderItselfAndACopyLandsWhereChosen) {
  const int32_t ops = AddFolder(kDataCatId, "OpsPick");
  const int32_t target = AddFolder(ops, "PickTarget");
  const int32_t moved = AddFolder(ops, "PickMoved");
  ASSERT_TRUE(ops && target && moved);
  ASSERT_FALSE(AddBookmark(moved, "Picked Page").IsEmpty());
  const size_t from = session->zqweb.Output().size();
  // A folder being moved (kind 3) with its proposed title.
  ASSERT_NE(Command("dialog ExecCopyMoveFolderDlg [\"3\",\"PickMoved\",\"" + std::to_string(moved) +
                        "\"]",
                    "zqweb: dialog ExecCopyMoveFolderDlg opened"),
            "");
  ASSERT_NE(WaitModal("CopyMoveDlg"), "") << session->zqweb.Output();
  auto current = [] {
    const std::string c = Controls();
    const size_t at = c.find("control QTreeView tvCats \"");
    return at == std::string::npos ? std::string()
                                   : c.substr(at + 26, c.find('"', at + 26) - at - 26);
  };
  auto ok_enabled = [] {
    return Controls().find("QPushButton btnOK \"OK\" enabled") != std::string::npos;
  };
  EXPECT_EQ(current(), "Saved Items");
  EXPECT_TRUE(ok_enabled()) << Controls();
  EXPECT_NE(Controls().find(
                "window sorvane::client::TCopyMoveDlg CopyMoveDlg \"Move Current Folder To ...\""),
            std::string::npos)
      << Controls();
  // Down the tree to the moved folder: OK goes off there.
  std::string seen;
  for (int i = 0; i < 80 && current() != "PickMoved"; ++i) {
    if (current() == "OpsPick") Command("modal-key Right", "zqweb: modal-key");
    Command("modal-key Down", "zqweb: modal-key");
    std::this_thread::sleep_for(30ms);
  }
  ASSERT_EQ(current(), "PickMoved") << Controls();
  EXPECT_FALSE(ok_enabled()) << Controls();
  ModalShot("folder_picker");
  Command("modal-key Up", "zqweb: modal-key");
  ASSERT_TRUE(WaitFor([&] { return current() == "PickTarget"; })) << Controls();
  EXPECT_TRUE(ok_enabled());
  ASSERT_EQ(Command("modal-press OK", "zqweb: modal-press "), "zqweb: modal-press ok");
  EXPECT_EQ(DialogResult("ExecCopyMoveFolderDlg", from), std::to_string(target));

  // The copy of a folder through the copy/move dialog's launcher.
  const size_t at = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecCopyMoveDlg [\"null\",\"null\",\"2\",\"\",\"Copied Folder\",\"" +
                        std::to_string(target) + "\",\"0\",\"[0,0]\",\"[0,0]\",\"" +
                        std::to_string(moved) + "\"]",
                    "zqweb: dialog ExecCopyMoveDlg opened"),
            "");
  EXPECT_EQ(DialogResult("ExecCopyMoveDlg", at), "1");
  EXPECT_TRUE(WaitFor([&] { return FolderIdOf("Copied Folder", target) != 0; }));
  EXPECT_EQ(Items(FolderIdOf("Copied Folder", target)).count("Picked Page"), 1u);

  // A copy the server refuses to start (into a base it doesn't know) is
  // told, and the dialog doesn't end as done.
  const size_t refused = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecCopyMoveDlg [\"[" + std::to_string(moved) +
                        "]\",\"[]\",\"6\",\"no-such-base\",\"\",\"2\",\"0\",\"[0,0]\",\"[0,0]\","
                        "\"0\"]",
                    "zqweb: dialog ExecCopyMoveDlg opened"),
            "");
  ASSERT_NE(WaitModal("MessForm"), "") << session->zqweb.Output();
  EXPECT_NE(Controls().find("The server did not start the task."), std::string::npos) << Controls();
  Command("modal-press OK", "zqweb: modal-press ");
  EXPECT_EQ(DialogResult("ExecCopyMoveDlg", refused), "0");
}

// Move To Folder... and Copy To Folder... from the menus of an item, a
// folder and a selection, through the folder picker; a top folder in a
// selection stays where it is, through the picker as by a plain drag.
TEST_F(ZqwebSideBarE2E, TheMenusMoveAndCopyToTheFolderPicked) {
  const int32_t ops = AddFolder(kDataCatId, "OpsMenu");
  const int32_t from = AddFolder(ops, "MenuFrom");
  const int32_t copied = AddFolder(ops, "MenuCopied");
  const int32_t moved = AddFolder(ops, "MenuMoved");
  const int32_t dest = AddFolder(kDataCatId, "MenuDest");
  ASSERT_TRUE(ops && from && copied && moved && dest);
  ASSERT_FALSE(AddBookmark(from, "Menu Move Me").IsEmpty());
  ASSERT_FALSE(AddBookmark(from, "Menu Copy Me").IsEmpty());
  ASSERT_FALSE(AddBookmark(copied, "In Copied").IsEmpty());
  ASSERT_FALSE(AddBookmark(moved, "In Moved").IsEmpty());
  ASSERT_TRUE(OpenRows({"Saved Items", "OpsMenu", "MenuFrom"})) << session->zqweb.Output();

  // Items.
  ASSERT_TRUE(ThroughPicker("Menu Move Me", "Move To Folder...", "MenuDest"))
      << session->zqweb.Output();
  EXPECT_TRUE(WaitFor([&] { return Items(dest).count("Menu Move Me") == 1; }));
  EXPECT_EQ(Items(from).count("Menu Move Me"), 0u);
  ASSERT_TRUE(ThroughPicker("Menu Copy Me", "Copy To Folder...", "MenuDest"))
      << session->zqweb.Output();
  EXPECT_TRUE(WaitFor([&] { return Items(dest).count("Menu Copy Me") == 1; }));
  EXPECT_EQ(Items(from).count("Menu Copy Me"), 1u);

  // Folders, with what they hold.
  ASSERT_TRUE(ThroughPicker("MenuCopied", "Copy To Folder...", "MenuDest"))
      << session->zqweb.Output();
  int32_t copy = 0;
  EXPECT_TRUE(WaitFor([&] { return (copy = FolderIdOf("MenuCopied", dest)) != 0; }));
  EXPECT_NE(copy, copied);
  EXPECT_EQ(Items(copy).count("In Copied"), 1u);
  EXPECT_EQ(Folders()[copied].second, ops);
  ASSERT_TRUE(ThroughPicker("MenuMoved", "Move To Folder...", "MenuDest"))
      << session->zqweb.Output();
  EXPECT_TRUE(WaitFor([&] { return Folders()[moved].second == dest; }));
  EXPECT_EQ(Items(moved).count("In Moved"), 1u);

  // Saved Items selected with a folder and an item (the selection's menu
  // is that of a mixed one): the folder and the item move, Saved Items
  // stays; so too by a plain drag.
  const int32_t picked = AddFolder(ops, "MenuPickedWithTop");
  const int32_t dragged = AddFolder(ops, "MenuDraggedWithTop");
  ASSERT_TRUE(picked && dragged);
  ASSERT_FALSE(AddBookmark(from, "Menu With Top").IsEmpty());
  const int32_t data_parent = Folders()[kDataCatId].second;
  const size_t folders = Folders().size();
  ASSERT_TRUE(
      WaitFor([] { return RowOf("MenuDraggedWithTop") >= 0 && RowOf("Menu With Top") >= 0; }));
  ASSERT_TRUE(ClickRow("Saved Items"));
  ASSERT_TRUE(ClickRow("MenuPickedWithTop", "ctrl"));
  ASSERT_TRUE(ClickRow("Menu With Top", "ctrl"));
  ASSERT_TRUE(ThroughPicker("", "Move To Folder...", "MenuDest")) << session->zqweb.Output();
  EXPECT_TRUE(WaitFor([&] { return Folders()[picked].second == dest; }));
  EXPECT_TRUE(WaitFor([&] { return Items(dest).count("Menu With Top") == 1; }));
  EXPECT_EQ(Folders()[kDataCatId].second, data_parent);
  ASSERT_TRUE(WaitFor([] { return RowOf("MenuDraggedWithTop") >= 0; }));
  ASSERT_TRUE(ClickRow("Saved Items"));
  ASSERT_TRUE(ClickRow("MenuDraggedWithTop", "ctrl"));
  EXPECT_EQ(Command("side-bar-drag " + std::to_string(RowOf("MenuDest")), "zqweb: side-bar-drag "),
            "zqweb: side-bar-drag ok");
  EXPECT_TRUE(WaitFor([&] { return Folders()[dragged].second == dest; }))
      << session->zqweb.Output();
  EXPECT_TRUE(WaitNoModal());
  EXPECT_EQ(Folders()[kDataCatId].second, data_parent);
  EXPECT_EQ(Folders().size(), folders);
}

// Copy to another collection from an item's menu: the other base is open
// only while the command runs, whether its folder picker is cancelled or a
// folder is chosen and the copy made.
TEST_F(ZqwebSideBarE2E, ACopyToAnotherCollectionClosesTheOtherBaseOnEveryPath) {
  const int32_t ops = AddFolder(kDataCatId, "OpsOther");
  ASSERT_NE(ops, 0);
  ASSERT_FALSE(AddBookmark(ops, "To Other").IsEmpty());
  ASSERT_TRUE(OpenRows({"Saved Items", "OpsOther"})) << session->zqweb.Output();
  const int opened = ServerRequests("anotheropenbase");
  const int closed = ServerRequests("anotherclosebase", "AsyncRequest");
  ASSERT_TRUE(OpenMenu("To Other")) << session->zqweb.Output();
  // The server's own first base is listed too.
  std::string other;
  for (const std::string& caption : SubMenu("Copy to Collection"))
    if (caption.find("/Other/") != std::string::npos) other = caption;
  ASSERT_FALSE(other.empty()) << session->zqweb.Output();
  const std::string entry = "popup-pick Copy to Collection|" + other;

  // The picker cancelled.
  ASSERT_EQ(Command(entry, "zqweb: popup-pick "), "zqweb: popup-pick ok");
  ASSERT_NE(WaitModal("CopyMoveDlg"), "") << Controls();
  ASSERT_EQ(Command("modal-press Cancel", "zqweb: modal-press "), "zqweb: modal-press ok");
  EXPECT_TRUE(WaitNoModal());
  EXPECT_TRUE(WaitFor([&] {
    return ServerRequests("anotherclosebase", "AsyncRequest") == closed + 1;
  })) << session->zqweb.Output();
  EXPECT_EQ(ServerRequests("anotheropenbase"), opened + 1);

  // A folder chosen: the copy lands there, and the base is closed again.
  ASSERT_TRUE(OpenMenu("To Other"));
  ASSERT_EQ(Command(entry, "zqweb: popup-pick "), "zqweb: popup-pick ok");
  ASSERT_NE(WaitModal("CopyMoveDlg"), "") << session->zqweb.Output();
  ASSERT_TRUE(PickInPicker("In Other")) << Controls();
  ASSERT_EQ(Command("modal-press OK", "zqweb: modal-press "), "zqweb: modal-press ok");
  EXPECT_TRUE(WaitNoModal());
  EXPECT_TRUE(WaitFor([&] {
    return ServerRequests("anotherclosebase", "AsyncRequest") == closed + 2;
  })) << session->zqweb.Output();
  EXPECT_EQ(ServerRequests("anotheropenbase"), opened + 2);
  EXPECT_EQ(Items(ops).count("To Other"), 1u);
  // Read back from the other base through a connection of the test's own.
  TSrvConn reader(0, u"");
  int32_t res = -1;
  ASSERT_TRUE(reader.AnotherBaseOpen(other_base, res));
  ASSERT_EQ(res, 0);
  int32_t count = -1;
  WaitFor([&] {
    std::u16string root;
    std::unique_ptr<TJSONData> cats;
    if (reader.AnotherBaseGetCats(other_base, root, cats) != "ok" || !cats) return false;
    std::function<void(const TJSONData&)> walk = [&](const TJSONData& list) {
      for (int32_t k = 0; k < list.count(); ++k) {
        const TJSONData* cat = list.GetObject(k);
        if (cat->GetInteger(u"catId") == other_folder) count = cat->GetInteger(u"itemCount");
        if (const TJSONData* c = cat->GetObject(u"children")) walk(*c);
      }
    };
    walk(*cats);
    return count == 1;
  });
  reader.AnotherBaseClose(other_base);
  EXPECT_EQ(count, 1);
}

// Close pressed twice on the deletion form sends one cancel.
TEST_F(ZqwebSideBarE2E, CloseTwiceOnTheDeletionFormSendsOneCancel) {
  const int32_t ops = AddFolder(kDataCatId, "OpsCancel");
  ASSERT_NE(ops, 0);
  const int before = LibraryLogLines("DelForm cancel polls 1");
  const size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecDeleteDlg [\"[" + std::to_string(ops) + "]\",\"null\",\"0\"]",
                    "zqweb: dialog ExecDeleteDlg opened"),
            "");
  ASSERT_NE(WaitModal("DelForm"), "") << session->zqweb.Output();
  ModalShot("deleting");
  Command("modal-press Close", "zqweb: modal-press ");
  Command("modal-press Close", "zqweb: modal-press ");
  EXPECT_NE(DialogResult("ExecDeleteDlg", from), "");
  EXPECT_TRUE(WaitFor([&] { return LibraryLogLines("DelForm cancel polls 1") == before + 1; }))
      << session->zqweb.Output();
  EXPECT_EQ(LibraryLogLines("DelForm cancel polls 2"), 0);
}

// Backup then restore through their dialogs: the restored folder reads
// back like the original; a damaged backup file gives its message.
TEST_F(ZqwebSideBarE2E, BackupThenRestoreGivesTheFolderBack) {
  const int32_t ops = AddFolder(kDataCatId, "OpsBackup");
  const int32_t sub = AddFolder(ops, "BackupSub");
  const int32_t into = AddFolder(kDataCatId, "OpsRestored");
  ASSERT_TRUE(ops && sub && into);
  ASSERT_FALSE(AddBookmark(ops, "Backed One").IsEmpty());
  ASSERT_FALSE(AddBookmark(sub, "Backed Two").IsEmpty());
  const std::string folder = session->home.root() + "/backups";
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/ops";
  size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecBackupDlg [\"[0,0]\",\"" + std::to_string(ops) +
                        "\",\"1\",\"[]\",\"[" + std::to_string(ops) + "]\"]",
                    "zqweb: dialog ExecBackupDlg opened"),
            "");
  ASSERT_NE(WaitModal("BackupDlg"), "") << session->zqweb.Output();
  ASSERT_EQ(Command("modal-type " + file, "zqweb: modal-type "), "zqweb: modal-type ok");
  ModalShot("backup");
  ASSERT_EQ(Command("modal-press OK", "zqweb: modal-press "), "zqweb: modal-press ok");
  EXPECT_EQ(DialogResult("ExecBackupDlg", from), "1") << session->zqweb.Output();
  ASSERT_TRUE(std::filesystem::exists(file + ".zqb"));

  from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecRestoreDlg [\"" + std::to_string(into) + "\",\"" + file + ".zqb\"]",
                    "zqweb: dialog ExecRestoreDlg opened"),
            "");
  EXPECT_EQ(DialogResult("ExecRestoreDlg", from), "1") << session->zqweb.Output();
  int32_t restored = 0;
  ASSERT_TRUE(WaitFor([&] { return (restored = FolderIdOf("OpsBackup", into)) != 0; }));
  int32_t restored_sub = 0;
  ASSERT_TRUE(WaitFor([&] { return (restored_sub = FolderIdOf("BackupSub", restored)) != 0; }));
  EXPECT_EQ(Items(restored).count("Backed One"), 1u);
  EXPECT_EQ(Items(restored_sub).count("Backed Two"), 1u);
  EXPECT_EQ(Items(restored).size(), Items(ops).size());

  // A damaged file: its message, nothing restored.
  const std::string bad = folder + "/bad.zqb";
  std::ofstream(bad) << "PK this is no backup";
  const size_t folders = Folders().size();
  from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecRestoreDlg [\"" + std::to_string(into) + "\",\"" + bad + "\"]",
                    "zqweb: dialog ExecRestoreDlg opened"),
            "");
  ASSERT_NE(WaitModal("MessForm", 30s), "") << session->zqweb.Output();
  EXPECT_NE(Controls().find(WideToUtf8(InterfaceString(iZipDamaged))), std::string::npos)
      << Controls();
  Command("modal-press OK", "zqweb: modal-press ");
  EXPECT_EQ(DialogResult("ExecRestoreDlg", from), "0");
  EXPECT_EQ(Folders().size(), folders);
}

// The disk of the backup file has less room than the backup needs (a page
// whose archive, sparse, is larger than the free space): the server asks,
// No cancels, and neither a new file nor a part of one is left; the older
// file of that name stays as it was.
TEST_F(ZqwebSideBarE2E, NoToTheDiskSpaceQuestionLeavesNoBackupFile) {
  namespace fs = std::filesystem;
  const int32_t ops = AddFolder(kDataCatId, "OpsSpace");
  ASSERT_NE(ops, 0);
  const std::string archive = SavePageInto(ops, "Too Big");
  ASSERT_FALSE(archive.empty());
  const std::string folder = session->home.root() + "/space";
  fs::create_directories(folder);
  const uintmax_t size = fs::file_size(archive);
  std::error_code error;
  fs::resize_file(archive, fs::space(folder).available + (uintmax_t{64} << 30), error);
  ASSERT_FALSE(error) << error.message();
  const std::string file = folder + "/space.zqb";
  std::ofstream(file) << "older";
  const size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecBackupDlg [\"[0,0]\",\"" + std::to_string(ops) +
                        "\",\"0\",\"[]\",\"[" + std::to_string(ops) + "]\"]",
                    "zqweb: dialog ExecBackupDlg opened"),
            "");
  ASSERT_NE(WaitModal("BackupDlg"), "") << session->zqweb.Output();
  ASSERT_EQ(Command("modal-type " + file, "zqweb: modal-type "), "zqweb: modal-type ok");
  ASSERT_EQ(Command("modal-press OK", "zqweb: modal-press "), "zqweb: modal-press ok");
  // Replace the older file: yes.
  ASSERT_TRUE(WaitFor([] {
    return Command("modal", "zqweb: modal ").rfind("zqweb: modal MessForm", 0) == 0 &&
           Controls().find("Do you want to replace it?") != std::string::npos;
  })) << Controls();
  ASSERT_EQ(Command("modal-press Yes", "zqweb: modal-press "), "zqweb: modal-press ok");
  const std::string question = WideToUtf8(InterfaceString(iSmallRoom));
  ASSERT_TRUE(WaitFor(
      [&] {
        return Command("modal", "zqweb: modal ").rfind("zqweb: modal MessForm", 0) == 0 &&
               Controls().find(question) != std::string::npos;
      },
      30s))
      << Controls();
  ModalShot("backup_disk_space");
  ASSERT_EQ(Command("modal-press No", "zqweb: modal-press "), "zqweb: modal-press ok");
  EXPECT_EQ(DialogResult("ExecBackupDlg", from), "0") << session->zqweb.Output();
  EXPECT_TRUE(WaitNoModal()) << Controls();
  fs::resize_file(archive, size, error);
  // The backup held its folder against deletion while it lived: with the
  // task gone the folder can go.
  auto cats = std::make_unique<TJSONData>(jsArray);
  cats->AddInteger(u"", ops);
  const int32_t task = session->srv->StartDelete(std::move(cats), nullptr);
  bool ended = false;
  int32_t progress = 0;
  for (int i = 0; task && !ended && i < 200; ++i)
    session->srv->NextDelete(task, false, ended, progress);
  EXPECT_TRUE(WaitFor([&] { return Folders().count(ops) == 0; }));
  EXPECT_FALSE(fs::exists(archive));
  // The task is gone, so nothing more comes into the chosen folder.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"space.zqb"});
  std::ifstream in(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "older");
}

// The check of the base through its dialog runs to its end: a page whose
// archive is gone is dropped; a file no item names is the user's and stays,
// as does the rest.
TEST_F(ZqwebSideBarE2E, TheCheckDialogRunsToItsEnd) {
  const int32_t ops = AddFolder(kDataCatId, "OpsCheck");
  ASSERT_NE(ops, 0);
  const std::string kept = SavePageInto(ops, "Check Kept");
  const std::string gone = SavePageInto(ops, "Check Gone");
  ASSERT_FALSE(kept.empty() || gone.empty());
  std::filesystem::remove(gone);
  const std::string stray = std::filesystem::path(kept).parent_path().string() + "/stray-file.tmp";
  std::ofstream(stray) << "stray";
  const size_t saved = Items(kDataCatId).size();
  const size_t folders = Folders().size();
  const int polls = ServerRequests("nextcheck");
  const size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecCheckBaseDlg []", "zqweb: dialog ExecCheckBaseDlg opened"), "");
  EXPECT_EQ(DialogResult("ExecCheckBaseDlg", from), "1") << session->zqweb.Output();
  EXPECT_GT(ServerRequests("nextcheck"), polls);
  EXPECT_TRUE(WaitFor([&] { return Items(ops).size() == 1; })) << session->zqweb.Output();
  EXPECT_EQ(Items(ops).count("Check Kept"), 1u);
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_TRUE(std::filesystem::exists(stray));
  EXPECT_EQ(Items(kDataCatId).size(), saved);
  EXPECT_EQ(Folders().size(), folders);
}

// A selection of a page (text/html) and plain text dropped on a folder
// are each saved into it as a new item.
TEST_F(ZqwebSideBarE2E, TextAndHtmlDroppedOnAFolderAreSavedIntoIt) {
  const int32_t ops = AddFolder(kDataCatId, "OpsText");
  ASSERT_NE(ops, 0);
  ASSERT_TRUE(WaitFor([] { return RowOf("OpsText") >= 0; }));
  // Every item's stored main file (two may share a title).
  auto contents = [&] {
    std::vector<std::string> found;
    std::unique_ptr<TJSONData> items = session->srv->GetItems(ops);
    for (int32_t k = 0; items && k < items->count(); ++k) {
      TItemId id;
      JSONGetItemId(*items->GetObject(k), u"itemId", id);
      std::unique_ptr<TItemContent> stored = session->srv->GetItemContent(id);
      found.push_back(stored ? stored->MainFile.data : std::string());
    }
    return found;
  };
  auto holds = [&](const std::string& needle) {
    for (const std::string& data : contents())
      if (data.find(needle) != std::string::npos) return true;
    return false;
  };

  EXPECT_EQ(Command("side-bar-drop " + std::to_string(RowOf("OpsText")) +
                        " text/plain Some plainly dropped words",
                    "zqweb: side-bar-drop "),
            "zqweb: side-bar-drop ok");
  EXPECT_TRUE(WaitFor([&] { return holds("Some plainly dropped words"); }, 30s))
      << session->zqweb.Output();
  EXPECT_EQ(Command("side-bar-drop " + std::to_string(RowOf("OpsText")) +
                        " text/html <p>A <b>dropped</b> selection</p>",
                    "zqweb: side-bar-drop "),
            "zqweb: side-bar-drop ok");
  EXPECT_TRUE(WaitFor([&] { return holds("<b>dropped</b>"); }, 30s)) << session->zqweb.Output();
  EXPECT_EQ(contents().size(), 2u);
  // Nor does text land on the automatic folder.
  ASSERT_TRUE(WaitFor([] { return RowOf("Auto Saved") >= 0; }));
  EXPECT_EQ(Command("side-bar-drop " + std::to_string(RowOf("Auto Saved")) + " text/plain words",
                    "zqweb: side-bar-drop "),
            "zqweb: side-bar-drop refused");
}

// A link dragged from the page onto a folder: the page it names, the one
// on screen, is saved into that folder.
TEST_F(ZqwebSideBarE2E, ALinkDraggedFromThePageOntoAFolderIsSavedIntoIt) {
  const int32_t ops = AddFolder(kDataCatId, "OpsLink");
  ASSERT_NE(ops, 0);
  TestHttpServer site;
  site.AddPage("/linked.html", "<title>Linked Page</title><p>the linked page");
  const std::string url = site.Url("/linked.html");
  const size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("load " + url, "zqweb: load"), "");
  ASSERT_TRUE(session->zqweb.WaitForOutput("zqweb: loaded " + url, 60s, from));
  ASSERT_TRUE(WaitFor([] { return RowOf("OpsLink") >= 0; }));
  EXPECT_EQ(Command("side-bar-drop " + std::to_string(RowOf("OpsLink")) + " text/uri-list " + url,
                    "zqweb: side-bar-drop "),
            "zqweb: side-bar-drop ok");
  EXPECT_TRUE(WaitFor([&] { return Items(ops).count("Linked Page") == 1; }, 30s))
      << session->zqweb.Output();
  // Nothing lands on the automatic folder.
  ASSERT_TRUE(WaitFor([] { return RowOf("Auto Saved") >= 0; }));
  EXPECT_EQ(
      Command("side-bar-drop " + std::to_string(RowOf("Auto Saved")) + " text/uri-list " + url,
              "zqweb: side-bar-drop "),
      "zqweb: side-bar-drop refused");
}

// A selection holding links dropped on a folder gets the drop menu: Cancel
// does nothing, Save Selection stores it as a new item, and Save Links From
// Selection hands its two links (the repeated one once) to the batch loader
// in a list naming the folder. The same selection dropped on that item
// offers to append, and shows the links entry greyed for a selection
// without links; Append Selection adds it to the item.
TEST_F(ZqwebSideBarE2E, ASelectionWithLinksDroppedOnAFolderShowsTheDropMenu) {
  const int32_t ops = AddFolder(kDataCatId, "OpsLinks");
  ASSERT_NE(ops, 0);
  ASSERT_TRUE(OpenRows({"Saved Items"}));
  ASSERT_TRUE(WaitFor([] { return RowOf("OpsLinks") >= 0; }));
  const std::string html =
      "<p>Read <a href=\"http://127.0.0.1:9/one.html\">one</a> and "
      "<a href=\"http://127.0.0.1:9/two.html\">two</a>, then "
      "<a href=\"http://127.0.0.1:9/one.html\">one again</a></p>";
  auto menu = &DropMenuLines;
  auto drop = [&](int row, const std::string& data) {
    return Command("side-bar-drop " + std::to_string(row) + " text/html " + data,
                   "zqweb: side-bar-drop ");
  };
  auto pick = [](const std::string& entry) {
    return Command("popup-pick " + entry, "zqweb: popup-pick ");
  };
  auto content = [](const TItemId& id) {
    std::unique_ptr<TItemContent> stored = session->srv->GetItemContent(id);
    return stored ? stored->MainFile.data : std::string();
  };
  const std::vector<std::string> on_folder{"+Save Selection <Ctrl>", "+Save Links From Selection",
                                           "|", "+Cancel"};
  std::filesystem::remove(dump);

  ASSERT_EQ(drop(RowOf("OpsLinks"), html), "zqweb: side-bar-drop ok");
  EXPECT_EQ(menu(), on_folder) << session->zqweb.Output();
  // The launch writes its list into TMPDIR before the program starts.
  auto lists = [] {
    const char* tmp = getenv("TMPDIR");
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(tmp ? tmp : "/tmp"))
      if (entry.path().filename().string().rfind("zqf", 0) == 0)
        found.insert(entry.path().filename().string());
    return found;
  };
  const std::set<std::string> lists_before = lists();
  ASSERT_EQ(pick("Cancel"), "zqweb: popup-pick ok");
  // The entry has triggered and what it started on the GUI thread has
  // ended (a save, the launch) once zqweb has settled.
  ASSERT_EQ(Command("settled", "zqweb: settled"), "zqweb: settled") << Controls();
  EXPECT_TRUE(Items(ops).empty());
  EXPECT_EQ(lists(), lists_before);
  EXPECT_FALSE(std::filesystem::exists(dump));

  ASSERT_EQ(drop(RowOf("OpsLinks"), html), "zqweb: side-bar-drop ok");
  EXPECT_EQ(menu(), on_folder);
  ASSERT_EQ(pick("Save Selection"), "zqweb: popup-pick ok");
  ASSERT_TRUE(WaitFor([&] { return Items(ops).size() == 1; }, 30s)) << session->zqweb.Output();
  const TItemId saved = Items(ops).begin()->second;
  EXPECT_NE(content(saved).find("one again</a>"), std::string::npos) << content(saved);

  ASSERT_EQ(drop(RowOf("OpsLinks"), html), "zqweb: side-bar-drop ok");
  EXPECT_EQ(menu(), on_folder);
  const std::string picture = ShotFile("drop-menu");
  EXPECT_EQ(Command("popup-shot " + picture, "zqweb: popup-shot "), "zqweb: popup-shot ok");
  std::printf("menu screenshot: %s\n", picture.c_str());
  ASSERT_EQ(pick("Save Links From Selection"), "zqweb: popup-pick ok");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dump); })) << session->zqweb.Output();
  const platform::testing::ArgvDump loaded = platform::testing::WaitForArgvDump(dump);
  ASSERT_TRUE(loaded.written);
  // -dm, the list, the page area's width and height, pictures on.
  ASSERT_EQ(loaded.arguments.size(), 5u);
  EXPECT_EQ(loaded.arguments[0], "-dm");
  const char* tmp = getenv("TMPDIR");
  EXPECT_EQ(loaded.arguments[1].rfind(std::string(tmp ? tmp : "/tmp") + "/zqf", 0), 0u)
      << loaded.arguments[1];
  EXPECT_GT(std::atoi(loaded.arguments[2].c_str()), 0);
  EXPECT_GT(std::atoi(loaded.arguments[3].c_str()), 0);
  EXPECT_EQ(loaded.arguments[4], "1");
  std::ifstream list(loaded.arguments[1], std::ios::binary);
  const std::string id = std::to_string(ops);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(list), {}),
            id + " http://127.0.0.1:9/one.html\r\n" + id + " http://127.0.0.1:9/two.html\r\n");
  EXPECT_EQ(Items(ops).size(), 1u);

  // On the stored item, the folder's one child row (other folders may hold
  // items of the same title).
  ASSERT_TRUE(OpenRows({"OpsLinks"}));
  int item_row = -1;
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<TRow> rows = Rows();
    for (size_t i = 0; i + 1 < rows.size(); ++i)
      if (rows[i].title == "OpsLinks" && rows[i + 1].depth == rows[i].depth + 1 &&
          rows[i + 1].kind != "folder")
        item_row = static_cast<int>(i + 1);
    return item_row >= 0;
  }));
  ASSERT_EQ(drop(item_row, "<p>An <i>appended</i> part</p>"), "zqweb: side-bar-drop ok");
  EXPECT_EQ(menu(), (std::vector<std::string>{"+Save Selection <Ctrl>", "+Append Selection <Alt>",
                                              "~Save Links From Selection", "|", "+Cancel"}));
  EXPECT_EQ(pick("Save Links From Selection"), "zqweb: popup-pick disabled");
  ASSERT_EQ(pick("Append Selection"), "zqweb: popup-pick ok");
  EXPECT_TRUE(
      WaitFor([&] { return content(saved).find("<i>appended</i>") != std::string::npos; }, 30s))
      << content(saved) << session->zqweb.Output();
  EXPECT_NE(content(saved).find("one again</a>"), std::string::npos);
  EXPECT_EQ(Items(ops).size(), 1u);
}

// A picture dragged from a page arrives as its file with its tag: dropped
// on a folder it is stored at once as a picture item named by its alt, on
// an item with content the drop menu offers to append it (no links entry)
// and Append adds it to that item. A selection that is one IMG tag is
// titled by its alt; a file that came alone goes to the batch loader by
// its address.
TEST_F(ZqwebSideBarE2E, APictureFileIsStoredOrAppendedAndALoneImageTitlesItsItem) {
  const int32_t ops = AddFolder(kDataCatId, "OpsPictures");
  ASSERT_NE(ops, 0);
  ASSERT_TRUE(OpenRows({"Saved Items"}));
  ASSERT_TRUE(WaitFor([] { return RowOf("OpsPictures") >= 0; }));
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
      0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  const std::string png(reinterpret_cast<const char*>(kPng), sizeof kPng);
  // A blank in the name: the address list carries it encoded.
  const std::string file = session->home.root() + "/dropped picture.png";
  std::ofstream(file, std::ios::binary) << png;
  const std::string address = "file://" + session->home.root() + "/dropped%20picture.png";
  auto drop = [&](int row, const std::string& mime, const std::string& data) {
    return Command("side-bar-drop " + std::to_string(row) + " " + mime + " " + data,
                   "zqweb: side-bar-drop ");
  };
  auto stored = [](const TItemId& id) { return session->srv->GetItemContent(id); };

  ASSERT_EQ(drop(RowOf("OpsPictures"), "text/uri-list,text/html",
                 address + " <img src=\"http://127.0.0.1:9/pics/cat.png\" alt=\"Dropped cat\">"),
            "zqweb: side-bar-drop ok");
  ASSERT_TRUE(WaitFor([&] { return Items(ops).count("Dropped cat") == 1; }, 30s))
      << session->zqweb.Output();
  std::unique_ptr<TItemContent> cat = stored(Items(ops).at("Dropped cat"));
  ASSERT_TRUE(cat);
  // A picture item: a page showing the picture, which is stored beside it.
  EXPECT_NE(cat->MainFile.data.find("<img src=\"http://127.0.0.1:9/pics/cat.png\">"),
            std::string::npos)
      << cat->MainFile.data;
  const TItemContentFile* kept = cat->FindFileWithURL(u"http://127.0.0.1:9/pics/cat.png");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->data, png);

  ASSERT_EQ(drop(RowOf("OpsPictures"), "text/html",
                 "<img src=\"http://127.0.0.1:9/pics/lone.png\" alt=\"Lone picture\">"),
            "zqweb: side-bar-drop ok");
  ASSERT_TRUE(WaitFor([&] { return Items(ops).count("Lone picture") == 1; }, 30s))
      << session->zqweb.Output();
  const TItemId lone = Items(ops).at("Lone picture");

  ASSERT_TRUE(OpenRows({"OpsPictures"}));
  ASSERT_TRUE(WaitFor([] { return RowOf("Lone picture") >= 0; }));
  ASSERT_EQ(drop(RowOf("Lone picture"), "text/uri-list,text/html",
                 address + " <img src=\"http://127.0.0.1:9/pics/second.png\" alt=\"Second\">"),
            "zqweb: side-bar-drop ok");
  EXPECT_EQ(DropMenuLines(), (std::vector<std::string>{"+Save Selection <Ctrl>",
                                                       "+Append Selection <Alt>", "|", "+Cancel"}));
  const std::string picture = ShotFile("picture-drop-menu");
  EXPECT_EQ(Command("popup-shot " + picture, "zqweb: popup-shot "), "zqweb: popup-shot ok");
  std::printf("menu screenshot: %s\n", picture.c_str());
  ASSERT_EQ(Command("popup-pick Append Selection", "zqweb: popup-pick "), "zqweb: popup-pick ok");
  ASSERT_TRUE(WaitFor(
      [&] {
        std::unique_ptr<TItemContent> now = stored(lone);
        return now && now->MainFile.data.find("<img src=\"http://127.0.0.1:9/pics/second.png\">") !=
                          std::string::npos;
      },
      30s))
      << session->zqweb.Output();
  std::unique_ptr<TItemContent> appended = stored(lone);
  ASSERT_TRUE(appended);
  EXPECT_NE(appended->MainFile.data.find("pics/lone.png"), std::string::npos);
  const TItemContentFile* added = appended->FindFileWithURL(u"http://127.0.0.1:9/pics/second.png");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->data, png);
  EXPECT_EQ(Items(ops).size(), 2u);

  // The file alone: its address to the loader, as any other address.
  std::filesystem::remove(dump);
  ASSERT_EQ(drop(RowOf("OpsPictures"), "text/uri-list", address), "zqweb: side-bar-drop ok");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dump); })) << session->zqweb.Output();
  const platform::testing::ArgvDump loaded = platform::testing::WaitForArgvDump(dump);
  ASSERT_TRUE(loaded.written);
  ASSERT_GE(loaded.arguments.size(), 3u);
  EXPECT_EQ(loaded.arguments[0], "-d");
  EXPECT_EQ(loaded.arguments[1], std::to_string(ops));
  EXPECT_EQ(loaded.arguments[2], address);
  EXPECT_EQ(Items(ops).size(), 2u);
}

// The search results' own commands in the side bar's menus: Remove takes
// a result out of the list (the page stays in its folder), Clear Search
// Results empties the list.
TEST_F(ZqwebSideBarE2E, SearchResultsAreRemovedAndClearedFromTheirMenus) {
  const int32_t folder = AddFolder(kDataCatId, "FindsHere");
  ASSERT_NE(folder, 0);
  ASSERT_FALSE(SavePageInto(folder, "Quokka note").empty());
  ASSERT_TRUE(OpenRows({"Saved Items"})) << session->zqweb.Output();
  const auto search = [&] {
    if (!OpenMenu("FindsHere") ||
        Command("popup-pick Find...", "zqweb: popup-pick ") != "zqweb: popup-pick ok" ||
        WaitModal("FindContentDlg").empty() ||
        Command("modal-type quokka", "zqweb: modal-type ") != "zqweb: modal-type ok" ||
        Command("modal-press Find", "zqweb: modal-press ") != "zqweb: modal-press ok")
      return false;
    return WaitNoModal() && RowsBecome(
                                [](const std::vector<TRow>& rows) {
                                  return testing::RowOfTitle(rows, "Quokka note") >= 0;
                                },
                                10s);
  };
  ASSERT_TRUE(search()) << session->zqweb.Output();
  // The folder is closed: the one row of the page is the result.
  ASSERT_TRUE(OpenMenu("Quokka note")) << session->zqweb.Output();
  ASSERT_EQ(Command("popup-pick Remove", "zqweb: popup-pick "), "zqweb: popup-pick ok");
  EXPECT_TRUE(RowsBecome([](const std::vector<TRow>& rows) {
    return testing::RowOfTitle(rows, "Quokka note") < 0;
  })) << session->zqweb.Output();
  EXPECT_EQ(Items(folder).count("Quokka note"), 1u);

  ASSERT_TRUE(search()) << session->zqweb.Output();
  ASSERT_TRUE(OpenMenu("Search Results")) << session->zqweb.Output();
  ASSERT_EQ(Command("popup-pick Clear Search Results", "zqweb: popup-pick "),
            "zqweb: popup-pick ok");
  EXPECT_TRUE(RowsBecome([](const std::vector<TRow>& rows) {
    return testing::RowOfTitle(rows, "Quokka note") < 0;
  })) << session->zqweb.Output();
  EXPECT_EQ(Items(folder).count("Quokka note"), 1u);
  // Nothing left to clear.
  ASSERT_TRUE(OpenMenu("Search Results"));
  EXPECT_EQ(Command("popup-pick Clear Search Results", "zqweb: popup-pick "),
            "zqweb: popup-pick disabled");
  Command("popup-close", "zqweb: popup-close");
}

// Last: the server goes. A deletion whose server goes between its start
// and its first poll ends telling that the task was lost, not as done; the
// check's refused start is told. A zqweb started now can't read the base:
// its side bar shows why.
TEST_F(ZqwebSideBarE2E, WithTheServerStoppedTheSideBarShowsItsProblem) {
  const int32_t ops = AddFolder(kDataCatId, "OpsLost");
  ASSERT_NE(ops, 0);
  const int started = LibraryLogLines("request- startdelete");
  size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecDeleteDlg [\"[" + std::to_string(ops) + "]\",\"null\",\"0\"]",
                    "zqweb: dialog ExecDeleteDlg opened"),
            "");
  // The first poll comes half a second after the start's answer, which the
  // library logs once it has it: the server goes at once.
  ASSERT_TRUE(WaitFor([&] { return LibraryLogLines("request- startdelete") > started; }));
  const pid_t server = testing::PipeServerPid();
  ASSERT_GT(server, 0);
  // The library starts the server it finds beside itself: none is there.
  std::filesystem::remove(session->home.root() + "/program/zqserv");
  ::kill(server, SIGKILL);
  session->server.Stop();
  ASSERT_NE(WaitModal("MessForm", 30s), "") << session->zqweb.Output();
  EXPECT_NE(Controls().find(WideToUtf8(TaskLostText())), std::string::npos) << Controls();
  Command("modal-press OK", "zqweb: modal-press ");
  EXPECT_EQ(DialogResult("ExecDeleteDlg", from), "0");
  from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecCheckBaseDlg []", "zqweb: dialog ExecCheckBaseDlg opened"), "");
  ASSERT_NE(WaitModal("MessForm", 30s), "") << session->zqweb.Output();
  EXPECT_NE(Controls().find(WideToUtf8(TaskRefusedText())), std::string::npos) << Controls();
  Command("modal-press OK", "zqweb: modal-press ");
  EXPECT_EQ(DialogResult("ExecCheckBaseDlg", from), "0");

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
  const std::string picture = ShotFile("problem");
  EXPECT_NE(command("side-bar-shot " + picture, "zqweb: side-bar-shot"), "");
  EXPECT_EQ(second.Stop(15s), 0) << second.Output();
}

}  // namespace
}  // namespace sorvane::client

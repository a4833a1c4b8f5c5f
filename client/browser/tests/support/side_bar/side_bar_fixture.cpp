/*
 * Keeps one zqweb session for a whole test suite and lets its tests act on the side bar and see
 * the outcome. The suite's set-up builds a program folder, two bases and 50 items before the
 * browser starts, and leaves the ids and paths tests need in static fields. Actions go to zqweb as
 * text commands and are judged by the lines it prints; folders and items are read back through the
 * session's server connection, archives and logs from files under its home. The programs work at
 * their own pace, so many helpers poll until a state appears or a time limit passes.
 */
#include "client/browser/tests/support/side_bar/side_bar_fixture.h"

#include <errno.h>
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

using namespace std::chrono_literals;
using platform::browser::testing::TestHttpServer;

capture::testing::TZqwebSession* ZqwebSideBarE2E::session = nullptr;
// Ids of A1, A2 and A3, in that order.
std::vector<int32_t> ZqwebSideBarE2E::top;
// Holds the C folders alone, keyed by title: "C11" to "C32". The ids of the B folders are not
// kept.
std::map<std::string, int32_t> ZqwebSideBarE2E::ids;
// Address of the one page the site of MakeBase served. That site is stopped before the browser
// starts, so nothing of this suite answers there during the tests.
std::string ZqwebSideBarE2E::source;
std::u16string ZqwebSideBarE2E::other_base;
// A folder inside the other base; its id means something only together with other_base.
int32_t ZqwebSideBarE2E::other_folder = 0;
std::string ZqwebSideBarE2E::dump;

// The order matters: the program folder sets the server path that Start needs, and both bases are
// ready before StartBrowser. Each helper runs inside ASSERT_NO_FATAL_FAILURE because an ASSERT in
// a helper leaves only that helper; without the wrapper the set-up would go on with half a base.
void ZqwebSideBarE2E::SetUpTestSuite() {
  session = new capture::testing::TZqwebSession;
  // The server's log names every request it answers: the test counts
  // them.
  SetAppSetBool(TAppSets::kLogOn, true);
  ASSERT_NO_FATAL_FAILURE(MakeProgramFolder());
  // The base is made before zqweb reads it.
  ASSERT_NO_FATAL_FAILURE(session->Start(false));
  // Ends with the connection back on the first base, so the settings and items written below go
  // there and not into the other base.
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

// Gives the server a folder of its own, so that a stand-alone "zqls" can sit beside it without
// touching the build's output.
void ZqwebSideBarE2E::MakeProgramFolder() {
  const std::string program = session->home.root() + "/program";
  std::filesystem::create_directories(program);
  const std::string bin = std::filesystem::path(testing::ServerBinary()).parent_path().string();
  std::error_code error;
  // A hard link costs no copy but cannot cross file systems; when the temporary home is on another
  // one, the link fails and the binary is copied.
  std::filesystem::create_hard_link(testing::ServerBinary(), program + "/zqserv", error);
  if (error) {
    ASSERT_TRUE(platform::browser::testing::CopyFile(testing::ServerBinary(), program + "/zqserv"));
  }
  // The program placed under the name zqls is the one that dumps its arguments, so a launch of it
  // leaves a record in place of its usual work.
  ASSERT_TRUE(platform::browser::testing::CopyFile(platform::testing::ArgvDumpProgram(),
                                                   program + "/zqls"));
  // A folder missing beside the server binary is passed over, not treated as a failure.
  for (const char* folder : {"html", "Docs"})
    if (std::filesystem::exists(bin + "/" + folder))
      std::filesystem::create_directory_symlink(bin + "/" + folder, program + "/" + folder);
  dump = session->home.root() + "/launched";
  // Set before the session starts its programs, since a process takes its environment from its
  // parent at launch. TearDownTestSuite removes it again.
  setenv("ARGV_DUMP_FILE", dump.c_str(), 1);
  session->server_program = program + "/zqserv";
}

void ZqwebSideBarE2E::MakeOtherBase() {
  TSrvConn& srv = *session->srv;
  int32_t res = -1;
  std::u16string folder;
  // Two results are checked: the return value for the call itself and res for the server's answer,
  // where 0 is success.
  ASSERT_TRUE(srv.NewBase(Utf8ToWide(session->home.root() + "/Other"), res, folder));
  ASSERT_EQ(res, 0);
  // NewBase leaves the connection on the base just made, so the id and the folder have to be taken
  // before OpenBase switches back.
  other_base = srv.GetCats().BaseId;
  ASSERT_FALSE(other_base.empty());
  ASSERT_TRUE(srv.AddCat(kDataCatId, u"In Other", other_folder));
  ASSERT_TRUE(srv.OpenBase(Utf8ToWide(session->home.root() + "/Base"), res));
  ASSERT_EQ(res, 0);
  // Proves that the switch took place; otherwise MakeBase would fill the other base and the tests
  // would find the first one empty.
  ASSERT_NE(srv.GetCats().BaseId, other_base);
}

void ZqwebSideBarE2E::MakeBase() {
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
        // There is room for 3 * 2 * 3 * 3 = 54 items, but made stops at 50. The last round
        // therefore runs short: A3 gets 45 to 47, B32 gets 48 and 49, and C32 stays empty. A
        // folders are visited once for each b, so A1 holds 0 to 2 and 9 to 11.
        for (int k = 0; k < 3 && made < 50; ++k, ++made) {
          TItemData item;
          const std::string n = std::to_string(made);
          item.MetaData.title = Utf8ToWide("Item " + n);
          item.MetaData.url = Utf8ToWide(site->Url("/p" + n + ".html"));
          // Odd numbers become bookmarks and even ones stored pages, 25 of each, so a folder with
          // three items has both kinds.
          if (made % 2) {
            item.ItemType = sorvane::itBookmark;
            srv.SaveBookmark(folder, item, false);
          } else {
            item.ItemType = sorvane::itPage;
            item.content.MainFile.url = item.MetaData.url;
            item.content.MainFile.mime = u"text/html";
            item.content.MainFile.chset = u"utf-8";
            // The stored title "Stored 0" differs from the item's title "Item 0" and from the
            // served title "Live", so a test can tell which of the three it is looking at.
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

// Polls up to 100 times with 100 ms between, about ten seconds plus the requests, until the folder
// counts show the saved items. Running out of time is not reported here; a test would notice it
// later by missing items.
void ZqwebSideBarE2E::Wait50Items() {
  TSrvConn& srv = *session->srv;
  for (int i = 0; i < 100; ++i) {
    int total = 0;
    TCatsReply reply = srv.GetCats();
    // Adds the itemCount of each folder in the list and then goes into its children. With the
    // items of MakeBase, A1 and A2 with their subfolders give 18 each and A3 with its own gives
    // 14, which makes 50.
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

// Stop comes before delete because it still needs the session to store the output. The pointer is
// null if the set-up never made a session, and deleting null does nothing.
void ZqwebSideBarE2E::TearDownTestSuite() {
  // Each program keeps the output of its own zqweb.
  if (session) session->Stop(std::string(program_invocation_short_name) + ".log");
  delete session;
  session = nullptr;
  unsetenv("ARGV_DUMP_FILE");
}

// Counts the entries "<kind>+ <name>" in files whose name contains "log", anywhere under the home
// folder. The total covers the whole run so far, so a test compares the counts before and after
// its action.
int ZqwebSideBarE2E::ServerRequests(const std::string& name, const std::string& kind) {
  int count = 0;
  const std::string needle = kind + "+ " + name;
  // Files of the running programs come and go meanwhile: a vanished one is skipped.
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(
           session->home.root(), std::filesystem::directory_options::skip_permission_denied, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::filesystem::directory_entry& entry = *it;
    // zqweb's own log is left out here, while LibraryLogLines reads it too.
    if (!entry.is_regular_file(error) || entry.path().filename() == "zqweb.log") continue;
    if (entry.path().filename().string().find("log") == std::string::npos) continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole name: "getcat" is not "getcats".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      const size_t end = at + needle.size();
      // The match must end at a line break or at the end of the text: in "+ getcats" the character
      // after "getcat" is "s", so it is not counted.
      if (end >= text.size() || text[end] == '\r' || text[end] == '\n') ++count;
    }
  }
  return count;
}

// Builds the rows the side bar is expected to show from a new connection and a new list,
// independent of what the running side bar holds. Each line is "depth title text", ready to be
// compared with the real rows.
std::string ZqwebSideBarE2E::FreshFolderRows(const std::set<std::string>& open) {
  TSrvConn srv(0, u"");
  TCatList list(&srv, nullptr, nullptr);
  TCatsReply reply = srv.GetCats();
  if (reply.cats) list.Fill(*reply.cats);
  std::string text;
  std::function<void(TCat*, int)> folder = [&](TCat* cat, int depth) {
    const std::string title = WideToUtf8(cat->title);
    text += std::to_string(depth) + " " + title + " " + WideToUtf8(cat->StaticText()) + "\n";
    // Folders are matched by title, so two folders with the same title are both treated as open. A
    // folder not in the set gives its own row and hides everything below it.
    if (!open.count(title)) return;
    for (TCat* c : SortCatList(*cat, true)) folder(c, depth + 1);
  };
  if (!list.FirstChild) return text;
  // The first child is the top row at depth 0 and has no text after its title, only the space. Its
  // siblings in the list are drawn one step in, so they start at depth 1 and their children at 2.
  text += "0 " + WideToUtf8(list.FirstChild->title) + " \n";
  for (TCat* c = list.FirstChild->NextCat; c; c = c->NextCat) folder(c, 1);
  return text;
}

// Reads the rows at least once, even with a zero limit, and asks for them anew each time.
bool ZqwebSideBarE2E::RowsBecome(const std::function<bool(const std::vector<TRow>&)>& check,
                                 std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  do {
    if (check(Rows())) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::string ZqwebSideBarE2E::ShotFile(const std::string& name) {
  return platform::testing::TestOutputFolder("zqweb_side_bar") + "/" + name + ".png";
}

std::string ZqwebSideBarE2E::Shot(const std::string& name) {
  const std::string picture = ShotFile(name);
  // The reply is waited for, so the picture has been handled before the path goes back to the
  // test.
  session->Command("side-bar-shot " + picture, "zqweb: side-bar-shot");
  std::printf("side bar screenshot: %s\n", picture.c_str());
  return picture;
}

std::string ZqwebSideBarE2E::Command(const std::string& line, const std::string& text) {
  return session->Command(line, text);
}

// Saves and then waits until the server lists the title, up to 100 tries with 50 ms between. An
// empty id means it never showed up. The title should be new in the folder, or an older item may
// be found at once.
TItemId ZqwebSideBarE2E::AddBookmark(int32_t folder, const std::string& title) {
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

// Keyed by title, so of several items with one title the last listed wins. No reply gives an empty
// map.
std::map<std::string, TItemId> ZqwebSideBarE2E::Items(int32_t folder) {
  std::map<std::string, TItemId> found;
  std::unique_ptr<TJSONData> items = session->srv->GetItems(folder);
  for (int32_t k = 0; items && k < items->count(); ++k) {
    TItemId id;
    JSONGetItemId(*items->GetObject(k), u"itemId", id);
    found[WideToUtf8(items->GetObject(k)->GetWideStr(u"title"))] = id;
  }
  return found;
}

// Turns the top level of the open menu into short lines for comparison: a mark, the caption and
// the hint if there is one, with "|" for a separator. It asks again while the menu has no lines
// yet and returns an empty list if none come in time.
std::vector<std::string> ZqwebSideBarE2E::DropMenuLines() {
  std::vector<std::string> lines;
  WaitFor([&] {
    // Notes the length of the output before sending. Without it, the "popup end" of an earlier
    // listing would end the wait at once and old lines would be read.
    const size_t from = session->zqweb.Output().size();
    lines.clear();
    if (!session->zqweb.Send("popup") ||
        !session->zqweb.WaitForOutput("zqweb: popup end", 30s, from))
      return false;
    std::istringstream out(session->zqweb.Output().substr(from));
    for (std::string line; std::getline(out, line);) {
      if (line.rfind("zqweb: popup 0 ", 0) != 0) continue;
      // The prefix "zqweb: popup 0 " is 15 characters long. What remains is either "-" or a state
      // word, the caption and, after a tab, further marks.
      const std::string rest = line.substr(15);
      if (rest == "-") {
        lines.push_back("|");
        continue;
      }
      const std::string body = rest.substr(rest.find(' ') + 1);
      const std::string caption = body.substr(0, body.find('\t'));
      const std::string marks = body.substr(caption.size());
      const size_t hint = marks.find(" hint ");
      // Greyed goes before the state word: "enabled Open" with " greyed" after the tab gives
      // "~Open", without it "+Open". A state other than "enabled" gives "-Open". With " hint Top"
      // after the tab, the enabled line becomes "+Open Top".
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

// Flattens the folder tree into a map from id to title and parent id, so a test can check where a
// folder ended up after a move.
std::map<int32_t, std::pair<std::string, int32_t>> ZqwebSideBarE2E::Folders() {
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

// The parent is part of the search because titles may repeat in different folders. If two match,
// the lowest id is returned, as the map is ordered by id; 0 means none.
int32_t ZqwebSideBarE2E::FolderIdOf(const std::string& title, int32_t parent) {
  for (const auto& [id, folder] : Folders())
    if (folder.first == title && folder.second == parent) return id;
  return 0;
}

int32_t ZqwebSideBarE2E::AddFolder(int32_t parent, const std::string& title) {
  int32_t id = 0;
  session->srv->AddCat(parent, Utf8ToWide(title), id);
  return id;
}

// Titles go from the outside in: a child has no row until its parent is open. Each row gets about
// five seconds to appear, and one already expanded is left as it is.
bool ZqwebSideBarE2E::OpenRows(const std::vector<std::string>& titles) {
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

// Waits for the row first, then needs the exact answer "ok"; an empty how sends the command with
// the row number alone.
bool ZqwebSideBarE2E::ClickRow(const std::string& title, const std::string& how) {
  int row = -1;
  for (int i = 0; i < 100 && (row = RowOf(title)) < 0; ++i) std::this_thread::sleep_for(50ms);
  if (row < 0) return false;
  return Command("side-bar-click " + std::to_string(row) + (how.empty() ? "" : " " + how),
                 "zqweb: side-bar-click ") == "zqweb: side-bar-click ok";
}

std::string ZqwebSideBarE2E::WaitModal(const std::string& name, std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  do {
    const std::string modal = Command("modal", "zqweb: modal ");
    // Compares only the start of the line, so a longer dialog name beginning with the given one
    // also matches. The full line is returned, with whatever zqweb adds after the name.
    if (modal.find("zqweb: modal " + name) == 0) return modal;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return "";
}

std::string ZqwebSideBarE2E::Controls() {
  const size_t from = session->zqweb.Output().size();
  if (!session->zqweb.Send("controls") ||
      !session->zqweb.WaitForOutput("zqweb: controls end", 60s, from))
    return "";
  return session->zqweb.Output().substr(from);
}

bool ZqwebSideBarE2E::WaitNoModal(std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  do {
    if (Command("modal", "zqweb: modal ") == "zqweb: modal none") return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// The caller passes the output length noted before the step that closes the dialog; otherwise the
// result of an earlier dialog of the same name would be returned. The value runs from after
// "result " to the end of the line.
std::string ZqwebSideBarE2E::DialogResult(const std::string& name, size_t from) {
  const std::string text = "zqweb: dialog " + name + " result ";
  if (!session->zqweb.WaitForOutput(text, 60s, from)) return "";
  const std::string out = session->zqweb.Output();
  const size_t at = out.find(text, from) + text.size();
  return out.substr(at, out.find('\n', at) - at);
}

// The limit is looked at between checks, so the check runs at least once and a slow one can carry
// the wait past the limit.
bool ZqwebSideBarE2E::WaitFor(const std::function<bool()>& check,
                              std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  do {
    if (check()) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// Counts occurrences, not lines: a needle found twice in one line adds two. Unlike ServerRequests
// it does not care what follows the match.
int ZqwebSideBarE2E::LibraryLogLines(const std::string& needle) {
  int count = 0;
  // Files of the running programs come and go meanwhile: a vanished one is skipped.
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(
           session->home.root(), std::filesystem::directory_options::skip_permission_denied, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::filesystem::directory_entry& entry = *it;
    if (!entry.is_regular_file(error)) continue;
    if (entry.path().filename().string().find("log") == std::string::npos) continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
      ++count;
  }
  return count;
}

std::string ZqwebSideBarE2E::ModalShot(const std::string& name) {
  const std::string picture = ShotFile(name);
  session->Command("modal-shot " + picture, "zqweb: modal-shot");
  std::printf("dialog screenshot: %s\n", picture.c_str());
  return picture;
}

// Lists the entries of all levels with their depth, whether they are enabled or not, and leaves
// separators out. No open menu or no answer gives an empty list.
std::vector<std::pair<int, std::string>> ZqwebSideBarE2E::PopupEntries() {
  const size_t from = session->zqweb.Output().size();
  std::vector<std::pair<int, std::string>> entries;
  if (!session->zqweb.Send("popup") || !session->zqweb.WaitForOutput("zqweb: popup end", 30s, from))
    return entries;
  std::istringstream out(session->zqweb.Output().substr(from));
  for (std::string line; std::getline(out, line);) {
    // The depth is the single digit at position 13, right after "zqweb: popup ". Testing for a
    // digit also drops the closing "popup end" line.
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

// Relies on the entries coming in menu order: a depth 0 entry turns collecting on or off, and the
// depth 1 entries after it belong to it. Deeper levels are left out.
std::vector<std::string> ZqwebSideBarE2E::SubMenu(const std::string& caption) {
  std::vector<std::string> sub;
  bool inside = false;
  for (const auto& [depth, text] : PopupEntries()) {
    if (depth == 0) inside = text == caption;
    if (inside && depth == 1) sub.push_back(text);
  }
  return sub;
}

// An empty title opens the menu of the side bar's CatMenu action; otherwise it is the menu of that
// folder's row. An "ok" answer is not enough: the menu counts as open once it lists entries.
bool ZqwebSideBarE2E::OpenMenu(const std::string& title) {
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

// Titles of the dialog's tree from top to bottom. The position in this list is the row number that
// modal-tree-click takes.
std::vector<std::string> ZqwebSideBarE2E::ModalRows() {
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

std::string ZqwebSideBarE2E::PickerCurrent() {
  const std::string c = Controls();
  // The searched text, with its opening quote, is 26 characters long, so the current title starts
  // at + 26 and ends before the next quote.
  const size_t at = c.find("control QTreeView tvCats \"");
  return at == std::string::npos ? std::string()
                                 : c.substr(at + 26, c.find('"', at + 26) - at - 26);
}

// Clicking is confirmed by asking the picker for its current folder. If the rows are not there yet
// or the click did not take, the next round reads the rows again, as their numbers may have
// changed.
bool ZqwebSideBarE2E::PickInPicker(const std::string& title) {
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

// Walks the whole path of a copy or move: menu, entry, dialog, target folder, OK. Each step waits
// for the one before to take effect, and success means that no dialog is left. It stops at the
// first step that fails, so a menu or dialog may still be up then.
bool ZqwebSideBarE2E::ThroughPicker(const std::string& row, const std::string& entry,
                                    const std::string& target) {
  if (!OpenMenu(row)) return false;
  if (Command("popup-pick " + entry, "zqweb: popup-pick ") != "zqweb: popup-pick ok") return false;
  if (WaitModal("CopyMoveDlg").empty() || !PickInPicker(target)) return false;
  if (Command("modal-press OK", "zqweb: modal-press ") != "zqweb: modal-press ok") return false;
  return WaitNoModal();
}

std::set<std::string> ZqwebSideBarE2E::Archives() {
  std::set<std::string> found;
  std::error_code error;
  // Looks in the first base only; archives of the other base do not appear.
  for (auto it =
           std::filesystem::recursive_directory_iterator(session->home.root() + "/Base", error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file() && it->path().extension() == ".zqa")
      found.insert(it->path().string());
  return found;
}

std::string ZqwebSideBarE2E::SavePageInto(int32_t folder, const std::string& title) {
  // Taken before saving, as the new archive is recognised by not being in this set. Another page
  // saved at the same time would be mistaken for it.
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
    // Waits for both the file on disk and the entry in the folder, since one can be there before
    // the other. An empty return means that no new archive appeared in time.
    return !archive.empty() && Items(folder).count(title) == 1;
  });
  return archive;
}

}  // namespace sorvane::client

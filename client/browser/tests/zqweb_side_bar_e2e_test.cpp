// The side bar in zqweb (side_bar_fixture.h): it opens in the left dock
// with the base's top folders and their counts, opens a folder, shows a
// stored page while its site is gone, renames and makes folders, follows
// another client's changes and still paints when narrow.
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

#include "client/browser/tests/support/side_bar/side_bar_fixture.h"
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

// Drives a running zqweb with text commands and checks three things against each other: its
// printed replies, the side bar rows it reports, and what the server answers over a separate
// connection. A test sends a command, takes an empty reply as failure, then polls the rows until a
// condition holds, since changes reach the side bar later than the command's reply. Row numbers
// are looked up by title just before use, because opening, adding or moving folders shifts them.
// The tests share one session and base, so folders opened or renamed by one can still be so in the
// next.
TEST_F(ZqwebSideBarE2E, TheToggleShowsTheTopFoldersWithTheirCounts) {
  // The first start shows the side bar by itself; the toggle hides and
  // shows it.
  if (Command("side-bar", "zqweb: side-bar ").find("hidden") != std::string::npos) {
    // Brings either starting state to shown, so that the first toggle below must hide the side bar
    // and the second must show it again.
    ASSERT_NE(Command("side-bar-toggle", "zqweb: side-bar-toggle ok"), "");
  }
  ASSERT_NE(Command("side-bar-toggle", "zqweb: side-bar-toggle ok"), "");
  EXPECT_NE(Command("side-bar", "zqweb: side-bar "), "zqweb: side-bar shown");
  ASSERT_NE(Command("side-bar-toggle", "zqweb: side-bar-toggle ok"), "");
  EXPECT_EQ(Command("side-bar", "zqweb: side-bar "), "zqweb: side-bar shown");
  // The rows fill in after the side bar is shown; waiting for four of them keeps rows[0] below
  // from being read out of an empty list.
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
  // Keyed by title alone, so two folders with the same title would leave only the count of the one
  // walked last.
  std::map<std::string, int> counts;
  // A std::function and not auto, because the lambda calls itself for the children.
  std::function<void(const TJSONData&)> walk = [&](const TJSONData& list) {
    for (int32_t k = 0; k < list.count(); ++k) {
      counts[WideToUtf8(list.GetObject(k)->GetWideStr(u"title"))] =
          list.GetObject(k)->GetInteger(u"itemCount");
      if (const TJSONData* c = list.GetObject(k)->GetObject(u"children")) walk(*c);
    }
  };
  walk(*reply.cats);
  for (const TRow& row : Rows()) {
    // Only the two-character titles starting with A are compared. The row holds its count as text,
    // so an itemCount of 3 must show as "(3)"; a title the server did not list would be expected
    // as "(0)".
    if (row.title.size() != 2 || row.title[0] != 'A') continue;
    EXPECT_EQ(row.count, "(" + std::to_string(counts[row.title]) + ")") << row.title;
    // The first row is depth 0 and Saved Items lies below it at 1, which puts these folders at 2.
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
  // With no logged requests the before and after counts would both be 0 and the comparisons below
  // would prove nothing.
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
  // Both marks are taken before the double click: the proxy count to show that no request was
  // added, the output length so that an earlier "loaded" line can't satisfy the wait.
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
  // The row alone could show a title that was never stored, so the server is asked too; top[1] is
  // the id of A2.
  std::unique_ptr<TJSONData> cat = session->srv->GetCat(top[1]);
  ASSERT_TRUE(cat);
  EXPECT_EQ(WideToUtf8(cat->GetWideStr(u"title")), "Renamed");

  // A taken name: the designed message, the old title stays.
  ASSERT_NE(Command("side-bar-click " + std::to_string(RowOf("A3")), "zqweb: side-bar-click ok"),
            "");
  ASSERT_NE(Command("side-bar-key F2", "zqweb: side-bar-key ok"), "");
  ASSERT_NE(Command("side-bar-type Renamed", "zqweb: side-bar-type ok"), "");
  bool told = false;
  // Polls up to 40 times with 100 ms between, about four seconds plus the commands' own time, as
  // the message comes after the typing is acknowledged.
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
  // The new row must be there and selected before the title is typed, since the typing goes to its
  // editor.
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
  // A connection of its own, so the side bar learns of these changes without having made them.
  TSrvConn other(0, u"");
  int32_t id = 0;
  ASSERT_TRUE(other.AddCat(kDataCatId, u"From Outside", id));
  auto has = [](const std::string& title) {
    // The title is captured by value because the returned predicate outlives the call that made
    // it.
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
  // The folder moved below A1 gets a row only while A1 is open, and an earlier test may have
  // opened it already.
  if (!Rows()[a1].expanded) {
    ASSERT_NE(Command("side-bar-expand " + std::to_string(a1), "zqweb: side-bar-expand ok"), "");
  }
  other.MoveCat(id, top[0], u"Outside Renamed", 0);
  EXPECT_TRUE(RowsBecome([](const std::vector<TRow>& r) {
    // A1 is at depth 2, so its child must be at 3. Until the move shows, the old row answers false
    // and the polling goes on.
    for (const TRow& row : r)
      if (row.title == "Outside Renamed") return row.depth == 3;
    return false;
  }));
  auto ids = std::make_unique<TJSONData>(jsArray);
  ids->AddInteger(u"", id);
  const int32_t task = other.StartDelete(std::move(ids), nullptr);
  bool ended = false;
  int32_t progress = 0;
  // A delete runs in steps until the server reports its end. A task of 0 skips the loop, and the
  // limit of 200 steps keeps a stuck task from hanging the test.
  for (int i = 0; task && !ended && i < 200; ++i) other.NextDelete(task, false, ended, progress);
  EXPECT_TRUE(RowsBecome([&](const std::vector<TRow>& r) { return !has("Outside Renamed")(r); }));
}

TEST_F(ZqwebSideBarE2E, ManyDeletesAndAddsWhileAFolderIsRenamedEndWithoutACrash) {
  const int a1 = RowOf("A1");
  ASSERT_GE(a1, 0);
  ASSERT_NE(Command("side-bar-click " + std::to_string(a1), "zqweb: side-bar-click ok"), "");
  // The rename editor is left open through all the changes below and is closed only by the Escape
  // near the end.
  ASSERT_NE(Command("side-bar-key F2", "zqweb: side-bar-key ok"), "");
  TSrvConn other(0, u"");
  std::vector<int32_t> made;
  for (int step = 0; step < 200; ++step) {
    // Even steps add, odd steps delete the oldest folder still listed: step 0 adds S0 under
    // top[2], step 1 deletes it, step 2 adds S2 under top[0]. An odd step adds instead when
    // nothing is left to delete.
    if (step % 2 == 0 || made.empty()) {
      int32_t id = 0;
      other.AddCat(step % 3 ? top[0] : top[2], Utf8ToWide("S" + std::to_string(step)), id);
      // An id still 0 means no folder was made, so there is nothing to delete later.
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
    // The titles of the open rows are passed on so that the fresh read lists folders below the
    // same ones; otherwise closed folders would make the texts differ.
    std::set<std::string> open;
    have.clear();
    for (const TRow& row : rows) {
      if (row.expanded) open.insert(row.title);
      // Item rows are left out. A folder gives one line, such as "2 A1 (3)", so a wrong order,
      // depth or count shows up as a text difference.
      if (row.kind == "folder")
        have += std::to_string(row.depth) + " " + row.title + " " + row.count + "\n";
    }
    want = FreshFolderRows(open);
    if (want == have) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < end);
  // Compared again after the loop so that a timeout fails with both lists printed.
  EXPECT_EQ(have, want);
  Command("side-bar-key Escape", "zqweb: side-bar-key");
  // Any reply to the title command shows that the process is still running and answering.
  EXPECT_NE(Command("title", "zqweb: title"), "") << "zqweb ended";
}

TEST_F(ZqwebSideBarE2E, ANarrowSideBarStillPaints) {
  EXPECT_NE(Command("side-bar-width 60", "zqweb: side-bar-width"), "");
  Shot("narrow");
  // Widening again after the narrow width makes the side bar lay out its rows in both directions
  // before the last check.
  EXPECT_NE(Command("side-bar-width 300", "zqweb: side-bar-width"), "");
  EXPECT_NE(Command("title", "zqweb: title"), "") << "zqweb ended";
}

}  // namespace
}  // namespace sorvane::client

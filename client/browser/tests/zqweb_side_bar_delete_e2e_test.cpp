// The side bar in zqweb (side_bar_fixture.h): its Del key deletes what is
// selected, never a top folder, and its drags copy and move items and
// folders in the tree.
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

// Del on two selected items asks once, through the one question of a
// multiple delete, and both go; another client's rename a moment before a
// single delete stops it with the designed message.
TEST_F(ZqwebSideBarE2E, DelOnTwoSelectedItemsAsksOnceAndAStaleItemIsKept) {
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

}  // namespace
}  // namespace sorvane::client

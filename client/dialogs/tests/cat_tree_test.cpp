// The pickers' folder tree over a connection to the real zqserv, without a
// window: the roots, a deep preselection, a new folder, and the rows
// following another client's changes.
#include "client/dialogs/cat_tree.h"

#include <gtest/gtest.h>

#include <chrono>

#include "client/core/base_keeper.h"
#include "client/core/change_receiver.h"
#include "client/core/conn_impl.h"
#include "support/connected_base.h"

namespace sorvane::client {
namespace {

using Clock = std::chrono::steady_clock;

std::string Rows(const TNodeTree& tree) {
  std::string text;
  for (const TVisibleRow& row : tree.VisibleRows()) {
    text += std::to_string(row.depth) + " " + WideToUtf8(row.node->cat->title);
    if (row.node->ShowsButton() && !row.node->expanded) text += " +";
    if (row.node->selected) text += " *";
    text += "\n";
  }
  return text;
}

class CatTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(base.Start(u"L1", u"http://example.com/"));
    conn = base.conn;
    int32_t parent = base.cat;
    deep.push_back(parent);
    for (int level = 2; level <= 5; ++level) {
      int32_t id = 0;
      ASSERT_TRUE(other.AddCat(parent, Utf8ToWide("L" + std::to_string(level)), id));
      deep.push_back(id);
      parent = id;
    }
    ASSERT_TRUE(conn->BaseKeeper->GetBase(list));
    tree.SetCats(list);
    conn->ConnClients->AddClient(&tree);
  }
  void TearDown() override {
    conn->ConnClients->RemoveClient(&tree);
    base.Stop();
  }
  // Pumps the change receiver until the check holds or 5 s passed.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!done() && Clock::now() < end) static_cast<TConnImpl*>(conn)->Receiver().Pump(50);
    return done();
  }

  testing::TConnectedBase base;
  TConn* conn = nullptr;
  TCatList* list = nullptr;
  TBrowseCatTree tree;
  TSrvConn other{0, u""};
  std::vector<int32_t> deep;
};

TEST_F(CatTreeTest, RootsAndADeepPreselection) {
  tree.Start(list, nullptr, false);
  EXPECT_EQ(Rows(tree), "0 Auto Saved *\n0 Saved Items +\n");
  TCat* fifth = list->FindCat(deep.back());
  tree.Start(list, fifth, false);
  EXPECT_EQ(Rows(tree), "0 Auto Saved\n0 Saved Items\n1 L1\n2 L2\n3 L3\n4 L4\n5 L5 *\n");
  EXPECT_EQ(tree.cat, fifth);
  // Only the saved items, opened.
  tree.Start(list, nullptr, true);
  EXPECT_EQ(Rows(tree), "0 Saved Items *\n1 L1 +\n");
}

TEST_F(CatTreeTest, NewFolderGoesBelowTheChosenOne) {
  tree.Start(list, list->FindCat(deep[2]), false);
  ASSERT_TRUE(tree.CatTreeNewCat(*conn, [](std::u16string& name) {
    name = u"Made";
    return true;
  }));
  ASSERT_TRUE(tree.cat);
  EXPECT_EQ(WideToUtf8(tree.cat->title), "Made");
  EXPECT_EQ(tree.cat->ParentCat->id, deep[2]);
  // Cancelled: nothing. With nothing focused: below the saved items.
  EXPECT_FALSE(tree.CatTreeNewCat(*conn, [](std::u16string&) { return false; }));
  tree.Clear();
  tree.Start(list, nullptr, false);
  tree.SetSelection({}, nullptr);
  ASSERT_TRUE(tree.CatTreeNewCat(*conn, [](std::u16string& name) {
    name = u"Top";
    return true;
  }));
  EXPECT_EQ(tree.cat->ParentCat->id, kDataCatId);
}

TEST_F(CatTreeTest, FollowsAnotherClientsChanges) {
  tree.Start(list, list->FindCat(deep[0]), false);
  // Renamed under a parent sorted by name: the node moves and stays
  // selected.
  int32_t b = 0;
  ASSERT_TRUE(other.AddCat(kDataCatId, u"M", b));
  ASSERT_TRUE(PumpUntil([&] { return tree.CatTreeFindNode(b) != nullptr; }));
  auto sort = std::make_unique<TJSONData>();
  sort->AddInteger(u"sortBy", AscName);
  bool renamed = false;
  other.ChangeCat(kDataCatId, std::move(sort), renamed);
  ASSERT_TRUE(PumpUntil([&] { return list->FindCat(kDataCatId)->SortBy == AscName; }));
  auto title = std::make_unique<TJSONData>();
  title->AddWideStr(u"title", u"A");
  other.ChangeCat(deep[0], std::move(title), renamed);
  ASSERT_TRUE(PumpUntil([&] { return list->FindCat(deep[0])->title == u"A"; }));
  EXPECT_EQ(Rows(tree), "0 Auto Saved\n0 Saved Items\n1 A + *\n1 M\n");

  // The last child of a closed folder goes: the mark goes with it.
  int32_t only = 0;
  ASSERT_TRUE(other.AddCat(b, u"Only", only));
  ASSERT_TRUE(PumpUntil([&] { return tree.CatTreeFindNode(b)->has_children; }));
  auto ids = std::make_unique<TJSONData>(jsArray);
  ids->AddInteger(u"", only);
  const int32_t task = other.StartDelete(std::move(ids), nullptr);
  bool ended = false;
  int32_t progress = 0;
  for (int i = 0; task && !ended && i < 200; ++i) other.NextDelete(task, false, ended, progress);
  ASSERT_TRUE(PumpUntil([&] { return !tree.CatTreeFindNode(b)->has_children; }));

  // The focused folder moves into the closed one: it is found again there.
  other.MoveCat(deep[0], b, u"A", 0);
  ASSERT_TRUE(PumpUntil([&] { return list->FindCat(deep[0])->ParentCat->id == b; }));
  EXPECT_EQ(Rows(tree), "0 Auto Saved\n0 Saved Items\n1 M\n2 A + *\n");
  EXPECT_EQ(tree.cat->id, deep[0]);
}

}  // namespace
}  // namespace sorvane::client

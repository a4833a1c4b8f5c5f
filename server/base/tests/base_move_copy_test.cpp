// Moving, copying, deleting, renaming and re-sorting on a base in a
// temporary folder, checked through the getters' JSON after each step and
// again after the base is opened anew (in this process and in another).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/file_functions.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/spawn.h"
#include "server/base/cat_list.h"
#include "server/base/cats_new.h"
#include "server/base/tests/support/base_parts.h"
#include "server/base/tests/support/getters_dump.h"
#include "server/base/tests/support/temp_base.h"

namespace sorvane {
namespace {

using testing::BaseParts;
using testing::BookmarkData;
using testing::DumpBase;
using testing::ItemTitles;
using testing::PageData;
using testing::SortRecord;
using testing::TempBase;
using testing::TreeText;

constexpr char kTops[] = "Varnholt Sorvane#1,Auto Saved#3,Search Results#5,Saved Items#2";

class MoveCopyTest : public ::testing::Test {
 protected:
  void SetUp() override { parts = std::make_unique<BaseParts>(tb.base()); }

  void Reopen() {
    parts.reset();
    tb.Reopen();
    parts = std::make_unique<BaseParts>(tb.base());
  }

  int32_t NewCat(int32_t parent, std::u16string title) {
    int32_t id = 0;
    EXPECT_TRUE(tb->NewNormalCat(parent, title, id));
    return id;
  }

  TItemId Page(int32_t cat, const std::string& name) {
    std::u16string wide = Utf8ToWide(name);
    TItemId id = tb->SavePage(
        cat, PageData(u"http://example.com/" + wide, wide, "<html>" + name + "</html>"));
    EXPECT_FALSE(id.IsEmpty());
    return id;
  }

  std::string Tree() { return TreeText(*parts->getters.GetCats()); }
  std::string Items(int32_t cat) { return ItemTitles(*parts->getters.GetItems(cat)); }

  // The main file's bytes of a stored page; empty when it can't be read.
  std::string MainData(const TItemId& id) {
    std::unique_ptr<TItemContent> content;
    if (!parts->content.GetItemContent(id, content)) return {};
    return content->MainFile.data;
  }

  // Puts a plain file in the place of a category's folder, so that nothing
  // can be made or copied into it; false when the folder can't be removed.
  bool BlockFolderOf(int32_t cat) {
    std::u16string folder = tb.Cat(cat)->FullName();
    if (!DeleteFolderTree(folder)) return false;
    folder.pop_back();
    tb.home().WriteFile(WideToUtf8(folder), "in the way");
    return true;
  }

  // Everything the getters give survives a save and a new TBase on the folder.
  void ExpectSameAfterReopen() {
    tb->SaveChanges();
    std::string before = DumpBase(tb.base());
    Reopen();
    EXPECT_EQ(DumpBase(tb.base()), before);
  }

  TempBase tb;
  std::unique_ptr<BaseParts> parts;
};

TEST_F(MoveCopyTest, ScriptedSequenceKeepsGettersAndDisk) {
  const int32_t a = NewCat(2, u"A");
  const int32_t b = NewCat(2, u"B");
  const int32_t c = NewCat(a, u"C");
  const TItemId p1 = Page(a, "p1");
  const TItemId p2 = Page(a, "p2");
  const TItemId p3 = Page(c, "p3");
  const TItemId bm = tb->SaveBookmark(b, BookmarkData(u"http://example.com/bm", u"bm"));
  ASSERT_FALSE(bm.IsEmpty());
  EXPECT_EQ(Tree(), std::string(kTops) + "[A#11[C#13],B#12]");
  EXPECT_EQ(Items(a), "p1,p2");
  ExpectSameAfterReopen();

  // Within a category: to the end under a new title; then to the place it has.
  EXPECT_EQ(parts->items.MoveItem(p1, a, TItemId{}, u"p1 last"), p1);
  EXPECT_EQ(Items(a), "p2,p1 last");
  EXPECT_TRUE(parts->items.MoveItem(p2, a, p1, u"ignored").IsEmpty());
  EXPECT_EQ(Items(a), "p2,p1 last");

  // To another category: a new id there; the old files go, the page reads.
  const std::u16string old_archive = tb.Item(p1)->ZQAFullName();
  const std::u16string old_thumb = tb.Item(p1)->ThumbFullName();
  ASSERT_TRUE(IsExistingFile(old_thumb));
  const TItemId moved = parts->items.MoveItem(p1, b, bm, u"p1 moved");
  ASSERT_FALSE(moved.IsEmpty());
  EXPECT_EQ(moved.CatId, b);
  EXPECT_EQ(Items(a), "p2");
  EXPECT_EQ(Items(b), "p1 moved,bm");
  // The old files go once the records without them are on the disk.
  EXPECT_TRUE(IsExistingFile(old_archive));
  ASSERT_TRUE(tb->SaveChanges());
  EXPECT_FALSE(IsExistingFile(old_archive));
  EXPECT_FALSE(IsExistingFile(old_thumb));
  EXPECT_TRUE(IsExistingFile(tb.Item(moved)->ThumbFullName()));
  EXPECT_EQ(MainData(moved), "<html>p1</html>");
  ExpectSameAfterReopen();

  // Copy and change an item.
  const TItemId copy = parts->items.CopyItemWithSameTitle(p2, b, TItemId{});
  ASSERT_FALSE(copy.IsEmpty());
  EXPECT_NE(tb.Item(copy)->ZQAFName(), tb.Item(p2)->ZQAFName());
  EXPECT_EQ(MainData(copy), "<html>p2</html>");
  TChangeItemRecord change{u"p2 changed", u"http://example.com/changed", 45000.5, mkMark1};
  EXPECT_TRUE(parts->item_change.ChangeItem(copy, change));
  std::unique_ptr<TJSONData> item = parts->getters.GetItem(copy);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetWideStr(u"url"), u"http://example.com/changed");
  EXPECT_EQ(item->GetInteger(u"iconMark"), mkMark1);
  EXPECT_EQ(Items(b), "p1 moved,bm,p2 changed");

  // Rename: a sibling's title is refused, the other fields still apply.
  TChangeCatRecord rename;
  rename.CatId = b;
  rename.IsTitle = true;
  rename.Title = u"A";
  rename.IsComment = true;
  rename.comment = u"note";
  bool renamed = true;
  EXPECT_TRUE(parts->cat_change.ChangeCat(rename, renamed));
  EXPECT_FALSE(renamed);
  EXPECT_EQ(parts->getters.GetCat(b)->GetWideStr(u"title"), u"B");
  EXPECT_EQ(parts->getters.GetCat(b)->GetWideStr(u"comment"), u"note");
  rename.Title = u"B2 ";
  EXPECT_TRUE(parts->cat_change.ChangeCat(rename, renamed));
  EXPECT_TRUE(renamed);
  EXPECT_EQ(parts->getters.GetCat(b)->GetWideStr(u"title"), u"B2");
  ExpectSameAfterReopen();

  // A category to another parent: its folder goes with it.
  const std::u16string old_folder = tb.Cat(c)->FullName();
  EXPECT_EQ(parts->cats.MoveCat(c, b, 0, u"C"), c);
  EXPECT_EQ(Tree(), std::string(kTops) + "[A#11,B2#12[C#13]]");
  EXPECT_FALSE(IsExistingFolder(old_folder));
  EXPECT_EQ(MainData(p3), "<html>p3</html>");
  ExpectSameAfterReopen();

  // Below itself or below its own child: refused, nothing cut off.
  EXPECT_EQ(parts->cats.MoveCat(b, c, 0, u"B2"), 0);
  EXPECT_EQ(parts->cats.MoveCatWithSameTitle(b, b, 0), 0);
  EXPECT_EQ(Tree(), std::string(kTops) + "[A#11,B2#12[C#13]]");
  ExpectSameAfterReopen();

  // A copy into its own subtree copies what was there before it began.
  TCatIdsList NewCats;
  const int32_t cb = parts->cats.CopyCatWithSameTitle(b, c, 0, &NewCats);
  ASSERT_NE(cb, 0);
  ASSERT_EQ(NewCats.size(), 1u);
  const int32_t cc = NewCats[0];
  EXPECT_EQ(Tree(), std::string(kTops) + "[A#11,B2#12[C#13[B2#" + std::to_string(cb) + "[C#" +
                        std::to_string(cc) + "]]]]");
  EXPECT_EQ(Items(cb), "p1 moved,bm,p2 changed");
  EXPECT_EQ(Items(cc), "p3");
  EXPECT_EQ(parts->getters.GetCat(cb)->GetWideStr(u"comment"), u"note");
  ExpectSameAfterReopen();

  // Freezing a descending title sort stores the ascending order.
  const TChangeCatRecord sort = SortRecord(cb, DescName);
  EXPECT_TRUE(parts->cat_change.ChangeCat(sort, renamed));
  parts->cat_change.SaveCatSort(cb);
  EXPECT_EQ(Items(cb), "bm,p1 moved,p2 changed");
  EXPECT_EQ(parts->getters.GetCat(cb)->GetInteger(u"sortBy"), DescNone);
  ExpectSameAfterReopen();

  // Delete a category with its sub-category and folder, then an item.
  const std::u16string copy_folder = tb.Cat(cb)->FullName();
  parts->cats.DeleteCat(cb);
  // The folder goes once cats.dat without the category is on the disk.
  EXPECT_TRUE(IsExistingFolder(copy_folder));
  ASSERT_TRUE(tb->SaveChanges());
  EXPECT_FALSE(IsExistingFolder(copy_folder));
  EXPECT_EQ(Tree(), std::string(kTops) + "[A#11,B2#12[C#13]]");
  const std::u16string p2_archive = tb.Item(p2)->ZQAFullName();
  EXPECT_TRUE(parts->items.DeleteItem(p2));
  EXPECT_TRUE(IsExistingFile(p2_archive));
  ASSERT_TRUE(tb->SaveChanges());
  EXPECT_FALSE(IsExistingFile(p2_archive));
  EXPECT_FALSE(parts->items.DeleteItem(p2));
  EXPECT_EQ(Items(a), "");
  ExpectSameAfterReopen();

  // Another process opening the folder sees the same.
  tb->SaveChanges();
  const std::string expected = DumpBase(tb.base());
  const std::string out = tb.home().root() + "/dump.txt";
  ASSERT_EQ(platform::RunProgram(SORVANE_BINARY_DIR "/server/base/base_getters_dump",
                                 {WideToUtf8(tb.folder()), out}),
            0);
  EXPECT_EQ(tb.home().ReadFile(out), expected);
}

TEST_F(MoveCopyTest, SameParentMovesAndTopCategories) {
  const int32_t a = NewCat(2, u"A");
  const int32_t b = NewCat(2, u"B");
  // Before its own next sibling nothing changes.
  EXPECT_EQ(parts->cats.MoveCat(a, 2, b, u"A"), 0);
  // To the end, with a title a sibling has: made unique.
  EXPECT_EQ(parts->cats.MoveCat(a, 2, 0, u" B "), a);
  EXPECT_EQ(Tree(), std::string(kTops) + "[B#12,B1#11]");
  EXPECT_EQ(parts->cats.MoveCat(a, 2, 0, u"B1"), 0);
  // Top categories neither move nor go; nothing goes below a reserved one.
  EXPECT_EQ(parts->cats.MoveCat(2, 1, 0, u"x"), 0);
  EXPECT_EQ(parts->cats.MoveCat(a, 4, 0, u"x"), 0);
  parts->cats.DeleteCat(2);
  parts->cats.DeleteCat(5);
  EXPECT_EQ(Tree(), std::string(kTops) + "[B#12,B1#11]");
  // Items don't go where no item file is kept.
  const TItemId p = Page(a, "p");
  EXPECT_TRUE(parts->items.MoveItem(p, kSearchResultsCatId, TItemId{}, u"p").IsEmpty());
  EXPECT_TRUE(parts->items.CopyItem(p, kSorvaneCatId, TItemId{}, u"p").IsEmpty());
  EXPECT_EQ(Items(a), "p");
  ExpectSameAfterReopen();
}

TEST_F(MoveCopyTest, FailedFolderMoveLeavesCategoryWhereItWas) {
  const int32_t a = NewCat(2, u"A");
  const int32_t b = NewCat(2, u"B");
  const TItemId p = Page(a, "p");
  const std::u16string fname = tb.Cat(a)->FName();
  const std::u16string folder = tb.Cat(a)->FullName();
  // The target's folder is a plain file: no folder can be made below it.
  ASSERT_TRUE(BlockFolderOf(b));

  EXPECT_EQ(parts->cats.MoveCat(a, b, 0, u"A moved"), 0);
  TCat* cat = tb.Cat(a);
  EXPECT_EQ(cat->ParentCatId(), 2);
  EXPECT_EQ(cat->Title(), u"A");
  EXPECT_EQ(cat->FName(), fname);
  EXPECT_EQ(cat->FullName(), folder);
  EXPECT_EQ(Tree(), std::string(kTops) + "[A#11,B#12]");
  EXPECT_EQ(MainData(p), "<html>p</html>");
  ExpectSameAfterReopen();
  EXPECT_EQ(MainData(p), "<html>p</html>");
}

TEST_F(MoveCopyTest, DayCategoryMovesAsPlainCopy) {
  TCatIdsList NewCats;
  TDateTime date = 0;
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 14, 9, 30, 0, 0, date));
  const int32_t day = tb->CreateCurrentAutoCat(NewCats, date);
  ASSERT_NE(day, 0);
  const int32_t a = NewCat(2, u"A");
  const TItemId p = Page(a, "p");
  tb.Item(p)->SetDate(date);
  // A page copied into the day category lies in its hour folder.
  const TItemId auto_page = parts->items.CopyItemWithSameTitle(p, day, TItemId{});
  ASSERT_FALSE(auto_page.IsEmpty());
  EXPECT_NE(tb.Item(auto_page)->ZQAFullName().find(u"/09/"), std::u16string::npos);

  const std::u16string title = tb.Cat(day)->MakeTitleForCopy();
  EXPECT_EQ(title, AutoYMTitle(date) + u" 14");
  const int32_t moved = parts->cats.MoveCatWithSameTitle(day, a, 0);
  ASSERT_NE(moved, 0);
  EXPECT_EQ(tb.Cat(day), nullptr);
  EXPECT_EQ(tb.Cat(moved)->CType(), ctNormal);
  EXPECT_EQ(tb.Cat(moved)->Title(), title);
  EXPECT_EQ(Items(moved), "p");
  EXPECT_EQ(MainData(TItemId{moved, 1}), "<html>p</html>");
  ExpectSameAfterReopen();
}

TEST_F(MoveCopyTest, ItemMoveKeepsSourceWhenItsFilesCannotBeCopied) {
  const int32_t a = NewCat(2, u"A");
  const int32_t b = NewCat(2, u"B");
  const TItemId p = Page(a, "p");
  // The target folder is a plain file: no archive can be copied into it.
  ASSERT_TRUE(BlockFolderOf(b));

  EXPECT_TRUE(parts->items.MoveItem(p, b, TItemId{}, u"p").IsEmpty());
  EXPECT_EQ(Items(a), "p");
  EXPECT_EQ(Items(b), "");
  EXPECT_EQ(MainData(p), "<html>p</html>");
  EXPECT_TRUE(IsExistingFile(tb.Item(p)->ThumbFullName()));
}

TEST_F(MoveCopyTest, SavedSortOrderBecomesTheStoredOrder) {
  const int32_t a = NewCat(2, u"A");
  NewCat(a, u"b");
  NewCat(a, u"c");
  NewCat(a, u"a");
  Page(a, "q");
  Page(a, "p");
  const TChangeCatRecord sort = SortRecord(a, DescName);
  bool renamed = true;
  EXPECT_TRUE(parts->cat_change.ChangeCat(sort, renamed));
  EXPECT_FALSE(renamed);
  EXPECT_FALSE(parts->cat_change.ChangeCat(sort, renamed));
  parts->cat_change.SaveCatSort(a);
  EXPECT_EQ(Tree(), std::string(kTops) + "[A#11[a#14,b#12,c#13]]");
  EXPECT_EQ(Items(a), "p,q");
  EXPECT_EQ(tb.Cat(a)->SortBy(), DescNone);
  ExpectSameAfterReopen();
}

TEST_F(MoveCopyTest, ItemIconChangeTakesThumbnailSize) {
  const int32_t a = NewCat(2, u"A");
  const TItemId p = Page(a, "p");
  tb.Item(p)->SetIsImg(0);
  tb.Item(p)->SetImgHeight(0);
  EXPECT_TRUE(parts->item_change.ChangeItemIcon(p, "data:image/png;base64,AAAA"));
  EXPECT_EQ(tb.Item(p)->Icon(), "data:image/png;base64,AAAA");
  EXPECT_EQ(tb.Item(p)->IsImg(), 3);
  EXPECT_EQ(tb.Item(p)->ImgHeight(), 16);
  EXPECT_FALSE(parts->item_change.ChangeItemIcon(TItemId{a, 99}, "x"));
}

}  // namespace
}  // namespace sorvane

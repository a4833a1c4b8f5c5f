// Locks of tasks on categories and items, and what they make locked.
#include "server/base/delete_locked.h"

#include <gtest/gtest.h>

#include <string>

#include "server/base/tests/support/temp_base.h"

namespace sorvane {
namespace {

using testing::TempBase;

// Category 2 > a > b > c, and 2 > other; items in b and c.
class DeleteLockedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = NewCat(kSavedItemsCatId);
    b = NewCat(a);
    c = NewCat(b);
    other = NewCat(kSavedItemsCatId);
    b_item1 = base->SaveBookmark(b, testing::BookmarkData(u"http://b/1", u"1", false));
    b_item2 = base->SaveBookmark(b, testing::BookmarkData(u"http://b/2", u"2", false));
    c_item = base->SaveBookmark(c, testing::BookmarkData(u"http://c/", u"c", false));
  }
  // The id comes back through the last argument; SetUp passes it on as the parent of the next
  // category, so parents have to be made first.
  int32_t NewCat(int32_t parent) {
    std::u16string title = u"cat";
    int32_t id = 0;
    base->NewNormalCat(parent, title, id);
    return id;
  }

  TempBase base;
  int32_t a = 0, b = 0, c = 0, other = 0;
  TItemId b_item1, b_item2, c_item;
};

TEST_F(DeleteLockedTest, ALockedCategoryLocksItsLineAndItsItems) {
  // The lock spreads both ways from b: up to its ancestors and down to c. The sibling branch stays
  // free.
  base->AddDeletingLockedCatId(7, u"client", b);
  for (int32_t id : {kSavedItemsCatId, a, b, c}) EXPECT_TRUE(base->CheckCatInDeletingLocked(id));
  EXPECT_FALSE(base->CheckCatInDeletingLocked(other));
  EXPECT_TRUE(base->CheckItemInDeletingLocked(b_item1));
  // An item below is not locked by itself; its category is.
  EXPECT_FALSE(base->CheckItemInDeletingLocked(c_item));
}

// Unlike a lock on a category, this one only spreads upwards: neither the category below nor the
// other item in the same category is affected.
TEST_F(DeleteLockedTest, ALockedItemLocksItsCategoryAndAncestorsOnly) {
  TItemIdsList items{b_item1};
  base->AddDeletingLocked(8, u"client", nullptr, &items);
  for (int32_t id : {kSavedItemsCatId, a, b}) EXPECT_TRUE(base->CheckCatInDeletingLocked(id));
  EXPECT_FALSE(base->CheckCatInDeletingLocked(c));
  EXPECT_TRUE(base->CheckItemInDeletingLocked(b_item1));
  EXPECT_FALSE(base->CheckItemInDeletingLocked(b_item2));
}

// Both tasks lock the same category, so it must stay locked until the last of them is gone. An
// unknown task number or a client id in other case removes nothing.
TEST_F(DeleteLockedTest, RemovingByTaskOrClientLeavesTheOtherLocks) {
  base->AddDeletingLockedCatId(1, u"one", c);
  base->AddDeletingLockedCatId(2, u"two", c);
  base->RemoveDeletingLocked(99);
  EXPECT_TRUE(base->CheckCatInDeletingLocked(c));
  base->RemoveDeletingLocked(1);
  EXPECT_TRUE(base->CheckCatInDeletingLocked(c));
  base->RemoveDeletingLockedForClient(u"TWO");  // client ids compare exactly
  EXPECT_TRUE(base->CheckCatInDeletingLocked(c));
  base->RemoveDeletingLockedForClient(u"two");
  EXPECT_FALSE(base->CheckCatInDeletingLocked(c));
  EXPECT_FALSE(base->CheckItemInDeletingLocked(c_item));
}

TEST_F(DeleteLockedTest, LocksAreNotKeptAcrossReopen) {
  base->AddDeletingLockedCatId(1, u"one", a);
  // Called on the holder with a dot, while the arrow reaches the base inside it. The category
  // survives the reopening under its id, but the lock on it doesn't.
  base.Reopen();
  EXPECT_FALSE(base->CheckCatInDeletingLocked(a));
}

}  // namespace
}  // namespace sorvane

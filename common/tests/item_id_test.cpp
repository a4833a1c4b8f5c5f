/*
 * Checks the two-part item id: its emptiness and order, its JSON form as an array of two numbers,
 * the lists of ids, and the addresses built from it. Reading is lenient throughout, so a part that
 * is absent or of the wrong kind becomes 0 and does not stop the read. The list tests also cover
 * collecting categories from items and filtering lists, both plain and owning.
 */
#include "common/item_id.h"

#include <gtest/gtest.h>

#include "common/json_data.h"

namespace sorvane {
namespace {

TEST(ItemId, EmptinessAndOrder) {
  // Either part being zero makes the id empty.
  EXPECT_TRUE(TItemId::Create(5, 0).IsEmpty());
  EXPECT_TRUE(TItemId::Create(0, 7).IsEmpty());
  EXPECT_FALSE(TItemId::Create(5, 7).IsEmpty());
  // The first part decides and the second only breaks ties, so (5,7) comes before (6,1).
  EXPECT_LT(TItemId::Create(5, 7), TItemId::Create(6, 1));
  EXPECT_GT(TItemId::Create(5, 7), TItemId::Create(5, 6));
  EXPECT_EQ(TItemId::Create(5, 7), TItemId::Create(5, 7));
  EXPECT_NE(TItemId::Create(5, 7), TItemId::Create(7, 5));
  TItemId id = TItemId::Create(1, 2);
  ClearItemId(id);
  EXPECT_EQ(id, TItemId{});
}

TEST(ItemId, JsonMembers) {
  auto node = ParseJSON(R"({"none":1,"short":[3],"bad":[3,"x"],"ok":[12,345],"obj":{"a":4}})");
  struct Case {
    std::u16string name;
    TItemId expected;
  };
  // Members are read by position and a part that is no number reads 0: [3,"x"] gives (3,0), and
  // the object {"a":4} gives (4,0) like a short array. A plain number has no parts and gives
  // (0,0).
  for (const Case& c : {Case{u"missing", {}}, Case{u"none", {}}, Case{u"short", {3, 0}},
                        Case{u"bad", {3, 0}}, Case{u"ok", {12, 345}}, Case{u"obj", {4, 0}}}) {
    // Starts non-zero, so a read that left the id alone for an absent name would fail.
    TItemId id = TItemId::Create(9, 9);
    JSONGetItemId(*node, c.name, id);
    EXPECT_EQ(id, c.expected) << std::string(c.name.begin(), c.name.end());
  }
  TJSONData out;
  JSONAddItemId(out, u"itemId", TItemId::Create(1, 2));
  JSONAddItemId(out, u"itemId", TItemId::Create(12, 345));  // replaces, keeps one member
  EXPECT_EQ(out.stringify(), "{\"itemId\":[12,\r\n345]}");
  TItemId at;
  auto array = ParseJSON("[[7,8],5]");
  JSONGetItemIdAt(*array, 0, at);
  EXPECT_EQ(at, TItemId::Create(7, 8));
  // Element 1 is a bare number, so the (7,8) left from the call before must be wiped.
  JSONGetItemIdAt(*array, 1, at);
  EXPECT_TRUE(at.IsEmpty());
  JSONGetItemIdAt(*array, 5, at);
  EXPECT_TRUE(at.IsEmpty());
}

TEST(ItemId, ListsRoundTripThroughJson) {
  TItemIdsList items{TItemId::Create(12, 345), TItemId::Create(12, 346), TItemId::Create(-1, 2)};
  std::string text = items.ToJSON()->stringify();
  EXPECT_EQ(text, "[[12,\r\n345],\r\n[12,\r\n346],\r\n[-1,\r\n2]]");
  // Holds an entry beforehand to show that FromJSON replaces the list and does not append.
  TItemIdsList back{TItemId::Create(1, 1)};
  back.FromJSON(*ParseJSON(text));
  EXPECT_EQ(back, items);

  TItemIdsList odd;
  odd.FromJSON(*ParseJSON("[[1,2],\"x\",[3]]"));
  EXPECT_EQ(odd, (TItemIdsList{{1, 2}, {}, {3, 0}}));  // a non-array element is still added
  EXPECT_EQ(TItemIdsList().ToJSON()->stringify(), "[]");

  TCatIdsList cats{3, 1, 2};
  text = cats.ToJSON()->stringify();
  EXPECT_EQ(text, "[3,\r\n1,\r\n2]");
  TCatIdsList cats_back{9};
  cats_back.FromJSON(*ParseJSON(text));
  EXPECT_EQ(cats_back, cats);
  cats_back.FromJSON(*ParseJSON("[4,\"x\",true]"));
  // Elements that are not numbers stay in the list as 0, which keeps the positions aligned with
  // the JSON array.
  EXPECT_EQ(cats_back, (TCatIdsList{4, 0, 0}));
  EXPECT_EQ(TCatIdsList().ToJSON()->stringify(), "[]");
}

TEST(ItemId, ItemIdsToCatIdsAddsEachCategoryOnce) {
  TItemIdsList items{{2, 1}, {3, 1}, {2, 5}};
  TCatIdsList cats{3, 7};
  ItemIdsToCatIds(items, cats);
  // 3 is already there and stays in place, 2 is appended at its first use, and its second use adds
  // nothing.
  EXPECT_EQ(cats, (TCatIdsList{3, 7, 2}));
  TCatIdsList fresh;
  ItemIdsToCatIds(items, fresh);
  EXPECT_EQ(fresh, (TCatIdsList{2, 3}));
}

TEST(ItemId, DeleteWithFilter) {
  TListEx<int> numbers{1, 2, 3, 4, 5, 6};
  // The filter says what to keep, not what to delete: elements for which it returns false are
  // removed.
  numbers.DeleteWithFilter([](int n) { return n % 2 == 0; });
  EXPECT_EQ(numbers, (TListEx<int>{2, 4, 6}));
  numbers.DeleteWithFilter([](int) { return false; });
  EXPECT_TRUE(numbers.empty());

  // An owning list frees what it deletes.
  struct Counted {
    // Holds a reference to the counter, which therefore has to outlive the list. It does, as live
    // is declared outside the list's block.
    explicit Counted(int v, int& live) : value(v), live_(live) { ++live_; }
    ~Counted() { --live_; }
    int value;
    int& live_;
  };
  int live = 0;
  {
    TObjectListEx<Counted> objects;
    for (int i = 0; i < 5; ++i) objects.push_back(std::make_unique<Counted>(i, live));
    objects.DeleteWithFilter([](const Counted* c) { return c->value != 1 && c->value != 3; });
    // Five were made and the filter turned down 1 and 3. The survivors 0, 2, 4 keep their order,
    // so index 1 holds 2.
    EXPECT_EQ(live, 3);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[1]->value, 2);
    objects.DeleteWithFilter([](const Counted*) { return false; });
    EXPECT_TRUE(objects.empty());
    EXPECT_EQ(live, 0);
  }
}

TEST(ItemId, ShowAddresses) {
  TItemId id = TItemId::Create(12, 345);
  EXPECT_EQ(CatShowUrl(u"b1", 7), u"qdzq://show/cat/b1/7/index.html");
  EXPECT_EQ(PageShowUrl(u"b1", id), u"qdzq://show/page/b1/12/345/");
  // The container number comes before the two id parts, not after them.
  EXPECT_EQ(PageContainerShowUrl(u"b1", id, 2), u"qdzq://show/page/b1/container/2/12/345/");
  EXPECT_EQ(BookmarkShowUrl(u"b1", id), u"qdzq://show/bookmark/b1/12/345/");
  EXPECT_EQ(BookmarkContainerShowUrl(u"b1", id, 0), u"qdzq://show/bookmark/b1/container/0/12/345/");
}

}  // namespace
}  // namespace sorvane

// The mirrored base and its sorting, over category and item JSON as the
// server writes it; no server.
#include "client/core/client_model.h"

#include <gtest/gtest.h>

#include <map>

#include "client/core/sorting.h"

namespace sorvane::client {
namespace {

std::unique_ptr<TJSONData> Parse(const std::string& text) {
  return TJSONParser(text).parse();
}

// The title is pasted in without escaping, so it must hold no quotes or backslashes. The children
// are a ready list of objects joined by commas; an empty one leaves the key out. The item count is
// 2 for each category, which StaticText later shows.
std::string Cat(int id, int parent, const std::string& title, int ctype = 1,
                const std::string& children = "") {
  std::string json = "{\"catId\":" + std::to_string(id) +
                     ",\"parentId\":" + std::to_string(parent) + ",\"title\":\"" + title +
                     "\",\"cType\":" + std::to_string(ctype) + ",\"itemCount\":2";
  if (!children.empty()) json += ",\"children\":[" + children + "]";
  return json + "}";
}

// Walks the sibling links and not the lookup by id, so a comparison with its result also proves
// that the chain was relinked correctly.
std::vector<int32_t> ChildIds(const TCat* cat) {
  std::vector<int32_t> ids;
  for (TCat* c = cat->FirstChildCat; c; c = c->NextCat) ids.push_back(c->id);
  return ids;
}

class ModelTest : public ::testing::Test {
 protected:
  // The fill callback only counts how often a category asked for its items and adds none; the
  // folder callback stands in for the server's folder creation.
  ModelTest()
      : list(
            nullptr, [this](TCat* cat) { ++fills[cat->id]; },
            [this](int32_t parent, std::u16string_view name) { return Folder(parent, name); }) {
    // The tree is Root with 2, 3 and 5 below it, and 10, 11 and 12 below 2. Category 40 names the
    // parent 99, which does not exist.
    auto tree = Parse(
        "[" +
        Cat(1, 0, "Root", 0,
            Cat(2, 1, "Saved", 0, Cat(10, 2, "A") + "," + Cat(11, 2, "B") + "," + Cat(12, 2, "C")) +
                "," + Cat(3, 1, "Auto", 0) + "," + Cat(5, 1, "Found", 0)) +
        "," + Cat(40, 99, "Orphan") + "]");
    list.Fill(*tree);
    list.BaseId = u"B1";
  }

  // A get-or-create callback that makes categories locally.
  int32_t Folder(int32_t parent, std::u16string_view name) {
    // An existing child is returned before anything is logged, so created lists the names that
    // were really new, in order of creation. New ids start at 100, clear of those in the tree.
    int32_t id = 0;
    if (list.IsInChilds(parent, name, id)) return id;
    auto json = std::make_unique<TJSONData>();
    json->AddInteger(u"catId", next_id);
    json->AddInteger(u"parentId", parent);
    json->AddWideStr(u"title", name);
    json->AddInteger(u"cType", 1);
    list.Add(*json);
    created.push_back(std::u16string(name));
    return next_id++;
  }

  std::map<int32_t, int> fills;
  std::vector<std::u16string> created;
  int32_t next_id = 100;
  // Declared last because its callbacks use the members above: they exist before the list can call
  // back and outlive it.
  TCatList list;
};

TEST_F(ModelTest, FillKeepsTheArrayOrderAndKinds) {
  EXPECT_EQ(ChildIds(list.FindCat(2)), (std::vector<int32_t>{10, 11, 12}));
  EXPECT_EQ(ChildIds(list.FindCat(1)), (std::vector<int32_t>{2, 3, 5}));
  // An unknown parent makes a top-level category.
  EXPECT_EQ(list.FindCat(40)->ParentCat, nullptr);
  EXPECT_EQ(list.FirstChild->NextCat, list.FindCat(40));
  // Categories 2 and 5 were both sent with cType 0 and still get different classes, so cType alone
  // does not choose the class.
  EXPECT_NE(dynamic_cast<TFind*>(list.FindCat(5)), nullptr);
  EXPECT_NE(dynamic_cast<TTopCat*>(list.FindCat(2)), nullptr);
  EXPECT_EQ(dynamic_cast<TFind*>(list.FindCat(2)), nullptr);
  // An ordinary category starts as cfPart, with its items still to be loaded through the fill
  // callback; category 3, sent with cType 0, starts as filled although its JSON has the same item
  // count.
  EXPECT_EQ(list.FindCat(10)->Filled, CatFilled::cfPart);
  EXPECT_EQ(list.FindCat(3)->Filled, CatFilled::cfFill);
  EXPECT_EQ(list.FindCat(10)->StaticText(), u"(2)");
  EXPECT_EQ(list.FindCat(1)->ZQURL(), u"qdzq://show/doc/index.html");
  EXPECT_EQ(list.FindCat(10)->ZQURL(), u"qdzq://show/cat/B1/10/index.html");
}

TEST_F(ModelTest, PlacementRule) {
  struct Case {
    // The ids of the wanted neighbours, 0 for none. A next of 0 wins over any previous; otherwise
    // a known previous is used first, and the next only when the previous is unknown.
    int32_t next, prev;
    std::vector<int32_t> order;
  } cases[] = {
      {0, 10, {10, 11, 12}},   // no next: last, whatever the previous says
      {10, 0, {12, 10, 11}},   // no previous: first
      {11, 10, {10, 12, 11}},  // after the previous
      {10, 77, {12, 10, 11}},  // unknown previous: before the next
      {88, 77, {10, 11, 12}},  // neither known: last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.next << "/" << c.prev);
    TCat* parent = list.FindCat(2);
    // Each case moves category 12 and the last line of the loop puts it back, so each expected
    // order starts from 10, 11, 12.
    list.ReInsertCat(list.FindCat(12), parent, c.next, c.prev);
    EXPECT_EQ(ChildIds(parent), c.order);
    list.ReInsertCat(list.FindCat(12), parent, 0, 0);  // back to the end
  }
}

TEST_F(ModelTest, DeleteRemovesTheSubtree) {
  auto child = Parse(Cat(50, 11, "Deep"));
  list.Add(*child);
  // Category 50 hangs below 11 and has to leave the lookup by id with it, while 10 and 12 become
  // direct neighbours in the chain.
  list.DeleteById(11);
  EXPECT_FALSE(list.FindCat(11));
  EXPECT_FALSE(list.FindCat(50));
  EXPECT_EQ(ChildIds(list.FindCat(2)), (std::vector<int32_t>{10, 12}));
}

TEST_F(ModelTest, ForceFolderReadsDoubledBackslashes) {
  TCat* found = list.FindCat(2)->ForceFolder(u"a\\\\b\\x\\");
  ASSERT_TRUE(found);
  EXPECT_EQ(created, (std::vector<std::u16string>{u"a\\b", u"x"}));
  EXPECT_EQ(found->title, u"x");
  // FullTitle doubles the backslash again and ends with a separator, so below Saved it reads just
  // like the path that was passed in. Root is left out.
  EXPECT_EQ(found->FullTitle(), u"Saved\\a\\\\b\\x\\");
  EXPECT_EQ(found->ParentCat->title, u"a\\b");
  // An existing child is found again, without creating.
  created.clear();
  EXPECT_EQ(list.FindCat(2)->ForceFolder(u"a\\\\b\\x"), found);
  EXPECT_TRUE(created.empty());
}

TEST_F(ModelTest, ItemsLoadOnceAndLinkInChainOrder) {
  TCat* cat = list.FindCat(10);
  auto items = Parse(R"([{"itemId":[10,1],"title":"one","url":"http://a.example/x"},
                         {"itemId":[10,2],"title":"two","itemType":1,"url":"http://b.example/"}])");
  for (int i = 0; i < items->count(); ++i) cat->items().Add(*items->GetObject(i));
  TItem* item = nullptr;
  EXPECT_TRUE(cat->FindItem({10, 2}, item));
  // The items were asked for once per addition and again by the search, yet the fill callback ran
  // a single time.
  EXPECT_EQ(fills[10], 1);
  TItem* none = nullptr;
  EXPECT_FALSE(cat->FindItem({10, 0}, none));  // an empty id never matches
  EXPECT_EQ(cat->FirstChildItem->title, u"one");
  EXPECT_EQ(cat->LastChildItem->title, u"two");
  // This item was sent with itemType 1 and gets a bookmark address; its folder and item ids follow
  // the base id.
  EXPECT_EQ(item->ZQURL(), u"qdzq://show/bookmark/B1/10/2/");
  TItem* page = cat->items().Find({10, 1});
  // With an empty id for the first neighbour the page moves behind item 2, so the head of the
  // chain changes as well.
  cat->items().ReInsertItem(page, {}, {10, 2});
  EXPECT_EQ(cat->FirstChildItem->title, u"two");
  EXPECT_EQ(cat->FindItemWithURL(u"http://a.example/x"), page);
  // A search-results link addresses its container.
  TCat* finds = list.FindCat(5);
  // The link lives in category 5 but keeps the identity of the page: its address holds the
  // container 5 and then the page's own ids, 10 and 1.
  TItem* link = finds->items().AddLink(page);
  EXPECT_EQ(link->ZQURL(), u"qdzq://show/page/B1/container/5/10/1/");
  // The limit is 140 characters before the dots: 141 are cut to 140 plus three dots, while exactly
  // 140 stay whole.
  page->title = std::u16string(141, u'x');
  EXPECT_EQ(page->NodeTitle(0, false), std::u16string(140, u'x') + u"...");
  page->title = std::u16string(140, u'x');
  EXPECT_EQ(page->NodeTitle(0, false), page->title);
}

// --- sorting -----------------------------------------------------------------------

class SortTest : public ::testing::Test {
 protected:
  SortTest() : list(nullptr, nullptr, nullptr) {
    cat = list.Add(*Parse(Cat(7, 0, "Top")));
    // Marked as filled so that using the items does not ask for a load; the fill callback of this
    // list is null.
    cat->Filled = CatFilled::cfFill;
  }
  void AddItem(int id, const std::string& title, double date, const std::string& url = "") {
    auto json = std::make_unique<TJSONData>();
    JSONAddItemId(*json, u"itemId", {7, id});
    json->AddStr(u"title", title);
    json->AddStr(u"url", url);
    TItem* item = cat->items().Add(*json);
    // The date is not part of the JSON here but set on the finished item, as a number of days.
    item->date = date;
  }
  // With reverse set, a descending mode comes out descending; without it the result is ascending
  // even then. The returned ids are the item half of the pair, as the category half is 7
  // throughout.
  std::vector<int32_t> Order(bool reverse) {
    std::vector<int32_t> ids;
    for (TItem* i : SortItemList(*cat, reverse)) ids.push_back(i->id.id);
    return ids;
  }
  TCatList list;
  TCat* cat;
};

TEST_F(SortTest, NaturalTitlesThenDates) {
  AddItem(1, "page 10", 1);
  AddItem(2, "page 9", 1);
  AddItem(3, "page 010", 1);
  AddItem(4, "PAGE 2", 5);
  AddItem(5, "page 2", 4);
  cat->SortBy = AscName;
  // Numbers compare by value and letter case is ignored, so both "page 2" titles tie and the
  // earlier date, 4 before 5, puts item 5 first. Then come 9 and 10, with "page 010" behind "page
  // 10".
  EXPECT_EQ(Order(true), (std::vector<int32_t>{5, 4, 2, 1, 3}));
  cat->SortBy = DescName;
  EXPECT_EQ(Order(true), (std::vector<int32_t>{3, 1, 2, 4, 5}));
  EXPECT_EQ(Order(false), (std::vector<int32_t>{5, 4, 2, 1, 3}));
}

TEST_F(SortTest, DatesWithinAMillisecondAreEqual) {
  // Dates count in days, and a day has 86,400,000 milliseconds.
  const double ms = 1.0 / 86400000;
  AddItem(1, "b", 10 + 0.4 * ms);
  AddItem(2, "a", 10);
  AddItem(3, "c", 10 - 5 * ms);
  cat->SortBy = AscDate;
  EXPECT_EQ(Order(true), (std::vector<int32_t>{3, 2, 1}));
}

TEST_F(SortTest, AddressesOfOneHostStayTogether) {
  AddItem(1, "x", 1, "http://www.b.example/z");
  AddItem(2, "x", 1, "http://a.example/a");
  AddItem(3, "x", 1, "http://b.example/a");
  AddItem(4, "x", 1, "http://sub.b.example/a");
  cat->SortBy = AscURL;
  EXPECT_EQ(Order(true), (std::vector<int32_t>{2, 3, 1, 4}));
}

TEST_F(SortTest, StoredOrderAndOutOfRangeModes) {
  AddItem(1, "b", 1);
  AddItem(2, "a", 1);
  AddItem(3, "c", 1);
  cat->SortBy = DescNone;
  EXPECT_EQ(Order(true), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(Order(false), (std::vector<int32_t>{1, 2, 3}));
  // A number beyond the known modes shows the items as DescNone does, instead of failing.
  cat->SortBy = 9;
  EXPECT_EQ(Order(true), (std::vector<int32_t>{3, 2, 1}));
  cat->SortBy = AscNone;
  EXPECT_EQ(Order(true), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(SortCatList(*cat, true).empty());
}

TEST_F(SortTest, AppliedSortRelinksAndKeepsTheDirection) {
  AddItem(1, "b", 1);
  AddItem(2, "a", 1);
  AddItem(3, "c", 1);
  cat->SortBy = DescName;
  // The chain itself is rewritten in ascending order, 2, 1, 3, and the mode becomes the stored
  // order with the old direction. What is shown therefore stays c, b, a.
  ApplySortOrder(*cat);
  EXPECT_EQ(cat->SortBy, DescNone);
  // The stored order is now ascending; the direction reverses it on show.
  EXPECT_EQ(Order(false), (std::vector<int32_t>{2, 1, 3}));
  // The tail pointer has to follow the relinking too, as later additions depend on it.
  EXPECT_EQ(cat->LastChildItem->id.id, 3);
  EXPECT_EQ(Order(true), (std::vector<int32_t>{3, 1, 2}));
}

}  // namespace
}  // namespace sorvane::client

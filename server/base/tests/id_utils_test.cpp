/*
 * Tests the helpers that turn category ids into item ids, objects, parents or children, and those
 * that sort the contents of a category. The id tests share a small tree in a FakeBase whose loader
 * fills a category when its items are needed, so they also cover loading on demand. The sorting
 * tests build their own categories with chosen titles, dates and addresses and compare the
 * resulting order.
 */
#include "server/base/id_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/base/cat_list.h"
#include "server/base/tests/support/cat_list_fake_base.h"

namespace sorvane {
namespace {

using testing::FakeBase;

std::vector<int32_t> Ids(const TListEx<TCat*>& cats) {
  std::vector<int32_t> ids;
  for (TCat* cat : cats) ids.push_back(cat->id());
  return ids;
}

std::vector<std::u16string> Titles(const TListEx<TItem*>& items) {
  std::vector<std::u16string> titles;
  for (TItem* item : items) titles.push_back(item->Title());
  return titles;
}

// Saved Items (2) > 11 > {12, 13}, and 14; items are "stored" and appear on load:
// 11: page 1, bookmark 2; 12: page 1; 13: bookmark 1, page 2; 14: page 1.
class IdUtilsTest : public ::testing::Test {
 protected:
  // The helpers refer to the base and its data, so the members below are declared in the order
  // base, data, utils.
  IdUtilsTest() : data(base), utils(base, data) {
    // Stands in for reading a category from disk. Item ids count per category, so id 1 occurs in
    // four of them and an item is identified by the pair of category and item id.
    base.loader = [](TCat& cat) {
      switch (cat.id()) {
        case 11:
          cat.items().AddExistsPage(1);
          cat.items().AddExistsBookmark(2);
          break;
        case 12:
          cat.items().AddExistsPage(1);
          break;
        case 13:
          cat.items().AddExistsBookmark(1);
          cat.items().AddExistsPage(2);
          break;
        case 14:
          cat.items().AddExistsPage(1);
          break;
      }
    };
    TCat* saved = nullptr;
    // Category 2 is already there in the fake base; the others are hung below it.
    base.cats.FindCat(2, saved);
    TCat* c11 = base.cats.AddExists(saved, 11, ctNormal);
    base.cats.AddExists(c11, 12, ctNormal);
    base.cats.AddExists(c11, 13, ctNormal);
    base.cats.AddExists(saved, 14, ctNormal);
  }

  FakeBase base;
  TBaseData data;
  TBaseIdsUtils utils;
};

TEST_F(IdUtilsTest, ItemIdsFromCatIdsWalksTheTreeDepthFirst) {
  TItemIdsList ids;
  // The first flag includes the sub-categories, the second keeps pages and drops bookmarks. The
  // unknown category 99 is skipped without ending the walk.
  utils.ItemIdsFromCatIds(TCatIdsList{11, 99, 14}, true, false, ids);
  EXPECT_EQ(ids, (TItemIdsList{{11, 1}, {11, 2}, {12, 1}, {13, 1}, {13, 2}, {14, 1}}));
  // Category 12 was not asked for directly; the walk had to load it, and did so once.
  EXPECT_EQ(base.loads[12], 1);

  ids.clear();
  utils.ItemIdsFromCatIds(TCatIdsList{11}, true, true, ids);
  // Compared with the first result, bookmarks {11, 2} and {13, 1} are missing.
  EXPECT_EQ(ids, (TItemIdsList{{11, 1}, {12, 1}, {13, 2}}));

  ids.clear();
  utils.ItemIdsFromCatIds(TCatIdsList{11}, false, false, ids);
  EXPECT_EQ(ids, (TItemIdsList{{11, 1}, {11, 2}}));
}

TEST_F(IdUtilsTest, ItemIdsToItemObjectsSkipsMissingIds) {
  TListEx<TItem*> items =
      utils.ItemIdsToItemObjects(TItemIdsList{{13, 2}, {13, 9}, {99, 1}, {11, 1}});
  // Both an unknown item in a known category and an unknown category drop out. The rest keep the
  // order of the request, so 13 comes before 11.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->id(), (TItemId{13, 2}));
  EXPECT_EQ(items[1]->id(), (TItemId{11, 1}));
}

TEST_F(IdUtilsTest, ParentsAndChildren) {
  TCatIdsList parents;
  utils.AllParentsForCatIds(TCatIdsList{12, 13, 99}, parents);
  // Categories 12 and 13 have the same ancestors, which are listed once, the nearest first.
  EXPECT_EQ(parents, (TCatIdsList{11, 2}));

  TCatIdsList children;
  utils.AllChildrenForCatIds(TCatIdsList{2, 11}, children);
  // Category 11 is both given and a child of 2, yet its children appear once. In the second call
  // 11 itself is missing, because no given category contains it, while 12 is there as a child of
  // 11.
  EXPECT_EQ(children, (TCatIdsList{11, 12, 13, 14}));
  children.clear();
  utils.AllChildrenForCatIds(TCatIdsList{11, 12, 7}, children);
  EXPECT_EQ(children, (TCatIdsList{12, 13}));
}

// Dates count in days, so a larger n is a later date and different n are whole days apart.
TDateTime Day(int n) {
  return 45000.0 + n;
}

TEST(SortCatChildren, BySortSetting) {
  FakeBase base;
  TCat* parent = base.AddCat(2, 11, u"p");
  TCat* a = base.AddCat(11, 12, u"Item 10");
  TCat* b = base.AddCat(11, 13, u"item 9");
  TCat* c = base.AddCat(11, 14, u"Item 9");
  // By date the order is 14, 12, 13 from newest to oldest, which differs from both the tree order
  // and the name order, so each setting can be told apart.
  a->SetDate(Day(2));
  b->SetDate(Day(1));
  c->SetDate(Day(3));

  struct Case {
    int32_t sort;
    bool apply_descending;
    std::vector<int32_t> expected;
  };
  // With the flag off, a descending setting sorts like its ascending one: DescDate gives 14, 12,
  // 13 either way round. Categories sorted by address come out as by name, and the unknown setting
  // 42 falls back to the tree order.
  for (const Case& t : std::vector<Case>{
           {AscNone, true, {12, 13, 14}},
           {DescNone, true, {12, 13, 14}},  // tree order is never reversed
           {AscDate, true, {14, 12, 13}},   // newest first
           {DescDate, true, {13, 12, 14}},
           {DescDate, false, {14, 12, 13}},
           {AscName, true, {14, 13, 12}},  // 9 before 10; equal titles newer first
           {DescName, true, {12, 13, 14}},
           {AscURL, false, {14, 13, 12}},
           {42, true, {12, 13, 14}},
       }) {
    // The categories stay the same for all cases; only the sort setting of the parent changes.
    parent->SetSortBy(t.sort);
    EXPECT_EQ(Ids(SortCatChildren(*parent, t.apply_descending)), t.expected)
        << "sort " << t.sort << " apply " << t.apply_descending;
  }
}

TEST(SortCatItems, ByNameDateAndStoredOrder) {
  FakeBase base;
  TCat* cat = base.AddCat(2, 11, u"c");
  const char16_t* titles[] = {u"b 10", u"b 9", u"a"};
  for (int i = 0; i < 3; ++i) {
    TItem* item = cat->items().AddExistsPage(i + 1);
    item->SetTitle(titles[i]);
    // The last title gets the newest date, so ascending by date, meaning newest first, starts with
    // "a".
    item->SetDate(Day(i));
  }
  cat->SetSortBy(AscName);
  EXPECT_EQ(Titles(SortCatItems(*cat, true)), (std::vector<std::u16string>{u"a", u"b 9", u"b 10"}));
  cat->SetSortBy(DescName);
  EXPECT_EQ(Titles(SortCatItems(*cat, true)), (std::vector<std::u16string>{u"b 10", u"b 9", u"a"}));
  cat->SetSortBy(AscDate);
  EXPECT_EQ(Titles(SortCatItems(*cat, true)), (std::vector<std::u16string>{u"a", u"b 9", u"b 10"}));
  cat->SetSortBy(DescDate);
  EXPECT_EQ(Titles(SortCatItems(*cat, true)), (std::vector<std::u16string>{u"b 10", u"b 9", u"a"}));
  // For the stored order the descending setting changes nothing, just as for categories.
  cat->SetSortBy(DescNone);
  EXPECT_EQ(Titles(SortCatItems(*cat, true)), (std::vector<std::u16string>{u"b 10", u"b 9", u"a"}));
}

TEST(SortCatItems, ByUrlGroupsSitesWhateverTheScheme) {
  FakeBase base;
  TCat* cat = base.AddCat(2, 11, u"c");
  const char16_t* urls[] = {
      u"https://www.example.com/b", u"http://other.org/a",        u"http://news.example.com/a",
      u"ftp://example.com/a",       u"https://mail.example.com/", u"http://example.com/b",
  };
  int id = 1;
  for (const char16_t* url : urls) {
    TItem* item = cat->items().AddExistsPage(id);
    item->SetURL(url);
    item->SetTitle(url);
    // Later entries are newer. That settles the tie between the two addresses with path /b on
    // example.com, where a leading www does not count: the sixth comes before the first.
    item->SetDate(Day(id));
    ++id;
  }
  cat->SetSortBy(AscURL);
  // Hosts reversed ("com.example." ...): example.com first, its sub-domains
  // next to each other, then org.other.; the same host and path newer first.
  std::vector<std::u16string> expected = {
      u"ftp://example.com/a",       u"http://example.com/b",      u"https://www.example.com/b",
      u"https://mail.example.com/", u"http://news.example.com/a", u"http://other.org/a",
  };
  EXPECT_EQ(Titles(SortCatItems(*cat, true)), expected);
  cat->SetSortBy(DescURL);
  // Descending is expected to be the exact mirror image, ties included.
  std::vector<std::u16string> reversed(expected.rbegin(), expected.rend());
  EXPECT_EQ(Titles(SortCatItems(*cat, true)), reversed);
}

}  // namespace
}  // namespace sorvane

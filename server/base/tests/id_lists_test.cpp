/*
 * Checks the two id-keyed lists, TObjectIntIdList and TDataIdList: id order, lookup, the choice of
 * new ids, capacity growth, enumeration and ownership. The stored objects are Counted, which raise
 * a counter of the test when made and lower it when destroyed, so a leak or an early release shows
 * in a number. In the tests that counter is declared before the list, because the list's
 * destructor still reaches it through its objects.
 */
#include "server/base/id_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace sorvane {
namespace {

// Counts live objects, so that ownership shows.
struct Counted {
  // Keeps a pointer to the counter, which therefore has to outlive the object. The tag tells
  // objects apart where the id alone would not show which one was returned.
  explicit Counted(int* live, int tag = 0) : live_(live), tag(tag) { ++*live_; }
  ~Counted() { --*live_; }
  int* live_;
  int tag;
};

// Adds in the given order, not sorted, and uses the id as tag, so a test can check that object and
// id stayed together.
template <typename List>
void AddIds(List& list, int* live, const std::vector<uint32_t>& ids) {
  for (uint32_t id : ids) list.AddObject(id, std::make_unique<Counted>(live, static_cast<int>(id)));
}

std::vector<uint32_t> IdsOf(const TObjectIntIdList<Counted>& list) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < list.Count(); ++i) ids.push_back(list.GetId(i));
  return ids;
}

// The expected id is the first gap counted from 1, not the highest id plus one: {1, 2, 4, 5} gives
// 3 and {7} gives 1. One past the end comes up when there is no gap, as with {1, 2, 3}.
TEST(DataIdList, NewIdIsTheSmallestFreeId) {
  struct Case {
    std::vector<uint32_t> ids;
    uint32_t expected;
  };
  const Case cases[] = {
      {{}, 1},           {{1, 2, 3}, 4}, {{2, 3}, 1}, {{1, 2, 4, 5}, 3},
      {{1, 3}, 2},       {{1}, 2},       {{7}, 1},    {{1, 2, 3, 4, 5, 6, 7, 9}, 8},
      {{3, 1, 2, 6}, 4},  // added out of order
  };
  for (const Case& c : cases) {
    int live = 0;
    TDataIdList<Counted> list;
    AddIds(list, &live, c.ids);
    EXPECT_EQ(list.NewId(), c.expected) << "ids: " << c.ids.size();
  }
}

TEST(DataIdList, NewIdMatchesABruteForceSearchOnRandomLists) {
  // A fixed seed repeats the same lists in each run, so a failure can be reproduced.
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    int live = 0;
    TDataIdList<Counted> list;
    std::set<uint32_t> ids;
    int n = static_cast<int>(random() % 80);
    // Ids run from 1 to 100, leaving out 0, which the lists refuse. The set drops repeated draws,
    // so a list may be shorter than n.
    for (int i = 0; i < n; ++i) ids.insert(1 + random() % 100);
    for (uint32_t id : ids) list.AddObject(id, std::make_unique<Counted>(&live));
    uint32_t expected = 1;
    while (ids.count(expected)) ++expected;
    ASSERT_EQ(list.NewId(), expected);
  }
}

TEST(DataIdList, FreedIdsAreHandedOutAgainSmallestFirst) {
  int live = 0;
  TDataIdList<Counted> list;
  // NewId does not reserve the id; the object has to be added before the next call can give
  // another one.
  for (int i = 0; i < 10; ++i) list.AddObject(list.NewId(), std::make_unique<Counted>(&live));
  EXPECT_EQ(list.NewId(), 11u);
  list.DeleteId(7);
  list.DeleteId(4);
  EXPECT_EQ(list.NewId(), 4u);
  list.AddObject(list.NewId(), std::make_unique<Counted>(&live));
  EXPECT_EQ(list.NewId(), 7u);
  // Ten objects were added, two deleted and one added again: 10 - 2 + 1 = 9.
  EXPECT_EQ(live, 9);
}

TEST(ObjectIntIdList, KeepsIdOrderAndFindsPositions) {
  int live = 0;
  TObjectIntIdList<Counted> list;
  EXPECT_EQ(list.AddObject(0, std::make_unique<Counted>(&live)), -1);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(live, 0);  // refused object freed

  AddIds(list, &live, {30, 10, 20, 40});
  EXPECT_EQ(IdsOf(list), (std::vector<uint32_t>{10, 20, 30, 40}));

  // The odd start value shows whether Find writes the index. For an id that is absent it gives the
  // place where the id would go: 25 belongs at 2, between 20 and 30, and 99 at the end. For id 0
  // the index is left untouched.
  int index = -7;
  EXPECT_TRUE(list.Find(30, index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Find(25, index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Find(99, index));
  EXPECT_EQ(index, list.Count());
  EXPECT_FALSE(list.Find(5, index));
  EXPECT_EQ(index, 0);
  index = -7;
  EXPECT_FALSE(list.Find(0, index));
  EXPECT_EQ(index, -7);

  Counted* obj = nullptr;
  EXPECT_TRUE(list.GetById(20, obj));
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->tag, 20);
  EXPECT_FALSE(list.GetById(21, obj));
  // A failed lookup resets the pointer, so the object found before does not linger in it.
  EXPECT_EQ(obj, nullptr);

  // With four entries, index 4 is the first one out of range; reading there gives 0 or null
  // instead of failing.
  EXPECT_EQ(list.GetId(4), 0u);
  EXPECT_EQ(list.GetId(-1), 0u);
  EXPECT_EQ(list.GetObject(4), nullptr);
  list.PutObject(4, std::make_unique<Counted>(&live, 99));  // ignored, freed
  EXPECT_EQ(live, 4);
  list.PutObject(0, std::make_unique<Counted>(&live, 11));  // replaces and frees
  // The count stays at 4 because the new object came in as the old one was freed.
  EXPECT_EQ(live, 4);
  EXPECT_EQ(list.GetObject(0)->tag, 11);
}

TEST(ObjectIntIdList, DuplicateIdGoesNextToTheExistingOneAndFindGivesTheFirst) {
  int live = 0;
  TObjectIntIdList<Counted> list;
  AddIds(list, &live, {1, 5, 9});
  list.AddObject(5, std::make_unique<Counted>(&live, 55));
  EXPECT_EQ(IdsOf(list), (std::vector<uint32_t>{1, 5, 5, 9}));
  int index = 0;
  EXPECT_TRUE(list.Find(5, index));
  EXPECT_EQ(index, 1);
}

TEST(ObjectIntIdList, OwnsItsObjects) {
  int live = 0;
  {
    TObjectIntIdList<Counted> list;
    AddIds(list, &live, {1, 2, 3, 4, 5});
    EXPECT_EQ(live, 5);
    // Delete takes a position and DeleteId an id: this removes id 1, the next line id 4. Id 42 and
    // position 17 do not exist and are ignored, which leaves 2, 3 and 5.
    list.Delete(0);
    list.DeleteId(4);
    list.DeleteId(42);
    list.Delete(17);
    EXPECT_EQ(live, 3);
    EXPECT_EQ(IdsOf(list), (std::vector<uint32_t>{2, 3, 5}));
  }
  EXPECT_EQ(live, 0);
}

TEST(ObjectIntIdList, DeleteKeepsTheCapacityAndClearReleasesIt) {
  int live = 0;
  TObjectIntIdList<Counted> list;
  AddIds(list, &live, {3});
  // The first entry reserves room for four; deleting it keeps that room for reuse, while Clear
  // gives it back.
  EXPECT_EQ(list.Capacity(), 4u);
  list.DeleteId(3);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 4u);
  AddIds(list, &live, {1, 2});
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0u);
  EXPECT_EQ(live, 0);
}

// The capacities passed through while adding n entries one by one.
template <typename List>
std::vector<size_t> CapacitySteps(int n) {
  int live = 0;
  List list;
  std::vector<size_t> steps;
  for (int i = 1; i <= n; ++i) {
    list.AddObject(static_cast<uint32_t>(i), std::make_unique<Counted>(&live));
    // Records a capacity when it differs from the last one, so 40 additions shrink to the five
    // steps compared below.
    if (steps.empty() || steps.back() != list.Capacity()) steps.push_back(list.Capacity());
  }
  return steps;
}

// TObjectIntIdList doubles from 4. For TDataIdList the capacity before the step decides: 60 is
// still within 64 and grows by 16 to 76, then 76 + 19 = 95 and 95 + 23 = 118, the quarters being
// rounded down.
TEST(IdLists, GrowthSteps) {
  EXPECT_EQ(CapacitySteps<TObjectIntIdList<Counted>>(40), (std::vector<size_t>{4, 8, 16, 32, 64}));
  // +4 up to 8, +16 from 9 to 64, then a quarter.
  EXPECT_EQ(CapacitySteps<TDataIdList<Counted>>(100),
            (std::vector<size_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
}

TEST(IdLists, EnumerationRunsInIdOrder) {
  int live = 0;
  TDataIdList<Counted> list;
  auto empty = list.GetEnumerator();
  EXPECT_FALSE(empty.MoveNext());
  for (Counted* obj : list) ADD_FAILURE() << obj->tag;

  AddIds(list, &live, {8, 2, 5});
  std::vector<int> tags;
  // The enumerator starts before the first entry, so MoveNext has to succeed before Current is
  // read. The range loop below must give the same order.
  auto enumerator = list.GetEnumerator();
  while (enumerator.MoveNext()) tags.push_back(enumerator.Current()->tag);
  EXPECT_EQ(tags, (std::vector<int>{2, 5, 8}));
  tags.clear();
  for (Counted* obj : list) tags.push_back(obj->tag);
  EXPECT_EQ(tags, (std::vector<int>{2, 5, 8}));
}

}  // namespace
}  // namespace sorvane

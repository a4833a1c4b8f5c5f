/*
 * Answers questions about the category tree from lists of ids and puts a category's children and
 * items in order. The methods of TBaseIdsUtils look up each id through base, pass over those not
 * found and collect ids or plain pointers. Those that fill a caller's list append to it without
 * emptying it first. The two sort functions need no base: they copy the child links into a list of
 * pointers and sort that, so the links in the tree stay as they are.
 */
#include "server/base/id_utils.h"

#include <algorithm>

#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "server/base/base_interface.h"
#include "server/base/cat_list.h"

namespace sorvane {

namespace {

bool Contains(const TCatIdsList& ids, int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Adds the descendants of cat depth first; a listed one is skipped with its subtree.
void AddDescendants(const TCat& cat, TCatIdsList& ids) {
  // The list is both the result and the record of what was visited. With 3 below 2 below 1,
  // starting from 2 lists 3; starting from 1 afterwards adds 2 and skips 3, giving 3, 2. The
  // category passed in is not added itself.
  for (TCat* child = cat.FirstChildCat(); child; child = child->NextCat()) {
    if (Contains(ids, child->id())) continue;
    ids.push_back(child->id());
    AddDescendants(*child, ids);
  }
}

// Newer first: the negation of the date order.
int CompareNewerFirst(TDateTime a, TDateTime b) {
  if (a > b) return -1;
  if (a < b) return 1;
  return 0;
}

// Category and item orders: newer first with ties by title, or by title
// with ties newer first.
template <typename T>
int NewerThenTitle(const T& a, const T& b) {
  // Zero from the date comparison means equal dates, and only then does the title decide.
  int result = CompareNewerFirst(a.Date(), b.Date());
  return result != 0 ? result : NaturalCompareText(a.Title(), b.Title());
}

template <typename T>
int TitleThenNewer(const T& a, const T& b) {
  int result = NaturalCompareText(a.Title(), b.Title());
  return result != 0 ? result : CompareNewerFirst(a.Date(), b.Date());
}

// The host of an address, without "www.", its labels reversed.
struct TUrlKey {
  std::u16string host;
  std::u16string path;
};

TUrlKey MakeUrlKey(const std::u16string& url) {
  std::u16string scheme, host, path;
  SplitUrl(url, scheme, host, path);
  if (host.size() >= 4 &&
      NaturalCompareText(std::u16string_view(host).substr(0, 4), u"www.") == 0) {
    host.erase(0, 4);
  }
  return {ReverseHostLabels(host), path};
}

// The range test depends on the order of the enum: the descending settings must lie between
// DescNone and DescURL.
bool Reversed(const TCat& cat, bool ApplyDescending) {
  return ApplyDescending && cat.SortBy() >= DescNone && cat.SortBy() <= DescURL;
}

// Sorts by compare (negative: a first), reversed when asked.
template <typename T, typename Compare>
void SortList(TListEx<T*>& list, bool reverse, Compare compare) {
  // Reversing turns the whole result, tie order included. Equal elements give false both ways, as
  // std::sort requires; negating the test instead would break that.
  std::sort(list.begin(), list.end(), [&](const T* a, const T* b) {
    int result = compare(*a, *b);
    return reverse ? result > 0 : result < 0;
  });
}

}  // namespace

void TBaseIdsUtils::AddItemIds(TCat& cat, bool WithContentOnly, TItemIdsList& ItemIds) {
  // Loading comes before the walk, so that the items are there to be met.
  base.LoadCatById(cat.id());
  for (TItem* item = cat.FirstChildItem(); item; item = item->NextItem()) {
    if (!WithContentOnly || item->HasContent()) ItemIds.push_back(item->id());
  }
}

void TBaseIdsUtils::AddSubtreeItemIds(TCat& cat, bool WithContentOnly, TItemIdsList& ItemIds) {
  for (TCat* child = cat.FirstChildCat(); child; child = child->NextCat()) {
    AddItemIds(*child, WithContentOnly, ItemIds);
    AddSubtreeItemIds(*child, WithContentOnly, ItemIds);
  }
}

// Nothing is filtered for duplicates: with WithSubCats, a listed category that also lies below
// another listed one contributes its items twice.
void TBaseIdsUtils::ItemIdsFromCatIds(const TCatIdsList& CatIds, bool WithSubCats,
                                      bool WithContentOnly, TItemIdsList& ItemIds) {
  for (int32_t cat_id : CatIds) {
    TCat* cat = nullptr;
    if (!base.FindCat(cat_id, cat) || !cat) continue;
    AddItemIds(*cat, WithContentOnly, ItemIds);
    if (WithSubCats) AddSubtreeItemIds(*cat, WithContentOnly, ItemIds);
  }
}

// Ids without an item leave no gap, so positions in the result need not match those in ItemIds.
TListEx<TItem*> TBaseIdsUtils::ItemIdsToItemObjects(const TItemIdsList& ItemIds) {
  TListEx<TItem*> items;
  for (const TItemId& item_id : ItemIds) {
    TItem* item = nullptr;
    if (base.FindItem(item_id, item) && item) items.push_back(item);
  }
  return items;
}

void TBaseIdsUtils::AllParentsForCatIds(const TCatIdsList& CatIds, TCatIdsList& ParentCatIds) {
  for (int32_t cat_id : CatIds) {
    TCat* cat = nullptr;
    if (!base.FindCat(cat_id, cat) || !cat) continue;
    // Goes from the nearest ancestor up to the root. With 3 and 4 both below 2 and 2 below 1, id 3
    // adds 2 and 1, and id 4 stops at 2.
    for (TCat* parent = cat->ParentCat(); parent; parent = parent->ParentCat()) {
      // The ancestors of a listed category are listed already.
      if (Contains(ParentCatIds, parent->id())) break;
      ParentCatIds.push_back(parent->id());
    }
  }
}

void TBaseIdsUtils::AllChildrenForCatIds(const TCatIdsList& CatIds, TCatIdsList& ChildrenCatIds) {
  for (int32_t cat_id : CatIds) {
    TCat* cat = nullptr;
    if (base.FindCat(cat_id, cat) && cat) AddDescendants(*cat, ChildrenCatIds);
  }
}

TListEx<TCat*> SortCatChildren(const TCat& cat, bool ApplyDescending) {
  TListEx<TCat*> list;
  for (TCat* child = cat.FirstChildCat(); child; child = child->NextCat()) list.push_back(child);
  bool reverse = Reversed(cat, ApplyDescending);
  // The address settings order categories by title; settings without a case keep the stored order.
  switch (cat.SortBy()) {
    case AscDate:
    case DescDate:
      SortList(list, reverse, NewerThenTitle<TCat>);
      break;
    case AscName:
    case AscURL:
    case DescName:
    case DescURL:
      SortList(list, reverse, TitleThenNewer<TCat>);
      break;
    default:
      break;
  }
  return list;
}

TListEx<TItem*> SortCatItems(const TCat& cat, bool ApplyDescending) {
  TListEx<TItem*> list;
  for (TItem* item = cat.FirstChildItem(); item; item = item->NextItem()) list.push_back(item);
  bool reverse = Reversed(cat, ApplyDescending);
  switch (cat.SortBy()) {
    case AscName:
    case DescName:
      SortList(list, reverse, TitleThenNewer<TItem>);
      break;
    case AscDate:
    case DescDate:
      SortList(list, reverse, NewerThenTitle<TItem>);
      break;
    case AscURL:
    case DescURL: {
      // The keys are made once; the comparison runs many times.
      std::vector<std::pair<TItem*, TUrlKey>> keyed;
      keyed.reserve(list.size());
      for (TItem* item : list) keyed.emplace_back(item, MakeUrlKey(item->URL()));
      std::sort(keyed.begin(), keyed.end(), [reverse](const auto& a, const auto& b) {
        int result = NaturalCompareText(a.second.host, b.second.host);
        if (result == 0) result = NaturalCompareText(a.second.path, b.second.path);
        if (result == 0) result = CompareNewerFirst(a.first->Date(), b.first->Date());
        return reverse ? result > 0 : result < 0;
      });
      // Both lists have the same length, so the sorted pointers go back by position.
      for (size_t i = 0; i < keyed.size(); ++i) list[i] = keyed[i].first;
      break;
    }
    default:
      break;
  }
  return list;
}

}  // namespace sorvane

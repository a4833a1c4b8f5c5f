/*
 * Puts a category's child categories and items in order without moving the objects: the sibling
 * chains are gathered into lists of pointers, sorted, and either returned for display or linked
 * back into the chains. One mode number carries both the key and the direction. The sort itself
 * runs ascending, and the direction comes in only as a final reversal. ApplySortOrder relies on
 * that split: it stores the ascending order and leaves the direction in the mode.
 */
#include "client/core/sorting.h"

#include <algorithm>
#include <cmath>

#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::client {

namespace {

// Dates count in days, so a millisecond is 1/86,400,000 of one.
constexpr double kMillisecond = 1.0 / (24.0 * 60 * 60 * 1000);

int NameThenDate(const std::u16string& ta, TDateTime da, const std::u16string& tb, TDateTime db) {
  if (int c = NaturalCompareText(ta, tb); c != 0) return c;
  return CompareDates(da, db);
}

int DateThenName(const std::u16string& ta, TDateTime da, const std::u16string& tb, TDateTime db) {
  if (int c = CompareDates(da, db); c != 0) return c;
  return NaturalCompareText(ta, tb);
}

// The address keys: the host without "www." and with its labels reversed,
// so that addresses of one domain stay together, then the path.
struct TUrlKey {
  std::u16string host;
  std::u16string path;
};

TUrlKey PrepareUrl(const std::u16string& url) {
  std::u16string scheme, host, path;
  SplitUrl(url, scheme, host, path);
  if (host.size() >= 4 && host.compare(0, 4, u"www.") == 0) host.erase(0, 4);
  return {ReverseHostLabels(host), path};
}

// The remainder by 4 drops the direction, so modes 2 and 6 compare alike. Categories come here
// with AscURL too and are then ordered by title.
int ByMode(int32_t mode, const std::u16string& ta, TDateTime da, const std::u16string& tb,
           TDateTime db) {
  switch (mode % 4) {
    case AscName:
    case AscURL:
      return NameThenDate(ta, da, tb, db);
    case AscDate:
      return DateThenName(ta, da, tb, db);
    default:
      return 0;
  }
}

// These modes have no key to sort by, so the chain order stands; Finish may still reverse it.
bool KeepsOrder(int32_t mode) {
  return mode < 0 || mode >= 8 || mode == AscNone || mode == DescNone;
}

template <typename T>
void Finish(std::vector<T*>& list, int32_t mode, bool reverse) {
  if (reverse && !IsAscendingSort(mode)) std::reverse(list.begin(), list.end());
}

}  // namespace

int CompareDates(TDateTime a, TDateTime b) {
  if (std::fabs(a - b) < kMillisecond) return 0;
  return a < b ? -1 : 1;
}

std::vector<TCat*> SortCatList(const TCat& cat, bool reverse) {
  std::vector<TCat*> list;
  for (TCat* c = cat.FirstChildCat; c; c = c->NextCat) list.push_back(c);
  const int32_t mode = cat.SortBy;
  if (!KeepsOrder(mode)) {
    std::sort(list.begin(), list.end(), [mode](const TCat* a, const TCat* b) {
      return ByMode(mode, a->title, a->date, b->title, b->date) < 0;
    });
  }
  Finish(list, mode, reverse);
  return list;
}

std::vector<TItem*> SortItemList(const TCat& cat, bool reverse) {
  std::vector<TItem*> list;
  for (TItem* i = cat.FirstChildItem; i; i = i->NextItem) list.push_back(i);
  const int32_t mode = cat.SortBy;
  if (!KeepsOrder(mode)) {
    if (mode % 4 == AscURL) {
      std::vector<std::pair<TUrlKey, TItem*>> keyed;
      // Each address is split once here, so that the comparisons need not split it again.
      for (TItem* i : list) keyed.emplace_back(PrepareUrl(i->URL), i);
      std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (int c = NaturalCompareText(a.first.host, b.first.host); c != 0) return c < 0;
        if (int c = NaturalCompareText(a.first.path, b.first.path); c != 0) return c < 0;
        return CompareDates(a.second->date, b.second->date) < 0;
      });
      for (size_t k = 0; k < keyed.size(); ++k) list[k] = keyed[k].second;
    } else {
      std::sort(list.begin(), list.end(), [mode](const TItem* a, const TItem* b) {
        return ByMode(mode, a->title, a->date, b->title, b->date) < 0;
      });
    }
  }
  Finish(list, mode, reverse);
  return list;
}

void ApplySortOrder(TCat& cat) {
  // The list must be complete before any link changes, since it is gathered by walking the same
  // NextCat chain.
  const std::vector<TCat*> cats = SortCatList(cat, false);
  TCat* prev = nullptr;
  for (TCat* c : cats) {
    c->PrevCat = prev;
    c->NextCat = nullptr;
    if (prev) prev->NextCat = c;
    prev = c;
  }
  if (!cats.empty()) cat.FirstChildCat = cats.front();
  // front and back below need a list that is not empty, hence the test of FirstChildItem.
  if (cat.Filled == CatFilled::cfFill && cat.FirstChildItem) {
    const std::vector<TItem*> items = SortItemList(cat, false);
    TItem* last = nullptr;
    for (TItem* i : items) {
      i->PrevItem = last;
      i->NextItem = nullptr;
      if (last) last->NextItem = i;
      last = i;
    }
    cat.FirstChildItem = items.front();
    cat.LastChildItem = items.back();
  }
  // This comes last, as both sorts read SortBy. A descending category becomes DescNone: its chain
  // is now ascending, and the list for display is reversed from it.
  cat.SortBy = IsAscendingSort(cat.SortBy) ? AscNone : DescNone;
}

}  // namespace sorvane::client

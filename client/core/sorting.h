// The displayed order of a category's child categories and items: the
// stored order, or sorted by the category's sort mode, reversed for the
// descending modes when the caller asks for the order to display.
#pragma once

#include <vector>

#include "client/core/client_model.h"

namespace sorvane::client {

// A mode is ascending below DescNone.
inline bool IsAscendingSort(int32_t mode) {
  return mode < DescNone;
}

// New lists of references (the caller keeps the objects where they are).
std::vector<TCat*> SortCatList(const TCat& cat, bool reverse);
std::vector<TItem*> SortItemList(const TCat& cat, bool reverse);

// The server applied the category's sort order to its stored order: the
// child and item chains are re-linked in the sorted order and the mode
// keeps only its direction (AscNone or DescNone).
void ApplySortOrder(TCat& cat);

// Two texts by their natural order; two dates equal within a millisecond.
int CompareDates(TDateTime a, TDateTime b);

}  // namespace sorvane::client

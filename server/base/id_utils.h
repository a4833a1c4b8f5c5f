// Sets of category ids turned into item ids and item objects, the ancestors
// and descendants of categories, and a category's children and items in the
// order its sort setting asks for.
#pragma once

#include <cstdint>

#include "common/item_id.h"
#include "server/base/base_data.h"

namespace sorvane {

class TCat;
class TItem;

// The id utilities of a base.
class TBaseIdsUtils : public TBaseMixin {
 public:
  using TBaseMixin::TBaseMixin;

  // For each known category in order: the ids of its items in stored order
  // (pages only with WithContentOnly), then, with WithSubCats, those of
  // every category below it, depth first in tree order.
  void ItemIdsFromCatIds(const TCatIdsList& CatIds, bool WithSubCats, bool WithContentOnly,
                         TItemIdsList& ItemIds);
  // The items that exist, in list order; the categories own them.
  TListEx<TItem*> ItemIdsToItemObjects(const TItemIdsList& ItemIds);
  // Appends the ancestors of the known categories not yet in ParentCatIds.
  void AllParentsForCatIds(const TCatIdsList& CatIds, TCatIdsList& ParentCatIds);
  // Appends the descendants of the known categories, depth first; one
  // already in ChildrenCatIds is skipped with everything below it.
  void AllChildrenForCatIds(const TCatIdsList& CatIds, TCatIdsList& ChildrenCatIds);

 private:
  void AddItemIds(TCat& cat, bool WithContentOnly, TItemIdsList& ItemIds);
  void AddSubtreeItemIds(TCat& cat, bool WithContentOnly, TItemIdsList& ItemIds);
};

// The category's child categories in the order of its sort setting; a
// descending setting reverses it only with ApplyDescending.
TListEx<TCat*> SortCatChildren(const TCat& cat, bool ApplyDescending);
// The category's items (which must be loaded) in the order of its sort setting.
TListEx<TItem*> SortCatItems(const TCat& cat, bool ApplyDescending);

}  // namespace sorvane

// The part of a base that moves, copies and deletes items. A moved item gets
// a new id in its new category, since an item id holds its category's id.
#pragma once

#include <cstdint>
#include <string>

#include "common/item_id.h"
#include "server/base/base_data.h"

namespace sorvane {

class TCat;
class TItem;

// The part of a base that moves, copies and deletes items.
class TItemsMCD : public TBaseMixin {
 public:
  using TBaseMixin::TBaseMixin;

  // The item placed before NextId (last for an empty id) of NewCatId under
  // title; its id afterwards, the empty id when nothing was done. The
  // source stays when its files could not be copied.
  TItemId MoveItem(const TItemId& ItemId, int32_t NewCatId, const TItemId& NextId,
                   const std::u16string& title);
  TItemId MoveItemWithSameTitle(const TItemId& ItemId, int32_t NewCatId, const TItemId& NextId);
  // A copy placed before NextId of NewCatId; its id, empty on failure.
  TItemId CopyItem(const TItemId& ItemId, int32_t NewCatId, const TItemId& NextId,
                   const std::u16string& title);
  TItemId CopyItemWithSameTitle(const TItemId& ItemId, int32_t NewCatId, const TItemId& NextId);
  // A copy of item at the end of cat under that title, with copies of its
  // archive and thumbnail; null (nothing left behind) when a file could not
  // be copied.
  TItem* CreateItemFromExisting(TItem& item, TCat& cat, const std::u16string& title);
  // The item with its archive and thumbnail; false when it is missing.
  bool DeleteItem(const TItemId& ItemId);
};

}  // namespace sorvane

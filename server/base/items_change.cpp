/*
 * Edits an item in place: each method looks it up through the base, gives false before any setter
 * runs when it is missing, and otherwise calls the item's setters. Changes to text, address or
 * metadata also drop the item's entry in the show cache.
 */
#include "server/base/items_change.h"

#include "server/base/base_interface.h"
#include "server/base/cat_list.h"
#include "server/base/show_item.h"

namespace sorvane {

bool TItemsChange::ChangeItem(const TItemId& ItemId, const TChangeItemRecord& data) {
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return false;
  item->SetTitle(data.Title);
  item->SetURL(data.URL);
  item->SetDate(data.Date);
  item->SetIconMark(data.IconMark);
  // A bookmark is shown as a page made of its title and address.
  ShowItemsCache().DeleteItem(base.BaseId(), ItemId);
  return true;
}

bool TItemsChange::ChangeItemIcon(const TItemId& ItemId, const std::string& icon) {
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return false;
  item->SetIcon(icon);
  // The old state must be read before SetIsImg overwrites it; an item already at 3 skips
  // CheckThumb.
  if (item->IsImg() != 3) item->CheckThumb();
  item->SetIsImg(3);
  return true;
}

bool TItemsChange::ChangeItemMetaData(const TItemId& ItemId, const TItemMetaData& MetaData,
                                      const TItemCitation& citation) {
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return false;
  base.SetItemMetaData(*item, MetaData, citation);
  ShowItemsCache().DeleteItem(base.BaseId(), ItemId);
  return true;
}

}  // namespace sorvane

// The part of a base that turns pages, bookmarks and auto-saved pages into
// items: the check before a save, new pages and bookmarks with their archives
// and thumbnails, auto-saved pages in the day categories, and refreshing an
// existing item with new data.
#pragma once

#include <cstdint>
#include <string>

#include "common/date_helpers.h"
#include "common/item_id.h"
#include "server/base/base_data.h"

namespace sorvane {

class TCat;
class TItem;
class TItemData;

// How a page is to be saved.
enum TSaveAs : uint8_t {
  saSave = 0,     // a new item
  saReplace = 1,  // replace the item that has the same address
  saToDisk = 2,
};

// The part of a base that turns pages, bookmarks and auto-saved pages into items.
class TItemsNew : public TBaseMixin {
 public:
  using TBaseMixin::TBaseMixin;

  // True when the category holds an item of exactly that address: its
  // category path (" > "), title, address, date and thumbnail as a data
  // address (empty when none). False with empty outputs otherwise.
  bool PreSave(int32_t CatId, const std::u16string& NewUrl, std::u16string& folder,
               std::u16string& title, std::u16string& url, TDateTime& date, std::string& thumb);
  // False when the category is missing. With saReplace: the item of the same
  // address goes to ItemId and its metadata and citation into ItemData, or
  // SaveAs becomes saSave when there is none.
  bool StartSaveOrReplace(int32_t CatId, TItemData& ItemData, TSaveAs& SaveAs, TItemId& ItemId);
  // A new page with its archive and thumbnail; the empty id on failure.
  TItemId SavePage(int32_t CatId, const TItemData& ItemData);
  // A new auto-saved page in today's day category (created when missing;
  // their ids go to NewCats). The auto-save mode may skip an unchanged page
  // (the empty id, and *skipped set when given) or delete earlier saves of
  // the address (ids to DelItems). The empty id without skipped: it failed.
  TItemId SaveAutoPage(const TItemData& ItemData, const std::string& CRCs, TCatIdsList& NewCats,
                       TItemIdsList& DelItems, bool* skipped = nullptr);
  // Refreshes the page ItemId, replaces a bookmark by a page at its place, or
  // saves a new page when the item is missing; refreshed tells which.
  TItemId RefreshOrSaveItem(const TItemId& ItemId, const TItemData& ItemData, bool& refreshed);
  // Rewrites the page's archive and data; false (item and archive as they
  // were) when the archive can't be written.
  bool RefreshItem(TItem& item, const TItemData& ItemData);
  // A new bookmark with its thumbnail; the empty id on failure.
  TItemId SaveBookmark(int32_t CatId, const TItemData& ItemData);
  // The same as RefreshOrSaveItem with bookmarks and pages exchanged.
  TItemId RefreshOrSaveBookmark(const TItemId& ItemId, const TItemData& ItemData, bool& refreshed);

 private:
  bool RefreshBookmark(TItem& item, const TItemData& ItemData);
  // Data, date, icon state and thumbnail of a new or refreshed item.
  void FillNewItem(TItem& item, const TItemData& ItemData, TDateTime date);
  // The loaded category of a save (after the default mapping); null when missing.
  TCat* PrepareCat(int32_t CatId);
  // Deletes the item and saves a new one of the other kind at its place.
  TItemId ReplaceByOtherKind(TItem& item, const TItemData& ItemData, bool AsPage, bool& refreshed);
};

}  // namespace sorvane

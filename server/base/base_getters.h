// The part of a base that reads categories and items out as JSON: the
// category tree, single categories and items, the browser extension's
// variants of them, the show addresses of a category's pages, sizes,
// thumbnails, the category gallery and citation texts. Nothing here changes
// what is stored, apart from bringing an item's icon state up to date.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/date_helpers.h"
#include "common/item_id.h"
#include "server/base/base_data.h"

namespace sorvane {

class TCat;
class TItem;
class TJSONData;
class TShowItemsList;
class TStylesList;

// The format of a generated citation.
enum CitationType : uint8_t {
  ctRTF = 0,
  ctHTML = 1,
};

// The writer of a category's gallery page: base id, the category, the key
// words to mark, its items and its child categories in display order; the
// page as UTF-8 bytes.
using TCatGalleryWriter = std::function<std::string(
    const std::u16string& BaseId, TCat& cat, const std::u16string& KeyWords,
    const TListEx<TItem*>& items, const TListEx<TCat*>& cats)>;

// The category object: "catId", "title", "parentId", "nextId", "prevId",
// "date", "sortBy", "cType", "itemCount", "icon", "comment", "thumbItemId".
std::unique_ptr<TJSONData> CatToJSON(TCat& cat);
// The item object: "itemId", "title", "date", "url", "imgH", "imgW",
// "iconMark", "icon", "nextId", "prevId", "itemType". Brings the item's icon
// state up to date first.
std::unique_ptr<TJSONData> PageToJSON(TItem& item);
// The browser extension's item object: "itemId", "title", "comment", "date",
// "url", "imgH", "imgW", "autoSaved", "thumbnail", "itemType".
std::unique_ptr<TJSONData> PageToJSONForChrome(TItem& item);

// The part of a base that reads categories and items out as JSON.
class TBaseGetters : public TBaseMixin {
 public:
  using TBaseMixin::TBaseMixin;

  // The tree of listed categories from top category 1 on.
  std::unique_ptr<TJSONData> GetCats();
  // Null when the category is missing or not listed.
  std::unique_ptr<TJSONData> GetCat(int32_t CatId);
  // The category's items in stored order; an empty array when it is missing.
  std::unique_ptr<TJSONData> GetItems(int32_t CatId);
  // The same array as text, appended to out: the bytes of GetItems's
  // stringify, written without a tree (a large folder's in parts on
  // several threads).
  void WriteItems(int32_t CatId, std::string& out);
  // Null when the item is missing.
  std::unique_ptr<TJSONData> GetItem(const TItemId& ItemId);
  // The extension's entry of category 2 with its listed descendants.
  std::unique_ptr<TJSONData> GetCatsForChromeAddon();
  // The category tree, the first items of the category (all when there are
  // at most 20, else the first 10) and the ids of the rest, in sorted order.
  // False, outputs untouched, when the category is missing or not listed.
  bool GetCatForChrome(int32_t CatId, std::unique_ptr<TJSONData>& jsCats,
                       std::unique_ptr<TJSONData>& jsItems, TItemIdsList& ItemIds);
  // The extension objects of the items found, in the order of the ids.
  std::unique_ptr<TJSONData> GetItemsByIdsForChrome(const TItemIdsList& ItemIds);
  // The category's items with content and their addresses; empty when the
  // category is missing.
  std::unique_ptr<TShowItemsList> GetShowItems(int32_t CatId);
  bool GetCatFullFName(int32_t CatId, std::u16string& fname);
  // Loads the category's items first.
  bool GetCatItemsCount(int32_t CatId, int32_t& ItemCount);
  // The thumbnail (data address) of the category's thumbnail item, else of
  // its first item; empty when there is none.
  std::string GetCatThumbnail(int32_t CatId);
  // The files of the category's folder (a day category's hour folders too):
  // their lengths and their lengths rounded up to whole clusters.
  bool GetCatSize(int32_t CatId, int64_t ClusterSize, int64_t& size, int64_t& SizeOnDisk);
  // The item's archive and thumbnail; 0 for a bookmark without thumbnail.
  bool GetItemSize(const TItemId& ItemId, int64_t ClusterSize, int64_t& size, int64_t& SizeOnDisk);
  // The gallery page the writer makes of the category (for the search
  // results category of the items ItemIds); empty when it is missing.
  std::string GetCatGallery(int32_t CatId, const std::u16string& KeyWords,
                            const TItemIdsList& ItemIds, const TCatGalleryWriter& writer);
  // The thumbnail when its file changed after since (or since is not above
  // 0): modified true and its bytes; modified false when unchanged. False
  // when the item or its thumbnail is missing, empty or unreadable.
  bool GetItemThumbnail(const TItemId& ItemId, TDateTime since, bool& modified, std::string& data,
                        TDateTime& LastModified);
  // The citation in the style "citStyle" of CitData: as RTF from its
  // "metaData" and "citation", as HTML from the stored item "itemId".
  std::u16string GenCit(const TStylesList& styles, CitationType CitType, const TJSONData& CitData);

 private:
  // The listed categories of cat's sibling chain from cat on, with children.
  void AddCatTree(TJSONData& array, TCat* cat);
  std::unique_ptr<TJSONData> CatTreeToJSON(TCat& cat);
};

}  // namespace sorvane

/*
 * Copies metadata into an item through its setters, with one overload for bare metadata and one
 * for a page's full data, which adds the icon.
 */
#include "server/base/items_meta_data.h"

#include <string>

#include "common/base64.h"
#include "common/item_data.h"
#include "server/base/cat_list.h"

namespace sorvane {

void TItemsMetaData::SetItemMetaData(TItem& item, const TItemMetaData& MetaData,
                                     const TItemCitation& citation) {
  item.SetTitle(MetaData.title);
  item.SetURL(MetaData.url);
  item.SetComment(MetaData.comment);
  item.SetKeyWords(MetaData.KeyWords);
  item.SetIconMark(MetaData.IconMark);
  std::string AdF;
  std::u16string AdD;
  std::string AdF2;
  std::string AdD2;
  // The item keeps the citation as four separate parts, so pack splits it first.
  citation.pack(AdF, AdD, AdF2, AdD2);
  item.SetAdF(AdF);
  item.SetAdD(AdD);
  item.SetAdF2(AdF2);
  item.SetAdD2(AdD2);
}

void TItemsMetaData::SetItemMetaData(TItem& item, const TItemData& ItemData) {
  SetItemMetaData(item, ItemData.MetaData, ItemData.citation);
  // Data without icon bytes leaves the item's present icon alone.
  if (!ItemData.icon.empty()) {
    item.SetIcon("data:image/x-icon;base64," + Base64Encode(ItemData.icon));
  }
}

}  // namespace sorvane

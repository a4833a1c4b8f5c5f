/*
 * Reads one stored item out in pieces: archive content, metadata, citation, thumbnail, icon and
 * raw files. Calls that take an id look the item up through base, and where an overload taking a
 * TItem exists they hand the work to it. Content and the main file record come from a TZQAWork
 * made on the archive's path for that one call. Output parameters are emptied before the first
 * check, so an item that is not found leaves no old values in them.
 */
#include "server/base/base_getters_content.h"

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/item_data.h"
#include "server/base/base_interface.h"
#include "server/base/cat_list.h"
#include "server/base/item_archive.h"

namespace sorvane {

namespace {

// The bytes of a stored icon: the Base64 after the comma of a data address
// decoded; anything else taken as it is.
std::string IconBytes(const std::string& icon) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // does not scan the rest of the icon.
  if (icon.rfind("data:", 0) != 0) return icon;
  size_t comma = icon.find(',');
  if (comma == std::string::npos) return icon;
  // For "data:image/png;base64,QUJD" the view starts after the comma, and "QUJD" decodes to the
  // bytes "ABC".
  return Base64Decode(std::string_view(icon).substr(comma + 1));
}

}  // namespace

bool TBaseGettersContent::GetItemContent(TItem& item, std::unique_ptr<TItemContent>& ItemContent) {
  ItemContent.reset();
  if (!item.HasContent()) return false;
  std::u16string path = item.ZQAFullName();
  if (path.empty()) return false;
  TZQAWork archive(path);
  // Success needs both a true result and an object, so a caller that gets true may dereference
  // ItemContent, as GetItemData does.
  return archive.ToItemContent(ItemContent) && ItemContent;
}

bool TBaseGettersContent::GetItemContent(const TItemId& ItemId,
                                         std::unique_ptr<TItemContent>& ItemContent) {
  ItemContent.reset();
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return false;
  return GetItemContent(*item, ItemContent);
}

bool TBaseGettersContent::GetAllItemMetaData(const TItemId& ItemId,
                                             std::unique_ptr<TItemMetaData>& MetaData,
                                             std::unique_ptr<TItemCitation>& citation) {
  MetaData.reset();
  citation.reset();
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return false;
  // True means only that the item was found; base may still hand back null for either object.
  MetaData = base.GetItemMetaData(*item);
  citation = base.GetItemCitation(*item);
  return true;
}

std::unique_ptr<TItemMetaData> TBaseGettersContent::GetItemMetaData(TItem& item) {
  auto MetaData = std::make_unique<TItemMetaData>();
  MetaData->url = item.URL();
  MetaData->title = item.Title();
  MetaData->comment = item.Comment();
  MetaData->KeyWords = item.KeyWords();
  MetaData->date = item.Date();
  MetaData->IconMark = item.IconMark();
  return MetaData;
}

std::unique_ptr<TItemCitation> TBaseGettersContent::GetItemCitation(TItem& item) {
  auto citation = std::make_unique<TItemCitation>();
  citation->FromAdVars(item.AdF(), item.AdD(), item.AdF2(), item.AdD2());
  return citation;
}

std::unique_ptr<TItemData> TBaseGettersContent::GetItemData(TItem& item) {
  auto ItemData = std::make_unique<TItemData>();
  ItemData->ItemType = item.HasContent() ? itPage : itBookmark;
  std::unique_ptr<TItemContent> content;
  // A page whose content cannot be read keeps the type itPage, and its content stays as
  // constructed; the other fields are still filled.
  if (GetItemContent(item, content)) ItemData->content.assign(*content);
  ItemData->MetaData.assign(*base.GetItemMetaData(item));
  ItemData->citation.assign(*base.GetItemCitation(item));
  ItemData->thumbnail = item.Thumbnail();
  ItemData->icon = IconBytes(item.Icon());
  return ItemData;
}

bool TBaseGettersContent::GetItemData(const TItemId& ItemId, std::unique_ptr<TItemData>& ItemData) {
  ItemData.reset();
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return false;
  ItemData = GetItemData(*item);
  return true;
}

bool TBaseGettersContent::GetItemFiles(const TItemId& ItemId, std::string& ZipData,
                                       std::string& ThumbnailData, std::u16string& ZipFName,
                                       std::u16string& ThumbnailZipFName) {
  ZipData.clear();
  ThumbnailData.clear();
  ZipFName.clear();
  ThumbnailZipFName.clear();
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return false;
  // A bookmark leaves the archive's name and bytes empty, yet the call goes on to the thumbnail
  // and returns true.
  if (item->HasContent() && !item->ZQAFName().empty()) {
    ZipFName = item->ZQAFName();
    ZipData = LoadFileToAnsiStr(item->ZQAFullName());
  }
  ThumbnailData = item->Thumbnail();
  // The thumbnail's name is given only along with bytes, so an empty name also tells the caller
  // there is no thumbnail.
  if (!ThumbnailData.empty()) ThumbnailZipFName = item->ThumbFName();
  return true;
}

bool TBaseGettersContent::GetMainFileData(TItem& item, std::u16string& url, std::u16string& fname,
                                          std::u16string& mime, std::u16string& chset) {
  url.clear();
  fname.clear();
  mime.clear();
  chset.clear();
  if (!item.HasContent() || item.ZQAFullName().empty()) return false;
  TZQAWork archive(item.ZQAFullName());
  return archive.GetMainFileData(url, fname, mime, chset);
}

}  // namespace sorvane

// The part of a base that reads an item's content, metadata, citation, whole
// data and files.
#pragma once

#include <memory>
#include <string>

#include "common/item_id.h"
#include "server/base/base_data.h"

namespace sorvane {

class TItem;
class TItemContent;
class TItemData;
class TItemMetaData;
class TItemCitation;

// The part of a base that reads an item's content, metadata and citation.
class TBaseGettersContent : public TBaseMixin {
 public:
  using TBaseMixin::TBaseMixin;

  // The files of the item's archive; false for a bookmark or an archive
  // without a main file.
  bool GetItemContent(TItem& item, std::unique_ptr<TItemContent>& ItemContent);
  bool GetItemContent(const TItemId& ItemId, std::unique_ptr<TItemContent>& ItemContent);
  // False when the item is missing.
  bool GetAllItemMetaData(const TItemId& ItemId, std::unique_ptr<TItemMetaData>& MetaData,
                          std::unique_ptr<TItemCitation>& citation);
  // New objects the caller owns.
  std::unique_ptr<TItemMetaData> GetItemMetaData(TItem& item);
  std::unique_ptr<TItemCitation> GetItemCitation(TItem& item);
  // Kind, content (when there is one), metadata, citation, thumbnail and icon.
  std::unique_ptr<TItemData> GetItemData(TItem& item);
  bool GetItemData(const TItemId& ItemId, std::unique_ptr<TItemData>& ItemData);
  // The archive's name and bytes (pages only) and the thumbnail's name and
  // bytes (empty when there is none). False when the item is missing.
  bool GetItemFiles(const TItemId& ItemId, std::string& ZipData, std::string& ThumbnailData,
                    std::u16string& ZipFName, std::u16string& ThumbnailZipFName);
  // The main file record of the item's archive; false for a bookmark.
  bool GetMainFileData(TItem& item, std::u16string& url, std::u16string& fname,
                       std::u16string& mime, std::u16string& chset);
};

}  // namespace sorvane

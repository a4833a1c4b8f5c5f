// The part of a base that stores an item's metadata and citation in the item.
#pragma once

#include "server/base/base_data.h"

namespace sorvane {

class TItem;
class TItemData;
class TItemMetaData;
class TItemCitation;

// The part of a base that stores an item's metadata and citation in the item.
class TItemsMetaData : public TBaseMixin {
 public:
  using TBaseMixin::TBaseMixin;

  // Title, address, comment, key words and icon mark, and the citation packed
  // into the item's four citation parts; only real changes mark the item.
  void SetItemMetaData(TItem& item, const TItemMetaData& MetaData, const TItemCitation& citation);
  // The same from an item's data; its icon bytes, when there are any,
  // become the item's icon.
  void SetItemMetaData(TItem& item, const TItemData& ItemData);
};

}  // namespace sorvane

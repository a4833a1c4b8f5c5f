// The part of a base that changes items: title, address, date, icon mark,
// icon and metadata.
#pragma once

#include <string>

#include "common/date_helpers.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "server/base/base_data.h"

namespace sorvane {

// What ChangeItem sets: all four fields, always.
struct TChangeItemRecord {
  std::u16string Title;
  std::u16string URL;
  TDateTime Date = 0;
  TIconMark IconMark = mkCustom;
};

// The part of a base that changes items: title, address, date, icon and metadata.
class TItemsChange : public TBaseMixin {
 public:
  using TBaseMixin::TBaseMixin;

  // Each gives false, changing nothing, when the item is missing.
  bool ChangeItem(const TItemId& ItemId, const TChangeItemRecord& data);
  // icon: a data address as stored (empty for none).
  bool ChangeItemIcon(const TItemId& ItemId, const std::string& icon);
  bool ChangeItemMetaData(const TItemId& ItemId, const TItemMetaData& MetaData,
                          const TItemCitation& citation);
};

}  // namespace sorvane

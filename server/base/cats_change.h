// The part of a base that changes categories and freezes their sort order.
#pragma once

#include <cstdint>
#include <string>

#include "common/item_id.h"
#include "server/base/base_data.h"
#include "server/base/cat_list.h"

namespace sorvane {

// What ChangeCat applies: each field only when its "Is" flag is set.
struct TChangeCatRecord {
  int32_t CatId = 0;
  bool IsSortBy = false;
  SortType SortBy = AscNone;
  bool IsTitle = false;
  std::u16string Title;
  bool IsIcon = false;
  std::string icon;  // a data address as stored
  bool IsComment = false;
  std::u16string comment;
  bool IsThumbItemId = false;
  TItemId ThumbItemId;
};

// The part of a base that changes categories and freezes their sort order.
class TCatsChange : public TBaseMixin {
 public:
  using TBaseMixin::TBaseMixin;

  // Whether anything changed; renamed when the title did. A title that a
  // sibling already has is not taken.
  bool ChangeCat(const TChangeCatRecord& data, bool& renamed);
  // The current sorted view becomes the stored order of the category's
  // children and items; the sort order becomes AscNone or DescNone.
  void SaveCatSort(int32_t CatId);
};

}  // namespace sorvane

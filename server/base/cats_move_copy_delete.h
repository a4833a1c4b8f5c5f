// The part of a base that moves, copies and deletes categories with their
// folders.
#pragma once

#include <cstdint>
#include <string>

#include "common/item_id.h"
#include "server/base/base_data.h"

namespace sorvane {

class TCat;

// The part of a base that moves, copies and deletes categories.
class TCatsMCD : public TBaseMixin {
 public:
  using TBaseMixin::TBaseMixin;

  // The category placed under NewParentId before NewNextId (last for 0)
  // under title; its id afterwards (a day category is copied as a plain one
  // and deleted once cats.dat holds the copy: the copy's id), 0 when nothing
  // was done. A category is never moved below itself.
  int32_t MoveCat(int32_t CatId, int32_t NewParentId, int32_t NewNextId,
                  const std::u16string& title);
  // The same with the category's copy title.
  int32_t MoveCatWithSameTitle(int32_t CatId, int32_t NewParentId, int32_t NewNextId);
  // A plain copy with its items and sub-categories under NewParentId before
  // NewNextId; its id, 0 on failure. NewCats (may be null) receives the ids
  // of the sub-categories created.
  int32_t CopyCat(int32_t CatId, int32_t NewParentId, int32_t NewNextId,
                  const std::u16string& title, TCatIdsList* NewCats);
  int32_t CopyCatWithSameTitle(int32_t CatId, int32_t NewParentId, int32_t NewNextId,
                               TCatIdsList* NewCats);
  // The category (above 10) with everything below it and its folder.
  void DeleteCat(int32_t CatId);

 private:
  // Copies comment, thumbnail item, icon and the items of source into
  // target; false when an item could not be copied.
  bool FillCopy(TCat& source, TCat& target);
  bool MoveToOtherParent(TCat& cat, TCat& NewParent, int32_t NewNextId,
                         const std::u16string& title);
};

}  // namespace sorvane

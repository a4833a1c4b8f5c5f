// The abstract interface of one open base. The category list holds the small
// TBaseBaseInterface to find its base folder and to load items; the parts of
// TBase call each other only through TBaseInterface, which TBase implements by
// forwarding to the part that owns each operation. The operations keep their
// slot order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/date_helpers.h"
#include "common/item_id.h"

namespace sorvane {

class TCat;
class TItem;
class TItemData;
class TItemMetaData;
class TItemCitation;

// What a category list needs of its base.
class TBaseBaseInterface {
 public:
  virtual ~TBaseBaseInterface() = default;

  // 0: the base folder, ending with "/".
  virtual std::u16string BasePath() const = 0;
  // 1: the base id.
  virtual std::u16string BaseId() const = 0;
  // 2: loads that category's items when they are not loaded.
  virtual void LoadCatById(int32_t CatId) = 0;
};

// Every operation one part of a base may ask of another.
class TBaseInterface : public TBaseBaseInterface {
 public:
  // 3: opens the base in that folder.
  virtual void LoadBase(const std::u16string& PathName) = 0;
  // 4: reads the category's items once.
  virtual void LoadCat(TCat& cat) = 0;
  // 5: writes what changed; false when some of it could not be written.
  virtual bool SaveChanges() = 0;
  // 6: saves everything, then drops all items from memory.
  virtual void BaseToLowMode() = 0;
  // 7: replaces the base id; the next save writes it.
  virtual void CorrectBaseId(const std::u16string& BaseId) = 0;
  // 8: a new normal category under ParentId; title may be made unique.
  virtual bool NewNormalCat(int32_t ParentId, std::u16string& title, int32_t& CatId) = 0;
  // 9: the auto category of that date (created when missing); the ids of the
  // categories created are added to NewCats.
  virtual int32_t CreateCurrentAutoCat(TCatIdsList& NewCats, TDateTime date) = 0;
  // 10: a copy of item in cat under that title; null on failure. The
  // category owns the new item.
  virtual TItem* CreateItemFromExisting(TItem& item, TCat& cat, const std::u16string& title) = 0;
  // 11
  virtual bool DeleteItem(const TItemId& ItemId) = 0;
  // 12: the category owns what cat points at.
  virtual bool FindCat(int32_t CatId, TCat*& cat) = 0;
  // 13: loads the category's items when needed.
  virtual bool FindItem(const TItemId& ItemId, TItem*& item) = 0;
  // 14
  virtual void ItemIdsFromCatIds(const TCatIdsList& CatIds, bool WithSubCats, bool WithContentOnly,
                                 TItemIdsList& ItemIds) = 0;
  // 15: the items found, in list order; the categories own them.
  virtual TListEx<TItem*> ItemIdsToItemObjects(const TItemIdsList& ItemIds) = 0;
  // 16
  virtual void AllParentsForCatIds(const TCatIdsList& CatIds, TCatIdsList& ParentCatIds) = 0;
  // 17
  virtual void AllChildrenForCatIds(const TCatIdsList& CatIds, TCatIdsList& ChildrenCatIds) = 0;
  // 18: a new object the caller owns; null when there is none.
  virtual std::unique_ptr<TItemMetaData> GetItemMetaData(TItem& item) = 0;
  // 19: a new object the caller owns; null when there is none.
  virtual std::unique_ptr<TItemCitation> GetItemCitation(TItem& item) = 0;
  // 20
  virtual void SetItemMetaData(TItem& item, const TItemData& ItemData) = 0;
  // 21
  virtual void SetItemMetaData(TItem& item, const TItemMetaData& MetaData,
                               const TItemCitation& citation) = 0;
};

}  // namespace sorvane

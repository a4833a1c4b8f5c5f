// A base that is only its category list, for tests of categories, items and
// the helpers over them: loading a category marks it filled and runs an
// optional loader that adds the "stored" items.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "server/base/base_interface.h"
#include "server/base/cat_list.h"

namespace sorvane::testing {

// Implements the base interface over a bare TCatList, so code that takes a TBaseInterface runs on
// categories held only in memory. The two Find methods pass straight on to cats, and LoadCat goes
// through LoadCatById, where Filled, loads and loader meet. The other overrides give fixed answers
// or do nothing. A test must set loader before a category's first load, because a filled category
// isn't loaded again.
class FakeBase : public TBaseInterface {
 public:
  explicit FakeBase(std::u16string path = u"/base/") : path_(std::move(path)) {
    for (int32_t id : kTopCatIds) cats.AddTopCat(id);
  }

  std::u16string BasePath() const override { return path_; }
  std::u16string BaseId() const override { return u"BASE-ID"; }
  void LoadCatById(int32_t CatId) override {
    TCat* cat = nullptr;
    // An unknown id and a filled category both stop here, so loads counts real loads and not
    // calls.
    if (!cats.FindCat(CatId, cat) || cat->Filled) return;
    ++loads[CatId];
    // Set before loader runs, so a loader that asks for the same category again returns at the
    // check above instead of recursing.
    cat->Filled = true;
    if (loader) loader(*cat);
  }

  void LoadBase(const std::u16string&) override {}
  void LoadCat(TCat& cat) override { LoadCatById(cat.id()); }
  bool SaveChanges() override { return true; }
  void BaseToLowMode() override {}
  void CorrectBaseId(const std::u16string&) override {}
  bool NewNormalCat(int32_t, std::u16string&, int32_t&) override { return false; }
  int32_t CreateCurrentAutoCat(TCatIdsList&, TDateTime) override { return 0; }
  TItem* CreateItemFromExisting(TItem&, TCat&, const std::u16string&) override { return nullptr; }
  bool DeleteItem(const TItemId&) override { return false; }
  bool FindCat(int32_t CatId, TCat*& cat) override { return cats.FindCat(CatId, cat); }
  bool FindItem(const TItemId& ItemId, TItem*& item) override {
    return cats.FindItem(ItemId, item);
  }
  void ItemIdsFromCatIds(const TCatIdsList&, bool, bool, TItemIdsList&) override {}
  TListEx<TItem*> ItemIdsToItemObjects(const TItemIdsList&) override { return {}; }
  void AllParentsForCatIds(const TCatIdsList&, TCatIdsList&) override {}
  void AllChildrenForCatIds(const TCatIdsList&, TCatIdsList&) override {}
  std::unique_ptr<TItemMetaData> GetItemMetaData(TItem&) override { return nullptr; }
  std::unique_ptr<TItemCitation> GetItemCitation(TItem&) override { return nullptr; }
  void SetItemMetaData(TItem&, const TItemData&) override {}
  void SetItemMetaData(TItem&, const TItemMetaData&, const TItemCitation&) override {}

  // A normal category under parent with that title, its items loaded (none).
  TCat* AddCat(int32_t parent_id, int32_t id, const std::u16string& title) {
    TCat* parent = nullptr;
    cats.FindCat(parent_id, parent);
    TCat* cat = cats.AddExists(parent, id, ctNormal);
    cat->SetTitle(title);
    // Filled by hand, so a later LoadCatById neither counts this category nor runs loader on it.
    cat->Filled = true;
    return cat;
  }

  TCatList cats{*this};
  std::function<void(TCat&)> loader;
  // Keyed by category id; reading an id that was never loaded with [] gives 0.
  std::map<int32_t, int> loads;

 private:
  std::u16string path_;
};

}  // namespace sorvane::testing

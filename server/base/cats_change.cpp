/*
 * Applies edits to one category, or turns its sorted view into its stored order. An unknown id
 * changes nothing; otherwise the setters and chain moves mark what a later save must write.
 */
#include "server/base/cats_change.h"

#include "common/string_functions.h"
#include "server/base/base_interface.h"
#include "server/base/id_utils.h"

namespace sorvane {

namespace {

// Loading gives these their fixed titles again, so a rename would not last.
bool HasFixedTitle(int32_t CatId) {
  return CatId == kSorvaneCatId || CatId == kSavedItemsCatId || CatId == kAutoSavedCatId;
}

}  // namespace

bool TCatsChange::ChangeCat(const TChangeCatRecord& data, bool& renamed) {
  renamed = false;
  TCat* cat = nullptr;
  if (!base.FindCat(data.CatId, cat)) return false;
  bool changed = false;
  if (data.IsSortBy && data.SortBy != cat->SortBy()) {
    cat->SetSortBy(data.SortBy);
    changed = true;
  }
  if (data.IsTitle && !HasFixedTitle(cat->id())) {
    std::u16string title = TrimRightBlanks(data.Title);
    int32_t sibling = 0;
    // A top category has no parent, so its title is not compared with its siblings'. A refused
    // title does not stop the fields below.
    bool taken = cat->ParentCat() && cat->ParentCat()->HasChildCatWithTitle(title, sibling);
    if (!title.empty() && title != cat->Title() && !taken) {
      cat->SetTitle(title);
      changed = true;
      renamed = true;
    }
  }
  // From here on a set flag counts as a change even when the value is equal.
  if (data.IsIcon) {
    cat->SetIcon(data.icon);
    changed = true;
  }
  if (data.IsComment) {
    cat->SetComment(data.comment);
    changed = true;
  }
  if (data.IsThumbItemId) {
    cat->SetThumbItemId(data.ThumbItemId);
    changed = true;
  }
  return changed;
}

void TCatsChange::SaveCatSort(int32_t CatId) {
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) return;
  base.LoadCatById(CatId);
  // Both sorted lists are taken before any relinking, which changes the chains.
  TListEx<TCat*> children = SortCatChildren(*cat, false);
  TListEx<TItem*> items = SortCatItems(*cat, false);
  // Appending each in turn at the end leaves the chains in the sorted order.
  for (TCat* child : children) BaseData.cats->ReinsertCatId(*child, *cat, 0);
  for (TItem* item : items) cat->items().ReinsertItemId(*item, TItemId{});
  // The direction survives: AscDate (2) becomes AscNone, DescURL (7) becomes DescNone.
  cat->SetSortBy(cat->SortBy() < DescNone ? AscNone : DescNone);
  cat->MarkCatAndItemsChanged();
}

}  // namespace sorvane

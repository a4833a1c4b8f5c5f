#include "server/base/items_move_copy_delete.h"

#include "common/file_functions.h"
#include "server/base/base_interface.h"
#include "server/base/base_io.h"
#include "server/base/cat_list.h"
#include "server/base/show_item.h"

namespace sorvane {

namespace {

// Copies a companion file of an item when the source has one; false only
// when a file that exists could not be copied.
bool CopyItemFile(const std::u16string& source, const std::u16string& target) {
  if (source.empty() || !IsExistingFile(source)) return true;
  if (target.empty()) return false;
  ForceFolders(FolderOf(target));
  return ForceCopyFile(source, target, false);
}

// Whether items put into the category are kept: the top categories other
// than 2 read and write no item file, so an item moved there would vanish.
bool KeepsItems(int32_t CatId) {
  return CatId == kSavedItemsCatId || CatId > kLastTopCatId;
}

}  // namespace

TItem* TItemsMCD::CreateItemFromExisting(TItem& item, TCat& cat, const std::u16string& title) {
  item.CheckIco();
  TItem* copy = item.HasContent() ? cat.items().AddNewPage() : cat.items().AddNewBookmark();
  if (!copy) return nullptr;
  copy->Assign(item);
  copy->SetTitle(title);
  copy->SetZQAFName(NewArchiveName());
  bool copied = true;
  if (item.HasContent()) copied = CopyItemFile(item.ZQAFullName(), copy->ZQAFullName());
  if (copied) copied = CopyItemFile(item.ThumbFullName(), copy->ThumbFullName());
  if (!copied) {
    // A copy without its files would be a broken item, and a move would
    // then delete the only good one.
    ForceDeleteFile(copy->ZQAFullName());
    ForceDeleteFile(copy->ThumbFullName());
    cat.items().DeleteId(copy->id());
    return nullptr;
  }
  return copy;
}

TItemId TItemsMCD::MoveItem(const TItemId& ItemId, int32_t NewCatId, const TItemId& NextId,
                            const std::u16string& title) {
  TItem* item = nullptr;
  TCat* cat = nullptr;
  if (!base.FindItem(ItemId, item) || !base.FindCat(NewCatId, cat)) return {};
  base.LoadCatById(NewCatId);
  if (&item->Cat() == cat) {
    // An id with a missing part places last, as the item list reads it.
    TItemId next = NextId.IsEmpty() ? TItemId{} : NextId;
    if (item->NextItemId() == next || next == item->id() || cat->items().Count() <= 1) {
      return {};
    }
    item->SetTitle(title);
    cat->items().ReinsertItemId(*item, NextId);
    return item->id();
  }
  if (!KeepsItems(NewCatId)) return {};
  TItem* copy = base.CreateItemFromExisting(*item, *cat, title);
  if (!copy) return {};
  cat->items().ReinsertItemId(*copy, NextId);
  TItemId result = copy->id();
  base.DeleteItem(ItemId);
  return result;
}

TItemId TItemsMCD::MoveItemWithSameTitle(const TItemId& ItemId, int32_t NewCatId,
                                         const TItemId& NextId) {
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return {};
  return MoveItem(ItemId, NewCatId, NextId, item->Title());
}

TItemId TItemsMCD::CopyItem(const TItemId& ItemId, int32_t NewCatId, const TItemId& NextId,
                            const std::u16string& title) {
  TItem* item = nullptr;
  TCat* cat = nullptr;
  if (!base.FindItem(ItemId, item) || !base.FindCat(NewCatId, cat)) return {};
  if (!KeepsItems(NewCatId)) return {};
  base.LoadCatById(NewCatId);
  TItem* copy = base.CreateItemFromExisting(*item, *cat, title);
  if (!copy) return {};
  cat->items().ReinsertItemId(*copy, NextId);
  return copy->id();
}

TItemId TItemsMCD::CopyItemWithSameTitle(const TItemId& ItemId, int32_t NewCatId,
                                         const TItemId& NextId) {
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return {};
  return CopyItem(ItemId, NewCatId, NextId, item->Title());
}

bool TItemsMCD::DeleteItem(const TItemId& ItemId) {
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return false;
  ShowItemsCache().DeleteItem(base.BaseId(), item->id());
  item->CheckIco();
  if (item->HasContent() && !item->ZQAFullName().empty()) {
    BaseData.PendingFileRemovals.emplace_back(item->Cat().id(), item->ZQAFullName());
  }
  if (!item->ThumbFullName().empty())
    BaseData.PendingFileRemovals.emplace_back(item->Cat().id(), item->ThumbFullName());
  item->Cat().items().DeleteId(item->id());
  return true;
}

}  // namespace sorvane

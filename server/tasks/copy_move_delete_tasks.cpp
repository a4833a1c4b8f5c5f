#include "server/tasks/copy_move_delete_tasks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/file_functions.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/base/notifier.h"
#include "server/base/show_item.h"
#include "server/tasks/params.h"
#include "server/tasks/saving_requests.h"

namespace sorvane {

namespace {

// Whether items can go into the category: the top categories other than 2
// keep none, and those are refused rather than failed.
bool KeepsItems(TBase& base, int32_t CatId) {
  return base.CatExists(CatId) && (CatId == kSavedItemsCatId || CatId > kLastTopCatId);
}

}  // namespace

// --- copy and move ---

TCopyMoveTaskBase::TCopyMoveTaskBase(TBase* onBase, TNotifier* onNotifier,
                                     const TInParams& inParams, std::u16string_view clientId)
    : TLongTask(onBase, inParams, clientId),
      notifier(onNotifier),
      ItemIds(inParams.ItemIds()),
      CatIds(inParams.CatIdsWithoutTops()),
      NewParentId(inParams.NewParentId()),
      NextCatId(inParams.NextCatId()),
      NextItemId(inParams.NextItemId()) {
  WaitClientBeforeDeleteTask = false;
  TotalItems = static_cast<int32_t>(ItemIds.size() + CatIds.size());
}

void TCopyMoveTaskBase::GetResults(TOutParams& OutParams) {
  OutParams.SetProgress(TaskProgress(CatsIter + ItemsIter, TotalItems));
}

bool TCopyMoveTaskBase::AllDone() const {
  return CatsIter >= static_cast<int32_t>(CatIds.size()) &&
         ItemsIter >= static_cast<int32_t>(ItemIds.size());
}

void TCopyMoveTaskBase::FinishStep() {
  base->SaveChanges();
  if (status == tsEnded) return;
  if (AllDone()) {
    base->UpdateCatsHistoryList(NewParentId);
    status = tsEnded;
  }
}

bool TCopyMoveTaskBase::Stored(int32_t catId) {
  if (StoreBaseChanges(*base, catId, true)) return true;
  Fail();
  return false;
}

void TCopyMoveTaskBase::Fail() {
  WriteFailure = BaseWriteFailure(*base);
  status = tsEnded;
  // The client must learn of the failure: the end waits for its poll.
  WaitClientBeforeDeleteTask = true;
}

// Each copy is stored before the clients hear of it; one that can't be
// stored is taken back and ends the task, since a full disk fails the rest
// as well.
void TCopyTask::step() {
  StartStep();
  const auto cats = static_cast<int32_t>(CatIds.size());
  const auto items = static_cast<int32_t>(ItemIds.size());
  while (status == tsWork && CatsIter < cats && InSlice()) {
    const int32_t CatId = CatIds[static_cast<size_t>(CatsIter)];
    TCatIdsList made;
    const int32_t copy = base->CopyCatWithSameTitle(CatId, NewParentId, NextCatId, &made);
    ++CatsIter;
    if (copy == 0) {
      // A category that is gone is left out; one that is there was not copied.
      if (base->CatExists(CatId) && base->CatExists(NewParentId)) Fail();
      continue;
    }
    if (!Stored(0)) {
      base->DeleteCat(copy);
      break;
    }
    if (notifier != nullptr) {
      notifier->NotifyCopyCat(ClientId(), copy);
      notifier->NotifyAddCats(made);
    }
  }
  if (CatsIter >= cats) {
    while (status == tsWork && ItemsIter < items && InSlice()) {
      const TItemId& ItemId = ItemIds[static_cast<size_t>(ItemsIter)];
      const TItemId copy = base->CopyItemWithSameTitle(ItemId, NewParentId, NextItemId);
      ++ItemsIter;
      if (copy.IsEmpty()) {
        TItem* item = nullptr;
        if (base->FindItem(ItemId, item) && KeepsItems(*base, NewParentId)) Fail();
        continue;
      }
      // A copy whose record could not be written is read away again.
      if (!Stored(NewParentId)) break;
      if (notifier != nullptr) notifier->NotifyCopyItem(ClientId(), copy);
    }
  }
  FinishStep();
}

bool TMoveTask::MoveCat(int32_t CatId) {
  TCat* cat = nullptr;
  if (!base->FindCat(CatId, cat)) return true;
  const int32_t oldParentId = cat->ParentCatId();
  const int32_t oldNextId = cat->NextCatId();
  const std::u16string oldTitle = cat->Title();
  const int32_t moved = base->MoveCatWithSameTitle(CatId, NewParentId, NextCatId);
  if (moved == 0) {
    // A day category that is still there could not be stored as its copy.
    return !(cat->CType() == ctAutoDay && base->CatExists(CatId) && base->CatExists(NewParentId));
  }
  if (!Stored(0)) {
    // The folder has moved already: back to where cats.dat has it.
    if (moved == CatId) base->MoveCat(CatId, oldParentId, oldNextId, oldTitle);
    return false;
  }
  if (notifier != nullptr) {
    if (moved != CatId) notifier->NotifyDeleteCat(ClientId(), CatId);
    notifier->NotifyMoveCat(ClientId(), moved);
  }
  return true;
}

bool TMoveTask::MoveItem(const TItemId& ItemId) {
  TItem* item = nullptr;
  if (!base->FindItem(ItemId, item)) return true;
  if (ItemId.CatId == NewParentId) {
    const TItemId moved = base->MoveItemWithSameTitle(ItemId, NewParentId, NextItemId);
    if (moved.IsEmpty()) return true;
    // Not written: the category is read again in its stored order.
    if (!Stored(NewParentId)) return false;
    if (notifier != nullptr) notifier->NotifyMoveItem(ClientId(), ItemId, moved);
    return true;
  }
  // A move is a copy and a delete. The copy is stored before the item
  // leaves its category, so a disk that fills up meanwhile loses neither.
  const TItemId moved = base->CopyItemWithSameTitle(ItemId, NewParentId, NextItemId);
  if (moved.IsEmpty()) {
    if (!KeepsItems(*base, NewParentId)) return true;
    Fail();
    return false;
  }
  if (!Stored(NewParentId)) return false;
  // The old record goes first; its files only once that is stored.
  std::vector<std::u16string> files;
  if (base->FindItem(ItemId, item)) {
    item->CheckIco();
    if (item->HasContent()) files.push_back(item->ZQAFullName());
    files.push_back(item->ThumbFullName());
    ShowItemsCache().DeleteItem(base->BaseId(), ItemId);
    item->Cat().items().DeleteId(ItemId);
  }
  if (!Stored(ItemId.CatId)) {
    // The old record is read back with its files: the item is in both
    // places, and the clients learn of the copy.
    if (notifier != nullptr) notifier->NotifyCopyItem(ClientId(), moved);
    return false;
  }
  for (const std::u16string& file : files) {
    if (!file.empty()) ForceDeleteFile(file);
  }
  if (notifier != nullptr) notifier->NotifyMoveItem(ClientId(), ItemId, moved);
  return true;
}

void TMoveTask::step() {
  StartStep();
  const auto cats = static_cast<int32_t>(CatIds.size());
  const auto items = static_cast<int32_t>(ItemIds.size());
  while (status == tsWork && CatsIter < cats && InSlice()) {
    const int32_t CatId = CatIds[static_cast<size_t>(CatsIter)];
    if (base->CheckCatInDeletingLocked(CatId)) {
      WaitRestOfSlice();
      break;
    }
    ++CatsIter;
    if (!MoveCat(CatId) && status == tsWork) Fail();
  }
  if (CatsIter >= cats) {
    while (status == tsWork && ItemsIter < items && InSlice()) {
      const TItemId& ItemId = ItemIds[static_cast<size_t>(ItemsIter)];
      // Reordering inside the item's own category never deletes it, so a
      // lock doesn't hold it back.
      if (ItemId.CatId != NewParentId && base->CheckItemInDeletingLocked(ItemId)) {
        WaitRestOfSlice();
        break;
      }
      ++ItemsIter;
      if (!MoveItem(ItemId) && status == tsWork) Fail();
    }
  }
  FinishStep();
}

// --- delete ---

TDeleteTask::TDeleteTask(TBase* onBase, TNotifier* onNotifier, const TInParams& inParams,
                         std::u16string_view clientId)
    : TLongTask(onBase, inParams, clientId),
      notifier(onNotifier),
      ItemIds(inParams.ItemIds()),
      CatIds(inParams.CatIdsWithoutTops()) {
  WaitClientBeforeDeleteTask = false;
  TotalItems = static_cast<int64_t>(ItemIds.size() + CatIds.size());
  if (base == nullptr) return;
  // The items inside the listed categories count too, so that the progress
  // moves steadily when one category holds most of the work.
  for (const int32_t CatId : CatIds) {
    if (!base->CatExists(CatId)) continue;
    TCatIdsList below;
    base->AllChildrenForCatIds(TCatIdsList{CatId}, below);
    if (std::find(below.begin(), below.end(), CatId) == below.end()) below.push_back(CatId);
    for (const int32_t id : below) {
      int32_t count = 0;
      if (base->GetCatItemsCount(id, count)) TotalItems += count;
    }
  }
}

void TDeleteTask::GetResults(TOutParams& OutParams) {
  OutParams.SetProgress(TaskProgress(ItemsIter + CatsIter + ItemsDone, TotalItems));
}

bool TDeleteTask::EmptyCat(TCat& cat) {
  base->LoadCat(cat);
  while (cat.LastChildItem() != nullptr && InSlice()) {
    const TItemId ItemId = cat.LastChildItem()->id();
    if (!base->DeleteItem(ItemId)) return false;
    if (notifier != nullptr) notifier->NotifyDeleteItem(ClientId(), ItemId);
    ++ItemsDone;
  }
  if (cat.LastChildItem() != nullptr) return false;
  const int32_t CatId = cat.id();
  base->DeleteCat(CatId);
  if (base->CatExists(CatId)) return false;
  if (notifier != nullptr) notifier->NotifyDeleteCat(ClientId(), CatId);
  return true;
}

bool TDeleteTask::WorkOnCat(int32_t CatId) {
  TCat* cat = nullptr;
  if (!base->FindCat(CatId, cat)) return true;
  // A category that could not be emptied while the slice still lasts
  // failed on a delete: it is given up rather than tried forever.
  if (cat->FirstChildCat() == nullptr) return EmptyCat(*cat) || InSlice();
  TCat* deepest = cat;
  while (deepest->FirstChildCat() != nullptr) deepest = deepest->FirstChildCat();
  return !EmptyCat(*deepest) && InSlice();
}

void TDeleteTask::step() {
  StartStep();
  const auto cats = static_cast<int32_t>(CatIds.size());
  const auto items = static_cast<int32_t>(ItemIds.size());
  while (ItemsIter < items && InSlice()) {
    const TItemId& ItemId = ItemIds[static_cast<size_t>(ItemsIter)];
    if (base->CheckItemInDeletingLocked(ItemId)) {
      WaitRestOfSlice();
      break;
    }
    if (base->DeleteItem(ItemId) && notifier != nullptr) {
      notifier->NotifyDeleteItem(ClientId(), ItemId);
    }
    ++ItemsIter;
  }
  if (ItemsIter >= items) {
    while (CatsIter < cats && InSlice()) {
      const int32_t CatId = CatIds[static_cast<size_t>(CatsIter)];
      if (base->CheckCatInDeletingLocked(CatId)) {
        WaitRestOfSlice();
        break;
      }
      // A category with much below it takes several passes; the loop goes
      // on with it while the slice lasts.
      if (WorkOnCat(CatId)) ++CatsIter;
    }
  }
  base->SaveChanges();
  if (ItemsIter >= items && CatsIter >= cats) status = tsEnded;
}

}  // namespace sorvane

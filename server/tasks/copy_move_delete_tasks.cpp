#include "server/tasks/copy_move_delete_tasks.h"

#include <algorithm>

#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/base/notifier.h"
#include "server/tasks/params.h"

namespace sorvane {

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
  if (AllDone()) {
    base->UpdateCatsHistoryList(NewParentId);
    status = tsEnded;
  }
}

void TCopyTask::step() {
  StartStep();
  const auto cats = static_cast<int32_t>(CatIds.size());
  const auto items = static_cast<int32_t>(ItemIds.size());
  while (CatsIter < cats && InSlice()) {
    TCatIdsList made;
    const int32_t copy = base->CopyCatWithSameTitle(CatIds[static_cast<size_t>(CatsIter)],
                                                    NewParentId, NextCatId, &made);
    if (copy != 0 && notifier != nullptr) {
      notifier->NotifyCopyCat(ClientId(), copy);
      notifier->NotifyAddCats(made);
    }
    ++CatsIter;
  }
  if (CatsIter >= cats) {
    while (ItemsIter < items && InSlice()) {
      const TItemId copy = base->CopyItemWithSameTitle(ItemIds[static_cast<size_t>(ItemsIter)],
                                                       NewParentId, NextItemId);
      if (!copy.IsEmpty() && notifier != nullptr) notifier->NotifyCopyItem(ClientId(), copy);
      ++ItemsIter;
    }
  }
  FinishStep();
}

void TMoveTask::step() {
  StartStep();
  const auto cats = static_cast<int32_t>(CatIds.size());
  const auto items = static_cast<int32_t>(ItemIds.size());
  while (CatsIter < cats && InSlice()) {
    const int32_t CatId = CatIds[static_cast<size_t>(CatsIter)];
    if (base->CheckCatInDeletingLocked(CatId)) {
      WaitRestOfSlice();
      break;
    }
    const int32_t moved = base->MoveCatWithSameTitle(CatId, NewParentId, NextCatId);
    if (moved != 0 && notifier != nullptr) {
      if (moved != CatId) notifier->NotifyDeleteCat(ClientId(), CatId);
      notifier->NotifyMoveCat(ClientId(), moved);
    }
    ++CatsIter;
  }
  if (CatsIter >= cats) {
    while (ItemsIter < items && InSlice()) {
      const TItemId& ItemId = ItemIds[static_cast<size_t>(ItemsIter)];
      // Reordering inside the item's own category never deletes it, so a
      // lock doesn't hold it back.
      if (ItemId.CatId != NewParentId && base->CheckItemInDeletingLocked(ItemId)) {
        WaitRestOfSlice();
        break;
      }
      const TItemId moved = base->MoveItemWithSameTitle(ItemId, NewParentId, NextItemId);
      if (!moved.IsEmpty() && notifier != nullptr) {
        notifier->NotifyMoveItem(ClientId(), ItemId, moved);
      }
      ++ItemsIter;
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

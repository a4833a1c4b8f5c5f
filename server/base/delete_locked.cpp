/*
 * Holds the locks of running tasks and answers whether a category or an item falls under one of
 * them. The tree lookups happen once, when a lock is added, and their results are stored in the
 * lock, so the two checks only search ready lists. A lock stays in force until its task or its
 * client is removed.
 */
#include "server/base/delete_locked.h"

#include <algorithm>
#include <memory>

#include "server/base/base_interface.h"

namespace sorvane {

namespace {

template <typename List, typename Value>
bool Contains(const List& list, const Value& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

void TDeletingLocked::AddDeletingLocked(int32_t TaskId, const std::u16string& ClientId,
                                        const TCatIdsList* CatIds, const TItemIdsList* ItemIds) {
  auto lock = std::make_unique<TLockedForTask>();
  lock->TaskId = TaskId;
  lock->ClientId = ClientId;
  if (CatIds) {
    lock->CatIds = *CatIds;
    // In a chain 1 > 2 > 3, locking category 2 puts 1 and 3 into ChildParentCatIds, so a category
    // check on 1, 2 or 3 reports a lock.
    base.AllParentsForCatIds(lock->CatIds, lock->ChildParentCatIds);
    base.AllChildrenForCatIds(lock->CatIds, lock->ChildParentCatIds);
  }
  if (ItemIds) {
    lock->ItemIds = *ItemIds;
    // Must run before the next call, which reads CatsForItemIds. For items, only ancestors are
    // added, not the categories below.
    ItemIdsToCatIds(lock->ItemIds, lock->CatsForItemIds);
    base.AllParentsForCatIds(lock->CatsForItemIds, lock->ChildParentCatIds);
  }
  locks.push_back(std::move(lock));
}

void TDeletingLocked::AddDeletingLockedCatId(int32_t TaskId, const std::u16string& ClientId,
                                             int32_t CatId) {
  TCatIdsList CatIds{CatId};
  AddDeletingLocked(TaskId, ClientId, &CatIds, nullptr);
}

void TDeletingLocked::RemoveDeletingLocked(int32_t TaskId) {
  // The filter returns true for the locks to keep.
  locks.DeleteWithFilter([TaskId](const TLockedForTask* lock) { return lock->TaskId != TaskId; });
}

void TDeletingLocked::RemoveDeletingLockedForClient(const std::u16string& ClientId) {
  locks.DeleteWithFilter(
      [&ClientId](const TLockedForTask* lock) { return lock->ClientId != ClientId; });
}

bool TDeletingLocked::CheckItemInDeletingLocked(const TItemId& ItemId) const {
  return std::any_of(locks.begin(), locks.end(), [&ItemId](const auto& lock) {
    return Contains(lock->ItemIds, ItemId) || Contains(lock->CatIds, ItemId.CatId);
  });
}

bool TDeletingLocked::CheckCatInDeletingLocked(int32_t CatId) const {
  return std::any_of(locks.begin(), locks.end(), [CatId](const auto& lock) {
    return Contains(lock->CatIds, CatId) || Contains(lock->CatsForItemIds, CatId) ||
           Contains(lock->ChildParentCatIds, CatId);
  });
}

}  // namespace sorvane

// The part of a base that keeps categories and items locked against deletion
// while data-management tasks work on them: one lock per running task, asked
// by the move and delete tasks before they act.
#pragma once

#include <cstdint>
#include <string>

#include "common/item_id.h"
#include "server/base/base_data.h"

namespace sorvane {

// What one task has locked.
class TLockedForTask {
 public:
  int32_t TaskId = 0;
  std::u16string ClientId;
  // The categories locked as wholes.
  TCatIdsList CatIds;
  // The items locked one by one.
  TItemIdsList ItemIds;
  // The ancestors and descendants of CatIds and the ancestors of CatsForItemIds.
  TCatIdsList ChildParentCatIds;
  // The distinct categories that hold the items of ItemIds.
  TCatIdsList CatsForItemIds;
};

// The part of a base that keeps categories and items locked against deletion.
class TDeletingLocked {
 public:
  TDeletingLocked(TBaseInterface& Base, TBaseData& Data) : base(Base), BaseData(Data) {}
  TDeletingLocked(const TDeletingLocked&) = delete;
  TDeletingLocked& operator=(const TDeletingLocked&) = delete;

  // Adds a lock; either list may be absent (null).
  void AddDeletingLocked(int32_t TaskId, const std::u16string& ClientId, const TCatIdsList* CatIds,
                         const TItemIdsList* ItemIds);
  void AddDeletingLockedCatId(int32_t TaskId, const std::u16string& ClientId, int32_t CatId);
  // Removes every lock of that task (of that client); the others keep their order.
  void RemoveDeletingLocked(int32_t TaskId);
  void RemoveDeletingLockedForClient(const std::u16string& ClientId);
  // The item itself or its whole category is locked.
  bool CheckItemInDeletingLocked(const TItemId& ItemId) const;
  // The category is locked, holds a locked item, or lies above or below a
  // locked category, or above a category that holds a locked item.
  bool CheckCatInDeletingLocked(int32_t CatId) const;

  // The locks in the order they were added.
  const TObjectListEx<TLockedForTask>& Locks() const { return locks; }

 private:
  TBaseInterface& base;
  [[maybe_unused]] TBaseData& BaseData;
  TObjectListEx<TLockedForTask> locks;
};

}  // namespace sorvane

// Copying, moving and deleting a selection of categories and items inside the
// open base as long tasks: each step works for about one slice, saves what it
// did and tells the clients of every change.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/item_id.h"
#include "server/tasks/long_tasks.h"

namespace sorvane {

class TCat;
class TNotifier;

// The fields shared by the copy and the move task.
class TCopyMoveTaskBase : public TLongTask {
 public:
  TCopyMoveTaskBase(TBase* base, TNotifier* notifier, const TInParams& inParams,
                    std::u16string_view clientId);

  void GetResults(TOutParams& OutParams) override;

  TNotifier* notifier;
  TItemIdsList ItemIds;
  TCatIdsList CatIds;
  int32_t NewParentId;
  int32_t NextCatId;
  TItemId NextItemId;
  int32_t TotalItems;
  int32_t CatsIter = 0;
  int32_t ItemsIter = 0;

 protected:
  bool AllDone() const;
  // Saves, and at the end records the target as a recent category.
  void FinishStep();
  // Stores what one element changed; false, with the task ended as failed,
  // when that could not be written.
  bool Stored(int32_t catId);
  // Ends the task as failed at a change that could not be stored.
  void Fail();
};

class TCopyTask : public TCopyMoveTaskBase {
 public:
  using TCopyMoveTaskBase::TCopyMoveTaskBase;
  void step() override;
};

class TMoveTask : public TCopyMoveTaskBase {
 public:
  using TCopyMoveTaskBase::TCopyMoveTaskBase;
  void step() override;

 private:
  // False when the move failed (the task then ends as failed).
  bool MoveCat(int32_t CatId);
  bool MoveItem(const TItemId& ItemId);
};

// Deletes items first, then categories from the deepest up, each after its
// items from the last to the first.
class TDeleteTask : public TLongTask {
 public:
  TDeleteTask(TBase* base, TNotifier* notifier, const TInParams& inParams,
              std::u16string_view clientId);

  void GetResults(TOutParams& OutParams) override;
  void step() override;

  TNotifier* notifier;
  TItemIdsList ItemIds;
  TCatIdsList CatIds;
  int64_t TotalItems;
  int32_t CatsIter = 0;
  int32_t ItemsIter = 0;
  int64_t ItemsDone = 0;

 private:
  // True when the category is gone.
  bool WorkOnCat(int32_t CatId);
  // Deletes items from the end while the slice lasts, then the category
  // itself; true when it was deleted.
  bool EmptyCat(TCat& cat);
};

}  // namespace sorvane

/*
 * Keeps two lists of work that outlasts one request and lets clients poll it by client id and task
 * id. TLongTasks is unlocked and steps the first working task, one slice per call; a step that
 * returns normally clears stepped_, and one that throws leaves it set for EndFailedTask.
 * TBlockingTasks guards its list with a recursive mutex and hands out shared pointers, as several
 * threads reach it. The copy/move and size tasks keep their position in CatsIter and ItemsIter, so
 * each step resumes where the last one stopped. Both report progress through TaskProgress.
 */
#include "server/tasks/long_tasks.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "common/file_functions.h"
#include "common/server_state.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/base/notifier.h"
#include "server/base/show_item.h"
#include "server/tasks/params.h"
#include "server/tasks/saving_requests.h"

namespace sorvane {

int32_t TaskProgress(int64_t done, int64_t total) {
  if (total == 0) return -1;
  // The division below works on magnitudes, and the sign is put back afterwards. For 1 of 8,
  // product is 100 and (200 + 8) / 16 gives 13, where plain division would cut 12.5 to 12.
  const int64_t product = done * 100;
  // Rounds half away from zero, as MulDiv does.
  int64_t value = (2 * (product < 0 ? -product : product) + (total < 0 ? -total : total)) /
                  (2 * (total < 0 ? -total : total));
  if ((product < 0) != (total < 0)) value = -value;
  return static_cast<int32_t>(std::min<int64_t>(value, 100));
}

// --- TLongTask ---

TLongTask::TLongTask(TBase* onBase, const TInParams& /*inParams*/, std::u16string_view clientId)
    : base(onBase), FClientId(clientId), FId(NewTaskId()) {
  StepStarted = std::chrono::steady_clock::now();
}

TLongTask::~TLongTask() = default;

void TLongTask::StartStep() {
  StepStarted = std::chrono::steady_clock::now();
}

// Steps ask this before each entry, not during one, so an entry begun at 59 ms still runs to its
// end and the step overruns the slice.
bool TLongTask::InSlice() const {
  return std::chrono::steady_clock::now() - StepStarted <= kLongTaskSlice;
}

void TLongTask::WaitRestOfSlice() const {
  const auto end = StepStarted + kLongTaskSlice;
  if (std::chrono::steady_clock::now() < end) std::this_thread::sleep_until(end);
}

// --- TLongTasks ---

void TLongTasks::AddTask(std::unique_ptr<TLongTask> task) {
  // A null task is dropped here because the searches below dereference every entry unchecked.
  if (task) list_.push_back(std::move(task));
}

void TLongTasks::RemoveTask(TLongTask* task) {
  // Erasing destroys the task, so stepped_ must not keep pointing at it: EndFailedTask would write
  // through it.
  if (task == stepped_) stepped_ = nullptr;
  auto it = std::find_if(list_.begin(), list_.end(),
                         [task](const std::unique_ptr<TLongTask>& t) { return t.get() == task; });
  if (it != list_.end()) list_.erase(it);
}

// Because the first match wins, a later task gets no step until every earlier one has ended,
// paused or been removed.
TLongTask* TLongTasks::GetWaitedTask() const {
  for (const auto& task : list_)
    if (task->status == tsWork) return task.get();
  return nullptr;
}

void TLongTasks::StopTasks() {
  stepped_ = nullptr;
  list_.clear();
}

void TLongTasks::RemoveForClient(std::u16string_view ClientId) {
  // This reads the task's client id, so it has to come before the erase that may destroy the task.
  if (stepped_ != nullptr && stepped_->ClientId() == ClientId) stepped_ = nullptr;
  std::erase_if(list_,
                [&](const std::unique_ptr<TLongTask>& t) { return t->ClientId() == ClientId; });
}

TLongTask* TLongTasks::Find(std::u16string_view ClientId, int32_t TaskId) const {
  for (const auto& task : list_)
    if (task->ClientId() == ClientId && task->Id() == TaskId) return task.get();
  return nullptr;
}

// An unknown task is a normal answer: foundTask stays false and the poll succeeds. Cancel is
// applied before the results are written, so the same poll already reports the end and removes the
// task. It also takes precedence over moveOn.
bool TLongTasks::GetResults(const TInParams& InParams, TOutParams& OutParams) {
  OutParams.SetFoundTask(false);
  TLongTask* task = Find(InParams.ClientId(), InParams.TaskId());
  if (task == nullptr) return true;
  if (InParams.Cancel()) {
    task->status = tsEnded;
  } else if (task->status == tsPaused && InParams.MoveOn()) {
    task->status = tsWork;
  }
  OutParams.SetFoundTask(true);
  OutParams.SetEnded(task->status == tsEnded);
  task->GetResults(OutParams);
  if (task->status != tsEnded) return true;
  // Copied out because RemoveTask destroys the task before the return value is formed.
  const int32_t failure = task->WriteFailure;
  if (failure != 0) OutParams.SetExportResult(failure);
  RemoveTask(task);
  return failure == 0;
}

void TLongTasks::StepWaitedTask() {
  TLongTask* task = GetWaitedTask();
  // If step throws, the reset after it is skipped, and that is how EndFailedTask learns which task
  // to end.
  stepped_ = task;
  if (task == nullptr) return;
  task->step();
  stepped_ = nullptr;
  if (task->status == tsEnded && !task->WaitClientBeforeDeleteTask) RemoveTask(task);
}

void TLongTasks::EndFailedTask() {
  TLongTask* task = stepped_;
  // Cleared at once, so a second call, or a call after a step that returned normally, does
  // nothing.
  stepped_ = nullptr;
  if (task == nullptr) return;
  // The caller has logged the exception; a task that raised once is not
  // stepped again.
  task->status = tsEnded;
  if (!task->WaitClientBeforeDeleteTask) RemoveTask(task);
}

// --- TBlockingTask ---

TBlockingTask::TBlockingTask(TBlockingTasks& owner, std::u16string_view clientId, TBase* onBase)
    : tasks(owner), base(onBase), FClientId(clientId), FId(NewTaskId()) {}

TBlockingTask::~TBlockingTask() = default;

// --- TBlockingTasks ---

void TBlockingTasks::AddTask(TBlockingTaskPtr task) {
  if (!task) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  list_.push_back(std::move(task));
}

// The returned shared pointer keeps the task alive for the caller even if another thread removes
// it from the list once the lock is released.
TBlockingTaskPtr TBlockingTasks::GetTask(std::u16string_view ClientId, int32_t TaskId) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& task : list_)
    if (task->ClientId() == ClientId && task->Id() == TaskId) return task;
  return nullptr;
}

void TBlockingTasks::EndTask(TBlockingTask& task) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A cancelled task is removed without becoming tsEnded, so its client's next poll gets foundTask
  // false.
  if (!task.canceled() && task.WaitClientBeforeDeleteTask) {
    task.SetStatus(tsEnded);
    return;
  }
  // This drops the list's reference, so a caller that uses the task afterwards must hold its own
  // shared pointer.
  std::erase_if(list_, [&](const TBlockingTaskPtr& t) { return t.get() == &task; });
}

void TBlockingTasks::GetResults(const TInParams& InParams, TOutParams& OutParams) {
  OutParams.SetFoundTask(false);
  // Held until the return so that the iterator is still valid for the erase at the end.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::u16string clientId = InParams.ClientId();
  const int32_t taskId = InParams.TaskId();
  auto it = std::find_if(list_.begin(), list_.end(), [&](const TBlockingTaskPtr& t) {
    return t->ClientId() == clientId && t->Id() == taskId;
  });
  if (it == list_.end()) return;
  TBlockingTaskPtr task = *it;
  // StopWork only sets the status; the work itself has to notice it. This poll therefore still
  // reports ended as false, and the task stays listed until EndTask removes it.
  if (task->status() == tsWork && InParams.Cancel()) task->StopWork();
  OutParams.SetFoundTask(true);
  task->GetResults(OutParams);
  OutParams.SetEnded(task->status() == tsEnded);
  if (task->status() == tsEnded) list_.erase(it);
}

void TBlockingTasks::StopTasks(std::chrono::milliseconds pass,
                               const std::function<bool()>& keepWaiting) {
  for (;;) {
    {
      // The inner block releases the lock before the sleep; otherwise EndTask on another thread
      // could not remove the tasks this loop waits for.
      std::lock_guard<std::recursive_mutex> guard(lock_);
      // Ended tasks kept for a client's poll are dropped here, or the list might never become
      // empty.
      std::erase_if(list_, [](const TBlockingTaskPtr& t) { return t->status() == tsEnded; });
      for (const auto& task : list_)
        if (task->status() == tsWork) task->StopWork();
      if (list_.empty()) return;
      if (keepWaiting && !keepWaiting()) {
        // Only the list's references go; a thread still working a task keeps it alive through its
        // own pointer.
        list_.clear();
        return;
      }
    }
    std::this_thread::sleep_for(pass);
  }
}

size_t TBlockingTasks::count() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return list_.size();
}

TBlockingTasks& BlockingTasks() {
  static TBlockingTasks tasks;
  return tasks;
}

// --- TB2BCopyMoveTask ---

TB2BCopyMoveTask::TB2BCopyMoveTask(TBase* fromBase, const TInParams& inParams,
                                   std::u16string_view clientId)
    : TLongTask(fromBase, inParams, clientId),
      FromBase(fromBase),
      ItemIds(inParams.ItemIds()),
      CatIds(inParams.CatIdsWithoutTops()),
      ToNewParentId(inParams.NewParentId()),
      ToNextCatId(inParams.NextCatId()),
      ToNextItemId(inParams.NextItemId()) {
  // A successful run is removed as soon as it ends, without a poll. StoredInTarget turns this back
  // on when a write fails.
  WaitClientBeforeDeleteTask = false;
  // Counts the selected entries, not their content: with one category and three items, progress is
  // 25 once the category is copied, however much it held.
  TotalItems = static_cast<int32_t>(ItemIds.size() + CatIds.size());
}

void TB2BCopyMoveTask::GetResults(TOutParams& OutParams) {
  OutParams.SetProgress(TaskProgress(CatsIter + ItemsIter, TotalItems));
}

void TB2BCopyMoveTask::step() {
  StartStep();
  // ToBase starts as null and must be set before the first step; without it the task ends having
  // copied nothing.
  if (FromBase == nullptr || ToBase == nullptr) {
    status = tsEnded;
    return;
  }
  const auto cats = static_cast<int32_t>(CatIds.size());
  const auto items = static_cast<int32_t>(ItemIds.size());
  while (status == tsWork && InSlice() && CatsIter < cats) {
    const int32_t CatId = CatIds[static_cast<size_t>(CatsIter)];
    // Only a move deletes from the source, so only a move waits for this lock. CatsIter is not
    // advanced, so the next step tries the same category again, and sleeping out the slice keeps
    // that retry from coming at once.
    if (!IsCopy && FromBase->CheckCatInDeletingLocked(CatId)) {
      WaitRestOfSlice();
      return;
    }
    CopyCat(CatId);
    ++CatsIter;
  }
  // Items start only after the last category, though possibly within the same slice.
  if (CatsIter >= cats) {
    while (status == tsWork && InSlice() && ItemsIter < items) {
      const TItemId& ItemId = ItemIds[static_cast<size_t>(ItemsIter)];
      if (!IsCopy && FromBase->CheckItemInDeletingLocked(ItemId)) {
        WaitRestOfSlice();
        return;
      }
      CopyItem(ItemId);
      ++ItemsIter;
    }
  }
  FromBase->SaveChanges();
  ToBase->SaveChanges();
  // A failed store has already set tsEnded, so the history list is updated only after a run that
  // got through all entries.
  if (status == tsWork && CatsIter >= cats && ItemsIter >= items) {
    ToBase->UpdateCatsHistoryList(ToNewParentId);
    status = tsEnded;
  }
}

namespace {

// Fills target with what source holds, recursively; true only when every
// item and sub-category below source was copied.
bool FillCategory(TBase& from, TBase& to, TCat& source, TCat& target) {
  target.SetComment(source.comment());
  target.SetThumbItemId(source.ThumbItemId());
  target.SetIcon(source.Icon());
  from.LoadCat(source);
  to.LoadCat(target);
  // One failure makes the result false for good, but copying goes on so that the target gets as
  // much as possible.
  bool whole = true;
  for (TItem* item = source.FirstChildItem(); item != nullptr; item = item->NextItem()) {
    if (to.CreateItemFromExisting(*item, target, item->Title()) == nullptr) whole = false;
  }
  for (TCat* child = source.FirstChildCat(); child != nullptr; child = child->NextCat()) {
    std::u16string title = child->Title();
    int32_t NewId = 0;
    TCat* made = nullptr;
    // NewNormalCat gives back only an id, so the new category is looked up before it can be
    // filled.
    if (!to.NewNormalCat(target.id(), title, NewId) || !to.FindCat(NewId, made)) {
      whole = false;
      continue;
    }
    if (!FillCategory(from, to, *child, *made)) whole = false;
  }
  return whole;
}

}  // namespace

void TB2BCopyMoveTask::CopyCat(int32_t CatId) {
  TCat* source = nullptr;
  TCat* parent = nullptr;
  // A missing source or parent skips the category without an error; step still counts it as done.
  if (!FromBase->FindCat(CatId, source) || !ToBase->FindCat(ToNewParentId, parent)) return;
  std::u16string title = source->MakeTitleForCopy();
  int32_t NewId = 0;
  TCat* made = nullptr;
  if (!ToBase->NewNormalCat(ToNewParentId, title, NewId) || !ToBase->FindCat(NewId, made)) return;
  ToBase->ReinsertCatId(*made, *parent, ToNextCatId);
  if (!IsCopy) ShowItemsCache().DeleteCatItems(FromBase->BaseId(), CatId);
  const bool whole = FillCategory(*FromBase, *ToBase, *source, *made);
  // A copy the target can't store is taken back; the source stays.
  if (!StoredInTarget(0)) {
    ToBase->DeleteCat(NewId);
    return;
  }
  // A source whose content did not all arrive is kept: deleting it would
  // lose what was not copied.
  if (!IsCopy && whole) {
    FromBase->DeleteCat(CatId);
    if (notifier != nullptr) notifier->NotifyDeleteCat(ClientId(), CatId);
  }
}

// Setting tsEnded stops the loops in step. The WriteFailure number then reaches the client through
// TLongTasks::GetResults, which reports it, removes the task and returns false.
bool TB2BCopyMoveTask::StoredInTarget(int32_t catId) {
  if (StoreBaseChanges(*ToBase, catId, true)) return true;
  WriteFailure = BaseWriteFailure(*ToBase);
  status = tsEnded;
  // The client must learn of the failure: the end waits for its poll.
  WaitClientBeforeDeleteTask = true;
  return false;
}

void TB2BCopyMoveTask::CopyItem(const TItemId& ItemId) {
  TItem* item = nullptr;
  TCat* cat = nullptr;
  if (!FromBase->FindItem(ItemId, item) || !ToBase->FindCat(ToNewParentId, cat)) return;
  ToBase->LoadCat(*cat);
  TItem* made = ToBase->CreateItemFromExisting(*item, *cat, item->Title());
  if (made == nullptr) return;
  cat->items().ReinsertItemId(*made, ToNextItemId);
  // Not stored: the copy is read away again and the source stays.
  if (!StoredInTarget(ToNewParentId)) return;
  // The source item is deleted only after the target was stored, so a failed write cannot lose it.
  if (!IsCopy) {
    FromBase->DeleteItem(ItemId);
    if (notifier != nullptr) notifier->NotifyDeleteItem(ClientId(), ItemId);
  }
}

// --- TCatSizeTask ---

TCatSizeTask::TCatSizeTask(TBase* onBase, const TInParams& inParams, std::u16string_view clientId)
    : TLongTask(onBase, inParams, clientId),
      TopCatId(inParams.CatId()),
      ItemIds(inParams.ItemIds()),
      ClusterSize(onBase != nullptr ? GetClusterSize(onBase->BasePath()) : 1) {
  // Selected items take precedence: categories are gathered only when no items were given.
  if (ItemIds.empty() && onBase != nullptr && onBase->CatExists(TopCatId)) {
    if (TopCatId == 1) {
      // Category 1 is entered alone, without walking its children; the subtrees of 2 and 3 are
      // added separately if they exist.
      CatIds.push_back(1);
      if (onBase->CatExists(2)) CollectSubtree(2);
      if (onBase->CatExists(3)) CollectSubtree(3);
    } else if (TopCatId == 2 || TopCatId == 3 || TopCatId >= 11) {
      // For other ids, such as 4 to 10, nothing is gathered: the total is 0, progress is -1 and
      // the first step ends the task.
      CollectSubtree(TopCatId);
    }
  }
  FTotalItems = static_cast<int32_t>(ItemIds.size() + CatIds.size());
}

void TCatSizeTask::CollectSubtree(int32_t CatId) {
  TCat* cat = nullptr;
  if (!base->FindCat(CatId, cat)) return;
  // Each category of the subtree gets its own entry, parent before children, so step can pause
  // between any two of them.
  CatIds.push_back(CatId);
  for (TCat* child = cat->FirstChildCat(); child != nullptr; child = child->NextCat())
    CollectSubtree(child->id());
}

void TCatSizeTask::step() {
  StartStep();
  const auto items = static_cast<int32_t>(ItemIds.size());
  const auto cats = static_cast<int32_t>(CatIds.size());
  if (base != nullptr) {
    TBase& getters = *base;
    while (InSlice() && ItemsIter < items) {
      int64_t size = 0, onDisk = 0;
      if (getters.GetItemSize(ItemIds[static_cast<size_t>(ItemsIter)], ClusterSize, size, onDisk)) {
        CatSize += size;
        CatSizeOnDisk += onDisk;
      }
      // An item counts even when its size could not be read; it then adds nothing to the sums.
      ++ItemsContain;
      ++ItemsIter;
    }
    if (ItemsIter >= items) {
      while (InSlice() && CatsIter < cats) {
        const int32_t CatId = CatIds[static_cast<size_t>(CatsIter)];
        int64_t size = 0, onDisk = 0;
        if (getters.GetCatSize(CatId, ClusterSize, size, onDisk)) {
          CatSize += size;
          CatSizeOnDisk += onDisk;
        }
        int32_t count = 0;
        if (getters.GetCatItemsCount(CatId, count)) ItemsContain += count;
        ++CatsIter;
      }
    }
  } else {
    // Without a base nothing can be measured, so both positions jump to the end and the task
    // finishes in this step.
    ItemsIter = items;
    CatsIter = cats;
  }
  if (ItemsIter >= items && CatsIter >= cats) status = tsEnded;
}

// While the task is running these are the sums so far; they are final only once the poll also
// reports the end.
void TCatSizeTask::GetResults(TOutParams& OutParams) {
  OutParams.SetProgress(TaskProgress(ItemsIter + CatsIter, FTotalItems));
  OutParams.SetSize(CatSize);
  OutParams.SetSizeOnDisk(CatSizeOnDisk);
  OutParams.SetItemsCount(ItemsContain);
}

}  // namespace sorvane

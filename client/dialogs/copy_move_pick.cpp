/*
 * Holds the rules of the copy and move picker and the slot through which a window supplies it.
 * Callers ask through PickCopyMoveTarget, which runs whatever SetCopyMovePicker stored last, so
 * registration must come before the first question. LaunchCopyMove is separate: it turns its
 * arguments into strings, in a fixed order, for the progress dialog's launcher.
 */
#include "client/dialogs/copy_move_pick.h"

#include <algorithm>
#include <mutex>

#include "client/core/client_model.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

struct TPickerSlot {
  std::mutex lock;
  TCopyMovePicker picker;
};

TPickerSlot& Slot() {
  static TPickerSlot slot;
  return slot;
}

// A folder counts as inside itself, so it cannot be its own target either.
bool Inside(const TCat* cat, const TCat* outer) {
  for (const TCat* c = cat; c; c = c->ParentCat)
    if (c == outer) return true;
  return false;
}

std::string ItemIdJson(const TItemId& id) {
  return "[" + std::to_string(id.CatId) + "," + std::to_string(id.id) + "]";
}

}  // namespace

int LaunchCopyMove(TConn& conn, const TCatIdsList* cats, const TItemIdsList* items, int32_t type,
                   std::u16string_view OtherBase, std::u16string_view title, int32_t target,
                   int32_t NextCat, const TItemId& NextItem, const TItemId& SingleItem,
                   int32_t SingleCat) {
  return LaunchDialog(
      dialog_names::kCopyMove, &conn,
      {cats ? cats->ToJSON()->stringify() : "null", items ? items->ToJSON()->stringify() : "null",
       std::to_string(type), WideToUtf8(OtherBase), WideToUtf8(title), std::to_string(target),
       std::to_string(NextCat), ItemIdJson(NextItem), ItemIdJson(SingleItem),
       std::to_string(SingleCat)});
}

bool CopyMoveOkEnabled(const TCopyMovePick& pick, const TCat* focused, std::u16string_view title) {
  if (!focused) return false;
  if (pick.Multi) {
    // One selected folder at or above the target is enough to refuse it.
    for (const TCat* cat : pick.CatList)
      if (Inside(focused, cat)) return false;
    return true;
  }
  if (pick.AnotherBase) return true;
  // Refuses an empty title as well as one of spaces and control characters.
  if (std::all_of(title.begin(), title.end(), [](char16_t c) { return c <= 32; })) return false;
  // A page may go to any folder; a folder may not go into itself or below.
  return pick.IsItem || !pick.cat || !Inside(focused, pick.cat);
}

int32_t CopyMoveCaptionString(const TCopyMovePick& pick) {
  const bool list = pick.Multi || pick.AnotherBase;
  if (pick.IsCopy) return list ? 60 : pick.IsItem ? 0 : 1;
  return list ? 61 : pick.IsItem ? 2 : 3;
}

void SetCopyMovePicker(TCopyMovePicker picker) {
  std::lock_guard guard(Slot().lock);
  Slot().picker = std::move(picker);
}

bool PickCopyMoveTarget(TConn& conn, const TCopyMovePick& pick, TCopyMovePicked& picked) {
  TCopyMovePicker picker;
  {
    std::lock_guard guard(Slot().lock);
    // Copied out under the lock and called without it: the picker may block while its window is
    // open, and SetCopyMovePicker must not wait for that.
    picker = Slot().picker;
  }
  return picker && picker(conn, pick, picked);
}

}  // namespace sorvane::client

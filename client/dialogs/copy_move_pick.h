// The target of a copy or move as the folder picker asks for it: what the
// picker is given, what it answers, and the rule that enables its OK
// button. Qt-free: the item operations ask through PickCopyMoveTarget and
// the picker window registers itself as the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/item_id.h"

namespace sorvane::client {

class TConn;
class TCat;
class TCatList;

struct TCopyMovePick {
  bool IsCopy = true;
  // A single page (else a folder, or several entries with Multi).
  bool IsItem = false;
  bool Multi = false;
  // The target is another base (cats is that base's list).
  bool AnotherBase = false;
  std::u16string NewTitle;
  // The folder copied or moved (a single folder).
  TCat* cat = nullptr;
  // The selected folders (Multi).
  std::vector<TCat*> CatList;
  // The target base's folders.
  TCatList* cats = nullptr;
};

struct TCopyMovePicked {
  // The chosen folder; folder 2 when none was focused.
  int32_t CatId = 0;
  std::u16string title;
};

// Whether OK may close the picker with that folder focused and that title.
bool CopyMoveOkEnabled(const TCopyMovePick& pick, const TCat* focused, std::u16string_view title);

// The picker's caption: which of the copy and move captions applies.
int32_t CopyMoveCaptionString(const TCopyMovePick& pick);

using TCopyMovePicker =
    std::function<bool(TConn& conn, const TCopyMovePick& pick, TCopyMovePicked& picked)>;
void SetCopyMovePicker(TCopyMovePicker picker);
// Shows the picker; false when cancelled or when there is none.
bool PickCopyMoveTarget(TConn& conn, const TCopyMovePick& pick, TCopyMovePicked& picked);

// Runs the copy/move progress dialog through its launcher (dialog_names.h:
// null lists travel as null); its answer.
int LaunchCopyMove(TConn& conn, const TCatIdsList* cats, const TItemIdsList* items, int32_t type,
                   std::u16string_view OtherBase, std::u16string_view title, int32_t target,
                   int32_t NextCat, const TItemId& NextItem, const TItemId& SingleItem,
                   int32_t SingleCat);

}  // namespace sorvane::client

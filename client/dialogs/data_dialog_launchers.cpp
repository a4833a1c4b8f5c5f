/*
 * Turns the string arguments of a launch by name into ids, lists and flags and hands them to the
 * data dialogs. The argument helpers give a default for an argument that is absent, so a launcher
 * need not check how many it got. RegisterDataDialogLaunchers must have run before LaunchDialog
 * can find these names.
 */
#include "client/dialogs/data_dialog_launchers.h"

#include <string>
#include <vector>

#include "client/core/client_model.h"
#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "client/dialogs/export_dlg.h"
#include "client/dialogs/extract_dlg.h"
#include "client/dialogs/find_content_dlg.h"
#include "client/dialogs/move_base_dlg.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

using TArgs = std::vector<std::string>;

// Leading digits are enough for stoi: "12x" gives 12. Text without a number, or one too large for
// int, throws and so gives fallback.
int IntArg(const TArgs& args, size_t i, int fallback = 0) {
  if (i >= args.size()) return fallback;
  try {
    return std::stoi(args[i]);
  } catch (...) {
    return fallback;
  }
}

// Null stands for an absent or empty argument, so callers test the node before reading it.
std::unique_ptr<TJSONData> JsonArg(const TArgs& args, size_t i) {
  if (i >= args.size() || args[i].empty()) return nullptr;
  return ParseJSON(args[i]);
}

TCatIdsList CatIdsArg(const TArgs& args, size_t i) {
  TCatIdsList list;
  if (auto node = JsonArg(args, i)) list.FromJSON(*node);
  return list;
}

TItemIdsList ItemIdsArg(const TArgs& args, size_t i) {
  TItemIdsList list;
  if (auto node = JsonArg(args, i)) list.FromJSON(*node);
  return list;
}

// Only a pair is taken: "[3,17]" reaches Create(3, 17), while "[3]" leaves id as
// default-constructed.
TItemId ItemIdArg(const TArgs& args, size_t i) {
  TItemId id;
  if (auto node = JsonArg(args, i); node && node->count() == 2)
    id = TItemId::Create(node->GetInteger(0), node->GetInteger(1));
  return id;
}

int Find(TConn* conn, const TArgs& args) {
  TCatList* cats = nullptr;
  if (!conn || !conn->BaseKeeper->GetBase(cats)) return 0;
  TCat* cat = nullptr;
  // A given id wins over the side bar, even when FindCat finds no folder for it.
  if (!args.empty() && !args[0].empty())
    cats->FindCat(IntArg(args, 0), cat);
  else
    conn->ConnClients->GetSideBarCurCat(cat);
  const TFindScope scope = FindScopeOf(cat);
  std::u16string words;
  std::unique_ptr<TItemIdsList> found;
  if (!ExecFindContentDlg(*conn, scope.FromCat, scope.FindAll, words, found)) return 0;
  // Without a side bar the results are shown nowhere, yet the launcher still answers 1.
  if (TConnClient* side = conn->ConnClients->VBand()) side->ShowFindResults(words, *found);
  return 1;
}

}  // namespace

void RegisterDataDialogLaunchers() {
  RegisterDialogLauncher(dialog_names::kFind, Find);
  RegisterDialogLauncher(dialog_names::kExport, [](TConn* conn, const TArgs& args) {
    if (!conn) return 0;
    return ExecExportDlg(*conn, ItemIdArg(args, 0), IntArg(args, 1), ItemIdsArg(args, 2),
                         CatIdsArg(args, 3));
  });
  RegisterDialogLauncher(dialog_names::kExtract, [](TConn* conn, const TArgs& args) {
    if (!conn) return 0;
    // The flag is true for any nonzero number; absent, it reads as 0 and so false.
    return ExecExtractDlg(*conn, CatIdsArg(args, 0), ItemIdsArg(args, 1), IntArg(args, 2) != 0);
  });
  RegisterDialogLauncher(dialog_names::kImportItem, [](TConn* conn, const TArgs& args) {
    if (!conn) return 0;
    return ExecImportItemDlg(*conn, IntArg(args, 0));
  });
  RegisterDialogLauncher(dialog_names::kMoveBase, [](TConn* conn, const TArgs&) {
    if (!conn) return 0;
    return ExecMoveBaseDlg(*conn);
  });
}

}  // namespace sorvane::client

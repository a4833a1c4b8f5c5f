/*
 * Registers dialogs under names, so that they can be started with a list of string arguments. Each
 * launcher first turns its strings into an item, a folder or file names, then runs the dialog and
 * hands back an integer. The item and folder launchers give 0 without opening anything when their
 * argument names nothing usable.
 */
#include "client/dialogs/props_launchers.h"

#include <string>
#include <vector>

#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/dialogs/cat_prop_dlg.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "client/dialogs/disk_pickers.h"
#include "client/dialogs/item_prop_dlg.h"
#include "client/dialogs/media_preview_dlg.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

using TArgs = std::vector<std::string>;

// Trailing arguments may be left out: a missing one reads as an empty string, so flags compared
// with "1" are then off.
std::string Arg(const TArgs& args, size_t i) {
  return i < args.size() ? args[i] : std::string();
}

TItemId ItemArg(const TArgs& args, size_t i) {
  const std::unique_ptr<TJSONData> list = ParseJSON(Arg(args, i));
  if (list->DataType() != jsArray || list->count() != 2) return {};
  return TItemId{list->GetInteger(0), list->GetInteger(1)};
}

// stoi throws on text without a leading number and on overflow, and both give null. The folder is
// looked up only once the connection has delivered a base.
TCat* CatArg(TConn* conn, const TArgs& args, size_t i) {
  int32_t id = 0;
  try {
    id = std::stoi(Arg(args, i));
  } catch (...) {
    return nullptr;
  }
  TCatList* base = nullptr;
  if (!conn || !conn->BaseKeeper || !conn->BaseKeeper->GetBase(base) || !base) return nullptr;
  return base->FindCat(id);
}

}  // namespace

void RegisterPropsDialogLaunchers() {
  RegisterDialogLauncher(dialog_names::kItemProp, [](TConn* conn, const TArgs& args) {
    const TItemId item = ItemArg(args, 0);
    return item.IsEmpty() ? 0 : ExecItemPropDlg(conn, item);
  });
  RegisterDialogLauncher(dialog_names::kCatProp, [](TConn* conn, const TArgs& args) {
    TCat* cat = CatArg(conn, args, 0);
    return cat ? ExecCatPropDlg(conn, cat) : 0;
  });
  RegisterDialogLauncher(dialog_names::kMediaPreview, [](TConn* conn, const TArgs& args) {
    const TItemId item = ItemArg(args, 0);
    return item.IsEmpty() ? 0 : ExecMediaPreview(conn, item, Utf8ToWide(Arg(args, 1)));
  });
  RegisterDialogLauncher("select-file", [](TConn* conn, const TArgs& args) {
    // Set before the picker opens and reset once it returns, so the server mode does not carry
    // over to the next pick.
    SetServerFilePickers(Arg(args, 2) == "1");
    std::u16string file = Utf8ToWide(Arg(args, 0));
    // The chosen names stay in these locals; the caller learns only whether something was chosen.
    std::vector<std::u16string> files;
    const bool chosen = SelectFile(nullptr, 0, conn, &files, file, Arg(args, 1) == "1",
                                   u"All files|*.*|Text files|*.txt", u"");
    SetServerFilePickers(false);
    return chosen ? 1 : 0;
  });
}

}  // namespace sorvane::client

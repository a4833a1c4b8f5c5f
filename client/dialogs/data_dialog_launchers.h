// The launchers of the data dialogs, registered under their names of
// dialog_names: find (ExecFindDlg [cat]: the scope folder's id; none, the
// side bar's current folder), export (ExecExportDlg topItem topCat
// itemIds catIds), extract (ExecExtractDlg catIds itemIds hasSubCats),
// import (ExecImportItemDlg cat) and move base (ExecMoveBaseDlg). Each
// answers 1 when its work ran to its end and 0 when it was cancelled,
// refused or failed.
#pragma once

namespace sorvane::client {

void RegisterDataDialogLaunchers();

}  // namespace sorvane::client

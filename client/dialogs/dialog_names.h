// The names under which the data and options dialogs register their
// launchers (dialog_launchers), and the arguments each takes. The commands
// of the menus, the side bar and the main window open them by these names;
// zqweb --control reaches them the same way.
//
// Id lists travel as JSON: folder ids as [1,2], item ids as [[cat,id],...],
// one item as [cat,id]; flags as "0"/"1". Every launcher returns after its
// dialog closed: 1 when it ran to its end (OK, done), 0 when cancelled or
// refused, -1 when no launcher of that name is registered.
#pragma once

namespace sorvane::client::dialog_names {

// tab [noBase]
inline constexpr char kOptions[] = "ExecOptionsDlg";
// catIds itemIds [reShow]
inline constexpr char kDelete[] = "ExecDeleteDlg";
// catIds itemIds copyMoveType [otherBaseFolder newTitle targetCat nextCat
// nextItem singleItem singleCat]
inline constexpr char kCopyMove[] = "ExecCopyMoveDlg";
// cat
inline constexpr char kRestore[] = "ExecRestoreDlg";
// cat
inline constexpr char kImportItem[] = "ExecImportItemDlg";
// topItem topCat hasSubCats itemIds catIds
inline constexpr char kBackup[] = "ExecBackupDlg";
// topItem topCat itemIds catIds
inline constexpr char kExport[] = "ExecExportDlg";
// catIds itemIds hasSubCats
inline constexpr char kExtract[] = "ExecExtractDlg";
inline constexpr char kCheckBase[] = "ExecCheckBaseDlg";
// item
inline constexpr char kItemProp[] = "ExecItemPropDlg";
// cat
inline constexpr char kCatProp[] = "ExecCatPropDlg";
// [cat]: the find dialog over the current folder
inline constexpr char kFind[] = "ExecFindDlg";
// the move-base dialog
inline constexpr char kMoveBase[] = "ExecMoveBaseDlg";
// item: the media preview of a stored item
inline constexpr char kMediaPreview[] = "ExecMediaPreview";
// copyMoveType: the folder picker of a copy or move; answers the folder id
inline constexpr char kCopyMoveFolder[] = "ExecCopyMoveFolderDlg";

}  // namespace sorvane::client::dialog_names

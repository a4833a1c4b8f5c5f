// The launchers of the item and folder properties and of the media
// preview, under their names in dialog_names.h:
//  ExecItemPropDlg item         item as [cat,id]
//  ExecCatPropDlg cat           the folder's id
//  ExecMediaPreview item [url]  the element of that address, else the main file
// and of the file picker:
//  "select-file" [file [multi [server]]]: 1 when a file was chosen, with
//  the filter "All files|*.*|Text files|*.txt"; server "1" shows the
//  picker over the server's files.
#pragma once

namespace sorvane::client {

void RegisterPropsDialogLaunchers();

}  // namespace sorvane::client

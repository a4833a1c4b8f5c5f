// The launchers of the toolkit's dialogs, by name (dialog_launchers):
//  "message" text [caption [kind [buttons]]]: kind 0 warning, 1 error,
//     2 information, 3 confirmation, 4 custom; buttons the set's bits
//     (Yes 1, No 2, OK 4, Cancel 8, ...); answers the pressed button.
//  "ask" text: the question with its box; the pressed button, plus 256
//     when the box was ticked.
//  "edit-string" caption prompt data: 1 for OK, 0 otherwise.
//  "browse-folder" [folder [server]]: 1 when a folder was chosen; it opens
//     at the folder, or at its nearest parent that exists (nothing is
//     made); server "1" shows the picker over the server's files.
//  "about" [page]: the About box (at page 0 General, 1 Release Notes,
//     2 License); 1.
//  "hint" text [x y w h]: shows a hint over that screen rectangle; 1.
#pragma once

namespace sorvane::client {

void RegisterDialogWindowLaunchers();

}  // namespace sorvane::client

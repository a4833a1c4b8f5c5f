/*
 * Registers dialogs under names, so that they can be opened with a list of text arguments and
 * answer with a number. Each launcher converts its arguments, with defaults for missing ones, and
 * most use the connection's browser window as parent.
 */
#include "client/dialogs/window_launchers.h"

#include <QCursor>
#include <string>

#include "client/core/conn.h"
#include "client/dialogs/about_dlg.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/disk_pickers.h"
#include "client/dialogs/edit_string_dlg.h"
#include "client/dialogs/hint_window.h"
#include "client/dialogs/message_form.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

std::u16string Arg(const std::vector<std::string>& args, size_t i) {
  return i < args.size() ? Utf8ToWide(args[i]) : std::u16string();
}

// Reads a leading number, so "12px" gives 12. Text without one, or a number too big for int, makes
// stoi throw and gives the fallback.
int IntArg(const std::vector<std::string>& args, size_t i, int fallback) {
  if (i >= args.size()) return fallback;
  try {
    return std::stoi(args[i]);
  } catch (...) {
    return fallback;
  }
}

// Gives 0, no parent window, when there is no connection or it has no browser.
platform::WindowHandle BrowserWindow(TConn* conn) {
  return conn && conn->ConnIE ? conn->ConnIE->phwnd() : 0;
}

}  // namespace

void RegisterDialogWindowLaunchers() {
  RegisterDialogLauncher("message", [](TConn* conn, const std::vector<std::string>& args) {
    // A kind outside the enum is brought to the nearest end: 9 becomes 4.
    const int kind = std::clamp(IntArg(args, 2, 2), 0, 4);
    const auto buttons = static_cast<TMsgDlgButtons>(IntArg(args, 3, MsgButtons({mbOK})));
    return ShowMessageDlgSimple(TMessageText(Arg(args, 0)), Arg(args, 1),
                                static_cast<TMsgDlgType>(kind), buttons, 0, 0, BrowserWindow(conn));
  });
  RegisterDialogLauncher("ask", [](TConn* conn, const std::vector<std::string>& args) {
    bool ticked = false;
    const int result =
        ShowMessageDlgAsk(TMessageText(Arg(args, 0)), TMsgDlgType::mtInformation,
                          MsgButtons({mbOK, mbCancel}), 0, 0, BrowserWindow(conn), ticked, u"");
    return result + (ticked ? 256 : 0);
  });
  RegisterDialogLauncher("edit-string", [](TConn* conn, const std::vector<std::string>& args) {
    std::u16string data = Arg(args, 2);
    return ShowEditStringDlg(nullptr, BrowserWindow(conn), Arg(args, 0), data, Arg(args, 1)) ? 1
                                                                                             : 0;
  });
  RegisterDialogLauncher("browse-folder", [](TConn* conn, const std::vector<std::string>& args) {
    SetServerFilePickers(IntArg(args, 1, 0) == 1);
    std::u16string folder = Arg(args, 0);
    const bool chosen = BrowseFolder(nullptr, BrowserWindow(conn), conn, folder);
    // The switch is not tied to this call, so it is put back; otherwise a later picker would still
    // show the server's files.
    SetServerFilePickers(false);
    return chosen ? 1 : 0;
  });
  RegisterDialogLauncher("about", [](TConn* conn, const std::vector<std::string>& args) {
    ExecAboutDlg(conn, IntArg(args, 0, 0));
    return 1;
  });
  RegisterDialogLauncher("hint", [](TConn*, const std::vector<std::string>& args) {
    const QPoint at = QCursor::pos();
    // Without a rectangle, one of 40 by 20 is centred on the mouse. With the mouse at (100, 100)
    // it starts at (80, 90) and its bottom is 109, so the hint goes to (80, 113).
    const QRect rect(IntArg(args, 1, at.x() - 20), IntArg(args, 2, at.y() - 10),
                     IntArg(args, 3, 40), IntArg(args, 4, 20));
    auto* hint = new THintWindowForm(Arg(args, 0), rect);
    hint->FormShow();
    hint->move(rect.left(), rect.bottom() + 4);
    hint->show();
    return 1;
  });
}

}  // namespace sorvane::client

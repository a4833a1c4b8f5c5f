// The item editor (editor_form) driven from its standard input ("zqed
// --control"), for the end-to-end tests and for scripting: one command a
// line, answered with lines "zqed: ...":
//   state              the caption, the address and whether it is editable
//   select-all         selects the page's content
//   select <text>      selects the first match of the text in the page
//   bold | italic | underline   the formatting commands
//   save               saves; answered "saved 1" or "saved 0"
//   pick <menu>|<entry>|...  opens the menu with a click on the menu bar
//                      and goes to each entry with the arrow keys, Enter
//                      on the last one ("pick ok"); refused when an entry
//                      is missing or disabled
//   click-control <objectName>  a left click in the middle of that control
//                      of the window on top (a modal dialog first)
//   type <text>        types the text into the focused control, then Enter
//   key <Escape|Return|Home|Up|Down>  a key pressed and let go in the
//                      focused control
//   controls [<objectName>]  the open windows' controls (control_listing)
//   bar <objectName>   the bar's entries in order ("|" a separator) and
//                      whether it is shown: "bar <name> <shown> <entries>"
//   page               the page's body as markup, as a JSON string
//   shot <file>        the window as a PNG picture
//   close              closes the window without asking
// What the editor reports (its "reported" signal) is said too: the page shown
// ready for editing as "editable <address>". Only the build tree's
// libsorvane.so holds it (driver_entry.h).
#pragma once

#include <QObject>
#include <string>

#include "platform/browser/input_lines.h"

namespace sorvane::client {

class TZQEditorDlg;

class TEditorControl : public QObject {
  Q_OBJECT

 public:
  explicit TEditorControl(TZQEditorDlg& form);

 private:
  void Run(const std::string& line);

  TZQEditorDlg& form_;
  platform::browser::TInputLines input_;
};

}  // namespace sorvane::client

// The main window driven from its standard input ("sorvane --control"),
// for the end-to-end tests and for scripting, as zqweb --control drives
// zqweb: one command a line, each answered on the output with lines
// starting "sorvane: ".
//   state                    the window's title, the browser's address and
//                            its zoom in percent
//   address <text>           types the text into the address line and
//                            presses Enter ("ctrl" before the text: Ctrl+Enter)
//   search <text>            types the text into the search box and
//                            presses Enter
//   back | forward           the browser's own list
//   wheel <up|down> [ctrl]   one step of the mouse wheel over the page
//   click <objectName>       clicks the window's button of that name
//   pick <menu>|<entry>|...  opens the menu bar's menu with a click and
//                            goes to each entry with the arrow keys, Enter
//                            on the last one ("pick ok"); refused when an
//                            entry is missing or disabled
//   click-control <objectName> a left click in the middle of that control
//                            of the window on top (a modal dialog first),
//                            where the mouse makes it
//   tree                     the tree's rows the user can see (as zqweb's
//                            side-bar rows), then "tree end"
//   tree-click <row> [double] clicks a row's title
//   tree-expand <row>        the row's expand button
//   controls [<objectName>]  the open windows' controls (control_listing)
//   links                    the shown page's links, then "links end"
//   click-link <text>        clicks the shown page's first link of that text
//   type <text>              types the text into the focused control and
//                            presses Enter
//   key <Tab|F8> [shift]     a key pressed and let go in the focused control
//   focus                    the focused control's name and the names of the
//                            widgets it sits in, innermost first
//   menu [<name>]            the entries of that menu (all menus without a
//                            name) with their states, then "menu end"
//   choose <name>            runs the named entry as a click would;
//                            <menu>/<caption> names an unnamed one
//   tip <name>               "tip " and the named entry's hint, the text
//                            its status and tool tips show
//   menu-shot <menu> <file>  the menu opened, as a PNG picture
//   shot <file>              the window as a PNG picture
//   close                    closes the window
// Every finished page load is told as "loaded <address>"; the splash
// window of the start as "splash shown <x>,<y> <w>x<h> screen <x>,<y>
// <w>x<h> frameless=, top=, black=, picture=<w>x<h>|none", and as "splash
// closing owner=1" when it still owned the library's dialogs then.
#pragma once

#include <QObject>
#include <string>

#include "platform/browser/input_lines.h"

namespace sorvane::client {

class TZQUIMain;

class TMainControl : public QObject {
  Q_OBJECT

 public:
  explicit TMainControl(TZQUIMain& window);

 private:
  void Run(const std::string& line);

  TZQUIMain& window_;
  platform::browser::TInputLines input_;
};

}  // namespace sorvane::client

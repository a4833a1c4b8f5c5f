// The main window driven from its standard input ("sorvane --control"),
// for the end-to-end tests and for scripting, as zqweb --control drives
// zqweb: one command a line, each answered on the output with lines
// starting "sorvane: ".
//   state                    the window's title and the browser's address
//   address <text>           types the text into the address line and
//                            presses Enter ("ctrl" before the text: Ctrl+Enter)
//   back | forward           the browser's own list
//   tree                     the tree's rows the user can see (as zqweb's
//                            side-bar rows), then "tree end"
//   tree-click <row> [double] clicks a row's title
//   tree-expand <row>        the row's expand button
//   controls [<objectName>]  the open windows' controls (control_listing)
//   shot <file>              the window as a PNG picture
//   close                    closes the window
// Every finished page load is told as "loaded <address>".
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <string>

namespace sorvane::client {

class TZQUIMain;

class TMainControl : public QObject {
  Q_OBJECT

 public:
  explicit TMainControl(TZQUIMain& window);

 private:
  void ReadInput();
  void Run(const std::string& line);

  TZQUIMain& window_;
  QSocketNotifier notifier_;
  std::string buffer_;
};

}  // namespace sorvane::client

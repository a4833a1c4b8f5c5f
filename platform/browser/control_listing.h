// The open windows' controls as zqweb --control lists them, so that a test
// (or anyone checking) reads every window of the process the same way,
// whoever made it: Qt Widgets only, from the application's top-level
// widgets.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace sorvane::platform::browser {

// The windows to list: the visible top-level windows, the active modal one
// first; with a name, only the visible top-level window of that objectName.
std::vector<QWidget*> ListedWindows(const QString& name);

// The window's line and one line per control the user can see in it, in
// the order of the widget tree:
//   window <class> <objectName> <title>
//   control <class> <objectName> <text> enabled|disabled checked|unchecked|-
// Texts are JSON string literals as set (access-key marks included), a
// missing objectName is "-"; Qt's own widgets ("qt_" names) and the parts
// of a composite control (spin box, combo box, line edit, list, text box)
// are left out, what a tab widget's pages or a scroll area hold is not.
QStringList ControlLines(QWidget& window);

}  // namespace sorvane::platform::browser

// The open windows' controls as zqweb --control lists them, so that a test
// (or anyone checking) reads every window of the process the same way,
// whoever made it: Qt Widgets only, from the application's top-level
// widgets.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QModelIndex;
class QTreeView;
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

// A tree's rows the user can see, top to bottom, as lines
//   row <depth>\t<kind>\t<title>\t<count>\t<selected 0|1>\t<expanded 0|1>
// (kind and count from the model's roles UserRole + 1 and + 2).
QStringList TreeRowLines(const QTreeView& tree);
// The n-th row the user can see; invalid when there is none.
QModelIndex TreeRowAt(const QTreeView& tree, int n);
// Clicks the row's title with the mouse (twice: a double click).
void ClickTreeRow(QTreeView& tree, const QModelIndex& row, bool twice,
                  Qt::KeyboardModifiers mods = Qt::NoModifier);

}  // namespace sorvane::platform::browser

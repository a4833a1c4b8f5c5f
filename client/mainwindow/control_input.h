// The user's mouse and keys as the windows' test drivers (main_control,
// the editor's and the loader's --control) send them: each event goes to
// the widget a user's would reach, and the focus moves as theirs moves it.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <Qt>

class QMenu;
class QMenuBar;
class QWidget;

namespace sorvane::client {

// A left click at a point of widget: the widget under that point takes
// it, and the focus goes where a click puts it.
void ClickAt(QWidget& widget, const QPoint& at);

// A key pressed and let go over the focused widget.
void SendKey(QWidget& focus, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = {});

// Types the text into the focused widget, a key each character, over
// the whole content of a line edit.
void TypeInto(QWidget& focus, const QString& text);

// The open menus closed, innermost first.
void CloseMenus();

// The control of that objectName in the window on top (a modal dialog,
// else the active window, else fallback; the window itself by its own
// name); null unless it is shown and enabled.
QWidget* ControlOnTop(const QString& name, QWidget& fallback);

// Where a walk along a menu path ended.
struct TMenuWalk {
  enum class TEnd {
    kReached,       // menu's active entry is the path's last: Enter chooses it
    kRefused,       // the bar's menu is missing or disabled, or the path names no entry
    kEntryRefused,  // entry can't be reached, for the reason why
    kUnreached,     // the arrow keys did not get to entry
  };
  TEnd end = TEnd::kRefused;
  QMenu* menu = nullptr;
  QString entry;
  // "no menu open", "not in the menu" or "disabled".
  QString why;
};

// Walks the path "<menu>|<entry>|..." as the user does: a click on the
// bar's menu of that name, then the arrow keys to each entry (by its name,
// its caption as stored, or its sub-menu's name), Right into a sub-menu.
// Every way but kReached leaves the menus closed, as Escape closes them.
TMenuWalk WalkMenuPath(QMenuBar& bar, const QStringList& path);

}  // namespace sorvane::client

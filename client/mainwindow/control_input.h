// The user's mouse and keys as the windows' test drivers (main_control,
// editor_control) send them: each event goes to the widget a user's would
// reach, and the focus moves as theirs moves it; and how a driver runs a
// command line from its table.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <Qt>
#include <string>
#include <string_view>
#include <unordered_map>

class QMenu;
class QMenuBar;
class QWidget;

namespace sorvane::client {

// A driver's commands by name, each with its handler of the window and
// the text after the command's name.
template <typename Window>
using TCommandTable = std::unordered_map<std::string_view, void (*)(Window&, const QString&)>;

// Runs the command line "<command> <argument>" from the table on the
// window; false when the table has no such command.
template <typename Window>
bool RunCommand(const TCommandTable<Window>& table, Window& window, const std::string& line) {
  const size_t blank = line.find(' ');
  const auto handler = table.find(std::string_view(line).substr(0, blank));
  if (handler == table.end()) return false;
  handler->second(window,
                  QString::fromStdString(blank == std::string::npos ? "" : line.substr(blank + 1)));
  return true;
}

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

/*
 * Turns the open Qt widgets of the process into text lines and plays mouse clicks on a tree view.
 * ListedWindows picks the windows; ControlLines walks the children of one of them, asking small
 * helpers for class, name, text and check state, while IsInnerPart drops what is no control by
 * itself. The tree functions share VisibleRows, so the order in which TreeRowLines prints the rows
 * is also the numbering of TreeRowAt. Nothing is cached: a row number holds only until a branch
 * opens or closes or the model changes.
 */
#include "platform/browser/control_listing.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>
#include <algorithm>

namespace sorvane::platform::browser {

namespace {

// QJsonDocument takes an array or an object, not a bare string, so the text goes in as the one
// element of an array and the two brackets are cut off again: a"b becomes ["a\"b"] and then
// "a\"b". A line break comes out escaped, which keeps a control on one line.
QString Quoted(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString ClassName(const QWidget& widget) {
  return QString::fromLatin1(widget.metaObject()->className());
}

QString NameOf(const QWidget& widget) {
  return widget.objectName().isEmpty() ? QStringLiteral("-") : widget.objectName();
}

// The first class that matches answers. None of these classes derives from another, so their order
// does not matter; a subclass that needs a text of its own would have to be asked before its base.
// Other widgets give an empty text.
QString TextOf(const QWidget& widget) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) return edit->text();
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(&widget)) return spin->text();
  if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) return combo->currentText();
  if (const auto* text = qobject_cast<const QTextEdit*>(&widget)) return text->toPlainText();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(&widget)) return plain->toPlainText();
  if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) return group->title();
  // With no current page the index is -1, for which tabText gives an empty string.
  if (const auto* tabs = qobject_cast<const QTabWidget*>(&widget))
    return tabs->tabText(tabs->currentIndex());
  if (const auto* bar = qobject_cast<const QProgressBar*>(&widget))
    return QString::number(bar->value());
  if (const auto* view = qobject_cast<const QAbstractItemView*>(&widget))
    return view->currentIndex().data().toString();
  return {};
}

// A button or group box that cannot be checked falls through to "-", so "unchecked" means that it
// could be checked.
QString CheckedOf(const QWidget& widget) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
    if (button->isCheckable()) return button->isChecked() ? "checked" : "unchecked";
  if (const auto* group = qobject_cast<const QGroupBox*>(&widget))
    if (group->isCheckable()) return group->isChecked() ? "checked" : "unchecked";
  return "-";
}

// Qt's own widgets ("qt_" names: a tab widget's bar and stack, a scroll
// area's viewport) are no controls, though what they hold is; the parts of
// a composite control (the line edit of a spin box, a text box's scroll
// bars, a line edit's clear button, a list's cells) belong to the control.
bool IsInnerPart(const QWidget& widget, const QWidget& window) {
  // Looks at the widget's own name alone, not at its ancestors', so that pages inside a tab
  // widget's "qt_" stack stay listed.
  if (widget.objectName().startsWith(QLatin1String("qt_"))) return true;
  // Starts at the parent, so a spin box is listed while the line edit in it is not. The walk ends
  // below the window, whose own class therefore hides nothing.
  for (const QWidget* up = widget.parentWidget(); up && up != &window; up = up->parentWidget())
    if (qobject_cast<const QAbstractSpinBox*>(up) || qobject_cast<const QComboBox*>(up) ||
        qobject_cast<const QAbstractItemView*>(up) || qobject_cast<const QTextEdit*>(up) ||
        qobject_cast<const QPlainTextEdit*>(up) || qobject_cast<const QLineEdit*>(up))
      return true;
  return false;
}

}  // namespace

std::vector<QWidget*> ListedWindows(const QString& name) {
  std::vector<QWidget*> windows;
  QWidget* modal = QApplication::activeModalWidget();
  if (name.isEmpty() && modal && modal->isVisible()) windows.push_back(modal);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || !top->isWindow()) continue;
    // Several windows may share an objectName; all visible ones are returned.
    if (!name.isEmpty() && top->objectName() != name) continue;
    // The modal window is among the top-level widgets as well; the search keeps it from being
    // listed twice.
    if (std::find(windows.begin(), windows.end(), top) == windows.end()) windows.push_back(top);
  }
  return windows;
}

QStringList ControlLines(QWidget& window) {
  QStringList lines;
  lines << QStringLiteral("window %1 %2 %3")
               .arg(ClassName(window), NameOf(window), Quoted(window.windowTitle()));
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    // A dialog is found here as a child of its parent window but gets a listing of its own.
    // isVisibleTo leaves out the pages of a tab widget that are not in front.
    if (widget->isWindow() || !widget->isVisibleTo(&window) || IsInnerPart(*widget, window))
      continue;
    lines << QStringLiteral("control %1 %2 %3 %4 %5")
                 .arg(ClassName(*widget), NameOf(*widget), Quoted(TextOf(*widget)),
                      widget->isEnabled() ? "enabled" : "disabled", CheckedOf(*widget));
  }
  return lines;
}

}  // namespace sorvane::platform::browser

namespace sorvane::platform::browser {
namespace {

std::vector<QModelIndex> VisibleRows(const QTreeView& tree) {
  std::vector<QModelIndex> rows;
  const QAbstractItemModel* model = tree.model();
  if (!model) return rows;
  // For an empty model index(0, 0) is invalid and the loop does not start. indexBelow steps into
  // expanded branches and passes over collapsed ones.
  for (QModelIndex at = model->index(0, 0); at.isValid(); at = tree.indexBelow(at))
    rows.push_back(at);
  return rows;
}

}  // namespace

QStringList TreeRowLines(const QTreeView& tree) {
  QStringList lines;
  const QItemSelectionModel* selection = tree.selectionModel();
  for (const QModelIndex& at : VisibleRows(tree)) {
    // Counts the valid parents: 0 for a top-level row, 2 for a grandchild of one.
    int depth = 0;
    for (QModelIndex p = at.parent(); p.isValid(); p = p.parent()) ++depth;
    lines << QStringLiteral("row %1\t%2\t%3\t%4\t%5\t%6")
                 .arg(depth)
                 .arg(at.data(Qt::UserRole + 1).toString(), at.data(Qt::DisplayRole).toString(),
                      at.data(Qt::UserRole + 2).toString())
                 .arg(selection && selection->isSelected(at) ? 1 : 0)
                 .arg(tree.isExpanded(at) ? 1 : 0);
  }
  return lines;
}

// With three rows, 2 gives the last one, while 3 and -1 give an invalid index. The sign is tested
// before the cast, which would turn -1 into a huge number.
QModelIndex TreeRowAt(const QTreeView& tree, int n) {
  const std::vector<QModelIndex> rows = VisibleRows(tree);
  return n >= 0 && static_cast<size_t>(n) < rows.size() ? rows[static_cast<size_t>(n)]
                                                        : QModelIndex();
}

void ClickTreeRow(QTreeView& tree, const QModelIndex& row, bool twice, Qt::KeyboardModifiers mods) {
  // Must come before visualRect, which measures in viewport coordinates: the centre of a row
  // scrolled out of view would lie outside the port.
  tree.scrollTo(row);
  const QPoint point = tree.visualRect(row).center();
  QWidget* port = tree.viewport();
  const QPointF local(point), global(port->mapToGlobal(point));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, mods);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      mods);
  // sendEvent delivers at once, so whatever the tree does on the click has run before this
  // function returns.
  QApplication::sendEvent(port, &press);
  QApplication::sendEvent(port, &release);
  if (!twice) return;
  // Qt reports a double click as press, release, double click, release; the second press is
  // replaced by the double-click event, so the first pair above is needed in both cases.
  QMouseEvent again(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(port, &again);
  QApplication::sendEvent(port, &release);
}

}  // namespace sorvane::platform::browser

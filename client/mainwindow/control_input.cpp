/*
 * Imitates mouse and keyboard by sending Qt events straight to widgets. WalkMenuPath builds on the
 * rest: ClickAt opens the menu, SendKey moves through it, and CloseMenus clears up after a failed
 * walk. Events are delivered synchronously, so a call returns only after the widget's handler has,
 * which can be as late as the closing of a modal dialog opened by it.
 */
#include "client/mainwindow/control_input.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

namespace sorvane::client {

void ClickAt(QWidget& widget, const QPoint& at) {
  const QPoint global = widget.mapToGlobal(at);
  QWidget* under = QApplication::widgetAt(global);
  // When nothing of this application lies at the point, or something foreign to widget covers it,
  // the click still goes to widget itself.
  if (!under || (under != &widget && !widget.isAncestorOf(under))) under = &widget;
  const QPointF local = under->mapFromGlobal(global);
  // A click on a window that is not the active one makes it active, as the
  // window manager does (a closed menu or dialog may have left none).
  if (QWidget* window = under->window(); window != QApplication::activeWindow()) {
    window->activateWindow();
    // Lets the activation take effect before the focus is moved below.
    QCoreApplication::processEvents();
  }
  // Events sent here are not the window system's, so the focus moves as a
  // real click moves it: to the nearest widget under it that takes a click.
  for (QWidget* taker = under; taker && !taker->isWindow(); taker = taker->parentWidget()) {
    if (taker->isEnabled() && (taker->focusPolicy() & Qt::ClickFocus)) {
      taker->setFocus(Qt::MouseFocusReason);
      break;
    }
  }
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, local, QPointF(global), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(under, &event);
  }
}

void SendKey(QWidget& focus, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent event(type, key, modifiers, text);
    QCoreApplication::sendEvent(&focus, &event);
  }
}

// Only key presses are sent, with key code 0, as the text carries the character. With an empty
// text a line edit keeps its content, merely selected.
void TypeInto(QWidget& focus, const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(&focus)) edit->selectAll();
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(&focus, &press);
  }
}

QWidget* ControlOnTop(const QString& name, QWidget& fallback) {
  QWidget* top = QApplication::activeModalWidget();
  if (!top) top = QApplication::activeWindow();
  if (!top) top = &fallback;
  QWidget* control = top->objectName() == name ? top : top->findChild<QWidget*>(name);
  return control && control->isVisible() && control->isEnabled() ? control : nullptr;
}

void CloseMenus() {
  // The bound keeps a popup that refuses to close from holding the loop forever.
  for (int open = 0; open < 16; ++open)
    if (QWidget* popup = QApplication::activePopupWidget())
      popup->close();
    else
      break;
}

TMenuWalk WalkMenuPath(QMenuBar& bar, const QStringList& path) {
  using TEnd = TMenuWalk::TEnd;
  QAction* top = nullptr;
  for (QAction* action : bar.actions())
    if (action->menu() && action->menu()->objectName() == path.value(0)) top = action;
  // The default result is kRefused. A path that names only the menu also ends so, after the opened
  // menu is closed again.
  if (!top || !top->isEnabled()) return {};
  ClickAt(bar, bar.actionGeometry(top).center());
  for (qsizetype level = 1; level < path.size(); ++level) {
    // The active popup is the innermost open menu, so after a step Right this is the sub-menu.
    auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* wanted = nullptr;
    if (open)
      for (QAction* action : open->actions())
        if (!action->isSeparator() &&
            (action->objectName() == path[level] || action->text() == path[level] ||
             (action->menu() && action->menu()->objectName() == path[level])))
          wanted = action;
    if (!wanted || !wanted->isEnabled() || !wanted->isVisible()) {
      CloseMenus();
      return {TEnd::kEntryRefused, nullptr, path[level],
              !open     ? QStringLiteral("no menu open")
              : !wanted ? QStringLiteral("not in the menu")
                        : QStringLiteral("disabled")};
    }
    // An entry that is already active needs no key. The number of presses is bounded by the number
    // of actions plus one, enough to go round once: a menu of five actions gets at most six.
    for (int step = 0; open->activeAction() != wanted && step <= open->actions().size(); ++step)
      SendKey(*open, Qt::Key_Down);
    if (open->activeAction() != wanted) {
      CloseMenus();
      return {TEnd::kUnreached, nullptr, path[level], {}};
    }
    if (level + 1 < path.size() && wanted->menu()) {
      SendKey(*open, Qt::Key_Right);
      continue;
    }
    // The menu is left open on purpose of the result: the caller sends Enter to the menu returned
    // here.
    return {TEnd::kReached, open, path[level], {}};
  }
  CloseMenus();
  return {};
}

}  // namespace sorvane::client

/*
 * Ties Qt's show and key events to the hooks a form overrides, and turns window handles into the
 * widgets that modal runs and centring need. Hosts fill one process-wide map of handles, which
 * OwnerWidget reads for both. A first show runs FormShow, centring and ChangeLang in that order,
 * then queues DeferredStart, which so finds a filled and placed form.
 */
#include "client/dialogs/dlg_form.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <map>

#include "client/dialogs/form_localizer.h"

namespace sorvane::client {
namespace {

std::map<platform::WindowHandle, QPointer<QWidget>>& Owners() {
  static std::map<platform::WindowHandle, QPointer<QWidget>> owners;
  return owners;
}

}  // namespace

TDlgForm::TDlgForm(QWidget* parent) : QDialog(parent) {}

TDlgForm::~TDlgForm() = default;

void TDlgForm::ChangeLang() {
  ApplyIntl(this);
}

void TDlgForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!state_.OnShow()) return;
  FormShow();
  CenterFormOnMonitor(*this);
  ChangeLang();
  // Marked before the call is queued, because RunDeferredStart drops a call that finds no start
  // pending.
  state_.StartPosted();
  // Queued: runs after the show and the paints already waiting.
  QMetaObject::invokeMethod(this, &TDlgForm::RunDeferredStart, Qt::QueuedConnection);
}

void TDlgForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    event->accept();
    FormHelp();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TDlgForm::RunDeferredStart() {
  if (state_.TakeDeferredStart()) DeferredStart();
}

void RegisterOwnerWidget(platform::WindowHandle handle, QWidget* widget) {
  if (handle != 0) Owners()[handle] = widget;
}

void UnregisterOwnerWidget(platform::WindowHandle handle) {
  Owners().erase(handle);
}

QWidget* OwnerWidget(platform::WindowHandle handle) {
  const auto found = Owners().find(handle);
  if (found != Owners().end() && found->second) return found->second;
  if (handle != 0) {
    // A handle that is unknown, or whose widget is gone, falls back to the lent owner before the
    // active window; handle 0 skips that step.
    const auto lent = Owners().find(ApplicationOwnerWindow());
    if (lent != Owners().end() && lent->second) return lent->second;
  }
  return QApplication::activeWindow();
}

int ShowModalOverWindow(QDialog& form, platform::WindowHandle wnd) {
  QWidget* owner = OwnerWidget(wnd != 0 ? wnd : ApplicationOwnerWindow());
  QWidget* root = owner ? owner->window() : nullptr;
  // The active window may be the form itself; disabled, it could not take the input its own modal
  // run waits for.
  if (root == &form) root = nullptr;
  const bool was_enabled = root && root->isEnabled();
  if (root) root->setEnabled(false);
  struct TEnableAgain {
    QPointer<QWidget> root;
    bool was_enabled;
    ~TEnableAgain() {
      if (root && was_enabled) root->setEnabled(true);
    }
  } again{root, was_enabled};
  // The form stays above the owner without taking it as its parent (which
  // the disabled root would pass on to it): the owner is its transient
  // parent, as the window system knows it.
  if (root && !form.parentWidget()) {
    // Forces the native window into being: until then windowHandle() is null and no transient
    // parent could be set.
    form.winId();
    if (QWindow* own = form.windowHandle()) own->setTransientParent(root->windowHandle());
  }
  form.setWindowModality(Qt::ApplicationModal);
  return form.exec();
}

void CenterFormOnMonitor(QWidget& form) {
  QWidget* anchor = form.parentWidget();
  if (!anchor) anchor = OwnerWidget(ApplicationOwnerWindow());
  if (anchor == &form) anchor = nullptr;
  QScreen* screen = anchor ? anchor->screen() : form.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect bounds = screen->geometry();
  const QSize size = form.frameGeometry().size();
  // On a screen 1920 wide that starts at 1920, a form 400 wide goes to 1920 + (1920 - 400) / 2 =
  // 2680.
  form.move(bounds.left() + (bounds.width() - size.width()) / 2,
            bounds.top() + (bounds.height() - size.height()) / 2);
}

bool TrySetFocus(QWidget* control) {
  if (!control || !control->isVisible() || !control->isEnabled() ||
      control->focusPolicy() == Qt::NoFocus)
    return false;
  control->setFocus();
  return true;
}

}  // namespace sorvane::client

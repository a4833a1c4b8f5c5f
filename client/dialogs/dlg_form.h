// The base of every dialog of the library (TDlgForm) and the modal run over
// the window that asked for it. The form's own rules are in dlg_modality;
// here they meet Qt: the first show centres and localizes the form and
// posts the deferred start, which runs once the form is on screen.
#pragma once

#include <QDialog>
#include <QPointer>

#include "client/dialogs/dlg_modality.h"

class QWidget;

namespace sorvane::client {

class TDlgForm : public QDialog {
  Q_OBJECT
 public:
  // Dialogs are made without owner; the modal run lends them one.
  explicit TDlgForm(QWidget* parent = nullptr);
  ~TDlgForm() override;

  // Applies the interface language to the form (the form's sections of the
  // language file); forms with texts of their own add them.
  virtual void ChangeLang();
  // Runs once, after the form is on screen.
  virtual void DeferredStart() {}

  bool WasFormShow() const { return state_.WasFormShow(); }

 protected:
  void showEvent(QShowEvent* event) override;
  // F1 anywhere in the form asks for its help.
  void keyPressEvent(QKeyEvent* event) override;
  // The designed show work of a form, before centring and the language.
  virtual void FormShow() {}
  // Shows the form's help topic; a form without one shows nothing.
  virtual void FormHelp() {}

 private:
  void RunDeferredStart();
  TDlgFormState state_;
};

// The widget standing for a window handle: a host registers the windows
// it lends as owners. 0 or an unknown handle: the active window.
void RegisterOwnerWidget(platform::WindowHandle handle, QWidget* widget);
void UnregisterOwnerWidget(platform::WindowHandle handle);
QWidget* OwnerWidget(platform::WindowHandle handle);

// Shows the form modally with the root window of wnd disabled for the
// time (enabled again only when it was enabled before); its modal result.
int ShowModalOverWindow(QDialog& form, platform::WindowHandle wnd);

// Centres the form on the screen of its parent, else of the lent owner,
// else of the screen it is on; its size is kept.
void CenterFormOnMonitor(QWidget& form);
// Gives the control the focus only when it is visible and takes focus.
bool TrySetFocus(QWidget* control);

// Themes come from the application's style on this system: the guard
// keeps the launcher's shape and does nothing.
class TXPThemeOn {
 public:
  TXPThemeOn() {}
  ~TXPThemeOn() {}
  TXPThemeOn(const TXPThemeOn&) = delete;
  TXPThemeOn& operator=(const TXPThemeOn&) = delete;
};

}  // namespace sorvane::client

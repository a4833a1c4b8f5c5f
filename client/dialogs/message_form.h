// Every message and question of the library: ShowMessageDlg and its own
// message form, built at run time (this system has no task dialog, so the
// form serves both presentations). The form's decisions are in message_text.
#pragma once

#include <QDialog>
#include <string>

#include "client/dialogs/message_text.h"
#include "platform/window_endpoint.h"

class QCheckBox;
class QLabel;

namespace sorvane::client {

class TMessForm : public QDialog {
  Q_OBJECT
 public:
  TMessForm(const TMessageText& Msg, const std::u16string& Caption, TMsgDlgType DlgType,
            TMsgDlgButtons Buttons, bool WithCheck, const std::u16string& CheckText);
  bool Checked() const;
  int32_t HelpCtx = 0;

 protected:
  void reject() override;
  void showEvent(QShowEvent* event) override;

 private:
  TMsgDlgButtons buttons_;
  QCheckBox* check_ = nullptr;
  bool shown_ = false;
};

// The button pressed, as a modal result (1 OK, 2 Cancel, 6 Yes, 7 No ...).
// Checked on entry: whether the check box is shown; on return its state.
int32_t ShowMessageDlg(const TMessageText& Msg, const std::u16string& Caption, TMsgDlgType DlgType,
                       TMsgDlgButtons Buttons, int32_t HelpCtx, platform::WindowHandle ParentWnd,
                       platform::WindowHandle OwnerWnd, int32_t X, int32_t Y,
                       const std::u16string& HelpFile, bool& Checked,
                       const std::u16string& CheckText);
int32_t ShowMessageDlgDefault(const TMessageText& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                              int32_t HelpCtx, platform::WindowHandle ParentWnd,
                              platform::WindowHandle OwnerWnd);
int32_t ShowMessageDlgSimple(const TMessageText& Msg, const std::u16string& Caption,
                             TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                             platform::WindowHandle ParentWnd, platform::WindowHandle OwnerWnd);
// With the check box, always shown unticked.
int32_t ShowMessageDlgAsk(const TMessageText& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                          int32_t HelpCtx, platform::WindowHandle ParentWnd,
                          platform::WindowHandle OwnerWnd, bool& Checked,
                          const std::u16string& CheckText);

// The connection's questions (client/core) answered by these dialogs.
void InstallLibraryDialogs();

}  // namespace sorvane::client

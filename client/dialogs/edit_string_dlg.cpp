/*
 * Asks for one line of text. ShowEditStringDlg builds the dialog, fills it through SetTexts, runs
 * it modally over a parent widget or a bare window handle, and copies the text out only after OK.
 * The edit's change signal keeps OK in step with the text while the user types.
 */
#include "client/dialogs/edit_string_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "client/dialogs/ac_history.h"
#include "client/dialogs/dlg_form.h"
#include "client/dialogs/form_localizer.h"
#include "common/interface_language.h"

namespace sorvane::client {
namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

}  // namespace

TEditStringDlg::TEditStringDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("EditStringDlg");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(360, 118);
  lblData_ = new QLabel(this);
  lblData_->setObjectName("lblData");
  lblData_->setGeometry(12, 10, 336, 20);
  editData_ = new QLineEdit(this);
  editData_->setObjectName("editData");
  editData_->setGeometry(12, 34, 336, 26);
  lblData_->setBuddy(editData_);
  btnOK_ = new QPushButton(Q(InterfaceString(iMsgDlgOK)), this);
  btnOK_->setObjectName("btnOK");
  btnOK_->setGeometry(186, 76, 78, 28);
  btnOK_->setDefault(true);
  btnOK_->setEnabled(false);
  btnCancel_ = new QPushButton(Q(InterfaceString(iMsgDlgCancel)), this);
  btnCancel_->setObjectName("btnCancel");
  btnCancel_->setGeometry(270, 76, 78, 28);
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(editData_, &QLineEdit::textChanged, this, [this](const QString& text) {
    btnOK_->setEnabled(EditStringOkEnabled(text.toStdU16String()));
  });
}

void TEditStringDlg::SetTexts(const std::u16string& caption, const std::u16string& prompt,
                              const std::u16string& data) {
  setWindowTitle(Q(caption));
  lblData_->setText(Q(prompt));
  editData_->setText(Q(data));
  // Set here as well: textChanged stays silent when the new text equals the old, as with empty
  // data in a new dialog.
  btnOK_->setEnabled(EditStringOkEnabled(data));
}

std::u16string TEditStringDlg::Data() const {
  return editData_->text().toStdU16String();
}

void TEditStringDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Place, language and focus are set on the first show alone, so a dialog shown again stays where
  // the user moved it.
  if (shown_) return;
  shown_ = true;
  CenterFormOnMonitor(*this);
  ApplyIntl(this);
  editData_->setFocus();
}

bool ShowEditStringDlg(QWidget* ParentWindow, platform::WindowHandle ParentHwnd,
                       const std::u16string& Caption, std::u16string& Data,
                       const std::u16string& Prompt) {
  TEditStringDlg dialog(ParentWindow);
  dialog.SetTexts(Caption, Prompt, Data);
  int result = 0;
  if (ParentWindow) {
    result = dialog.exec();
  } else {
    // Without a parent widget, CenterFormOnMonitor finds its screen through the lent owner, so the
    // guard has to live until the modal run returns.
    TShowModalOn owner(ParentHwnd);
    result = ShowModalOverWindow(dialog, ParentHwnd);
  }
  // On Cancel or a closed window the caller's Data stays as it was.
  if (result != QDialog::Accepted) return false;
  Data = dialog.Data();
  return true;
}

}  // namespace sorvane::client

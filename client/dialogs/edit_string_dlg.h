// The one-line input dialog: a prompt, an edit and OK, which stays off
// while the text holds blanks only.
#pragma once

#include <QDialog>
#include <string>

#include "platform/window_endpoint.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace sorvane::client {

class TEditStringDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TEditStringDlg(QWidget* parent = nullptr);
  void SetTexts(const std::u16string& caption, const std::u16string& prompt,
                const std::u16string& data);
  std::u16string Data() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* lblData_;
  QLineEdit* editData_;
  QPushButton* btnOK_;
  QPushButton* btnCancel_;
  bool shown_ = false;
};

// True when the user pressed OK; Data then holds the text as typed.
bool ShowEditStringDlg(QWidget* ParentWindow, platform::WindowHandle ParentHwnd,
                       const std::u16string& Caption, std::u16string& Data,
                       const std::u16string& Prompt);

}  // namespace sorvane::client

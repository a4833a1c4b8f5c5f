// The paste question (TPasteConfDlg): what the clipboard becomes, with the
// choices and "text only" boxes the worker prepared
// (client/capture/paste_worker.h). Shown modally over the active window.
#pragma once

#include <QDialog>

#include "client/capture/paste_worker.h"

class QCheckBox;
class QLabel;
class QRadioButton;

namespace sorvane::capture::forms {

class TPasteConfDlg : public QDialog {
 public:
  TPasteConfDlg(QWidget* owner, const TPasteQuestion& question);
  // The choice and boxes as the user left them.
  void Read(TPasteQuestion& question) const;

  QLabel* lblTitle = nullptr;
  QRadioButton* rbPaste = nullptr;
  QRadioButton* rbBookmark = nullptr;
  QRadioButton* rbPage = nullptr;
  QRadioButton* rbAdd = nullptr;
  QCheckBox* cbHTMLPage = nullptr;
  QCheckBox* cbHTML = nullptr;
};

// Asks through the dialog; true for OK. False in a process without an
// application object.
bool AskPasteQuestion(TPasteQuestion& question);
// Installs the dialog behind the paste worker.
void InstallPasteDialog();

}  // namespace sorvane::capture::forms

// The question whether updating or printing a folder takes its
// sub-folders' pages too (TPrintConfDlg), and its launcher "PrintConfDlg"
// (argument "1" for printing): 3 for all pages in sub-folders, 1 for the
// selected folder's only, 2 when cancelled.
#pragma once

#include <QPushButton>
#include <QRadioButton>

#include "client/dialogs/dlg_form.h"

namespace sorvane::client {

class TPrintConfDlg : public TDlgForm {
  Q_OBJECT

 public:
  explicit TPrintConfDlg(bool isprint, QWidget* parent = nullptr);
  void ChangeLang() override;
  bool AllPages() const { return rbAll->isChecked(); }

 private:
  bool isprint;
  QRadioButton* rbAll;
  QRadioButton* rbSel;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

void RegisterPrintConfLauncher();

}  // namespace sorvane::client

/*
 * Asks whether a folder command covers the sub-folders too, and turns the answer into a number for
 * the launcher's caller. The print flag given to the constructor only picks the captions. The
 * launcher builds the dialog on the stack, runs it modally and reads the chosen radio button after
 * it closes, while the dialog still exists.
 */
#include "client/dialogs/print_conf_dlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/conn.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/intf_text.h"
#include "common/interface_language.h"
#include "common/logger.h"

namespace sorvane::client {
namespace {}  // namespace

TPrintConfDlg::TPrintConfDlg(bool print, QWidget* parent)
    : TDlgForm(parent),
      isprint(print),
      rbAll(new QRadioButton(this)),
      rbSel(new QRadioButton(this)),
      btnOK(new QPushButton(this)),
      btnCancel(new QPushButton(this)) {
  setObjectName(QStringLiteral("PrintConfDlg"));
  rbAll->setObjectName(QStringLiteral("rbAll"));
  rbSel->setObjectName(QStringLiteral("rbSel"));
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  rbSel->setChecked(true);
  btnOK->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(rbAll);
  layout->addWidget(rbSel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Comes last because it writes to the controls made above; inside a constructor the call reaches
  // this class's own ChangeLang.
  ChangeLang();
}

void TPrintConfDlg::ChangeLang() {
  TDlgForm::ChangeLang();
  setWindowTitle(IntfText(isprint ? 330 : 333));
  rbAll->setText(IntfText(isprint ? 331 : 334));
  rbSel->setText(IntfText(isprint ? 332 : 335));
  btnOK->setText(IntfText(155));
  btnCancel->setText(IntfText(156));
}

void RegisterPrintConfLauncher() {
  RegisterDialogLauncher("PrintConfDlg", [](TConn* conn, const std::vector<std::string>& args) {
    try {
      TPrintConfDlg dialog(!args.empty() && args[0] == "1");
      const platform::WindowHandle owner = conn && conn->ConnIE ? conn->ConnIE->phwnd() : 0;
      // Any result but 1, the value of QDialog::Accepted, counts as a cancel. An exception is
      // logged and also gives 2, so the caller goes on as if the user had declined.
      if (ShowModalOverWindow(dialog, owner) != 1) return 2;
      return dialog.AllPages() ? 3 : 1;
    } catch (...) {
      LogException("e110");
      return 2;
    }
  });
}

}  // namespace sorvane::client

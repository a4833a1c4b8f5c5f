/*
 * Builds two small modal boxes whose answers the caller reads from public buttons or a reference.
 * The dialog only arranges the choice and ends with accept or reject, so its caller looks at the
 * exec() result first and then at the buttons; the information box runs itself and writes the tick
 * back before it returns.
 */
#include "client/capture/forms/save_questions.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace sorvane::capture::forms {

TSaveConfDlg::TSaveConfDlg(QWidget* owner) : QDialog(owner) {
  setObjectName("SaveConfDlg");
  setWindowTitle(tr("Information"));
  setModal(true);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  auto* label = new QLabel(tr("Select the information to save:"), this);
  rbSel = new QRadioButton(tr("Only the selected &text"), this);
  rbSel->setObjectName("rbSel");
  // Both radio buttons have this dialog as parent, so Qt keeps them exclusive, and with one
  // checked from the start there is an answer even if the user just presses OK.
  rbSel->setChecked(true);
  rbAll = new QRadioButton(tr("The entire &page"), this);
  rbAll->setObjectName("rbAll");
  cbShow = new QCheckBox(tr("Do not &show this message again"), this);
  cbShow->setObjectName("cbShow");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOk");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* choices = new QVBoxLayout;
  choices->addWidget(label);
  choices->addWidget(rbSel);
  choices->addWidget(rbAll);
  choices->addSpacing(6);
  choices->addWidget(cbShow);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(choices);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
}

void ShowInformationAsk(QWidget* owner, const QString& text, bool& ticked) {
  QMessageBox box(QMessageBox::Information, "Sorvane", text, QMessageBox::Ok, owner);
  box.setObjectName("InformationAsk");
  auto* check = new QCheckBox(QObject::tr("Do not &show this message again"), &box);
  check->setObjectName("cbShow");
  box.setCheckBox(check);
  box.exec();
  // check is a child of box and dies with it, so its state is copied out here, however the box was
  // closed.
  ticked = check->isChecked();
}

}  // namespace sorvane::capture::forms

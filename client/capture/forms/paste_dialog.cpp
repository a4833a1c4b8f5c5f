/*
 * Shows the prepared question as a modal dialog and writes the answer back into the same object.
 * The constructor turns captions, enabled flags and ticks into controls, AskPasteQuestion runs the
 * dialog, and Read copies the outcome back after OK. On Cancel, Read is not called, so the
 * question keeps its values. InstallPasteDialog registers the asking function and has to run
 * before a question can reach this dialog.
 */
#include "client/capture/forms/paste_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace sorvane::capture::forms {
namespace {

QString Text(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

}  // namespace

TPasteConfDlg::TPasteConfDlg(QWidget* owner, const TPasteQuestion& question) : QDialog(owner) {
  setObjectName("PasteConfDlg");
  setWindowTitle(tr("Paste from Clipboard"));
  setModal(true);
  auto* icon = new QLabel(this);
  icon->setObjectName("imgDlg");
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  lblTitle = new QLabel(tr("Paste clipboard contents as:"), this);
  lblTitle->setObjectName("lblTitle");
  // One choice value picks caption and enabled flag, so both must be filled for the four choices
  // used below. Radio buttons with the same parent exclude one another in Qt, so no button group
  // is needed.
  const auto radio = [this, &question](const char* name, TPasteQuestion::TChoice choice) {
    auto* button = new QRadioButton(Text(question.captions[choice]), this);
    button->setObjectName(name);
    button->setEnabled(question.enabled[choice]);
    return button;
  };
  rbPaste = radio("rbPaste", TPasteQuestion::rbPaste);
  rbBookmark = radio("rbBookmark", TPasteQuestion::rbBookmark);
  rbPage = radio("rbPage", TPasteQuestion::rbPage);
  rbAdd = radio("rbAdd", TPasteQuestion::rbAdd);
  // The starting choice is fixed; question.choice is not read here.
  rbPage->setChecked(true);
  cbHTML = new QCheckBox(tr("text only"), this);
  cbHTML->setObjectName("cbHTML");
  cbHTMLPage = new QCheckBox(cbHTML->text(), this);
  cbHTMLPage->setObjectName("cbHTMLPage");
  // Tick and enabled state are independent: a disabled box can be ticked, and Read passes its tick
  // on unchanged.
  cbHTMLPage->setEnabled(question.HTMLPageEnabled);
  cbHTMLPage->setChecked(question.HTMLPageChecked);
  cbHTML->setEnabled(question.HTMLEnabled);
  cbHTML->setChecked(question.HTMLChecked);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOk");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Sets a "text only" box in from the left, to show that it belongs to the radio button above it.
  const auto indented = [](QWidget* box) {
    auto* row = new QHBoxLayout;
    row->addSpacing(22);
    row->addWidget(box);
    return row;
  };
  auto* choices = new QVBoxLayout;
  choices->addWidget(lblTitle);
  choices->addWidget(rbPaste);
  choices->addWidget(rbBookmark);
  choices->addWidget(rbPage);
  choices->addLayout(indented(cbHTMLPage));
  choices->addWidget(rbAdd);
  choices->addLayout(indented(cbHTML));
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(choices);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
  // The captions are never cut: the form is as wide as its widest one.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TPasteConfDlg::Read(TPasteQuestion& question) const {
  if (rbPaste->isChecked()) {
    question.choice = TPasteQuestion::rbPaste;
  } else if (rbBookmark->isChecked()) {
    question.choice = TPasteQuestion::rbBookmark;
  } else if (rbAdd->isChecked()) {
    question.choice = TPasteQuestion::rbAdd;
  } else {
    // Also the result should no button be checked.
    question.choice = TPasteQuestion::rbPage;
  }
  question.HTMLPageChecked = cbHTMLPage->isChecked();
  question.HTMLChecked = cbHTML->isChecked();
}

bool AskPasteQuestion(TPasteQuestion& question) {
  // Widgets need a QApplication; an absent or a plain core application gives no dialog and the
  // answer false.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  TPasteConfDlg dialog(QApplication::activeWindow(), question);
  qInfo("zqweb: paste question shown");
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.Read(question);
  return true;
}

void InstallPasteDialog() {
  SetPasteDialog(&AskPasteQuestion);
}

}  // namespace sorvane::capture::forms

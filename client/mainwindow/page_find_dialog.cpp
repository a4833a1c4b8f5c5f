/*
 * Lays out the dialog in code and hands the searching to the browser, whose callback supplies the
 * match count. The handlers work together through restart_: a changed word or case sets it,
 * FindNext uses it up by ending the old search first, and hiding the dialog sets it again. A
 * change of direction does not set it, so the running search simply goes on the other way.
 */
#include "client/mainwindow/page_find_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/browser/hosted_browser.h"

namespace sorvane::client {

TPageFindDialog::TPageFindDialog(platform::browser::THostedBrowser& browser, QWidget* parent)
    : QDialog(parent),
      browser_(browser),
      edFind_(new QLineEdit(this)),
      cbMatchCase_(new QCheckBox(tr("Match &case"), this)),
      rbUp_(new QRadioButton(tr("&Up"), this)),
      lblMatches_(new QLabel(this)) {
  setObjectName(QStringLiteral("dlgPageFind"));
  setWindowTitle(tr("Find"));
  auto* what = new QLabel(tr("Fi&nd what:"), this);
  what->setObjectName(QStringLiteral("lblFind"));
  what->setBuddy(edFind_);
  edFind_->setObjectName(QStringLiteral("edFind"));
  cbMatchCase_->setObjectName(QStringLiteral("cbMatchCase"));
  auto* direction = new QGroupBox(tr("Direction"), this);
  direction->setObjectName(QStringLiteral("gbDirection"));
  rbUp_->setObjectName(QStringLiteral("rbUp"));
  auto* down = new QRadioButton(tr("&Down"), direction);
  down->setObjectName(QStringLiteral("rbDown"));
  down->setChecked(true);
  auto* directions = new QHBoxLayout(direction);
  // The layout belongs to the group box, so adding rbUp_ moves it there from the dialog. Radio
  // buttons exclude each other only under the same parent; without this Up and Down could both be
  // checked.
  directions->addWidget(rbUp_);
  directions->addWidget(down);
  lblMatches_->setObjectName(QStringLiteral("lblMatches"));
  auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
  // The action role leaves the dialog open after a click.
  QPushButton* next = buttons->addButton(tr("&Find Next"), QDialogButtonBox::ActionRole);
  next->setObjectName(QStringLiteral("btnFindNext"));
  // As the default button it also answers Enter in the edit field.
  next->setDefault(true);
  // The field starts empty and textChanged has not fired yet, so the button is disabled by hand.
  next->setEnabled(false);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(next, &QPushButton::clicked, this, &TPageFindDialog::FindNext);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // A new word is looked for from the start: the old count no longer holds.
  connect(edFind_, &QLineEdit::textChanged, this, [this, next](const QString& text) {
    next->setEnabled(!text.isEmpty());
    lblMatches_->clear();
    restart_ = true;
  });
  connect(cbMatchCase_, &QCheckBox::toggled, this, [this] {
    lblMatches_->clear();
    restart_ = true;
  });

  auto* line = new QHBoxLayout;
  line->addWidget(what);
  line->addWidget(edFind_, 1);
  auto* options = new QHBoxLayout;
  options->addWidget(cbMatchCase_, 0, Qt::AlignBottom);
  options->addWidget(direction);
  auto* left = new QVBoxLayout;
  left->addLayout(line);
  left->addLayout(options);
  left->addWidget(lblMatches_);
  auto* all = new QHBoxLayout(this);
  all->addLayout(left, 1);
  all->addWidget(buttons);
}

void TPageFindDialog::FindNext() {
  const QString text = edFind_->text();
  // An empty text is how a search is ended, so it must not go out as a word.
  if (text.isEmpty()) return;
  // No callback is passed: this call only ends the old search, and the label waits for the answer
  // of the next one.
  if (restart_) browser_.FindText(QString(), false, false, nullptr);
  restart_ = false;
  // The answer may come when the dialog is gone.
  QPointer<TPageFindDialog> self(this);
  browser_.FindText(
      text, rbUp_->isChecked(), cbMatchCase_->isChecked(), [self](int active, int count) {
        if (!self) return;
        self->lblMatches_->setText(count == 0 ? tr("No match")
                                              : tr("%1 of %2 matches").arg(active).arg(count));
      });
}

// Cancel, Escape and the window's close button all end in hiding the dialog, so the clean-up sits
// here and not in a button's handler.
void TPageFindDialog::hideEvent(QHideEvent* event) {
  browser_.FindText(QString(), false, false, nullptr);
  restart_ = true;
  QDialog::hideEvent(event);
  // Back to the page the user was searching.
  if (QWidget* owner = parentWidget()) {
    // The window is activated first, so that the focus given to the browser next is in the active
    // window.
    owner->window()->activateWindow();
    browser_.setFocus(Qt::ActiveWindowFocusReason);
  }
}

}  // namespace sorvane::client

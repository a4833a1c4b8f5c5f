#include "client/browser/calendar_dlg.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace sorvane::client {

TCalendarDlg::TCalendarDlg(QWidget* parent)
    : QDialog(parent, Qt::Popup), Calendar_(new QCalendarWidget(this)) {
  setObjectName("CalendarDlg");
  Calendar_->setObjectName("Calendar");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addWidget(Calendar_);
  connect(Calendar_, &QCalendarWidget::clicked, this, [this] {
    IsRes = true;
    accept();
  });
  connect(Calendar_, &QCalendarWidget::activated, this, [this] {
    IsRes = true;
    accept();
  });
}

void TCalendarDlg::showEvent(QShowEvent* event) {
  move(NewLeft, NewTop);
  QDialog::showEvent(event);
}

void TCalendarDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    esc = true;
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

// A popup closes itself when the user clicks elsewhere or leaves the
// program: unless a date was picked, that is a cancel.
void TCalendarDlg::closeEvent(QCloseEvent* event) {
  if (!IsRes) esc = true;
  QDialog::closeEvent(event);
}

}  // namespace sorvane::client

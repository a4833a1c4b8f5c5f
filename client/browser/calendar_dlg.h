// The date picker of the citation panel (TCalendarDlg): a borderless month
// calendar popped up under the date button. A click on a date closes it
// with that date; Esc or a click outside closes it as cancelled.
#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;

namespace sorvane::client {

class TCalendarDlg : public QDialog {
 public:
  explicit TCalendarDlg(QWidget* parent = nullptr);

  QCalendarWidget* Calendar() const { return Calendar_; }
  int NewLeft = 0;
  int NewTop = 0;
  // The picker was cancelled.
  bool esc = false;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QCalendarWidget* Calendar_;
  bool IsRes = false;
};

}  // namespace sorvane::client

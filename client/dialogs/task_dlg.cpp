/*
 * Drives a polled task from a dialog: BeginTask marks it running, a timer shot makes one poll, and
 * TaskProgress either arms the next shot or ends the run and closes the dialog. ProcessNow decides
 * what cancelling and closing do: while it is set they just ask the task to stop, and a later
 * answer closes the dialog.
 */
#include "client/dialogs/task_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>

#include "client/dialogs/data_dlg_parts.h"
#include "client/dialogs/end_notice.h"

namespace sorvane::client {

TTaskDlg::TTaskDlg(QWidget* parent) : TDlgForm(parent) {
  tmrProcess.setInterval(500);
  // Single shot: the next poll is due 500 ms after TaskProgress handled an answer, however long
  // that poll took.
  tmrProcess.setSingleShot(true);
  connect(&tmrProcess, &QTimer::timeout, this, [this] { tmrProcessTimer(); });
}

TTaskDlg::~TTaskDlg() = default;

void TTaskDlg::BeginTask() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ProcessNow = true;
}

void TTaskDlg::EndTask() {
  // Guarded so that a second call does not take away an override cursor set by someone else.
  if (ProcessNow) QApplication::restoreOverrideCursor();
  ProcessNow = false;
  tmrProcess.stop();
}

void TTaskDlg::FailTask(const std::u16string& message) {
  EndTask();
  WarnUser(message);
  done(1);
}

void TTaskDlg::TaskProgress(int32_t progress, bool ended,
                            const std::function<std::u16string()>& resultText,
                            const std::function<std::u16string()>& doneText) {
  ProgBar->setValue(progress);
  if (!ended && !CancelProcess) {
    tmrProcess.start();
    return;
  }
  EndTask();
  if (!CancelProcess) {
    const std::u16string message = resultText();
    if (!message.empty()) {
      WarnUser(message);
    } else {
      succeeded_ = true;
      if (doneText) ShowEndNotice(doneText(), OverWindow);
    }
  }
  // Failed and cancelled runs close with 1 as well; Succeeded() tells them apart from a success.
  done(1);
}

void TTaskDlg::btnCancelClick() {
  if (ProcessNow) {
    CancelProcess = true;
    btnCancel->setEnabled(false);
    return;
  }
  done(2);
}

void TTaskDlg::reject() {
  btnCancelClick();
}

void TTaskDlg::closeEvent(QCloseEvent* event) {
  if (ProcessNow) {
    event->ignore();
    btnCancelClick();
    return;
  }
  TDlgForm::closeEvent(event);
}

}  // namespace sorvane::client

// The base of the dialogs that run one server task and poll it every
// 500 ms (TTaskDlg): the wait cursor while it runs, the progress bar, the
// cancel button that asks the task to stop while it runs and closes the
// dialog otherwise, and the end of the run with its message.
#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "client/dialogs/dlg_form.h"

class QCloseEvent;
class QProgressBar;
class QPushButton;

namespace sorvane::client {

class TTaskDlg : public TDlgForm {
  Q_OBJECT
 public:
  explicit TTaskDlg(QWidget* parent = nullptr);
  ~TTaskDlg() override;
  // Whether the task ran to its end without a failure.
  bool Succeeded() const { return succeeded_; }

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

  // One poll of the task; called by the timer.
  virtual void tmrProcessTimer() = 0;
  void BeginTask();
  void EndTask();
  // The task was refused or lost: said, and the dialog closes.
  void FailTask(const std::u16string& message);
  // One answer of the task: the bar moves; at the end (or once cancelled)
  // the result's message is shown, none meaning success, and the dialog
  // closes; otherwise the next poll is due. A success says doneText, when
  // given, in the end notice over the browser window.
  void TaskProgress(int32_t progress, bool ended, const std::function<std::u16string()>& resultText,
                    const std::function<std::u16string()>& doneText = {});
  void btnCancelClick();

  bool ProcessNow = false;
  // The browser window the dialog shows over (0: none known).
  platform::WindowHandle OverWindow = 0;
  bool CancelProcess = false;
  int32_t TaskId = 0;
  QTimer tmrProcess;
  QPushButton* btnCancel = nullptr;
  QProgressBar* ProgBar = nullptr;

 private:
  bool succeeded_ = false;
};

}  // namespace sorvane::client

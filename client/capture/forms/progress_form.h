// The progress form's window: a small modal dialog with an animation, a
// progress bar and Cancel, that runs its work once it is shown and closes
// itself when the work ends. The save forms and the library's progress
// windows (progress_window.h) both show this one window.
#pragma once

#include <QDialog>
#include <functional>

#include "client/capture/progress_window.h"

class QProgressBar;
class QPushButton;

namespace sorvane::capture::forms {

// objectName "ZQSaveForm"; its parts "Animate1", "pbar", "btnCancel".
class TProgressForm : public QDialog {
  Q_OBJECT

 public:
  explicit TProgressForm(QWidget* owner);
  ~TProgressForm() override;

  // run: the work, started once the form is on screen. cancel: Cancel was
  // pressed (or a close asked for while may_close says no). may_close:
  // whether a close request may close the form; by default only once the
  // work has returned.
  void SetWork(std::function<void()> run, std::function<void()> cancel,
               std::function<bool()> may_close = {});

  void SetCaption(const QString& caption);
  void SetMaximum(int maximum);
  void SetProgress(int position);

 signals:
  // The work moved the bar (the form is on screen then); zqweb's control
  // commands wait for the first one to take a picture or press Cancel.
  void progressed(int position);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Start();
  void CancelPressed();
  bool MayClose() const;

  std::function<void()> run_, cancel_;
  std::function<bool()> may_close_;
  QProgressBar* pbar_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  bool started_ = false;
  bool running_ = false;
};

// The library's progress windows: each Run shows a TProgressForm over the
// active window. Each showing writes "zqweb: progress form <name> shown"
// (at its first progress) and "... closed" to the output.
class TFormProgressWindows : public TProgressWindows {
 public:
  void Run(const TProgressJob& job) override;
  void Information(const std::u16string& text) override;
  void InformationAsk(const std::u16string& text, bool& ticked) override;
  bool SelectionQuestion(bool& whole_page, bool& stop_asking) override;
  bool ControlKeyDown() override;
};

// The library's windows while the process has a QApplication; null
// without one (a host that shows no windows).
TProgressWindows* FormProgressWindows();

}  // namespace sorvane::capture::forms

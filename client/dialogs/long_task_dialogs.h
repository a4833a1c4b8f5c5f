// The progress forms of the server's long tasks: deleting (TDelForm),
// copying and moving (TCMForm), restoring (TRestoreDlg), backing up
// (TBackupDlg) and checking the base (TCheckBaseDlg). Each starts its task
// with one request and polls it with one single-shot timer, started again
// only after a poll's answer, so two polls of one form never overlap.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>

#include "client/core/conn.h"
#include "client/dialogs/dlg_form.h"
#include "client/dialogs/task_progress.h"

namespace sorvane::client {

// What the deletion and copy/move forms share: the bar, the Close button
// that asks the task to stop once, and the poll timer.
class TTaskForm : public TDlgForm {
  Q_OBJECT

 public:
  TTaskForm(TConn& conn, QWidget* parent);
  bool CancelProcess = false;
  bool ProcessNow = true;
  int32_t TaskId = 0;
  // The polls sent with "cancel" set.
  int CancelPolls = 0;

 protected:
  // Starts the task: its id, 0 or less when refused.
  virtual int32_t StartTask() = 0;
  virtual TRequestId PollRequest() const = 0;
  // The form ends as soon as a cancel was sent.
  virtual bool EndsOnCancel() const { return false; }
  void DeferredStart() override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void Finish();
  void Tick();
  void CancelClick();

  TConn& conn;
  QLabel* lblInfo;
  QProgressBar* pbar;
  QPushButton* btnCancel;
  QTimer tmrProcess;
  int32_t ProgressPosition = 0;
};

class TDelForm : public TTaskForm {
  Q_OBJECT

 public:
  explicit TDelForm(TConn& conn, QWidget* parent = nullptr);
  std::string cats, items;

 protected:
  int32_t StartTask() override;
  TRequestId PollRequest() const override { return TRequestId::nextdelete; }
};

class TCMForm : public TTaskForm {
  Q_OBJECT

 public:
  explicit TCMForm(TConn& conn, int32_t type, QWidget* parent = nullptr);
  std::string cats, items;
  int32_t cmType = 0;
  int32_t CatId = 0;
  TItemId ItemId;
  int32_t NewParentId = 0;
  int32_t NextCatId = 0;
  TItemId NextItemId;
  std::u16string title;
  std::u16string AnotherBaseId;

 protected:
  int32_t StartTask() override;
  TRequestId PollRequest() const override { return CopyMovePollRequest(cmType); }
  bool EndsOnCancel() const override { return true; }
};

class TRestoreDlg : public TDlgForm {
  Q_OBJECT

 public:
  TRestoreDlg(TConn& conn, int32_t CatId, QWidget* parent = nullptr);
  // The backup file; asked for when empty.
  std::u16string FileName;
  bool ProcessNow = false;
  int32_t TaskId = 0;
  bool Restored = false;

 protected:
  void DeferredStart() override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Tick();
  void End(const std::u16string& message);

  TConn& conn;
  int32_t CatId;
  QLabel* lblInfo;
  QLabel* lblCat;
  QTimer tmrProcess;
};

class TAcEdit;
class TStrHistoryList;

class TBackupDlg : public TDlgForm {
  Q_OBJECT

 public:
  TBackupDlg(TConn& conn, QWidget* parent = nullptr);
  ~TBackupDlg() override;
  bool HasSubCats = false;
  int32_t TopCatId = 0;
  TItemId TopItemId;
  TCatIdsList CatIds;
  TItemIdsList ItemIds;
  bool ProcessNow = false;
  bool CancelProcess = false;
  int32_t TaskId = 0;
  std::u16string BackupFName;

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void LocationChanged();
  void BrowseClick();
  void OkClick();
  void Tick();
  void Idle();
  void End(int code);

  TConn& conn;
  bool NameChecked = false;
  TAcEdit* editLocation;
  QPushButton* btnBrowse;
  // Why OK is off, when the path typed is the reason.
  QLabel* lblRefused;
  std::unique_ptr<TStrHistoryList> BackupPathHistory;
  QCheckBox* cbSubCat;
  QProgressBar* ProgBar;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QTimer tmrProcess;
};

class TCheckBaseDlg : public TDlgForm {
  Q_OBJECT

 public:
  explicit TCheckBaseDlg(TConn& conn, QWidget* parent = nullptr);
  bool ProcessNow = true;
  bool CancelProcess = false;
  int32_t TaskId = 0;

 protected:
  void DeferredStart() override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Tick();

  TConn& conn;
  QLabel* lblInfo;
  QLabel* lblCat;
  QPushButton* btnCancel;
  QTimer tmrProcess;
};

// Registers ExecDeleteDlg, ExecCopyMoveDlg, ExecBackupDlg, ExecRestoreDlg
// and ExecCheckBaseDlg (dialog_names.h).
void RegisterLongTaskLaunchers();

}  // namespace sorvane::client

// The move-base dialog (TMoveBaseDlg): a new folder for the base, then a
// move of the open base there, opening the base found there, or a new base
// there; and the move's progress form (TBaseMover), a server task polled
// every 500 ms that cannot be cancelled. The decisions are in
// move_base_rules.
#pragma once

#include <QTimer>
#include <memory>

#include "client/dialogs/dlg_form.h"
#include "client/dialogs/move_base_rules.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace sorvane::client {

class TAcEdit;
class TConn;
class TStrHistoryList;

class TBaseMover : public TDlgForm {
  Q_OBJECT
 public:
  TBaseMover(TConn& conn, std::u16string NewLocation, QWidget* parent = nullptr);
  // The outcome; a refused start or poll is a failed move, never mbrOk.
  int32_t res = mbrMove;

 protected:
  void DeferredStart() override;
  void reject() override {}
  void closeEvent(QCloseEvent* event) override;

 private:
  void tmrProcessTimer();
  void End(int32_t result);

  TConn& conn;
  std::u16string NewLocation;
  bool ProcessNow = true;
  int32_t TaskId = 0;
  int32_t ProgressPosition = 0;
  QTimer tmrProcess;
  QProgressBar* pbMove;
};

class TMoveBaseDlg : public TDlgForm {
  Q_OBJECT
 public:
  TMoveBaseDlg(TConn& conn, std::u16string SaveRoot, bool IsBase, QWidget* parent = nullptr);
  ~TMoveBaseDlg() override;
  // How many times the folder was checked with the server (tests).
  int Checks() const { return checks_; }
  // The outcome of the last move (mbrOk when none was tried).
  int32_t MoveResult() const { return move_res_; }

 protected:
  void FormShow() override;

 private:
  void editLocationChange();
  void CheckWithServer();
  void btnBrowseClick();
  void btnOKClick();
  void EnableControls(bool on);
  void Finish(int result);

  TConn& conn;
  std::u16string BaseRootNow;
  bool IsBase;
  int checks_ = 0;
  int32_t move_res_ = mbrOk;
  std::unique_ptr<TStrHistoryList> MoveBaseHistory;
  QTimer tmrCheck;
  TAcEdit* editLocation;
  // Why the typed folder can't be taken, under the field; empty otherwise.
  QLabel* lblRefused;
  QPushButton *btnBrowse, *btnOK, *btnCancel;
};

// The move-base dialog over the connection's window: 1 when the base was
// moved, opened or made, 0 when cancelled or when that failed.
int ExecMoveBaseDlg(TConn& conn);

}  // namespace sorvane::client

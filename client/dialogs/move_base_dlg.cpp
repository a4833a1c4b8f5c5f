/*
 * Lets the user pick another folder for the page store, then opens, creates or moves a base there.
 * Each edit is tested locally and, after a pause, by the server, which is what enables OK.
 * btnOKClick makes its own server checks and chooses between OpenBase, NewBase and a move. For a
 * move, TBaseMover starts a server task and polls it by timer until it ends, leaving the outcome
 * in res. Folder questions go to conn.ZQSrv rather than to the local disk.
 */
#include "client/dialogs/move_base_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/conn.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/data_dlg_parts.h"
#include "client/dialogs/disk_pickers.h"
#include "client/dialogs/message_form.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {

// --- TBaseMover ---------------------------------------------------------------

TBaseMover::TBaseMover(TConn& c, std::u16string location, QWidget* parent)
    : TDlgForm(parent), conn(c), NewLocation(std::move(location)) {
  setObjectName("BaseMover");
  setWindowTitle("Changing Sorvane Pages Location");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  auto* all = new QVBoxLayout(this);
  auto* lblInfo = new QLabel("Please wait while Sorvane is moving the pages", this);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setAlignment(Qt::AlignCenter);
  pbMove = new QProgressBar(this);
  pbMove->setObjectName("pbMove");
  pbMove->setTextVisible(false);
  all->addWidget(lblInfo);
  all->addWidget(pbMove);
  setMinimumWidth(340);
  // Only the interval is set here; DeferredStart starts the timer once there is a task to poll.
  tmrProcess.setInterval(500);
  connect(&tmrProcess, &QTimer::timeout, this, [this] { tmrProcessTimer(); });
}

void TBaseMover::DeferredStart() {
  // Every override needs one restore. End does it, so both the failed start and the finished task
  // must leave through End.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ProgressPosition = 0;
  TaskId = conn.ZQSrv->MoveBase(NewLocation);
  // An id of 0 or below means no task was started, so the move ends as failed without any polling.
  if (TaskId <= 0) {
    End(mbrMove);
    return;
  }
  tmrProcess.start();
}

void TBaseMover::tmrProcessTimer() {
  // Preset to the last known position, so a poll that reports no progress leaves the bar alone.
  int32_t progress = ProgressPosition;
  bool ended = false;
  // A refused poll reports no result: the move is not known to have worked.
  int32_t result = -1;
  conn.ZQSrv->NextMoveBase(TaskId, progress, ended, result);
  if (ended) {
    // A task that ended while result is still negative counts as a failed move, not as success.
    End(result < 0 ? mbrMove : result);
    return;
  }
  if (progress != ProgressPosition) {
    ProgressPosition = progress;
    pbMove->setValue(progress);
  }
}

// done() is given 1 whatever happened; the caller reads the outcome from res, which is therefore
// set first. ProcessNow is cleared before done() so that closeEvent no longer refuses.
void TBaseMover::End(int32_t result) {
  QApplication::restoreOverrideCursor();
  tmrProcess.stop();
  res = result;
  ProcessNow = false;
  done(1);
}

// While the move is being processed the window stays open, since closing it would not stop the
// server's task.
void TBaseMover::closeEvent(QCloseEvent* event) {
  if (ProcessNow) {
    event->ignore();
    return;
  }
  TDlgForm::closeEvent(event);
}

// --- TMoveBaseDlg -------------------------------------------------------------

TMoveBaseDlg::TMoveBaseDlg(TConn& c, std::u16string SaveRoot, bool is_base, QWidget* parent)
    : TDlgForm(parent), conn(c), BaseRootNow(std::move(SaveRoot)), IsBase(is_base) {
  setObjectName("MoveBaseDlg");
  setWindowTitle("Sorvane Base Location");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* all = new QVBoxLayout(this);
  auto* lblName =
      new QLabel("&Your personal Web pages store is located in the following folder:", this);
  lblName->setObjectName("lblName");
  const TLocationRow location = LocationRow(this, 380, 0, "&Change...");
  editLocation = location.edit;
  btnBrowse = location.browse;
  lblName->setBuddy(editLocation);
  lblRefused = new QLabel(this);
  lblRefused->setObjectName("lblRefused");
  lblRefused->setWordWrap(true);
  // Room for two lines is kept from the start, so the buttons do not jump when a refusal appears.
  lblRefused->setMinimumHeight(2 * lblRefused->fontMetrics().lineSpacing());
  lblRefused->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  all->addWidget(lblName);
  all->addLayout(location.row);
  all->addWidget(lblRefused);
  const TOkCancelRow buttons = OkCancelRow(this, "btnOK");
  btnOK = buttons.ok;
  btnOK->setEnabled(false);
  btnCancel = buttons.cancel;
  all->addLayout(buttons.row);
  // The server is asked once the typing pauses, not on every key.
  tmrCheck.setInterval(400);
  // Single shot: every edit stops and restarts it, so a check runs 400 ms after the last one.
  tmrCheck.setSingleShot(true);
  connect(&tmrCheck, &QTimer::timeout, this, [this] { CheckWithServer(); });
  connect(editLocation, &QLineEdit::textChanged, this, [this] { editLocationChange(); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
}

TMoveBaseDlg::~TMoveBaseDlg() = default;

// The history is read and attached before the text is set. Setting the text comes last and, if it
// changes the field, fires textChanged and so the first check.
void TMoveBaseDlg::FormShow() {
  MoveBaseHistory = std::make_unique<TStrHistoryList>(hlMoveBasePath, conn.ZQSrv);
  MoveBaseHistory->ReadData();
  editLocation->SetAcHistory(*MoveBaseHistory);
  if (!BaseRootNow.empty()) MoveBaseHistory->AddItem(BaseRootNow);
  editLocation->setText(Qs(BaseRootNow));
}

void TMoveBaseDlg::editLocationChange() {
  // An earlier approval belonged to the old text, so OK goes off and the pending check is dropped
  // before the new text is judged.
  btnOK->setEnabled(false);
  tmrCheck.stop();
  const std::u16string text = editLocation->text().toStdU16String();
  const bool possible = MoveBasePathPossible(text, BaseRootNow);
  // A folder inside the base is said at once; one too short to be a
  // folder yet is still being typed.
  const bool inside = !possible && TrimView(text).size() >= 3;
  lblRefused->setText(inside ? Qs(InterfaceString(ierMoveBase2)) : QString());
  if (possible) tmrCheck.start();
}

void TMoveBaseDlg::CheckWithServer() {
  const std::u16string text = editLocation->text().toStdU16String();
  if (!MoveBasePathPossible(text, BaseRootNow)) return;
  ++checks_;
  // The slash matters below, where "Auto" and "Data" are appended directly: without it, "pages"
  // would be tested as "pagesAuto".
  const std::u16string path = WithTrailingSlash(NormalizeFolderPath(TrimView(text)));
  bool holds = false;
  std::u16string corrected;
  if (!conn.ZQSrv->IsBase(path, holds, corrected)) return;
  // A folder that is no base but already has an Auto or Data entry leaves OK disabled, as does a
  // failed IsBase call. A folder holding a base skips this test.
  if (!holds && (conn.ZQSrv->FileExists(path + u"Auto") || conn.ZQSrv->FileExists(path + u"Data")))
    return;
  btnOK->setEnabled(true);
}

void TMoveBaseDlg::btnBrowseClick() {
  // picked goes in as the current folder and comes back as the user's choice.
  std::u16string picked = NormalizeFolderPath(TrimView(editLocation->text().toStdU16String()));
  if (!BrowseFolder(this, 0, &conn, picked)) return;
  bool holds = false;
  std::u16string corrected;
  if (!conn.ZQSrv->IsBase(picked, holds, corrected)) return;
  // The new text passes through editLocationChange like typed text, so OK still waits for the
  // server's check.
  editLocation->setText(Qs(holds ? corrected : ProposeBaseFolder(picked)));
}

void TMoveBaseDlg::EnableControls(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{btnBrowse, btnOK, btnCancel, editLocation})
    w->setEnabled(on);
}

void TMoveBaseDlg::Finish(int result) {
  done(result);
}

void TMoveBaseDlg::btnOKClick() {
  try {
    // A check left pending could enable OK again while the message or progress window below is
    // running its event loop.
    tmrCheck.stop();
    EnableControls(false);
    const std::u16string path =
        WithTrailingSlash(NormalizeFolderPath(TrimView(editLocation->text().toStdU16String())));
    {
      // With signals on, this setText would restart the check just stopped. The inner block ends
      // the silence right after it.
      const QSignalBlocker quiet(editLocation);
      editLocation->setText(Qs(path));
    }
    // Both sides carry the trailing slash, so the same folder written without one still matches.
    // It ends with 2, as Cancel does.
    if (path == WithTrailingSlash(BaseRootNow)) {
      Finish(2);
      return;
    }
    // The answer of this call is not used; FolderExists decides, so a folder that was there before
    // passes too.
    conn.ZQSrv->ForceDirectories(path);
    if (!conn.ZQSrv->FolderExists(path)) {
      WarnUser(InterfaceString(iPathNoAccessable));
      EnableControls(true);
      return;
    }
    MoveBaseHistory->AddItem(path);
    bool holds = false;
    std::u16string corrected;
    if (!conn.ZQSrv->IsBase(path, holds, corrected)) {
      EnableControls(true);
      return;
    }
    // An empty correction means the path stands as entered.
    const std::u16string folder = corrected.empty() ? path : corrected;
    bool move = false;
    // There is a base now and another in the chosen folder, so the user decides: Yes opens the one
    // found, No moves the present one there, and Cancel or Escape returns to the dialog.
    if (IsBase && holds) {
      const int answer =
          ShowMessageDlgDefault(TMessageText(InterfaceString(iMoveBase)), TMsgDlgType::mtWarning,
                                MsgButtons({mbYes, mbNo, mbCancel}), 0, 0, 0);
      if (answer == mrCancel || answer == mrNone) {
        EnableControls(true);
        return;
      }
      move = answer == mrNo;
    } else {
      // Nothing to ask: a present base is moved, and without one the folder's base is opened or a
      // new one made.
      move = IsBase;
    }
    if (!move) {
      const bool done_ok =
          holds ? conn.CollsWorks->OpenBase(folder, 0) : conn.CollsWorks->NewBase(folder, 0);
      Finish(done_ok ? 1 : 2);
      return;
    }
    const std::u16string target = holds ? folder : path;
    TBaseMover mover(conn, target, this);
    // exec() runs its own event loop, in which the poll timer fires, and returns after End.
    mover.exec();
    move_res_ = mover.res;
    // An empty text means there is nothing to tell the user.
    const std::u16string message = MoveBaseResultText(mover.res, target, BaseRootNow);
    if (!message.empty()) WarnUser(message);
    Finish(mover.res == mbrOk ? 1 : 2);
  } catch (const std::exception& e) {
    LogException(e, "MBExc");
  }
}

// Returns 1 only if a base was opened, created or moved, else 0. Without a BaseKeeper the root is
// empty and IsBase false, so the dialog never moves anything. Without ConnIE the window handle is
// 0.
int ExecMoveBaseDlg(TConn& conn) {
  TXPThemeOn theme;
  const platform::WindowHandle wnd = conn.ConnIE ? conn.ConnIE->phwnd() : 0;
  TShowModalOn owner(wnd);
  const bool IsBase = conn.BaseKeeper && conn.BaseKeeper->HasBase();
  TMoveBaseDlg dialog(conn, conn.BaseKeeper ? conn.BaseKeeper->SaveRoot() : u"", IsBase);
  return ShowModalOverWindow(dialog, wnd) == 1 ? 1 : 0;
}

}  // namespace sorvane::client

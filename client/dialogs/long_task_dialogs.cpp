/*
 * Runs the server's long tasks (delete, copy and move, restore, backup, check) behind modal
 * dialogs. A launcher reads its positional text arguments, fills a form's fields and shows it. The
 * form starts the task, keeps its id and asks for progress from a single-shot timer, which Tick
 * sets again while the work goes on. ProcessNow marks a running task and turns closing the window
 * into a cancel or a refusal, so it must be cleared before the form can close normally; EndBusy
 * does that and takes back the wait cursor. The forms use conn.ZQSrv unchecked, because
 * RunLauncher has tested it.
 */
#include "client/dialogs/long_task_dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/data_dlg_parts.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "client/dialogs/disk_pickers.h"
#include "client/dialogs/end_notice.h"
#include "client/dialogs/export_target.h"
#include "client/dialogs/local_file_pick.h"
#include "client/dialogs/message_form.h"
#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

// The pause runs from one answer to the next question, since the timer is set again only after an
// answer has been handled. Polls therefore don't pile up when the server is slow.
constexpr int kPollMs = 500;

platform::WindowHandle BrowserWindow(TConn& conn) {
  return conn.ConnIE ? conn.ConnIE->phwnd() : 0;
}

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

void Warn(const std::u16string& text, TMsgDlgButtons buttons = MsgButtons({mbOK})) {
  ShowMessageDlgDefault(TMessageText(text), TMsgDlgType::mtWarning, buttons, 0, 0, 0);
}

bool AskYesNo(const std::u16string& text) {
  // Only the result 6 counts as yes. With any other, the existing file isn't overwritten, and a
  // backup short of room is cancelled.
  return ShowMessageDlgDefault(TMessageText(text), TMsgDlgType::mtWarning,
                               MsgButtons({mbYes, mbNo}), 0, 0, 0) == 6;
}

// A JSON argument; null for "null", an empty or unreadable text.
std::unique_ptr<TJSONData> JsonArg(const std::string& text) {
  if (text.empty() || text == "null") return nullptr;
  std::unique_ptr<TJSONData> data = ParseJSON(text);
  // Valid JSON of another kind, such as an object or a number, also becomes null, so callers only
  // ever get an array.
  return data && data->DataType() == jsArray ? std::move(data) : nullptr;
}

// Reads "[12,5]" as the id made of 12 and 5. A missing argument or an array with fewer than two
// entries gives an empty id, and further entries are ignored.
TItemId ItemIdArg(const std::string& text) {
  std::unique_ptr<TJSONData> data = JsonArg(text);
  if (!data || data->count() < 2) return {};
  return TItemId{data->GetInteger(0), data->GetInteger(1)};
}

std::string Arg(const std::vector<std::string>& args, size_t i) {
  return i < args.size() ? args[i] : std::string();
}

// A missing or non-numeric argument gives 0, and text after the digits is ignored: "12x" reads as
// 12.
int32_t IntArg(const std::vector<std::string>& args, size_t i) {
  return static_cast<int32_t>(std::strtol(Arg(args, i).c_str(), nullptr, 10));
}

// Qt stacks override cursors, so each Busy(true) needs its own Busy(false), or the wait cursor
// outlasts the dialog.
void Busy(bool on) {
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// The task no longer runs: the cursor back and the form free to close.
void EndBusy(bool& ProcessNow) {
  Busy(false);
  ProcessNow = false;
}

// The task could not start or was lost: the cursor back, the warning, and
// the form closed as failed.
void FailTask(QDialog& form, bool& ProcessNow, const std::u16string& text) {
  // This comes first so that the warning shows with the normal cursor and the form no longer
  // counts as running. Run turns the closing code 2 into a 0 for the launcher's caller.
  EndBusy(ProcessNow);
  Warn(text);
  form.done(2);
}

// While the task runs, closing the window is the form's cancel; true when
// the close was refused for it.
bool CloseIsCancel(QDialog& form, QCloseEvent* event, bool running) {
  // What a refused close leads to is up to the form's own reject: the restore form ignores it,
  // while the others ask their task to stop.
  if (!running) return false;
  event->ignore();
  form.reject();
  return true;
}

// While the task runs, the cancel asks it to stop, once; true when asked.
bool AskToStop(bool running, bool& CancelProcess, QPushButton& btnCancel) {
  // Nothing is sent from here: the flag goes out with the form's next poll. The form stays open
  // meanwhile, and a repeated call changes nothing.
  if (!running) return false;
  CancelProcess = true;
  btnCancel.setEnabled(false);
  return true;
}

// A launcher's body, run with the connection's server; 0 without one or on
// a failure.
template <typename Body>
int RunLauncher(TConn* conn, Body body) {
  // An exception from the body, the form's run included, ends here as a log entry and a 0, so the
  // caller can't tell it from a cancelled dialog.
  if (!conn || !conn->ZQSrv) return 0;
  try {
    return body(*conn);
  } catch (...) {
    LogException("e110");
    return 0;
  }
}

}  // namespace

// --- the shared deletion and copy/move form ---------------------------------------------

TTaskForm::TTaskForm(TConn& c, QWidget* parent)
    : TDlgForm(parent),
      conn(c),
      lblInfo(new QLabel(this)),
      pbar(new QProgressBar(this)),
      btnCancel(new QPushButton(tr("Close"), this)) {
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  pbar->setObjectName(QStringLiteral("pbar"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  lblInfo->setAlignment(Qt::AlignCenter);
  lblInfo->setMinimumSize(272, 40);
  pbar->setRange(0, 100);
  pbar->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblInfo);
  layout->addWidget(pbar);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCancel);
  buttons->addStretch();
  layout->addLayout(buttons);
  setMinimumWidth(320);
  tmrProcess.setSingleShot(true);
  tmrProcess.setInterval(kPollMs);
  connect(&tmrProcess, &QTimer::timeout, this, &TTaskForm::Tick);
  connect(btnCancel, &QPushButton::clicked, this, &TTaskForm::CancelClick);
}

void TTaskForm::DeferredStart() {
  Busy(true);
  ProgressPosition = 0;
  // An id above 0 is a running task. A 0 means success only if Finish has already cleared
  // ProcessNow, as TCMForm does for a single copy or move; with ProcessNow still set it is a
  // refusal, like a negative id.
  TaskId = StartTask();
  if (TaskId == 0 && !ProcessNow) return;  // done at once (a single copy or move)
  if (TaskId <= 0) {
    FailTask(*this, ProcessNow, TaskRefusedText());
    return;
  }
  tmrProcess.start();
}

void TTaskForm::Tick() {
  tmrProcess.stop();
  if (!ProcessNow) return;
  // The flag is copied so that the request, the count and the decision below all use one value,
  // even if a cancel comes while the poll is on its way.
  const bool cancel = CancelProcess;
  if (cancel) ++CancelPolls;
  TPollAnswer answer = PollTask(*conn.ZQSrv, PollRequest(), TaskId, cancel);
  switch (TaskFormStep(answer.state, cancel, EndsOnCancel())) {
    case TTaskStep::Lost:
      FailTask(*this, ProcessNow, TaskLostText());
      return;
    case TTaskStep::Done:
      if (answer.failure != 0) {
        FailTask(*this, ProcessNow, TaskFailedText(answer.failure));
        return;
      }
      Finish();
      return;
    case TTaskStep::PollAgain:
      break;
  }
  if (answer.progress != ProgressPosition) {
    ProgressPosition = answer.progress;
    pbar->setValue(ProgressPosition);
  }
  tmrProcess.start();
}

// Also called from within StartTask, for copies and moves that are complete when the server call
// returns. Code 1 is the only one that Run reports as success.
void TTaskForm::Finish() {
  EndBusy(ProcessNow);
  done(1);
}

void TTaskForm::CancelClick() {
  // The disabled button doubles as the mark that a cancel was already asked, so the button, Escape
  // and the window's close together ask only once.
  if (!btnCancel->isEnabled() || !ProcessNow) return;
  CancelProcess = true;
  btnCancel->setEnabled(false);
  // The stop is asked at once, unless a poll is on its way: its answer
  // starts the next one, which carries the cancel.
  if (tmrProcess.isActive()) Tick();
}

void TTaskForm::closeEvent(QCloseEvent* event) {
  if (!CloseIsCancel(*this, event, ProcessNow)) TDlgForm::closeEvent(event);
}

// Escape and a refused window close arrive here too. While the task runs the window stays open,
// and Tick closes it once TaskFormStep says the work is done or lost.
void TTaskForm::reject() {
  if (ProcessNow) {
    CancelClick();
    return;
  }
  TDlgForm::reject();
}

TDelForm::TDelForm(TConn& c, QWidget* parent) : TTaskForm(c, parent) {
  setObjectName(QStringLiteral("DelForm"));
  setWindowTitle(tr("Deleting"));
  lblInfo->setText(tr("Deleting, please wait."));
}

int32_t TDelForm::StartTask() {
  return conn.ZQSrv->StartDelete(JsonArg(cats), JsonArg(items));
}

TCMForm::TCMForm(TConn& c, int32_t type, QWidget* parent) : TTaskForm(c, parent), cmType(type) {
  setObjectName(QStringLiteral("CMForm"));
  setWindowTitle(Q(InterfaceString(IsCopyKind(type) ? 471 : 472)));
  lblInfo->setText(Q(InterfaceString(IsCopyKind(type) ? 471 : 472)) + QStringLiteral("..."));
}

// A single item or folder is copied or moved within the call, so the form is finished here and 0
// returned. Lists become server tasks and return their id. An unknown kind returns -1, which
// DeferredStart reports as refused.
int32_t TCMForm::StartTask() {
  TSrvConn& srv = *conn.ZQSrv;
  switch (cmType) {
    case cmCopyItem:
    case cmMoveItem:
      if (cmType == cmCopyItem)
        srv.CopyItem(ItemId, NewParentId, title, NextItemId);
      else
        srv.MoveItem(ItemId, NewParentId, title, NextItemId);
      Finish();
      return 0;
    case cmCopyCat:
    case cmMoveCat:
      if (cmType == cmCopyCat)
        srv.CopyCat(CatId, NewParentId, title, NextCatId);
      else
        srv.MoveCat(CatId, NewParentId, title, NextCatId);
      Finish();
      return 0;
    case cmCopyList:
      return srv.StartCopy(JsonArg(cats), JsonArg(items), NewParentId, NextCatId, NextItemId);
    case cmMoveList:
      return srv.StartMove(JsonArg(cats), JsonArg(items), NewParentId, NextCatId, NextItemId);
    // For another base NextCatId and NextItemId are not passed on; 0 and an empty id go in their
    // place.
    case cmAnotherCopyList:
      return srv.AnotherBaseStartCopy(AnotherBaseId, JsonArg(cats), JsonArg(items), NewParentId, 0,
                                      {});
    case cmAnotherMoveList:
      return srv.AnotherBaseStartMove(AnotherBaseId, JsonArg(cats), JsonArg(items), NewParentId, 0,
                                      {});
    default:
      return -1;
  }
}

// --- restore ------------------------------------------------------------------------

TRestoreDlg::TRestoreDlg(TConn& c, int32_t cat, QWidget* parent)
    : TDlgForm(parent), conn(c), CatId(cat), lblInfo(new QLabel(this)), lblCat(new QLabel(this)) {
  setObjectName(QStringLiteral("RestoreDlg"));
  setWindowTitle(tr("Restore Sorvane File"));
  setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  lblCat->setObjectName(QStringLiteral("lblCat"));
  lblInfo->setText(tr("Restoring, please wait."));
  lblInfo->setAlignment(Qt::AlignCenter);
  lblCat->setAlignment(Qt::AlignCenter);
  lblCat->setMinimumWidth(300);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblInfo);
  layout->addWidget(lblCat);
  tmrProcess.setSingleShot(true);
  tmrProcess.setInterval(kPollMs);
  connect(&tmrProcess, &QTimer::timeout, this, &TRestoreDlg::Tick);
}

void TRestoreDlg::DeferredStart() {
  TSettings& sets = *conn.sets;
  if (FileName.empty()) {
    // The picker opens in the nearest folder that exists.
    std::u16string picked = ExistingExportFolder(
        sets.GetStr(TAppSets::kBackupDir),
        [this](std::u16string_view at) { return conn.ZQSrv->FolderExists(at); });
    if (!SelectFile(this, 0, &conn, nullptr, picked, false,
                    u"Varnholt Sorvane backup file (*.zqb)|*.zqb", u"Restore folder"))
      picked.clear();
    FileName = picked;
  }
  if (FileName.empty()) {
    // Leaving the picker without a file also closes with 1, but ExecRestoreDlg goes by Restored,
    // which only a successful Tick sets to true.
    done(1);
    return;
  }
  sets.SetStr(TAppSets::kBackupDir, FolderOf(FileName));
  Busy(true);
  ProcessNow = true;
  TaskId = conn.ZQSrv->StartRestore(FileName, CatId);
  if (TaskId <= 0) {
    End(TaskRefusedText());
    return;
  }
  tmrProcess.start();
}

void TRestoreDlg::Tick() {
  tmrProcess.stop();
  TPollAnswer answer = PollTask(*conn.ZQSrv, TRequestId::nextrestore, TaskId, false);
  if (answer.state == TPollState::Refused || answer.state == TPollState::NotFound) {
    End(TaskLostText());
    return;
  }
  lblCat->setText(Q(answer.data->GetWideStr(u"label")));
  if (answer.state == TPollState::Running) {
    tmrProcess.start();
    return;
  }
  const int32_t result = answer.data->GetInteger(u"result");
  Restored = result == 0;
  if (Restored) conn.ConnClients->JumpToCatId(answer.data->GetInteger(u"catId"));
  End(RestoreResultText(result));
}

// Failed restores close with 1 as well, so the outcome is in Restored and not in the closing code.
// An empty message closes the form without a box.
void TRestoreDlg::End(const std::u16string& message) {
  EndBusy(ProcessNow);
  if (!message.empty()) Warn(message);
  done(1);
}

void TRestoreDlg::closeEvent(QCloseEvent* event) {
  if (!CloseIsCancel(*this, event, ProcessNow)) TDlgForm::closeEvent(event);
}

// A running restore can't be cancelled: Tick polls with cancel false, and Escape or a close is
// ignored until End has cleared ProcessNow.
void TRestoreDlg::reject() {
  if (!ProcessNow) TDlgForm::reject();
}

// --- backup -------------------------------------------------------------------------

TBackupDlg::TBackupDlg(TConn& c, QWidget* parent)
    : TDlgForm(parent),
      conn(c),
      lblRefused(new QLabel(this)),
      cbSubCat(new QCheckBox(tr("Include &subfolders"), this)),
      ProgBar(new QProgressBar(this)),
      btnOk(new QPushButton(tr("OK"), this)),
      btnCancel(new QPushButton(tr("Cancel"), this)) {
  setObjectName(QStringLiteral("BackupDlg"));
  setWindowTitle(tr("Backup Folder"));
  const TLocationRow location = LocationRow(this, 340, 258, tr("&Browse..."));
  editLocation = location.edit;
  btnBrowse = location.browse;
  // Earlier backup files first, then the folders and files of the disk.
  editLocation->binding().SetMoreEntries(FileSystemEntries);
  lblRefused->setObjectName(QStringLiteral("lblRefused"));
  lblRefused->setWordWrap(true);
  lblRefused->setMinimumHeight(2 * lblRefused->fontMetrics().lineSpacing());
  lblRefused->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  cbSubCat->setObjectName(QStringLiteral("cbSubCat"));
  ProgBar->setObjectName(QStringLiteral("ProgBar"));
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  cbSubCat->setChecked(true);
  btnOk->setDefault(true);
  ProgBar->setRange(0, 100);
  ProgBar->setValue(0);
  auto* layout = new QGridLayout(this);
  auto* lblLocation = new QLabel(tr("&Backup to folder"), this);
  lblLocation->setBuddy(editLocation);
  layout->addWidget(lblLocation, 0, 0, 1, 2);
  layout->addLayout(location.row, 1, 0, 1, 2);
  layout->addWidget(lblRefused, 2, 0, 1, 2);
  layout->addWidget(new QLabel(tr("Options"), this), 3, 0, 1, 2);
  layout->addWidget(cbSubCat, 4, 0, 1, 2);
  layout->addWidget(ProgBar, 5, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons, 6, 0, 1, 2);
  setMinimumWidth(460);
  tmrProcess.setSingleShot(true);
  tmrProcess.setInterval(kPollMs);
  connect(&tmrProcess, &QTimer::timeout, this, &TBackupDlg::Tick);
  connect(editLocation, &QLineEdit::textChanged, this, &TBackupDlg::LocationChanged);
  connect(btnBrowse, &QPushButton::clicked, this, &TBackupDlg::BrowseClick);
  connect(btnOk, &QPushButton::clicked, this, &TBackupDlg::OkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TBackupDlg::reject);
}

TBackupDlg::~TBackupDlg() = default;

// HasSubCats, TopCatId and TopItemId must be set before the form is shown, because they are read
// here. The title for the proposed file name comes from the top folder, else from the top item's
// folder, else from the folder that TopItemId names; if none is found it stays empty.
void TBackupDlg::FormShow() {
  TCatList* list = nullptr;
  TCat* TopCat = nullptr;
  TItem* TopItem = nullptr;
  if (conn.BaseKeeper->GetBase(list) && list) {
    TopCat = list->FindCat(TopCatId);
    if (!TopItemId.IsEmpty()) list->FindItem(TopItemId, TopItem);
  }
  cbSubCat->setEnabled(HasSubCats);
  ProcessNow = CancelProcess = NameChecked = false;
  std::u16string title = TopCat ? TopCat->title : u"";
  if (!TopCat && TopItem && TopItem->cat) title = TopItem->cat->title;
  if (!TopCat && !TopItem)
    if (TCat* cat = list ? list->FindCat(TopItemId.CatId) : nullptr) title = cat->title;
  BackupPathHistory = std::make_unique<TStrHistoryList>(hlBackupPath, conn.ZQSrv);
  BackupPathHistory->ReadData();
  editLocation->SetAcHistory(*BackupPathHistory);
  // The remembered folder (or the documents folder) may be gone: the name
  // is offered in the nearest folder that exists, never in one that fails.
  const std::u16string proposed = conn.ZQSrv->NewBackupFname(title);
  const std::u16string folder = ExistingExportFolder(
      FolderOf(proposed), [this](std::u16string_view at) { return conn.ZQSrv->FolderExists(at); });
  editLocation->setText(Q(folder + FileNameOf(proposed)));
  // Called directly because setText sends no textChanged when the text stays the same, and the OK
  // button and the message must match the name in that case too.
  LocationChanged();
}

void TBackupDlg::LocationChanged() {
  // NameChecked vouches only for the exact name that was picked, so an edit takes it back.
  NameChecked = false;
  const std::u16string typed = editLocation->text().toStdU16String();
  btnOk->setEnabled(!ProcessNow && BackupNameAcceptable(typed));
  lblRefused->setText(Q(BackupNameProblem(typed)));
}

void TBackupDlg::BrowseClick() {
  const std::u16string name = BackupFileName(editLocation->text().toStdU16String());
  const std::u16string picked =
      PickSaveFile(this, u"Backup folder", u"Varnholt Sorvane backup file (*.zqb)|*.zqb", u"zqb",
                   FolderOf(name), FileNameOf(name));
  if (picked.empty()) return;
  editLocation->setText(Q(picked));
  // Set after setText, whose textChanged runs LocationChanged and clears it. In the other order
  // OkClick would ask about an existing file the user has just picked.
  NameChecked = true;
}

void TBackupDlg::Idle() {
  EndBusy(ProcessNow);
  editLocation->setEnabled(true);
  btnBrowse->setEnabled(true);
  cbSubCat->setEnabled(HasSubCats);
  btnCancel->setEnabled(true);
  LocationChanged();
}

void TBackupDlg::OkClick() {
  BackupFName = BackupFileName(editLocation->text().toStdU16String());
  // If BackupFileName altered the name, this setText runs LocationChanged, which clears
  // NameChecked and can enable OK. That is why the fields are disabled and NameChecked is read
  // only after it.
  editLocation->setText(Q(BackupFName));
  const std::u16string dir = WithTrailingSlash(FolderOf(BackupFName));
  // The box starts out checked and is merely disabled when there are no subfolders, so its state
  // alone isn't enough.
  const bool SubCats = cbSubCat->isChecked() && HasSubCats;
  for (QWidget* w : {static_cast<QWidget*>(btnOk), static_cast<QWidget*>(editLocation),
                     static_cast<QWidget*>(btnBrowse), static_cast<QWidget*>(cbSubCat)})
    w->setEnabled(false);
  TSrvConn& srv = *conn.ZQSrv;
  const bool checked = NameChecked;
  if (!checked && srv.FileExists(BackupFName) &&
      !AskYesNo(StringReplaceEx(InterfaceString(iOverwritePrompt2), u"%s", BackupFName, 0) + u"\n" +
                u"Do you want to replace it?")) {
    Idle();
    return;
  }
  if (!srv.CheckFolderWriteble(dir)) {
    Warn(InterfaceString(iSaveOut));
    Idle();
    return;
  }
  Busy(true);
  ProcessNow = true;
  // The folder and the name are recorded before the task starts, so they are remembered even if
  // the server then refuses it.
  conn.sets->SetStr(TAppSets::kBackupDir, dir);
  BackupPathHistory->AddItem(BackupFName);
  TaskId = srv.StartBackup(BackupFName, SubCats, TopCatId, TopItemId, CatIds, ItemIds);
  // Unlike in the other forms, a refused start leaves this one open: Idle enables the fields
  // again, and the user can choose another place.
  if (TaskId < 1) {
    EndBusy(ProcessNow);
    Warn(BackupResultText(1));
    Idle();
    return;
  }
  tmrProcess.start();
}

void TBackupDlg::Tick() {
  tmrProcess.stop();
  TPollAnswer answer = PollTask(*conn.ZQSrv, TRequestId::nextbackup, TaskId, CancelProcess);
  if (answer.state == TPollState::Refused || answer.state == TPollState::NotFound) {
    FailTask(*this, ProcessNow, TaskLostText());
    return;
  }
  ProgBar->setValue(answer.progress);
  // The timer is stopped, so no poll goes out while the question is open. The wait cursor is taken
  // off for the question and put back after it, so that a later EndBusy finds the one it has to
  // remove.
  if (answer.state == TPollState::Running && answer.data->GetBoolean(u"askForSize")) {
    Busy(false);
    const bool go_on = AskYesNo(InterfaceString(iSmallRoom));
    Busy(true);
    if (go_on) {
      conn.ZQSrv->MoveOnBackup(TaskId);
      tmrProcess.start();
      return;
    }
    // The server removes what it wrote when the task is cancelled.
    conn.ZQSrv->CancelBackup(TaskId);
    EndBusy(ProcessNow);
    End(2);
    return;
  }
  if (answer.state == TPollState::Ended) {
    EndBusy(ProcessNow);
    const int32_t result = answer.data->GetInteger(u"result");
    // After a cancel no result text is shown, and even a result of 0 doesn't count as written: the
    // form ends with 2 and the launcher returns 0.
    const std::u16string text = CancelProcess ? u"" : BackupResultText(result);
    if (!text.empty()) Warn(text);
    const bool written = result == 0 && !CancelProcess;
    if (written) ShowEndNotice(BackupDoneText(BackupFName), BrowserWindow(conn));
    End(written ? 1 : 2);
    return;
  }
  tmrProcess.start();
}

void TBackupDlg::End(int code) {
  done(code);
}

void TBackupDlg::closeEvent(QCloseEvent* event) {
  if (!CloseIsCancel(*this, event, ProcessNow)) TDlgForm::closeEvent(event);
}

void TBackupDlg::reject() {
  // While the backup runs the form stays open and polling goes on with the flag set, until Tick
  // sees the task end. With no task running it closes with 2.
  if (!AskToStop(ProcessNow, CancelProcess, *btnCancel)) done(2);
}

// --- check --------------------------------------------------------------------------

TCheckBaseDlg::TCheckBaseDlg(TConn& c, QWidget* parent)
    : TDlgForm(parent),
      conn(c),
      lblInfo(new QLabel(this)),
      lblCat(new QLabel(this)),
      btnCancel(new QPushButton(tr("Close"), this)) {
  setObjectName(QStringLiteral("CheckBaseDlg"));
  setWindowTitle(tr("Checking Sorvane database"));
  lblInfo->setText(tr("Please wait while Sorvane is processing the pages database..."));
  lblCat->setObjectName(QStringLiteral("lblCat"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  lblCat->setMinimumWidth(360);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblInfo);
  layout->addWidget(lblCat);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  tmrProcess.setSingleShot(true);
  tmrProcess.setInterval(kPollMs);
  connect(&tmrProcess, &QTimer::timeout, this, &TCheckBaseDlg::Tick);
  connect(btnCancel, &QPushButton::clicked, this, &TCheckBaseDlg::reject);
}

void TCheckBaseDlg::DeferredStart() {
  Busy(true);
  TaskId = conn.ZQSrv->CheckBase();
  if (TaskId <= 0) {
    FailTask(*this, ProcessNow, TaskRefusedText());
    return;
  }
  tmrProcess.start();
}

void TCheckBaseDlg::Tick() {
  tmrProcess.stop();
  TPollAnswer answer = PollTask(*conn.ZQSrv, TRequestId::nextcheck, TaskId, CancelProcess);
  const bool lost = answer.state == TPollState::Refused || answer.state == TPollState::NotFound;
  // Once the user has cancelled, the form closes at this answer whatever its state, even Running,
  // without waiting for the check to end. Only an ended check has an outcome to read.
  if (lost || answer.state == TPollState::Ended || CancelProcess) {
    EndBusy(ProcessNow);
    if (lost && !CancelProcess) Warn(TaskLostText());
    if (!lost && answer.state == TPollState::Ended) {
      const TCheckOutcome outcome = ReadCheckOutcome(*answer.data);
      const std::u16string text = CheckDoneText(outcome, CancelProcess);
      // Files moved out of the base wait for the user's OK, also after a
      // stop; a check that moved none says what it did and lets the user
      // go on, and one the user stopped says nothing more.
      if (!outcome.SetAside.empty())
        ShowMessageDlgDefault(TMessageText(text), TMsgDlgType::mtInformation, MsgButtons({mbOK}), 0,
                              0, 0);
      else if (!CancelProcess)
        ShowEndNotice(text, BrowserWindow(conn));
    }
    // Only a check lost without a cancel ends with 2. One the user stopped ends with 1, so the
    // launcher returns 1 for it too.
    done(lost && !CancelProcess ? 2 : 1);
    return;
  }
  lblCat->setText(Q(answer.data->GetWideStr(u"label")));
  tmrProcess.start();
}

void TCheckBaseDlg::closeEvent(QCloseEvent* event) {
  if (!CloseIsCancel(*this, event, ProcessNow)) TDlgForm::closeEvent(event);
}

void TCheckBaseDlg::reject() {
  if (!AskToStop(ProcessNow, CancelProcess, *btnCancel)) TDlgForm::reject();
}

// --- the launchers ------------------------------------------------------------------

namespace {

// Any code but 1 becomes 0, so a failure (2) and a window simply closed look the same to the
// launcher's caller.
int Run(QDialog& form, TConn& conn) {
  return ShowModalOverWindow(form, BrowserWindow(conn)) == 1 ? 1 : 0;
}

int ExecDeleteDlg(TConn* conn, const std::vector<std::string>& args) {
  return RunLauncher(conn, [&](TConn& c) {
    const bool ReShow = Arg(args, 2) == "1";
    c.ConnData->FReShow = ReShow;
    TDelForm form(c);
    form.cats = Arg(args, 0);
    form.items = Arg(args, 1);
    const int result = Run(form, c);
    LogTextA("DelForm cancel polls " + std::to_string(form.CancelPolls));
    // FReShow was set to ReShow before the form ran. The current item is shown again only if the
    // flag was asked for and has been cleared meanwhile, and not after a cancel.
    if (ReShow && !form.CancelProcess && c.ConnData->FReShow != ReShow)
      c.ConnClients->ShowCurrentItem(TViewMode::vmNormal);
    return result;
  });
}

int ExecCopyMoveDlg(TConn* conn, const std::vector<std::string>& args) {
  return RunLauncher(conn, [&](TConn& c) {
    // The kind goes to the constructor because the title and label are chosen there; the other
    // fields only need to be set before Run. Which of them count depends on the kind: a single
    // item uses ItemId, a list uses cats and items.
    TCMForm form(c, IntArg(args, 2));
    form.cats = Arg(args, 0);
    form.items = Arg(args, 1);
    form.AnotherBaseId = Utf8ToWide(Arg(args, 3));
    form.title = Utf8ToWide(Arg(args, 4));
    form.NewParentId = IntArg(args, 5);
    form.NextCatId = IntArg(args, 6);
    form.NextItemId = ItemIdArg(Arg(args, 7));
    form.ItemId = ItemIdArg(Arg(args, 8));
    form.CatId = IntArg(args, 9);
    const int result = Run(form, c);
    LogTextA("CMForm cancel polls " + std::to_string(form.CancelPolls));
    return result;
  });
}

int ExecRestoreDlg(TConn* conn, const std::vector<std::string>& args) {
  return RunLauncher(conn, [&](TConn& c) {
    TRestoreDlg form(c, IntArg(args, 0));
    form.FileName = Utf8ToWide(Arg(args, 1));
    Run(form, c);
    return form.Restored ? 1 : 0;
  });
}

int ExecBackupDlg(TConn* conn, const std::vector<std::string>& args) {
  return RunLauncher(conn, [&](TConn& c) {
    TBackupDlg form(c);
    form.TopItemId = ItemIdArg(Arg(args, 0));
    form.TopCatId = IntArg(args, 1);
    form.HasSubCats = Arg(args, 2) == "1";
    // An argument that is not a JSON array leaves its list untouched instead of failing. All
    // fields are set before Run, since FormShow reads some of them.
    if (auto items = JsonArg(Arg(args, 3))) form.ItemIds.FromJSON(*items);
    if (auto cats = JsonArg(Arg(args, 4))) form.CatIds.FromJSON(*cats);
    return Run(form, c);
  });
}

int ExecCheckBaseDlg(TConn* conn, const std::vector<std::string>&) {
  return RunLauncher(conn, [](TConn& c) {
    TCheckBaseDlg form(c);
    return Run(form, c);
  });
}

}  // namespace

// Has to run before one of these dialogs is asked for by name, as this is where each name gets its
// function.
void RegisterLongTaskLaunchers() {
  RegisterDialogLauncher(dialog_names::kDelete, ExecDeleteDlg);
  RegisterDialogLauncher(dialog_names::kCopyMove, ExecCopyMoveDlg);
  RegisterDialogLauncher(dialog_names::kRestore, ExecRestoreDlg);
  RegisterDialogLauncher(dialog_names::kBackup, ExecBackupDlg);
  RegisterDialogLauncher(dialog_names::kCheckBase, ExecCheckBaseDlg);
}

}  // namespace sorvane::client

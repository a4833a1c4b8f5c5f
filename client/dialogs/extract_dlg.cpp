/*
 * Runs two modal dialogs over the browser window: one extracts media files into a folder, the
 * other picks files to import. Extraction goes from FormShow, which fills the field from the
 * settings and history, to btnOkClick, which checks the folder and starts the server task, and
 * then to tmrProcessTimer, which polls it until it ends or fails. TaskId links the last two, so
 * the timer starts only once a valid id is there. The import dialog does its work in DeferredStart
 * and closes itself.
 */
#include "client/dialogs/extract_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/core/conn.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/data_dlg_parts.h"
#include "client/dialogs/disk_pickers.h"
#include "client/dialogs/export_target.h"
#include "client/dialogs/import_list.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

QCheckBox* Check(QWidget* parent, const char* name, const QString& text, bool on) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  box->setChecked(on);
  return box;
}

}  // namespace

TExtractDlg::TExtractDlg(TConn& c, const TCatIdsList& cat_ids, const TItemIdsList& item_ids,
                         bool sub_cats, QWidget* parent)
    : TTaskDlg(parent), conn(c), CatIds(cat_ids), ItemIds(item_ids), SubCats(sub_cats) {
  setObjectName("ExtractDlg");
  setWindowTitle("Extract Images");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* all = new QVBoxLayout(this);
  const TLocationRow location = LocationRow(this, 340, 246, "&Browse...");
  editLocation = location.edit;
  btnBrowse = location.browse;
  all->addWidget(SectionTitle(this, "lblLocation", "&Extract to folder", editLocation));
  all->addLayout(location.row);
  all->addWidget(SectionTitle(this, "lblFiles", "Save Files"));
  auto* kinds = new QHBoxLayout;
  cbPictures = Check(this, "cbPictures", "&Images", true);
  cbFlashes = Check(this, "cbFlashes", "&Flash files", true);
  cbVideos = Check(this, "cbVideos", "&Video files", true);
  for (QCheckBox* box : {cbPictures, cbFlashes, cbVideos}) kinds->addWidget(box);
  kinds->addStretch();
  all->addLayout(kinds);
  cbSubCat = Check(this, "cbSubCat", "Include &subfolders", false);
  all->addWidget(cbSubCat);
  ProgBar = new QProgressBar(this);
  ProgBar->setObjectName("ProgBar");
  ProgBar->setTextVisible(false);
  all->addWidget(ProgBar);
  const TOkCancelRow buttons = OkCancelRow(this);
  btnOk = buttons.ok;
  btnCancel = buttons.cancel;
  all->addLayout(buttons.row);
  // Needs at least three characters after trimming: "/a" is refused, "/ab" accepted. While a task
  // runs the button is left alone, so a text change can't enable a second start.
  connect(editLocation, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!ProcessNow) btnOk->setEnabled(text.trimmed().size() > 2);
  });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

// Defined here because the header only forward-declares TStrHistoryList, and unique_ptr needs the
// complete type to delete it.
TExtractDlg::~TExtractDlg() = default;

void TExtractDlg::FormShow() {
  PathHistory = std::make_unique<TStrHistoryList>(hlExtractImagesPath, conn.ZQSrv);
  PathHistory->ReadData();
  editLocation->SetAcHistory(*PathHistory);
  editLocation->setText(Qs(conn.sets->GetStr(TAppSets::kExtractDir)));
  cbSubCat->setEnabled(SubCats);
  // Set directly because textChanged isn't emitted when setText leaves the text as it was, for
  // example when an empty field gets an empty folder.
  btnOk->setEnabled(editLocation->text().trimmed().size() > 2);
}

// The one reading of the field used for both browsing and starting, so both see the same cleaned
// folder with its trailing slash.
std::u16string TExtractDlg::Folder() const {
  return WithTrailingSlash(NormalizeFolderPath(TrimView(editLocation->text().toStdU16String())));
}

void TExtractDlg::btnBrowseClick() {
  std::u16string folder = Folder();
  if (BrowseFolder(this, 0, &conn, folder)) editLocation->setText(Qs(folder));
}

// Both checks return before anything is disabled or stored, so after a warning the user can
// correct the folder and press OK again. Only a folder that passed both reaches the settings and
// the history.
void TExtractDlg::btnOkClick() {
  const std::u16string folder = Folder();
  editLocation->setText(Qs(folder));
  // The length includes the trailing slash, so 246 characters plus "/" just pass. Tested before
  // the server is asked.
  if (folder.size() > kMaxTargetFolder) {
    WarnUser(InterfaceString(ierLongPath));
    return;
  }
  if (!conn.ZQSrv->CheckFolderWriteble(folder)) {
    WarnUser(InterfaceString(iSaveOut));
    return;
  }
  // Cancel isn't in this list, so it stays usable during the run. The check boxes keep their state
  // when disabled and can still be read below.
  for (QWidget* w : std::initializer_list<QWidget*>{btnOk, editLocation, btnBrowse, cbPictures,
                                                    cbFlashes, cbVideos, cbSubCat})
    w->setEnabled(false);
  conn.sets->SetStr(TAppSets::kExtractDir, folder);
  PathHistory->AddItem(folder);
  BeginTask();
  TaskId = conn.ZQSrv->StartExtractImages(CatIds, ItemIds, folder, cbPictures->isChecked(),
                                          cbFlashes->isChecked(), cbVideos->isChecked(),
                                          cbSubCat->isChecked());
  // Ids start at 1. On a smaller value the timer isn't started, so no poll goes out with an
  // invalid id.
  if (TaskId < 1) {
    FailTask(InterfaceString(iExtractProblem));
    return;
  }
  tmrProcess.start();
}

// CancelProcess travels with each poll, so a cancel request reaches the server at the next tick
// rather than at once.
void TExtractDlg::tmrProcessTimer() {
  bool ended = false;
  int32_t progress = 0, res = 0;
  if (!conn.ZQSrv->NextExtractImages(TaskId, CancelProcess, ended, progress, res)) {
    // Lost in the middle: the extraction's own text, not the export's.
    FailTask(InterfaceString(iExtractProblem));
    return;
  }
  // The lambda holds res by reference and is valid only during this call; TaskProgress must not
  // keep it for later.
  TaskProgress(progress, ended, [&] { return ExtractResultText(res); });
}

int ExecExtractDlg(TConn& conn, const TCatIdsList& CatIds, const TItemIdsList& ItemIds,
                   bool SubCats) {
  // The order of these locals matters: they are destroyed in reverse, so the dialog goes before
  // the window owner and the theme. Without a browser window the handle is 0.
  TXPThemeOn theme;
  const platform::WindowHandle wnd = conn.ConnIE ? conn.ConnIE->phwnd() : 0;
  TShowModalOn owner(wnd);
  TExtractDlg dialog(conn, CatIds, ItemIds, SubCats);
  ShowModalOverWindow(dialog, wnd);
  return dialog.Succeeded() ? 1 : 0;
}

// --- TImportItemDlg --------------------------------------------------------------

TImportItemDlg::TImportItemDlg(TConn& c, int32_t cat, QWidget* parent)
    : TDlgForm(parent), conn(c), CatId(cat) {
  setObjectName("ImportItemDlg");
  setWindowTitle("Import Files from Disk");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // No close button, since the dialog ends itself through done().
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  auto* all = new QVBoxLayout(this);
  auto* lblInfo = new QLabel("Importing, please select", this);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setAlignment(Qt::AlignCenter);
  all->addWidget(lblInfo);
  setFixedSize(300, 80);
}

// Cancelling the picker or picking nothing changes no setting and starts nothing. Otherwise the
// folder of the first picked file is remembered, even if the list then can't be written.
void TImportItemDlg::DeferredStart() {
  const std::u16string filter = ImportFilter(
      InterfaceString(iImpFltHTML), InterfaceString(iImpFltImage), InterfaceString(iImpFltAll));
  std::u16string first = WithTrailingSlash(conn.sets->GetStr(TAppSets::kImportDir));
  std::vector<std::u16string> files;
  if (SelectFile(this, 0, &conn, &files, first, true, filter,
                 InterfaceString(iImportItemCaption)) &&
      !files.empty()) {
    conn.sets->SetStr(TAppSets::kImportDir, FolderOf(files.front()));
    const std::u16string list = WriteImportList(files);
    if (list.empty()) {
      // A loader given no list would import nothing and say nothing.
      WarnUser(InterfaceString(ierPath));
    } else {
      conn.ZQSrv->ShellExecute(u"open", Utf8ToWide(Host().LibraryFolder + "zqls"),
                               ImportLoaderParams(CatId, list), u"", 1);
      // Set only on the path that asks for the loader, so a cancelled pick or a failed list leaves
      // it false.
      started_ = true;
    }
  }
  // Reached on every path with the same code, so the dialog's result says nothing about the
  // outcome; ExecImportItemDlg asks Started() instead.
  done(1);
}

int ExecImportItemDlg(TConn& conn, int32_t CatId) {
  TXPThemeOn theme;
  const platform::WindowHandle wnd = conn.ConnIE ? conn.ConnIE->phwnd() : 0;
  TShowModalOn owner(wnd);
  TImportItemDlg dialog(conn, CatId);
  ShowModalOverWindow(dialog, wnd);
  return dialog.Started() ? 1 : 0;
}

}  // namespace sorvane::client

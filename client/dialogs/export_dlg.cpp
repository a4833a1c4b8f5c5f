/*
 * Lets the user choose the format, target and file count of an export, has the server carry it out
 * and polls it for progress. FormShow reads the settings and looks up the top folder or item; the
 * radio and Browse handlers then keep the target line in step with AType and SingleFile. The line
 * holds a folder or a full file name, as FolderMode tells, and HiddenFName keeps the name while
 * only the folder shows. btnOkClick checks the target, saves the choices and starts the task,
 * which tmrProcessTimer follows to its end.
 */
#include "client/dialogs/export_dlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/data_dlg_parts.h"
#include "client/dialogs/disk_pickers.h"
#include "client/dialogs/export_target.h"
#include "client/dialogs/local_file_pick.h"
#include "client/dialogs/task_progress.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

struct TSaveDialogLook {
  const char16_t* suffix;
  const char16_t* filter;
  const char16_t* title;
};

// atCHM has no case of its own: it shares the default with any value not listed.
TSaveDialogLook SaveLook(ArchType type) {
  switch (type) {
    case atMHT:
      return {u"mht", u"MHT File (*.mht)|*.mht", u"Export To MHT File"};
    case atEXE:
      return {u"run", u"Viewer program (*.run)|*.run", u"Export To Viewer Program"};
    case atHTML:
      return {u"htm", u"HTML File (*.html)|*.html;*.htm", u"Export To HTML File"};
    case atXML:
      return {u"xml", u"XML File (*.xml)|*.xml", u"Export metadata to XML File"};
    case atXBEL:
      return {u"xbel", u"XBEL File (*.xbel)|*.xbel", u"Export To XBEL File"};
    default:
      return {u"chm", u"CHM File (*.chm)|*.chm", u"Export To CHM File"};
  }
}

QRadioButton* Radio(QWidget* parent, const char* name, const QString& text) {
  auto* radio = new QRadioButton(text, parent);
  radio->setObjectName(name);
  return radio;
}

}  // namespace

// Builds and wires the widgets; the settings, the base and the server are left to FormShow. The
// initial setChecked calls come before the connects, so no handler runs while the form is half
// built.
TExportDlg::TExportDlg(TConn& c, int32_t top_cat, const TItemId& top_item,
                       const TCatIdsList& cat_ids, const TItemIdsList& item_ids, QWidget* parent)
    : TTaskDlg(parent),
      conn(c),
      TopCatId(top_cat),
      TopItemId(top_item),
      CatIds(cat_ids),
      ItemIds(item_ids) {
  setObjectName("ExportDlg");
  OverWindow = conn.ConnIE ? conn.ConnIE->phwnd() : 0;
  setWindowTitle("Export");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* all = new QVBoxLayout(this);
  const TLocationRow location = LocationRow(this, 360, 246, "&Browse...");
  editLocation = location.edit;
  btnBrowse = location.browse;
  all->addWidget(SectionTitle(this, "lblLocation", "&Export to", editLocation));
  all->addLayout(location.row);
  all->addWidget(SectionTitle(this, "lblSaveAs", "Save As"));
  auto* formats = new QGridLayout;
  rbToCHM = Radio(this, "rbToCHM", "HTML Help File (.&CHM)");
  rbToCHM->setChecked(true);
  lblChmLangs = new QLabel("Lan&guage:", this);
  lblChmLangs->setObjectName("lblChmLangs");
  cbChmLangs = new QComboBox(this);
  cbChmLangs->setObjectName("cbChmLangs");
  lblChmLangs->setBuddy(cbChmLangs);
  rbToMHT = Radio(this, "rbToMHT", "&MHT Archive");
  rbToEXE = Radio(this, "rbToEXE", "Compressed viewer program (.&run)");
  rbToHTML = Radio(this, "rbToHTML", "&HTML Files");
  rbToXML = Radio(this, "rbToXML", "XM&L");
  rbToXBEL = Radio(this, "rbToXBEL", "X&BEL");
  auto* chm = new QHBoxLayout;
  chm->addWidget(rbToCHM);
  chm->addSpacing(12);
  chm->addWidget(lblChmLangs);
  chm->addWidget(cbChmLangs, 1);
  formats->addLayout(chm, 0, 0, 1, 2);
  formats->addWidget(rbToMHT, 1, 0);
  formats->addWidget(rbToEXE, 2, 0);
  formats->addWidget(rbToHTML, 3, 0);
  formats->addWidget(rbToXML, 1, 1);
  formats->addWidget(rbToXBEL, 2, 1);
  all->addLayout(formats);
  all->addWidget(SectionTitle(this, "lblSaveTo", "Save To"));
  auto* counts = new QHBoxLayout;
  rbSingle = Radio(this, "rbSingle", "&Single File");
  rbSingle->setChecked(true);
  rbMulti = Radio(this, "rbMulti", "M&ultiple Files");
  counts->addWidget(rbSingle);
  counts->addWidget(rbMulti);
  counts->addStretch();
  all->addLayout(counts);
  lblExport = new QLabel(this);
  lblExport->setObjectName("lblExport");
  ProgBar = new QProgressBar(this);
  ProgBar->setObjectName("ProgBar");
  ProgBar->setTextVisible(false);
  all->addWidget(lblExport);
  all->addWidget(ProgBar);
  const TOkCancelRow buttons = OkCancelRow(this);
  btnOk = buttons.ok;
  btnCancel = buttons.cancel;
  all->addLayout(buttons.row);

  // The radio buttons of each group exclude each other by their own box.
  auto* groupFormats = new QButtonGroup(this);
  for (QRadioButton* r : {rbToCHM, rbToMHT, rbToEXE, rbToHTML, rbToXML, rbToXBEL}) {
    groupFormats->addButton(r);
    // A change toggles two buttons, one off and one on; acting on the one that goes on gives one
    // call for each change.
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) rbFormatClick();
    });
  }
  auto* groupCounts = new QButtonGroup(this);
  for (QRadioButton* r : {rbSingle, rbMulti}) {
    groupCounts->addButton(r);
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) rbSingleMultiClick();
    });
  }
  connect(editLocation, &QLineEdit::textChanged, this, [this] { editLocationChange(); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

TExportDlg::~TExportDlg() = default;

ArchType TExportDlg::CheckedType() const {
  if (rbToMHT->isChecked()) return atMHT;
  if (rbToEXE->isChecked()) return atEXE;
  if (rbToHTML->isChecked()) return atHTML;
  if (rbToXML->isChecked()) return atXML;
  if (rbToXBEL->isChecked()) return atXBEL;
  return atCHM;
}

// Worked out anew at each call from SingleFile, TopCat and AType. A handler that needs the mode
// from before a change has to ask before it assigns any of them.
bool TExportDlg::FolderMode() const {
  return ExportFolderMode(SingleFile, TopCat != nullptr, AType);
}

// Lets the server fit the file name to AType; an empty answer keeps the cleaned text. When the
// text changes, editLocationChange runs and clears NameChecked.
void TExportDlg::ServerFileName() {
  const std::u16string cleaned =
      NormalizeFolderPath(TrimView(editLocation->text().toStdU16String()));
  const std::u16string named = conn.ZQSrv->ChangeExportFname(cleaned, AType);
  editLocation->setText(Qs(named.empty() ? cleaned : named));
}

void TExportDlg::FormShow() {
  const TSettings& sets = *conn.sets;
  const int32_t lang = sets.GetInt(TAppSets::kChmLangId);
  for (const TChmLanguage& language : ChmLanguages()) {
    cbChmLangs->addItem(QString::fromLatin1(language.name), language.LangId);
    // A saved language that is not in the list leaves the combo on its first entry.
    if (language.LangId == lang) cbChmLangs->setCurrentIndex(cbChmLangs->count() - 1);
  }
  // Two items make a list, and so does one folder with two items; one folder with one item counts
  // as etCat. With both lists empty it is etItem.
  if (CatIds.size() > 1 || ItemIds.size() > 1)
    etype = etList;
  else if (CatIds.size() == 1)
    etype = etCat;
  else
    etype = etItem;
  TCatList* cats = nullptr;
  if (conn.BaseKeeper && conn.BaseKeeper->GetBase(cats)) {
    if (TopCatId != 0) cats->FindCat(TopCatId, TopCat);
    TCat* folder = nullptr;
    if (!TopItemId.IsEmpty() && cats->FindCat(TopItemId.CatId, folder))
      folder->FindItem(TopItemId, TopItem);
  }
  AType = static_cast<ArchType>(std::clamp(sets.GetInt(TAppSets::kDefExport), 0, 5));
  // The array has to stand in the order of ArchType's values, because AType indexes it. The clamp
  // above keeps a stray setting inside the six entries: 9 becomes 5, the last one.
  QRadioButton* radios[] = {rbToMHT, rbToCHM, rbToEXE, rbToHTML, rbToXML, rbToXBEL};
  {
    // Blocked so that putting back the saved format does not count as a click; the target line is
    // filled further down.
    const QSignalBlocker block(radios[AType]);
    radios[AType]->setChecked(true);
  }
  lblChmLangs->setEnabled(AType == atCHM);
  cbChmLangs->setEnabled(AType == atCHM);
  {
    const QSignalBlocker a(rbSingle), b(rbMulti);
    // A single item goes into one file: the saved choice is passed over and Multiple Files is
    // turned off.
    if (etype == etItem) {
      rbSingle->setChecked(true);
      rbMulti->setEnabled(false);
    } else {
      (sets.GetBool(TAppSets::kExportAsSingle) ? rbSingle : rbMulti)->setChecked(true);
    }
  }
  // Has to be set before the first call of FolderMode below, which reads it.
  SingleFile = rbSingle->isChecked();
  ExportHistory = std::make_unique<TStrHistoryList>(hlExportPath, conn.ZQSrv);
  ExportHistory->ReadData();
  editLocation->SetAcHistory(*ExportHistory);
  const std::u16string name = ExportBaseName(TopCat    ? TopCat->title
                                             : TopItem ? TopItem->title
                                                       : u"");
  // The saved folder is tested through the server, since it is the server that writes the export.
  const std::u16string dir = ExistingExportFolder(
      sets.GetStr(TAppSets::kExportDir),
      [this](std::u16string_view folder) { return conn.ZQSrv->FolderExists(folder); });
  if (FolderMode()) {
    HiddenFName = name;
    editLocation->setText(Qs(dir));
  } else {
    editLocation->setText(Qs(dir + name + ArcTypeToExt(AType)));
    ServerFileName();
  }
  // Called directly because setText sends no signal when the text stays the same, and OK must get
  // its first state either way.
  editLocationChange();
}

// Runs for text typed and text set by code alike, so NameChecked can be set only after setText.
// While ProcessNow is set, OK is left alone.
void TExportDlg::editLocationChange() {
  NameChecked = false;
  if (ProcessNow) return;
  btnOk->setEnabled(ExportOkEnabled(editLocation->text().toStdU16String(), FolderMode(), AType));
}

void TExportDlg::rbFormatClick() {
  const ArchType was = AType;
  const ArchType now = CheckedType();
  if (now == was) return;
  // Taken before AType changes; afterwards FolderMode would already answer for the new format.
  const bool wasFolderMode = FolderMode();
  AType = now;
  NameChecked = false;
  lblChmLangs->setEnabled(AType == atCHM);
  cbChmLangs->setEnabled(AType == atCHM);
  // Only the single-file target is rewritten here; with several files the line stays as it is.
  if (SingleFile) {
    const std::u16string text =
        NormalizeFolderPath(TrimView(editLocation->text().toStdU16String()));
    if (wasFolderMode && !FolderMode()) {
      const std::u16string folder = WithTrailingSlash(text);
      // With no name kept, the folder stands alone, as an extension by itself would make no file
      // name.
      if (HiddenFName.empty()) {
        editLocation->setText(Qs(folder));
      } else {
        editLocation->setText(Qs(folder + HiddenFName + ArcTypeToExt(AType)));
        ServerFileName();
      }
    } else if (!wasFolderMode && FolderMode()) {
      // The name moves out of sight: "/home/u/Notes.mht" leaves "/home/u/" in the line and its
      // name in HiddenFName, from where the way back joins it with the new extension.
      HiddenFName = ExportNameOnly(text);
      editLocation->setText(Qs(WithTrailingSlash(FolderOf(text))));
    } else {
      ServerFileName();
    }
  }
  editLocationChange();
}

void TExportDlg::rbSingleMultiClick() {
  const bool single = rbSingle->isChecked();
  if (single == SingleFile) return;
  NameChecked = false;
  SingleFile = single;
  const std::u16string text = NormalizeFolderPath(TrimView(editLocation->text().toStdU16String()));
  // Going to one file joins the folder, HiddenFName and the extension of AType; going to several
  // splits them again. For atHTML the text is not touched.
  if (AType != atHTML) {
    if (single) {
      editLocation->setText(Qs(WithTrailingSlash(text) + HiddenFName + ArcTypeToExt(AType)));
      ServerFileName();
    } else {
      HiddenFName = ExportNameOnly(text);
      editLocation->setText(Qs(WithTrailingSlash(FolderOf(text))));
    }
  }
  editLocationChange();
}

void TExportDlg::btnBrowseClick() {
  const std::u16string text = NormalizeFolderPath(TrimView(editLocation->text().toStdU16String()));
  if (FolderMode()) {
    std::u16string folder = text;
    // A cancelled pick leaves the line as it was.
    if (BrowseFolder(this, 0, &conn, folder)) editLocation->setText(Qs(folder));
    return;
  }
  if (UseServerFilePickers()) {
    // The server's pickers choose folders, not new files: the folder is
    // picked there and the name is kept, to be checked on OK.
    std::u16string folder = FolderOf(text);
    if (!BrowseFolder(this, 0, &conn, folder)) return;
    std::u16string name = FileNameOf(text);
    if (name.empty()) name = HiddenFName + ArcTypeToExt(AType);
    editLocation->setText(Qs(WithTrailingSlash(folder) + name));
    NameChecked = false;
    return;
  }
  const TSaveDialogLook look = SaveLook(AType);
  // The old name is offered without its extension; the suffix of the format goes in separately.
  std::u16string picked = PickSaveFile(this, look.title, look.filter, look.suffix, FolderOf(text),
                                       CutExportExt(FileNameOf(text)));
  if (picked.empty()) return;
  bool checked = true;
  const std::u16string folder = FolderOf(picked);
  picked = folder + FixPickedExportName(AType, FileNameOf(picked), checked);
  editLocation->setText(Qs(picked));
  // Has to follow setText, whose change signal runs editLocationChange and would clear the flag
  // again.
  NameChecked = checked;
}

// Every check that can turn the target down comes first and returns with the form still usable.
// Only then are the controls disabled, the settings written and the task started.
void TExportDlg::btnOkClick() {
  const std::u16string text = NormalizeFolderPath(TrimView(editLocation->text().toStdU16String()));
  TExportTarget target =
      ExportTargetOf(text, FolderMode(), SingleFile, AType, HiddenFName, NameChecked);
  if (target.Folder.size() > kMaxTargetFolder) {
    WarnUser(InterfaceString(ierLongPath));
    return;
  }
  if (!conn.ZQSrv->CheckFolderWriteble(target.Folder)) {
    WarnUser(InterfaceString(iSaveOut));
    return;
  }
  // Kept before the sub-folder is added, so that the settings remember the folder the user chose
  // and not the one found for this export.
  const std::u16string chosenFolder = target.Folder;
  if (FolderMode() && !target.SubFolderName.empty()) {
    // Asks the server for a name not yet taken, which becomes the target folder; an empty answer
    // is reported like a folder that can't be written.
    const std::u16string free = conn.ZQSrv->NotBusyFName(target.Folder + target.SubFolderName);
    if (free.empty()) {
      WarnUser(InterfaceString(iSaveOut));
      return;
    }
    target.Folder = WithTrailingSlash(free);
  }
  // The server is asked about the file only when NameChecked is off, so a name already confirmed
  // brings no second question.
  if (!FolderMode() && !NameChecked && conn.ZQSrv->FileExists(target.File) &&
      !AskUserYesNo(InterfaceString(iOverwritePrompt2) + u"\nDo you want to replace it?",
                    {target.File}))
    return;
  // Disabling the direct children is enough, as Qt disables what lies inside them too. Cancel, the
  // label and the bar stay on for the run.
  for (QWidget* w : findChildren<QWidget*>())
    if (w != btnCancel && w->parentWidget() == this && w != lblExport && w != ProgBar)
      w->setEnabled(false);
  TSettings& sets = *conn.sets;
  // No return may come between this and UnpauseSets, or the settings would stay paused.
  sets.PauseSets();
  sets.SetStr(TAppSets::kExportDir, chosenFolder);
  if (sets.GetInt(TAppSets::kDefExport) != AType) sets.SetInt(TAppSets::kDefExport, AType);
  // Without a TopCat the choice may be the one FormShow forced for a single item, so it is not
  // saved over the user's own.
  if (TopCat && sets.GetBool(TAppSets::kExportAsSingle) != SingleFile)
    sets.SetBool(TAppSets::kExportAsSingle, SingleFile);
  if (AType == atCHM && sets.GetInt(TAppSets::kChmLangId) != cbChmLangs->currentData().toInt())
    sets.SetInt(TAppSets::kChmLangId, cbChmLangs->currentData().toInt());
  sets.UnpauseSets();
  ExportHistory->AddItem(FolderMode() ? target.Folder : target.File);
  // A found item wins and sends folder 0. Otherwise the found folder's id goes out, or TopCatId as
  // it was passed in: 7 is still sent as 7 when the base could not be read.
  const int32_t catId = TopItem ? 0 : TopCat ? TopCat->id : TopCatId;
  const TItemId itemId = TopItem ? TopItem->id : TItemId{};
  // Kept in members because ExportDoneText needs them when a later poll sees the end.
  ExportFile = FolderMode() ? u"" : target.File;
  ExportFolder = target.Folder;
  BeginTask();
  TaskId = conn.ZQSrv->DoExport(etype, SingleFile, catId, itemId, &CatIds, &ItemIds, nullptr,
                                FolderMode() ? u"" : target.File,
                                FolderMode() ? target.Folder : u"", AType);
  if (TaskId < 1) {
    // Refused at once: said, not closed in silence.
    FailTask(InterfaceString(iexrFail));
    return;
  }
  tmrProcess.start();
}

// One poll of the running task. CancelProcess travels with the request, which is how a cancel
// reaches the server; a false answer ends the task as failed.
void TExportDlg::tmrProcessTimer() {
  bool something = false, ended = false;
  int32_t res = 0, progress = 0;
  std::u16string label;
  if (!conn.ZQSrv->NextExport(TaskId, CancelProcess, something, ended, res, progress, label)) {
    FailTask(InterfaceString(iexrFail));
    return;
  }
  // Cut to the label's width with an ellipsis, so that a long text neither runs over nor widens
  // the form.
  lblExport->setText(
      lblExport->fontMetrics().elidedText(Qs(label), Qt::ElideRight, lblExport->width()));
  TaskProgress(
      progress, ended, [&] { return ExportResultText(res, AType, SingleFile, something); },
      [this] { return ExportDoneText(ExportFile, ExportFolder); });
}

int ExecExportDlg(TConn& conn, const TItemId& TopItemId, int32_t TopCatId,
                  const TItemIdsList& ItemIds, const TCatIdsList& CatIds) {
  TXPThemeOn theme;
  const platform::WindowHandle wnd = conn.ConnIE ? conn.ConnIE->phwnd() : 0;
  // Declared before the dialog, so the owner is lent while the form is made and shown and is put
  // back only after the form is destroyed.
  TShowModalOn owner(wnd);
  TExportDlg dialog(conn, TopCatId, TopItemId, CatIds, ItemIds);
  ShowModalOverWindow(dialog, wnd);
  // The modal result is not used: whether the export went through is known to the task alone.
  return dialog.Succeeded() ? 1 : 0;
}

}  // namespace sorvane::client

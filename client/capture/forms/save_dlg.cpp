/*
 * Lets the user choose where and how a page is saved, writing the choices into the caller's
 * TSaveDlgData, which the tabs and the editor share. FormShow must come before DeferredStart: it
 * loads the histories, the export folder and the editor's state, which DeferredStart then uses to
 * fill the tabs and hide those that don't apply. While the dialog is up, changes in a tab come
 * back through one callback that sets the OK button. OK lets the current tab check and store its
 * choices, and every ending passes through done, which keeps the layout.
 */
#include "client/capture/forms/save_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "client/capture/forms/save_dlg_disk_tab.h"
#include "client/capture/forms/save_dlg_editor.h"
#include "client/capture/forms/save_dlg_elements_tab.h"
#include "client/capture/forms/save_dlg_page_tab.h"
#include "client/capture/forms/save_dlg_text.h"
#include "client/capture/save_dlg_rules.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/intf_text.h"
#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::capture::forms {

using client::IntfText;

namespace {

// Without the editor the dialog's least height is 500 - 131 = 369; with it, 500.
constexpr int kPnlDataMinHeight = 296;
constexpr int kDlgMinHeight = 500;
constexpr int kMinEditor = 131;

}  // namespace

// ExtConn is followed here without a check, so it must not be null; RunSaveDlg sees to that. The
// data is held by reference and has to outlive the dialog. sets_ and srv_ may be null and are
// tested where they are used.
TSaveDlg::TSaveDlg(TSaveDlgData& data, QWidget* parent)
    : TDlgForm(parent), data_(data), sets_(data.ExtConn->sets), srv_(data.ExtConn->ZQSrv) {
  setObjectName(QStringLiteral("SaveDlg"));
  setWindowTitle(tr("Save Page"));
  setSizeGripEnabled(true);
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);

  pnlEditor = new TSaveEditor(data_, sets_);
  BuildTabs();
  btnEditor = new QPushButton(IntfText(iShowEditor));
  btnEditor->setObjectName(QStringLiteral("btnEditor"));
  btnOK = new QPushButton(tr("OK"));
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnOK->setEnabled(false);  // until the tabs are filled
  btnCancel = new QPushButton(tr("Cancel"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnEditor);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* data_layout = new QVBoxLayout(pnlData);
  data_layout->setContentsMargins(0, 0, 0, 0);
  data_layout->addWidget(PageControl1, 1);
  data_layout->addLayout(buttons);

  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setObjectName(QStringLiteral("Splitter1"));
  splitter_->addWidget(pnlEditor);
  splitter_->addWidget(pnlData);
  // Dragging the splitter can't squeeze a part away to nothing, and the stretch factors give extra
  // height to the editor, not to the tabs.
  splitter_->setChildrenCollapsible(false);
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  pnlEditor->setMinimumHeight(kMinEditor);
  pnlEditor->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter_);
  setMinimumSize(800, kDlgMinHeight - kMinEditor);
  resize(800, kDlgMinHeight - kMinEditor);

  connect(btnOK, &QPushButton::clicked, this, &TSaveDlg::OkClicked);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnEditor, &QPushButton::clicked, this, &TSaveDlg::ToggleEditor);
  // Connected after BuildTabs, because adding the first tab already sends currentChanged, and
  // TabChanged would then run on tabs that aren't filled.
  connect(PageControl1, &QTabWidget::currentChanged, this, &TSaveDlg::TabChanged);

  ConnectTabs();
}

TSaveDlg::~TSaveDlg() = default;

void TSaveDlg::BuildTabs() {
  pnlData = new QWidget;
  pnlData->setObjectName(QStringLiteral("pnlData"));
  pnlData->setMinimumHeight(kPnlDataMinHeight);
  PageControl1 = new QTabWidget(pnlData);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // The tabs may call this while they are being built, before there is an OK button;
  // UpdateOkButton returns early then.
  const auto changed = [this] { UpdateOkButton(); };
  tsPage = new TSavePageTab(data_, changed);
  tsDisk = new TSaveDiskTab(data_, changed);
  tsElements = new TSaveElementsTab(data_, changed);
  // The order of these calls gives the tabs their indexes and must match kPageTab, kDiskTab and
  // kElementsTab.
  PageControl1->addTab(tsPage, tr("To Sorvane"));
  PageControl1->addTab(tsDisk, tr("To Disk"));
  PageControl1->addTab(tsElements, tr("Save page Elements"));
}

// Ties the page and disk tabs together in both directions. The titles use textChanged, which
// setText sends as well, so TitleChanged needs the Sinhr flag to stop the echo.
void TSaveDlg::ConnectTabs() {
  client::TAcEdit& title = tsPage->TitleEdit();
  client::TAcEdit& title4 = tsDisk->TitleEdit();
  connect(&title, &QLineEdit::textChanged, this,
          [this, &title, &title4] { TitleChanged(title, title4); });
  connect(&title4, &QLineEdit::textChanged, this,
          [this, &title, &title4] { TitleChanged(title4, title); });
  // Each tab's boxes set the data and the other tab's box.
  const auto share = [this](QCheckBox& one, QCheckBox& other, bool TSaveDlgData::*option) {
    // clicked comes from the user's press and not from setChecked, so setting the other box
    // doesn't call back here and needs no flag.
    connect(&one, &QCheckBox::clicked, this, [this, &other, option](bool on) {
      data_.*option = on;
      other.setChecked(on);
    });
  };
  share(tsPage->ScriptsBox(), tsDisk->ScriptsBox(), &TSaveDlgData::WithoutScripts);
  share(tsPage->UnicodeBox(), tsDisk->UnicodeBox(), &TSaveDlgData::ToUTF);
  share(tsDisk->ScriptsBox(), tsPage->ScriptsBox(), &TSaveDlgData::WithoutScripts);
  share(tsDisk->UnicodeBox(), tsPage->UnicodeBox(), &TSaveDlgData::ToUTF);
}

// --- showing ------------------------------------------------------------------------------

void TSaveDlg::FormShow() {
  tsPage->Attach();
  titles_ = std::make_unique<client::TStrHistoryList>(client::hlItemTitle, srv_);
  titles_->ReadData();
  export_paths_ = std::make_unique<client::TStrHistoryList>(client::hlExportPath, srv_);
  export_paths_->ReadData();
  // The titles complete in place, without a drop-down; the locations offer
  // the earlier export paths and the folders and files of the typed path.
  for (client::TAcEdit* title : {&tsPage->TitleEdit(), &tsDisk->TitleEdit()}) {
    title->binding().SetOptions(false, true);
    title->SetAcHistory(*titles_);
  }
  for (client::TAcEdit* location : {&tsDisk->LocationEdit(), &tsElements->LocationEdit()}) {
    location->SetAcHistory(*export_paths_);
    location->binding().SetMoreEntries(client::FileSystemEntries);
  }
  // Without settings the start folder is empty.
  OrigDir = sets_ ? sets_->GetStr(TAppSets::kExportDir) : u"";
  tsDisk->SetExportDir(OrigDir);
  const client::SaveDlgType sd = data_.sd;
  // The comparison relies on the order of the SaveDlgType values. A load gets the editor only for
  // a single page whose document is there; a load of several pages has none.
  MayEditor = sd < client::sdImg || (sd == client::sdLoad && data_.LoadOne && data_.iDoc);
  btnEditor->setEnabled(MayEditor);
  EditorIsShowed = MayEditor && sets_ && sets_->GetBool(TAppSets::kSDES);
  // A stored height below the minimum is raised, so 90 becomes 131; without settings it is 131 as
  // well.
  EdHeight = std::max(kMinEditor, sets_ ? sets_->GetInt(TAppSets::kSDEH, kMinEditor) : kMinEditor);
  const int h =
      std::max(kPnlDataMinHeight, sets_ ? sets_->GetInt(TAppSets::kSDDH, kPnlDataMinHeight) : 0);
  const int w = std::max(800, sets_ ? sets_->GetInt(TAppSets::kSDW, 800) : 800);
  const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
  // A stored tab height of 400 asks for a window 460 high, cut to the free area of the screen, as
  // the size may have been stored on a larger one.
  resize(std::min(w, area.width()), std::min(h + 60, area.height()));
  tsPage->FillMarks();
  // Follows the resize because it works from the current geometry. Maximizing comes last, since
  // ApplyEditorLayout puts a maximized window back to normal.
  ApplyEditorLayout(true);
  if (MayEditor && sets_ && sets_->GetBool(TAppSets::kSDM)) setWindowState(Qt::WindowMaximized);
}

// Fills the tabs by the kind of save and hides the rest. sdFile leaves only the disk tab, sdImg
// and sdRich only the elements tab. sdLoad has the page tab, and for a single page the disk tab
// too. The other kinds keep all three and start on the page tab.
void TSaveDlg::DeferredStart() {
  // The titles set here are no user's typing: the other tab's title
  // doesn't follow them.
  const auto fill_page = [this] {
    Sinhr = true;
    tsPage->Fill();
    Sinhr = false;
  };
  const auto fill_disk = [this] {
    Sinhr = true;
    // Takes over whether the page tab lets the scripts be chosen, so where both tabs are used the
    // page tab is filled first.
    tsDisk->Fill(tsPage->ScriptsBox().isEnabled());
    Sinhr = false;
  };
  const client::SaveDlgType sd = data_.sd;
  int first = kPageTab;
  std::vector<int> hidden;
  if (sd == client::sdFile) {
    fill_disk();
    first = kDiskTab;
    hidden = {kPageTab, kElementsTab};
  } else if (sd == client::sdImg || sd == client::sdRich) {
    tsElements->LocationEdit().setText(Q(OrigDir));
    first = kElementsTab;
    hidden = {kPageTab, kDiskTab};
  } else {
    fill_page();
    if (sd == client::sdLoad) {
      if (data_.LoadOne) {
        fill_disk();
        first = data_.sdd == sddFile ? kDiskTab : kPageTab;
        hidden = {kElementsTab};
      } else {
        hidden = {kDiskTab, kElementsTab};
      }
    } else {
      fill_disk();
      tsElements->LocationEdit().setText(Q(OrigDir));
    }
  }
  for (int tab : hidden) PageControl1->setTabVisible(tab, false);
  // Has to follow the hiding above, as it reads the result. The disk tab composes no export name
  // while it isn't offered.
  tsDisk->SetOffered(PageControl1->isTabVisible(kDiskTab));
  PageControl1->setCurrentIndex(first);
  // Opened after the filling, because it sets the choice to the whole page, and a later Fill could
  // choose the selection again.
  if (EditorIsShowed) OpenEditor();
  // setCurrentIndex sends no signal when that tab is already current, so the focus and the OK
  // button are set by a direct call.
  TabChanged(PageControl1->currentIndex());
}

// Does the work a tab needs when it comes to the front. The disk tab's languages are loaded here,
// on its first visit, not when the dialog opens.
void TSaveDlg::TabChanged(int index) {
  if (index == kDiskTab) {
    tsDisk->FillLanguages();
    tsDisk->TitleEdit().selectAll();
    client::TrySetFocus(&tsDisk->TitleEdit());
  } else if (index == kElementsTab) {
    tsElements->Visited();
  } else if (index == kPageTab) {
    tsPage->TitleEdit().selectAll();
    client::TrySetFocus(&tsPage->TitleEdit());
  }
  UpdateOkButton();
}

// --- rules ---------------------------------------------------------------------------------

void TSaveDlg::UpdateOkButton() {
  if (!btnOK) return;
  const int tab = PageControl1->currentIndex();
  const bool enabled = tab == kDiskTab       ? tsDisk->Usable()
                       : tab == kElementsTab ? tsElements->Usable()
                                             : tsPage->Usable();
  btnOK->setEnabled(enabled);
}

// Copies a typed title to the other tab. The copy sends textChanged with the two edits swapped,
// and Sinhr makes that inner call return at once.
void TSaveDlg::TitleChanged(QLineEdit& from, QLineEdit& to) {
  if (Sinhr) return;
  Sinhr = true;
  to.setText(from.text());
  Sinhr = false;
  // Runs after the copy, since the export name is made from the disk tab's title, which may be the
  // one just set.
  tsDisk->ComposeExportName();
  UpdateOkButton();
}

// --- commands ------------------------------------------------------------------------------

void TSaveDlg::keyPressEvent(QKeyEvent* event) {
  // Ctrl+N is used up on all tabs, though it makes a folder only on the page tab.
  if (event->key() == Qt::Key_N && event->modifiers() == Qt::ControlModifier) {
    if (PageControl1->currentIndex() == kPageTab) tsPage->NewFolder();
    return;
  }
  TDlgForm::keyPressEvent(event);
}

// Without a server the folder counts as not writable and the user is warned. An accepted folder is
// remembered right away, even if the dialog is cancelled later.
bool TSaveDlg::CheckTargetFolder(const std::u16string& folder) {
  if (srv_ && srv_->CheckFolderWriteble(folder)) {
    if (sets_) sets_->SetStr(TAppSets::kExportDir, folder);
    return true;
  }
  QMessageBox::warning(this, QStringLiteral("Sorvane"), IntfText(iSaveOut));
  return false;
}

// A Confirm that returns false leaves the dialog open. The title is added to the history after
// Confirm, which puts the final one into the data; a blank title isn't added.
void TSaveDlg::OkClicked() {
  const auto writable = [this](const std::u16string& folder) { return CheckTargetFolder(folder); };
  const int tab = PageControl1->currentIndex();
  if (tab == kElementsTab) {
    if (!tsElements->Confirm(writable)) return;
  } else {
    if (tab == kDiskTab) {
      if (!tsDisk->Confirm(writable)) return;
    } else {
      tsPage->Confirm();
    }
    if (titles_ && !TrimView(data_.title).empty()) titles_->AddItem(data_.title);
  }
  // Goes by EditorWas and not by whether the editor is shown now: edits still count after the
  // editor was hidden again.
  if (data_.EditorWas) data_.EditedHTML = pnlEditor->EditedHTML();
  accept();
}

// --- the editor ----------------------------------------------------------------------------

void TSaveDlg::ToggleEditor() {
  // The flag is turned first, because both calls below read it.
  EditorIsShowed = !EditorIsShowed;
  ApplyEditorLayout(false);
  if (EditorIsShowed) OpenEditor();
}

void TSaveDlg::ApplyEditorLayout(bool start) {
  btnEditor->setText(IntfText(EditorIsShowed ? 413 : 414));
  // Done before the geometry is read, so that the sizes are worked out from the normal window and
  // not from the maximized one.
  if (isMaximized()) showNormal();
  setMinimumHeight(0);
  QRect frame = geometry();
  const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
  if (EditorIsShowed) {
    const int grow = EdHeight;
    frame.setTop(std::max(area.top(), frame.top() - grow));
    frame.setHeight(std::min(area.height(), frame.height() + grow));
    pnlEditor->show();
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    splitter_->setSizes({EdHeight, std::max(kPnlDataMinHeight, pnlData->height())});
  } else {
    const int shrink = pnlEditor->isVisible() ? pnlEditor->height() + splitter_->handleWidth() : 0;
    // The height the user dragged to is noted before the panel is hidden, so the next showing
    // brings it back.
    if (!start && shrink > 0) EdHeight = std::max(kMinEditor, pnlEditor->height());
    pnlEditor->hide();
    frame.setTop(frame.top() + shrink);
    frame.setHeight(std::max(kDlgMinHeight - kMinEditor, frame.height() - shrink));
  }
  setMinimumHeight(EditorIsShowed ? kDlgMinHeight : kDlgMinHeight - kMinEditor);
  // A window that isn't visible yet gets only its size; its position is left alone.
  if (isVisible())
    setGeometry(frame);
  else
    resize(frame.size());
}

// Works once per dialog. EditorWas is both the guard against loading the page again, which would
// drop the edits, and the sign for OkClicked to collect them.
void TSaveDlg::OpenEditor() {
  if (!MayEditor || !EditorIsShowed || data_.EditorWas) return;
  data_.EditorWas = true;
  // From now on the edited copy is saved, as a whole page.
  const bool selection = data_.stype == stSel || tsPage->SelectionChosen();
  pnlEditor->Open(selection);
  tsPage->WholePageOnly();
  tsDisk->WholePageOnly();
}

// The editor's state and height are stored only if the editor was opened this time; otherwise the
// earlier values stay for the next dialog that has one. Nothing may return between PauseSets and
// UnpauseSets.
void TSaveDlg::StoreLayout() {
  if (!sets_) return;
  sets_->PauseSets();
  sets_->SetIntIfNotChanged(TAppSets::kSDW,
                            normalGeometry().width() > 0 ? normalGeometry().width() : width());
  if (MayEditor && data_.EditorWas) {
    sets_->SetBool(TAppSets::kSDM, isMaximized());
    sets_->SetBool(TAppSets::kSDES, EditorIsShowed);
    sets_->SetIntIfNotChanged(
        TAppSets::kSDEH, std::max(kMinEditor, EditorIsShowed ? pnlEditor->height() : EdHeight));
    sets_->SetIntIfNotChanged(TAppSets::kSDDH, pnlData->height());
  } else {
    sets_->SetBool(TAppSets::kSDM, false);
    sets_->SetIntIfNotChanged(TAppSets::kSDDH, pnlData->height());
  }
  sets_->UnpauseSets();
}

void TSaveDlg::done(int result) {
  // Stored before the base class ends the dialog, while the parts still have their sizes on
  // screen.
  StoreLayout();
  TDlgForm::done(result);
}

// False means cancelled, no connection or an exception, which is logged and goes no further. The
// data may have changed even then: the option boxes, the format and EditorWas are written as they
// are used, not on OK.
bool RunSaveDlg(TSaveDlgData& data) {
  if (!data.ExtConn) return false;
  try {
    QWidget* owner = QApplication::activeWindow();
    TSaveDlg dialog(data, owner);
    const bool ok = dialog.exec() == QDialog::Accepted;
    return ok;
  } catch (...) {
    LogException("e24E");
    return false;
  }
}

}  // namespace sorvane::capture::forms

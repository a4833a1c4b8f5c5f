/*
 * Gathers the title, the part of the page, the format and the target file for a save to disk. Fill
 * loads the controls from the data and settings, and the dialog then says through SetOffered
 * whether the tab is in use. Until the user picks a name, the tab composes one from the title and
 * format: NameOrig says the name is still the tab's own, NameOrigVal holds it, and NameChecked
 * says the file dialog has already settled it. Confirm runs the checks and only then writes the
 * result to the data.
 */
#include "client/capture/forms/save_dlg_disk_tab.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include "client/capture/forms/save_dlg_text.h"
#include "client/capture/save_dlg_rules.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/export_target.h"
#include "client/dialogs/intf_text.h"
#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::capture::forms {

using client::IntfText;

TSaveDiskTab::TSaveDiskTab(TSaveDlgData& data, std::function<void()> changed)
    : data_(data),
      sets_(data.ExtConn->sets),
      srv_(data.ExtConn->ZQSrv),
      changed_(std::move(changed)) {
  setObjectName(QStringLiteral("tsDisk"));
  editTitle4 = new client::TAcEdit;
  editTitle4->setObjectName(QStringLiteral("editTitle4"));
  rbSavePage4 = new QRadioButton(tr("Entire &Page"));
  rbSavePage4->setObjectName(QStringLiteral("rbSavePage4"));
  rbSavePage4->setChecked(true);
  rbSaveSelected4 = new QRadioButton(tr("&Selection Only"));
  rbSaveSelected4->setObjectName(QStringLiteral("rbSaveSelected4"));
  rbSaveFrame4 = new QRadioButton(tr("C&urrent Frame"));
  rbSaveFrame4->setObjectName(QStringLiteral("rbSaveFrame4"));
  // Stays off until Fill finds that the save is for a frame.
  rbSaveFrame4->setEnabled(false);
  // The radio buttons all end up under one parent, where they would switch each other off; the two
  // groups keep the part of the page and the format apart.
  auto* kind = new QButtonGroup(this);
  for (QRadioButton* button : {rbSavePage4, rbSaveSelected4, rbSaveFrame4}) kind->addButton(button);
  cbWOScripts4 = new QCheckBox(tr("Rem&ove scripts"));
  cbWOScripts4->setObjectName(QStringLiteral("cbWOScripts4"));
  cbUnicode4 = new QCheckBox(tr("Con&vert into Unicode"));
  cbUnicode4->setObjectName(QStringLiteral("cbUnicode4"));
  editLocation4 = new client::TAcEdit;
  editLocation4->setObjectName(QStringLiteral("editLocation4"));
  btnBrowse4 = new QPushButton(tr("&Browse..."));
  btnBrowse4->setObjectName(QStringLiteral("btnBrowse4"));
  rbToCHM = new QRadioButton(tr("HTML Help File (.&CHM)"));
  rbToCHM->setObjectName(QStringLiteral("rbToCHM"));
  rbToCHM->setChecked(true);
  rbToMHT = new QRadioButton(tr("&MHT Archive"));
  rbToMHT->setObjectName(QStringLiteral("rbToMHT"));
  rbToEXE = new QRadioButton(tr("Compressed viewer program (.&run)"));
  rbToEXE->setObjectName(QStringLiteral("rbToEXE"));
  rbToHTML = new QRadioButton(tr("&HTML Files"));
  rbToHTML->setObjectName(QStringLiteral("rbToHTML"));
  auto* formats = new QButtonGroup(this);
  for (QRadioButton* button : {rbToCHM, rbToMHT, rbToEXE, rbToHTML}) formats->addButton(button);
  lblChmLangs = new QLabel(tr("Lan&guage:"));
  cbChmLangs = new QComboBox;
  cbChmLangs->setObjectName(QStringLiteral("cbChmLangs"));
  lblChmLangs->setBuddy(cbChmLangs);
  Lay();
  Connect();
}

void TSaveDiskTab::Lay() {
  // The controls were made without a parent; putting them into this layout makes the tab their
  // owner.
  auto* layout = new QFormLayout(this);
  layout->addRow(tr("Tit&le:"), editTitle4);
  auto* kinds = new QHBoxLayout;
  kinds->addWidget(rbSavePage4);
  kinds->addWidget(rbSaveSelected4);
  kinds->addWidget(rbSaveFrame4);
  kinds->addStretch();
  layout->addRow(tr("Save:"), kinds);
  auto* options = new QHBoxLayout;
  options->addWidget(cbWOScripts4);
  options->addWidget(cbUnicode4);
  options->addStretch();
  layout->addRow(QString(), options);
  auto* location = new QHBoxLayout;
  location->addWidget(editLocation4, 1);
  location->addWidget(btnBrowse4);
  auto* lblSaveTo4 = new QLabel(tr("Save &to"));
  lblSaveTo4->setBuddy(editLocation4);
  layout->addRow(lblSaveTo4, location);
  auto* format_box = new QGridLayout;
  format_box->addWidget(rbToCHM, 0, 0);
  format_box->addWidget(rbToMHT, 0, 1);
  format_box->addWidget(rbToEXE, 1, 0);
  format_box->addWidget(rbToHTML, 1, 1);
  layout->addRow(tr("Save as:"), format_box);
  layout->addRow(lblChmLangs, cbChmLangs);
}

// The format buttons answer to clicked, which setChecked doesn't send, so code that checks one
// itself must call FormatChanged, as Fill and Browse do.
void TSaveDiskTab::Connect() {
  for (QRadioButton* button : {rbToCHM, rbToMHT, rbToEXE, rbToHTML})
    connect(button, &QRadioButton::clicked, this, &TSaveDiskTab::FormatChanged);
  connect(editLocation4, &QLineEdit::textEdited, this, [this](const QString& text) {
    // The user's own name: from now on only the extension follows.
    if (FileNameOf(CleanLocation(U(text))) != NameOrigVal) NameOrig = false;
  });
  connect(editLocation4, &QLineEdit::textChanged, this, [this] {
    // textChanged also comes from setText, so a name put in by the code needs checking again as
    // well.
    NameChecked = false;
    changed_();
  });
  connect(btnBrowse4, &QPushButton::clicked, this, &TSaveDiskTab::Browse);
}

void TSaveDiskTab::Fill(bool scripts_choosable) {
  editTitle4->setText(Q(data_.title));
  // A load is tested first, so stype plays no part in it: there is no selection to save, and with
  // several pages there is no single title to edit.
  if (data_.sd == client::sdLoad) {
    rbSaveSelected4->setEnabled(false);
    if (!data_.LoadOne) editTitle4->setEnabled(false);
  } else if (data_.stype == stSel) {
    rbSaveSelected4->setChecked(true);
  } else {
    rbSaveSelected4->setEnabled(data_.HasSelection);
    if (data_.stype == stFrame) {
      rbSaveFrame4->setEnabled(true);
      rbSaveFrame4->setChecked(true);
    }
  }
  cbWOScripts4->setChecked(data_.WithoutScripts);
  cbWOScripts4->setEnabled(scripts_choosable);
  cbUnicode4->setChecked(data_.ToUTF);
  // The numbers are those Confirm stores: 0 MHT, 1 CHM, 2 EXE, 3 HTML. Without settings it is 1,
  // and an unknown number leaves the button that was checked.
  switch (sets_ ? sets_->GetInt(TAppSets::kDefExport, 1) : 1) {
    case 0:
      rbToMHT->setChecked(true);
      break;
    case 1:
      rbToCHM->setChecked(true);
      break;
    case 2:
      rbToEXE->setChecked(true);
      break;
    case 3:
      rbToHTML->setChecked(true);
      break;
    default:
      break;
  }
  // Needed even if the checked button didn't change, because this puts the format into the data
  // and sets the language box.
  FormatChanged();
}

void TSaveDiskTab::FillLanguages() {
  // The list is filled once, so coming back to the tab keeps the language chosen meanwhile.
  if (cbChmLangs->count() > 0) return;
  // The languages a help file is marked with, by locale id, as the export
  // dialog offers them; the one chosen last, else the user's own.
  const int chosen = sets_ ? sets_->GetInt(TAppSets::kChmLangId) : 0;
  int at = 0;
  for (const client::TChmLanguage& language : client::ChmLanguages()) {
    cbChmLangs->addItem(QString::fromLatin1(language.name), language.LangId);
    // The entry was just added, so its index is the count less one: the third language gives 2. If
    // no id matches, the first entry is taken.
    if (language.LangId == chosen) at = cbChmLangs->count() - 1;
  }
  cbChmLangs->setCurrentIndex(at);
}

bool TSaveDiskTab::Usable() const {
  return DiskLocationUsable(U(editLocation4->text()), U(editTitle4->text()));
}

// CHM is also the answer if no button is checked.
ArchType TSaveDiskTab::CheckedFormat() const {
  if (rbToMHT->isChecked()) return atMHT;
  if (rbToEXE->isChecked()) return atEXE;
  if (rbToHTML->isChecked()) return atHTML;
  return atCHM;
}

void TSaveDiskTab::FormatChanged() {
  // Set before the name is composed, since the extension comes from it.
  data_.atype = CheckedFormat();
  lblChmLangs->setEnabled(data_.atype == atCHM);
  cbChmLangs->setEnabled(data_.atype == atCHM);
  ComposeExportName();
  // Cleared here as well, because setText sends no signal when the text stays the same, and
  // nothing is composed while the tab isn't offered.
  NameChecked = false;
}

// Makes a new name from the title while the name is the tab's own; after that it changes just the
// extension and leaves the user's name. It needs the server, which is asked for a name not yet
// taken.
void TSaveDiskTab::ComposeExportName() {
  if (!srv_ || !offered_) return;
  const std::u16string location = CleanLocation(U(editLocation4->text()));
  if (!NameOrig) {
    editLocation4->setText(Q(ChangeExportExt(data_.atype, location)));
    return;
  }
  std::u16string folder = FolderOf(location);
  // A folder typed in the location comes first; the export folder is used only when there is none.
  if (folder.empty()) folder = export_dir_;
  folder = WithTrailingSlash(folder);
  std::u16string title(TrimView(U(editTitle4->text())));
  // An emptied title box falls back to the title in the data, so the name isn't made from nothing.
  if (title.empty()) title = data_.title;
  std::u16string name = ExportNameOfTitle(title, data_.atype);
  std::u16string path;
  if (data_.atype == atHTML) {
    name = CutToUtf8Bytes(srv_->NotBusyHTMLFName(folder, name), kMaxNameBytes - 6);
    path = folder + name + u".htm";
  } else {
    path = srv_->NotBusyFName(folder + name + ArcTypeToExt(data_.atype));
  }
  // Kept for the textEdited handler to compare with. The setText below doesn't send textEdited, so
  // it can't end NameOrig by itself.
  NameOrigVal = FileNameOf(path);
  editLocation4->setText(Q(path));
}

void TSaveDiskTab::Browse() {
  // Gives the filter's number counted from 1, hence the - 1 below: format 0, MHT, has 2 and so
  // picks names[1], the MHT filter.
  static const int filters[] = {2, 1, 3, 4};  // by ArchType
  const QStringList names = {tr("HTML Help (*.chm)"), tr("MHT archive (*.mht)"),
                             tr("Viewer program (*.run)"), tr("HTML page (*.html *.htm)")};
  std::u16string file = CleanLocation(U(editLocation4->text()));
  if (data_.atype == atCHM) file = FolderOf(file) + DeleteHashAndPercent(FileNameOf(file));
  QFileDialog dialog(window(), tr("Save Page to Disk"), Q(file));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(names);
  dialog.selectNameFilter(names[filters[data_.atype] - 1]);
  dialog.selectFile(Q(file));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString chosen = dialog.selectedFiles().first();
  const QString ext = chosen.section('.', -1).toLower();
  QRadioButton* radio = ext == "chm"   ? rbToCHM
                        : ext == "mht" ? rbToMHT
                        : ext == "exe" ? rbToEXE
                                       : rbToHTML;
  // Must be set before FormatChanged, which would otherwise replace the chosen file with a name
  // made from the title.
  NameOrig = false;
  editLocation4->setText(chosen);
  if (!radio->isChecked()) {
    radio->setChecked(true);
    FormatChanged();
  }
  // Has to be last, as both the new text and FormatChanged clear it. The file dialog has already
  // asked about an existing file, so Confirm doesn't ask again.
  NameChecked = true;
}

void TSaveDiskTab::WholePageOnly() {
  // Disabling a checked radio button leaves it checked, and Confirm looks only at that, so the
  // choice is moved to the whole page first.
  rbSavePage4->setChecked(true);
  for (QWidget* control : std::initializer_list<QWidget*>{rbSaveSelected4, rbSaveFrame4})
    control->setEnabled(false);
}

// The checks go from overwriting to path length to the folder, and each failure returns before
// data_ is touched. The folder comes last because the dialog's writable callback also remembers it
// as the export folder.
bool TSaveDiskTab::Confirm(const std::function<bool(const std::u16string& folder)>& writable) {
  const std::u16string title = U(editTitle4->text());
  std::u16string file = CleanLocation(U(editLocation4->text()));
  // A name from the file dialog is kept as picked; a typed or composed one goes through the same
  // cleaning for CHM that Browse applies to its proposal.
  if (!NameChecked && data_.atype == atCHM)
    file = FolderOf(file) + DeleteHashAndPercent(FileNameOf(file));
  const std::u16string target = ChangeExportExt(data_.atype, file);
  // Tested with the final extension, the one that will be written. Without a server the question
  // is left out.
  if (!NameChecked && srv_ && srv_->FileExists(target)) {
    QString text =
        IntfText(iOverwritePrompt1) + QStringLiteral("\r\n") + IntfText(iOverwritePrompt2);
    text.replace(QStringLiteral("%s"), Q(target));
    if (QMessageBox::warning(window(), QStringLiteral("Sorvane"), text,
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return false;
  }
  if (PathTooLong(target)) {
    QMessageBox::warning(window(), QStringLiteral("Sorvane"), IntfText(ierLongPath));
    return false;
  }
  if (!writable(FolderOf(target))) return false;
  data_.title = title;
  data_.stype = rbSaveSelected4->isChecked() ? stSel : rbSaveFrame4->isChecked() ? stFrame : stAll;
  data_.sdd = sddFile;
  data_.ExportFname = target;
  data_.ExportItem = true;
  data_.ExtractItems = false;
  if (sets_) {
    if (sets_->GetInt(TAppSets::kDefExport, 1) != data_.atype)
      sets_->SetInt(TAppSets::kDefExport, data_.atype);
    // The index is -1 while the languages haven't been filled; storing then would overwrite the
    // remembered language with 0.
    if (data_.atype == atCHM && cbChmLangs->currentIndex() >= 0)
      sets_->SetIntIfNotChanged(TAppSets::kChmLangId, cbChmLangs->currentData().toInt());
  }
  return true;
}

}  // namespace sorvane::capture::forms

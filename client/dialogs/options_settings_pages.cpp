/*
 * Builds seven settings pages and moves values between their controls and the stored settings. A
 * constructor only creates controls and reads no setting; the base class's BeforeShow has to
 * supply sets before Show fills the controls, and Save later reads them back. Show and Save do
 * nothing while sets is null. On the way back, radio groups, numeric edits and toolbar masks pass
 * through options_rules, which turns widget states into the numbers to store. The language is the
 * exception to this path: it takes effect as soon as it is picked, and Save leaves it out.
 */
#include "client/dialogs/options_settings_pages.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/dlg_form.h"
#include "client/dialogs/options_rules.h"
#include "common/interface_language.h"

namespace sorvane::client {
namespace {

using options_rules::NumberOr;
using options_rules::RadioValue;

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

// Adds a stretch that takes up the spare height, so that the sections stay together at the top. It
// has to be the last step of a constructor, because a section added afterwards would stand below
// the stretch. A sheet whose layout is not a QVBoxLayout is left as it is.
void Finish(QWidget* sheet) {
  if (auto* column = qobject_cast<QVBoxLayout*>(sheet->layout())) column->addStretch(1);
}

// Checks the button of the stored value; a value outside checks none.
void CheckRadio(const std::vector<QRadioButton*>& group, int32_t value) {
  // Qt ignores setChecked(false) on the checked button of an exclusive group. With exclusivity on,
  // a stored 2 for two buttons would leave an earlier choice checked; with it off, both
  // comparisons give false and both buttons are cleared.
  for (QRadioButton* radio : group) radio->setAutoExclusive(false);
  for (size_t i = 0; i < group.size(); ++i) group[i]->setChecked(static_cast<int32_t>(i) == value);
  // Exclusivity comes back before the user can click, so that checking one button again clears its
  // siblings under the same parent.
  for (QRadioButton* radio : group) radio->setAutoExclusive(true);
}

// Collects the states in the order of the group, which makes that order the meaning of the stored
// number: with the second of two buttons checked the list is {false, true} and the result 1. Show
// and Save must therefore name the buttons in the same order. If CheckRadio left three buttons
// unchecked, the result is the last index, 2.
int32_t RadioOf(const std::vector<QRadioButton*>& group) {
  std::vector<bool> checked;
  for (QRadioButton* radio : group) checked.push_back(radio->isChecked());
  return RadioValue(checked);
}

// A numeric edit with its label in a section's form.
QLineEdit* AddNumberRow(QWidget* section, QFormLayout* form, const char* name,
                        const char* label_name, const QString& caption) {
  // AddNumberEdit makes the edit a child of section but puts it into no layout; addRow below gives
  // it its place.
  QLineEdit* edit = AddNumberEdit(section, name);
  auto* label = new QLabel(caption, section);
  label->setObjectName(QString::fromLatin1(label_name));
  // The "&" in a label's caption works as a mnemonic only when the label has a buddy; the key then
  // moves the focus to the edit.
  label->setBuddy(edit);
  form->addRow(label, edit);
  return edit;
}

// Appends a form to the column of a section. The section must come from AddSection, since the cast
// relies on the QVBoxLayout made there. Controls added to the section later stand below the form.
QFormLayout* FormIn(QWidget* section) {
  auto* form = new QFormLayout;
  // Some styles stretch form fields to the full width; this policy keeps the short number edits at
  // their size hint.
  form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  qobject_cast<QVBoxLayout*>(section->layout())->addLayout(form);
  return form;
}

}  // namespace

// --- General -------------------------------------------------------------

TOptionsGeneral::TOptionsGeneral(QWidget* sheet) : TOptionsTab(sheet) {
  QGroupBox* conf = AddSection(sheet, "gbConfirmations", "Confirmations");
  cbConf1 = AddCheck(conf, "cbConf1", "When saving a &page to the default folder");
  cbConf2 = AddCheck(conf, "cbConf2", "When activating the &AutoSave mode");
  cbConf3 = AddCheck(conf, "cbConf3", "When d&eleting files");
  cbConf4 = AddCheck(conf, "cbConf4", "When saving a &selection");
  cbConfReSave = AddCheck(conf, "cbConfReSave",
                          "When saving a pa&ge and its URL already exists in the folder");
  QGroupBox* look = AddSection(sheet, "gbAppearance", "Appearance");
  // The Add helpers stack controls one below the other, so label and combo need a row of their own
  // to stand side by side.
  auto* row = new QHBoxLayout;
  auto* label = new QLabel("Select &language:", look);
  label->setObjectName("lblLang");
  cbLang = new QComboBox(look);
  cbLang->setObjectName("cbLang");
  cbLang->setMinimumWidth(200);
  label->setBuddy(cbLang);
  row->addWidget(label);
  row->addWidget(cbLang);
  // Takes the spare width, so that label and combo stay at the left.
  row->addStretch(1);
  qobject_cast<QVBoxLayout*>(look->layout())->addLayout(row);
  Finish(sheet);
}

// Passing cbLang as the context object ends the connection together with the combo. The signal
// also comes when code changes the index, so LangChanged has to tell such a change from a choice
// by the user.
void TOptionsGeneral::AfterCreate() {
  QObject::connect(cbLang, &QComboBox::currentIndexChanged, cbLang,
                   [this](int index) { LangChanged(index); });
}

// Can run repeatedly: the languages are asked from the server each time, and the combo rows and
// langs are emptied and rebuilt together.
void TOptionsGeneral::Show() {
  if (!sets) return;
  cbConf1->setChecked(sets->GetBool(TAppSets::kSaveAlert));
  cbConf2->setChecked(sets->GetBool(TAppSets::kASAlert));
  cbConf3->setChecked(sets->GetBool(TAppSets::kDelConfirm));
  cbConf4->setChecked(sets->GetBool(TAppSets::kSelConfirm));
  cbConfReSave->setChecked(sets->GetBool(TAppSets::kReSaveDlg));
  // Clearing the combo, adding the first row and setting the index can each emit
  // currentIndexChanged. The flag keeps LangChanged from taking these for a user's choice while
  // langs and CurLangInd are only half rebuilt.
  filling_ = true;
  cbLang->clear();
  langs.clear();
  // Without a connection or a list the loop body never runs; langs stays empty, the index becomes
  // -1 and the combo ends up disabled.
  const std::unique_ptr<TJSONData> list = ZQSrv ? ZQSrv->GetLanguages() : nullptr;
  for (int32_t i = 0; list && i < list->count(); ++i) {
    const TJSONData* entry = list->GetObject(i);
    // A skipped entry gets neither a row nor a code, which keeps row and code in step: if the
    // second of three entries is no object, the third becomes row 1 and langs[1].
    if (!entry) continue;
    cbLang->addItem(Q(entry->GetWideStr(u"name")));
    langs.push_back(entry->GetWideStr(u"lang"));
  }
  // For the codes {"de", "en"}, an empty current code selects row 1, while a current code that is
  // not listed, such as "fr", selects row 0. This only selects a row; the language in use is not
  // switched to match.
  CurLangInd = options_rules::LanguageIndex(langs, GetCurrentLanguage());
  cbLang->setCurrentIndex(CurLangInd);
  // Without a list there is nothing to choose.
  cbLang->setEnabled(!langs.empty());
  filling_ = false;
}

// Applies a language the user picked. Besides signals raised during Show it drops -1, which means
// no row, and the row already in force, so picking the same language again stores nothing. The
// upper bound guards the access to langs[index].
void TOptionsGeneral::LangChanged(int index) {
  if (filling_ || index < 0 || index == CurLangInd || index >= static_cast<int>(langs.size()))
    return;
  CurLangInd = index;
  const std::u16string code = langs[index];
  // At once, not in the OK batch: the language stays also after Cancel.
  if (sets) sets->SetStr(TAppSets::kCurLang, code);
  SetLanguage(code);
  // The dialog is told last, when the setting and the current language already have the new code.
  // A form of another type is passed over.
  if (auto* dialog = dynamic_cast<TDlgForm*>(form)) dialog->ChangeLang();
}

// Covers the confirmations only, since LangChanged has already stored the language by the time OK
// is pressed.
void TOptionsGeneral::Save() {
  if (!sets) return;
  sets->SetBoolIfNotChanged(TAppSets::kSaveAlert, cbConf1->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kASAlert, cbConf2->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kDelConfirm, cbConf3->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kSelConfirm, cbConf4->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kReSaveDlg, cbConfReSave->isChecked());
}

// --- User Interface ------------------------------------------------------

TOptionsUserInterface::TOptionsUserInterface(QWidget* sheet) : TOptionsTab(sheet) {
  // Radio buttons exclude only siblings with the same parent. The click pair and the title/URL
  // pair lie in different sections, so a choice in one does not clear the other.
  QGroupBox* browse = AddSection(sheet, "gbBrowseWith", "Browse selected item with");
  rbSingle = AddRadio(browse, "rbSingle", "S&ingle click");
  rbDouble = AddRadio(browse, "rbDouble", "D&ouble click");
  cbEnter = AddCheck(browse, "cbEnter", "&Enter Key");
  QGroupBox* expand = AddSection(sheet, "gbNoExpand", "Do not expand the destination folder when");
  cbExpand1 = AddCheck(expand, "cbExpand1", "Saving a page to the &default folder");
  cbExpand2 = AddCheck(expand, "cbExpand2", "Saving the &results in the Search folder");
  cbExpand3 = AddCheck(expand, "cbExpand3", "Copying/Moving saved &pages");
  QGroupBox* tree = AddSection(sheet, "gbTreeView", "Saved Pages Tree View");
  rbShowTitle = AddRadio(tree, "rbShowTitle", "Show page &Title");
  rbShowURL = AddRadio(tree, "rbShowURL", "Show page U&RL");
  cbShowDate = AddCheck(tree, "cbShowDate", "S&how date");
  cbCloseUnused = AddCheck(tree, "cbCloseUnused", "Close &Unused Folders");
  QGroupBox* copy = AddSection(sheet, "gbCopyMove", "Copy/Move dialog");
  cbKeepCMFolder = AddCheck(copy, "cbKeepCMFolder", "Preserve &folder selection");
  Finish(sheet);
}

void TOptionsUserInterface::Show() {
  if (!sets) return;
  // The list order defines the values: 0 checks rbSingle and 1 checks rbDouble.
  CheckRadio({rbSingle, rbDouble}, sets->GetInt(TAppSets::kBrowseClick));
  cbEnter->setChecked(sets->GetBool(TAppSets::kEnterKey));
  // The section asks which cases do not expand.
  cbExpand1->setChecked(!sets->GetBool(TAppSets::kExpSave));
  cbExpand2->setChecked(!sets->GetBool(TAppSets::kExpSearch));
  cbExpand3->setChecked(!sets->GetBool(TAppSets::kExpCM));
  CheckRadio({rbShowTitle, rbShowURL}, sets->GetInt(TAppSets::kTreeTitle));
  cbShowDate->setChecked(sets->GetBool(TAppSets::kShowDate));
  cbCloseUnused->setChecked(sets->GetBool(TAppSets::kClsFold));
  cbKeepCMFolder->setChecked(sets->GetBool(TAppSets::kCMKeep));
}

void TOptionsUserInterface::Save() {
  if (!sets) return;
  sets->SetIntIfNotChanged(TAppSets::kBrowseClick, RadioOf({rbSingle, rbDouble}));
  sets->SetBoolIfNotChanged(TAppSets::kEnterKey, cbEnter->isChecked());
  // The three expand boxes are inverted again to match Show. A stored true appears as an unchecked
  // box, and !false gives true on saving, so a box left alone keeps its value. Dropping the
  // inversion on one side only would flip the setting with each OK.
  sets->SetBoolIfNotChanged(TAppSets::kExpSave, !cbExpand1->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kExpSearch, !cbExpand2->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kExpCM, !cbExpand3->isChecked());
  sets->SetIntIfNotChanged(TAppSets::kTreeTitle, RadioOf({rbShowTitle, rbShowURL}));
  sets->SetBoolIfNotChanged(TAppSets::kShowDate, cbShowDate->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kClsFold, cbCloseUnused->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kCMKeep, cbKeepCMFolder->isChecked());
}

// --- Save ----------------------------------------------------------------

TOptionsSave::TOptionsSave(QWidget* sheet) : TOptionsTab(sheet) {
  QGroupBox* target = AddSection(sheet, "gbSaveTo", "Save toolbar button always saves to");
  rbDef = AddRadio(target, "rbDef", "\"Sa&ve Pages\" folder");
  rbLast = AddRadio(target, "rbLast", "Las&t selected folder");
  QGroupBox* part =
      AddSection(sheet, "gbSelection", "When there is a selected text on a page, save");
  rbSavePage = AddRadio(part, "rbSavePage", "the entire &page");
  rbSaveSelected = AddRadio(part, "rbSaveSelected", "&selection only");
  QGroupBox* change = AddSection(sheet, "gbChange", "Change page content when saving");
  cbRS = AddCheck(change, "cbRS", "&Remove scripts");
  cbUnicode = AddCheck(change, "cbUnicode", "&Convert into Unicode");
  auto* label = new QLabel("Delimiter when &appending pages:", change);
  label->setObjectName("lblDelim");
  // Created by hand because the Add helpers make only standard Qt controls. Label and edit join
  // the column after the two check boxes and so stand beneath them.
  editDelim = new TAcEdit(change);
  editDelim->setObjectName("editDelim");
  label->setBuddy(editDelim);
  auto* column = qobject_cast<QVBoxLayout*>(change->layout());
  column->addWidget(label);
  column->addWidget(editDelim);
  QGroupBox* meta = AddSection(sheet, "gbMetadata", "Generate metadata when saving");
  cbComment = AddCheck(meta, "cbComment", "Get comment from a &META DESCRIPTION");
  Finish(sheet);
}

// Defined here rather than in the header because the unique_ptr member needs the complete
// TStrHistoryList to delete it, and the header only declares that name.
TOptionsSave::~TOptionsSave() = default;

void TOptionsSave::Show() {
  if (!sets) return;
  CheckRadio({rbDef, rbLast}, sets->GetInt(TAppSets::kDefSave));
  CheckRadio({rbSavePage, rbSaveSelected}, sets->GetInt(TAppSets::kPartSave));
  cbRS->setChecked(sets->GetBool(TAppSets::kWOSSave));
  cbUnicode->setChecked(sets->GetBool(TAppSets::kUnicode));
  cbComment->setChecked(sets->GetBool(TAppSets::kMeta2Comm));
  // Each Show makes a fresh history for the current ZQSrv, which BeforeShow has set, and drops the
  // one from the Show before. It is read before the edit receives it for completion.
  DelimitersHistory = std::make_unique<TStrHistoryList>(hlDelimiters, ZQSrv);
  DelimitersHistory->ReadData();
  editDelim->SetAcLimit(16);
  editDelim->SetAcHistory(*DelimitersHistory);
  const std::u16string delimiter = sets->GetStr(TAppSets::kPageBreak);
  editDelim->setText(Q(delimiter));
  // The delimiter in use is also added to the history, after the entries that ReadData brought in.
  DelimitersHistory->AddItem(delimiter);
}

void TOptionsSave::Save() {
  if (!sets) return;
  sets->SetIntIfNotChanged(TAppSets::kDefSave, RadioOf({rbDef, rbLast}));
  sets->SetIntIfNotChanged(TAppSets::kPartSave, RadioOf({rbSavePage, rbSaveSelected}));
  sets->SetBoolIfNotChanged(TAppSets::kWOSSave, cbRS->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kUnicode, cbUnicode->isChecked());
  // The delimiter is passed on exactly as typed. It is not trimmed, because blanks can be part of
  // a delimiter, and an empty edit gives an empty string rather than a default.
  sets->SetStrIfNotChanged(TAppSets::kPageBreak, editDelim->text().toStdU16String());
  sets->SetBoolIfNotChanged(TAppSets::kMeta2Comm, cbComment->isChecked());
}

// --- Integration ---------------------------------------------------------

TOptionsIntegration::TOptionsIntegration(QWidget* sheet) : TOptionsTab(sheet) {
  QGroupBox* dialog = AddSection(sheet, "gbShowSaveDlg", "MS Internet Explorer - Show Save dialog");
  cbSaveToSorvane = AddCheck(dialog, "cbSaveToSorvane", "Before &saving a page to Sorvane");
  cbSaveToDisk =
      AddCheck(dialog, "cbSaveToDisk", "When using buttons to save page/images/Flash to &disk");
  Finish(sheet);
}

void TOptionsIntegration::Show() {
  if (!sets) return;
  cbSaveToSorvane->setChecked(sets->GetBool(TAppSets::kShowSaveDlg));
  cbSaveToDisk->setChecked(sets->GetBool(TAppSets::kTBDialog2));
}

// Both boxes map straight to their settings, checked to true, with no inversion as on the User
// Interface page.
void TOptionsIntegration::Save() {
  if (!sets) return;
  sets->SetBoolIfNotChanged(TAppSets::kShowSaveDlg, cbSaveToSorvane->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kTBDialog2, cbSaveToDisk->isChecked());
}

// --- CHM -----------------------------------------------------------------

TOptionsCHM::TOptionsCHM(QWidget* sheet) : TOptionsTab(sheet) {
  QGroupBox* window = AddSection(sheet, "gbChmWindow", "Window options");
  // Three columns stand side by side: position and size, window options, and the navigation pane.
  // They are filled first and attached to the section together at the end.
  auto* grid = new QHBoxLayout;
  auto* place = new QFormLayout;
  editChmLeft = AddNumberEdit(window, "editChmLeft");
  editChmTop = AddNumberEdit(window, "editChmTop");
  editChmWidth = AddNumberEdit(window, "editChmWidth");
  editChmHeight = AddNumberEdit(window, "editChmHeight");
  place->addRow("Left", editChmLeft);
  place->addRow("Top", editChmTop);
  place->addRow("Width", editChmWidth);
  place->addRow("Height", editChmHeight);
  auto* boxes = new QVBoxLayout;
  // AddCheck would put the box into the section's own column. This variant makes it a child of
  // window but places it in the middle column, which belongs to no widget yet; the parent
  // therefore has to be given explicitly.
  auto check = [&](const char* name, const char* caption) {
    auto* box = new QCheckBox(caption, window);
    box->setObjectName(name);
    boxes->addWidget(box);
    return box;
  };
  cbChmMenu = check("cbChmMenu", "Show Menu");
  cbChmTolbar = check("cbChmTolbar", "Show Toolbar");
  cbChmCaptions = check("cbChmCaptions", "Show Toolbar Captions");
  cbChmOnTop = check("cbChmOnTop", "Allways on Top");
  cbChmRemember = check("cbChmRemember", "Remember Position");
  cbChmMaximized = check("cbChmMaximized", "Show Maximized");
  auto* pane = new QVBoxLayout;
  // Does the same as check for the third column. The order of calls is the order on the screen,
  // which is why the width row is added between the first box and the three tab boxes.
  auto paneCheck = [&](const char* name, const char* caption) {
    auto* box = new QCheckBox(caption, window);
    box->setObjectName(name);
    pane->addWidget(box);
    return box;
  };
  cbChmPaneOpened = paneCheck("cbChmPaneOpened", "Pane Opened");
  auto* paneWidth = new QFormLayout;
  editChmPaneWidth = AddNumberEdit(window, "editChmPaneWidth");
  paneWidth->addRow("Width", editChmPaneWidth);
  pane->addLayout(paneWidth);
  cbChmContentsTab = paneCheck("cbChmContentsTab", "Show Contents Tab");
  cbChmIndexTab = paneCheck("cbChmIndexTab", "Show Index Tab");
  cbChmFavoritesTab = paneCheck("cbChmFavoritesTab", "Show Favorites Tab");
  grid->addLayout(place);
  grid->addLayout(boxes);
  grid->addLayout(pane);
  // From here on the section's layout owns the nested layouts and arranges the controls in them.
  qobject_cast<QVBoxLayout*>(window->layout())->addLayout(grid);
  // Makes one section with a box for each table entry and records the boxes in the table's order.
  // Show and Save pair box i with entry i, so the table must keep its order and length between
  // these calls.
  auto buttonGrid = [&](const char* name, const char* caption,
                        const std::vector<options_rules::TChmButton>& buttons,
                        std::vector<QCheckBox*>& into) {
    QGroupBox* section = AddSection(sheet, name, caption);
    auto* rows = new QGridLayout;
    for (size_t i = 0; i < buttons.size(); ++i) {
      auto* box = new QCheckBox(buttons[i].caption, section);
      box->setObjectName(buttons[i].name);
      // Five boxes fill a row: the box with index 7 goes to row 7 / 5 = 1 and column 7 % 5 = 2.
      rows->addWidget(box, static_cast<int>(i / 5), static_cast<int>(i % 5));
      into.push_back(box);
    }
    qobject_cast<QVBoxLayout*>(section->layout())->addLayout(rows);
  };
  buttonGrid("gbChmMulti", "Multiple Page settings", options_rules::ChmMultiButtons(), multi_);
  buttonGrid("gbChmOne", "Single Page settings", options_rules::ChmOneButtons(), one_);
  Finish(sheet);
}

void TOptionsCHM::Show() {
  if (!sets) return;
  // setText raises no key press, so the digit filter of the edit does not apply and a stored
  // negative position appears with its sign.
  editChmLeft->setText(QString::number(sets->GetInt(TAppSets::kChmLeft)));
  editChmTop->setText(QString::number(sets->GetInt(TAppSets::kChmTop)));
  editChmWidth->setText(QString::number(sets->GetInt(TAppSets::kChmWidth)));
  editChmHeight->setText(QString::number(sets->GetInt(TAppSets::kChmHeight)));
  editChmPaneWidth->setText(QString::number(sets->GetInt(TAppSets::kChmPaneWidth)));
  cbChmMenu->setChecked(sets->GetBool(TAppSets::kChmMenu));
  cbChmTolbar->setChecked(sets->GetBool(TAppSets::kChmToolbar));
  cbChmCaptions->setChecked(sets->GetBool(TAppSets::kChmCaptions));
  cbChmOnTop->setChecked(sets->GetBool(TAppSets::kChmOnTop));
  cbChmRemember->setChecked(sets->GetBool(TAppSets::kChmRemember));
  cbChmMaximized->setChecked(sets->GetBool(TAppSets::kChmMaximized));
  cbChmPaneOpened->setChecked(sets->GetBool(TAppSets::kChmPaneVisible));
  cbChmContentsTab->setChecked(sets->GetBool(TAppSets::kChmContentsTab));
  cbChmIndexTab->setChecked(sets->GetBool(TAppSets::kChmIndexTab));
  cbChmFavoritesTab->setChecked(sets->GetBool(TAppSets::kChmFavTab));
  // A box is checked when its bit is set in the stored mask. With 5 stored, the boxes for bits 1
  // and 4 are checked and the one for bit 2 is not. Bits that no box stands for are not shown.
  const int32_t multi = sets->GetInt(TAppSets::kChmMultiButtons);
  for (size_t i = 0; i < multi_.size(); ++i)
    multi_[i]->setChecked(multi & options_rules::ChmMultiButtons()[i].bit);
  const int32_t one = sets->GetInt(TAppSets::kChmButtons);
  for (size_t i = 0; i < one_.size(); ++i)
    one_[i]->setChecked(one & options_rules::ChmOneButtons()[i].bit);
}

void TOptionsCHM::Save() {
  if (!sets) return;
  // Text that is no number, such as an empty edit, counts as 0 for all five window values.
  auto number = [](QLineEdit* edit) { return NumberOr(edit->text().toStdU16String(), 0); };
  sets->SetIntIfNotChanged(TAppSets::kChmLeft, number(editChmLeft));
  sets->SetIntIfNotChanged(TAppSets::kChmTop, number(editChmTop));
  sets->SetIntIfNotChanged(TAppSets::kChmWidth, number(editChmWidth));
  sets->SetIntIfNotChanged(TAppSets::kChmHeight, number(editChmHeight));
  sets->SetIntIfNotChanged(TAppSets::kChmPaneWidth, number(editChmPaneWidth));
  sets->SetBoolIfNotChanged(TAppSets::kChmMenu, cbChmMenu->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kChmToolbar, cbChmTolbar->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kChmCaptions, cbChmCaptions->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kChmOnTop, cbChmOnTop->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kChmRemember, cbChmRemember->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kChmMaximized, cbChmMaximized->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kChmPaneVisible, cbChmPaneOpened->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kChmContentsTab, cbChmContentsTab->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kChmIndexTab, cbChmIndexTab->isChecked());
  sets->SetBoolIfNotChanged(TAppSets::kChmFavTab, cbChmFavoritesTab->isChecked());
  // Reads the boxes in table order, so that ChmMask can match each state to its bit. The mask is
  // built from the boxes alone, not from the stored value: if boxes existed only for bits 1 and 2,
  // a stored 5 would come back as 1. Each call needs the boxes and the table of the same toolbar.
  auto mask = [](const std::vector<QCheckBox*>& boxes,
                 const std::vector<options_rules::TChmButton>& buttons) {
    std::vector<bool> checked;
    for (QCheckBox* box : boxes) checked.push_back(box->isChecked());
    return options_rules::ChmMask(buttons, checked);
  };
  sets->SetIntIfNotChanged(TAppSets::kChmMultiButtons,
                           mask(multi_, options_rules::ChmMultiButtons()));
  sets->SetIntIfNotChanged(TAppSets::kChmButtons, mask(one_, options_rules::ChmOneButtons()));
}

// --- Thumbnails ----------------------------------------------------------

TOptionsThumbnails::TOptionsThumbnails(QWidget* sheet) : TOptionsTab(sheet) {
  QGroupBox* thumbs = AddSection(sheet, "gbThumbnails", "Generate thumbnails for all saved pages");
  QFormLayout* form = FormIn(thumbs);
  editThumbSize = AddNumberRow(thumbs, form, "editThumbSize", "lblThumbSize", "Thumbnails &width:");
  editThumbShow =
      AddNumberRow(thumbs, form, "editThumbShow", "lblThumbShow", "Width when browsing &folders:");
  editThumbHint = AddNumberRow(thumbs, form, "editThumbHint", "lblThumbHint",
                               "Width when displaing &hints (0 - as is):");
  // Added after the form, so it stands below the three number rows.
  cbDelSel =
      AddCheck(thumbs, "cbDelSel", "&Remove selection on a page before generating thumbnails");
  Finish(sheet);
}

void TOptionsThumbnails::Show() {
  if (!sets) return;
  editThumbSize->setText(QString::number(sets->GetInt(TAppSets::kThumbSize)));
  editThumbShow->setText(QString::number(sets->GetInt(TAppSets::kThumbShow)));
  editThumbHint->setText(QString::number(sets->GetInt(TAppSets::kThumbHintSize)));
  cbDelSel->setChecked(sets->GetBool(TAppSets::kDelSel));
}

void TOptionsThumbnails::Save() {
  if (!sets) return;
  // An empty or unreadable width becomes 150, here and for the folder width below, so clearing the
  // edit brings back a usable size instead of 0.
  sets->SetIntIfNotChanged(TAppSets::kThumbSize,
                           NumberOr(editThumbSize->text().toStdU16String(), 150));
  sets->SetIntIfNotChanged(TAppSets::kThumbShow,
                           NumberOr(editThumbShow->text().toStdU16String(), 150));
  // The fallback is 0 here because 0 has a meaning of its own for hints, the "as is" of the
  // caption. An emptied edit therefore turns scaling off rather than choosing a width.
  sets->SetIntIfNotChanged(TAppSets::kThumbHintSize,
                           NumberOr(editThumbHint->text().toStdU16String(), 0));
  sets->SetBoolIfNotChanged(TAppSets::kDelSel, cbDelSel->isChecked());
}

// --- Sorvane Browser -----------------------------------------------------

TOptionsSorvaneBrowser::TOptionsSorvaneBrowser(QWidget* sheet) : TOptionsTab(sheet) {
  QGroupBox* look = AddSection(sheet, "gbBrowserAppearance", "Appearance");
  cbSplash = AddCheck(look, "cbSplash", "&Display splash screen at startup");
  QGroupBox* open = AddSection(sheet, "gbOpenNew", "Open new windows in");
  // The designed browser's choice opens the desktop's browser here.
  rbOpenInIE = AddRadio(open, "rbOpenInIE", "The desktop's web &browser (xdg-open)");
  rbOpenInDefBrowser = AddRadio(open, "rbOpenInDefBrowser", "Default &Browser");
  rbOpenInZQBro = AddRadio(open, "rbOpenInZQBro", "Replace the current page in &Sorvane Browser");
  Finish(sheet);
}

void TOptionsSorvaneBrowser::Show() {
  if (!sets) return;
  cbSplash->setChecked(sets->GetBool(TAppSets::kSplash));
  // The position in this list is the stored value: 0 for rbOpenInIE, 1 for rbOpenInDefBrowser, 2
  // for rbOpenInZQBro. Save names them in the same order; a new choice belongs at the end, or the
  // values already stored would change their meaning.
  CheckRadio({rbOpenInIE, rbOpenInDefBrowser, rbOpenInZQBro},
             sets->GetInt(TAppSets::kOpenNewWindow));
}

void TOptionsSorvaneBrowser::Save() {
  if (!sets) return;
  sets->SetBoolIfNotChanged(TAppSets::kSplash, cbSplash->isChecked());
  sets->SetIntIfNotChanged(TAppSets::kOpenNewWindow,
                           RadioOf({rbOpenInIE, rbOpenInDefBrowser, rbOpenInZQBro}));
}

}  // namespace sorvane::client

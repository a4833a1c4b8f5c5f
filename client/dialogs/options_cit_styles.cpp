/*
 * Fills the citation styles page from the server and carries the user's edits back to it. Show()
 * reads the styles as JSON into two lists that must stay in step: row i of lvStyles stands for
 * styles[i], so each command changes both in the same way. Buttons, keys and the popup menu lead
 * to the same click methods, which set StylesChanged when they act. Edits stay in memory until
 * Save(), which sends the whole list if that flag is set and stores the citation position in the
 * settings.
 */
#include "client/dialogs/options_cit_styles.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/edit_string_dlg.h"
#include "client/dialogs/intf_text.h"
#include "client/dialogs/message_form.h"
#include "client/dialogs/style_edit.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/json_data.h"

namespace sorvane::client {

namespace {

constexpr int32_t kHomePageString = 89;
constexpr int32_t kNameString = 340;
constexpr int32_t kDeleteQuestion = 6;
constexpr int32_t kFirstUserStyleId = 1000;

// Only id 0 and ids above 1000 may be deleted: 1001 passes, 1000 and 5 do not. UpdateButtons()
// uses this test for the button and DeleteClick() repeats it, because the Delete key does not go
// through the button.
bool CanDelete(const TCitateStyleDefinition& style) {
  return style.id == 0 || style.id > kFirstUserStyleId;
}

// Keys of the styles list: the page's commands.
class TStylesKeys : public QObject {
 public:
  explicit TStylesKeys(TOptionsCitStyles& page) : page_(page) {}
  // True tells Qt that the key is used up, so the tree does not act on it as well. Other events
  // and keys return false and reach the list as usual. A key arrives here even while its button is
  // disabled, so the click methods test for themselves whether they may act.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (key->key() == Qt::Key_Insert)
      page_.NewClick();
    else if (key->key() == Qt::Key_F2)
      page_.RenameClick();
    else if (key->key() == Qt::Key_Delete)
      page_.DeleteClick();
    else if (ctrl && key->key() == Qt::Key_Up)
      page_.MoveUpClick();
    else if (ctrl && key->key() == Qt::Key_Down)
      page_.MoveDownClick();
    else
      return false;
    return true;
  }

 private:
  TOptionsCitStyles& page_;
};

}  // namespace

TOptionsCitStyles::TOptionsCitStyles(QWidget* sheet) : TOptionsTab(sheet) {
  BuildControls();
}

void TOptionsCitStyles::BuildControls() {
  if (!tab) return;
  auto* top = new QVBoxLayout(tab);
  auto* manage = new QGroupBox("Manage Citation Styles", tab);
  manage->setObjectName("gbManage");
  auto* grid = new QGridLayout(manage);
  auto* lblStyles = new QLabel("&Styles:", manage);
  lvStyles = new QTreeWidget(manage);
  lvStyles->setObjectName("lvStyles");
  lvStyles->setHeaderHidden(true);
  lvStyles->setRootIsDecorated(false);
  lvStyles->setColumnCount(1);
  lvStyles->setContextMenuPolicy(Qt::CustomContextMenu);
  lvStyles->installEventFilter(new TStylesKeys(*this));
  lblStyles->setBuddy(lvStyles);
  auto make = [manage](const char* name, const char* text) {
    auto* button = new QPushButton(text, manage);
    button->setObjectName(name);
    return button;
  };
  btnNew = make("btnNew", "&New");
  btnEditStyles = make("btnEditStyles", "&Rename");
  btnDelete = make("btnDelete", "De&lete");
  btnMoveUp = make("btnMoveUp", "Move &Up");
  btnMoveDown = make("btnMoveDown", "Move &Down");
  auto* style_buttons = new QVBoxLayout;
  for (QPushButton* b : {btnNew, btnEditStyles, btnDelete, btnMoveUp, btnMoveDown})
    style_buttons->addWidget(b);
  style_buttons->addStretch();
  auto* lblRefTypes = new QLabel("Re&ference Type:", manage);
  lvRefTypes = new QListWidget(manage);
  lvRefTypes->setObjectName("lvRefTypes");
  lvRefTypes->setMaximumHeight(56);
  lblRefTypes->setBuddy(lvRefTypes);
  btnEditRefTypes = make("btnEditRefTypes", "&Edit");
  grid->addWidget(lblStyles, 0, 0);
  grid->addWidget(lvStyles, 1, 0);
  grid->addLayout(style_buttons, 1, 1);
  grid->addWidget(lblRefTypes, 2, 0);
  grid->addWidget(lvRefTypes, 3, 0);
  grid->addWidget(btnEditRefTypes, 3, 1, Qt::AlignTop);
  top->addWidget(manage, 1);

  auto* print = new QGroupBox("Print Citation Information with Web pages", tab);
  print->setObjectName("gbPrint");
  auto* radios = new QHBoxLayout(print);
  rbCITop = new QRadioButton("Page &Top", print);
  rbCITop->setObjectName("rbCITop");
  rbCINotAdd = new QRadioButton("Do not &Add", print);
  rbCINotAdd->setObjectName("rbCINotAdd");
  rbCIBottom = new QRadioButton("Page &Bottom", print);
  rbCIBottom->setObjectName("rbCIBottom");
  for (QRadioButton* r : {rbCITop, rbCINotAdd, rbCIBottom}) radios->addWidget(r);
  radios->addStretch();
  top->addWidget(print);

  QObject::connect(btnNew, &QPushButton::clicked, [this] { NewClick(); });
  QObject::connect(btnEditStyles, &QPushButton::clicked, [this] { RenameClick(); });
  QObject::connect(btnDelete, &QPushButton::clicked, [this] { DeleteClick(); });
  QObject::connect(btnMoveUp, &QPushButton::clicked, [this] { MoveUpClick(); });
  QObject::connect(btnMoveDown, &QPushButton::clicked, [this] { MoveDownClick(); });
  QObject::connect(btnEditRefTypes, &QPushButton::clicked, [this] { EditRefTypeClick(); });
  QObject::connect(lvRefTypes, &QListWidget::itemDoubleClicked, [this] { EditRefTypeClick(); });
  QObject::connect(lvStyles, &QTreeWidget::itemSelectionChanged, [this] { UpdateButtons(); });
  QObject::connect(lvStyles, &QTreeWidget::customContextMenuRequested,
                   [this](const QPoint& at) { ShowPopup(at); });
}

void TOptionsCitStyles::Show() {
  BeforeShow();
  // The styles are the open base's: without one the page goes. Known only
  // once the dialog has its connection, so not at creation.
  if (!OptionsCommon || !OptionsCommon->IsBase) return DisableAndHide();
  if (FDisabled || !tab) return;
  const int32_t add = sets ? sets->GetInt(TAppSets::kAddCI) : 0;
  rbCINotAdd->setChecked(add == 0);
  rbCITop->setChecked(add == 1);
  rbCIBottom->setChecked(add == 2);
  lvStyles->clear();
  lvRefTypes->clear();
  styles.clear();
  StylesChanged = false;
  // list points into reply, so reply has to live until the loop and the defaults below are done.
  // Without a server, or without a "styles" entry in the reply, list is null.
  std::unique_ptr<TJSONData> reply = ZQSrv ? ZQSrv->GetCitStyles() : nullptr;
  const TJSONData* list = reply ? reply->GetObject(u"styles") : nullptr;
  if (!list) {
    // With no list read the commands are switched off, and the click methods either test their
    // button or find no row. StylesChanged thus stays false, and Save() does not replace the
    // server's styles by an empty list.
    for (QPushButton* b :
         {btnNew, btnEditStyles, btnDelete, btnMoveUp, btnMoveDown, btnEditRefTypes})
      b->setEnabled(false);
    return;
  }
  for (int32_t i = 0; i < list->count(); ++i) {
    const TJSONData* entry = list->GetObject(i);
    // An entry that gives no object is skipped for both lists, so row i and styles[i] still belong
    // together.
    if (!entry) continue;
    auto style = std::make_unique<TCitateStyleDefinition>();
    style->FromJSON(*entry);
    new QTreeWidgetItem(lvStyles, {QString::fromStdU16String(style->name)});
    styles.push_back(std::move(style));
  }
  // The defaults are what NewClick() gives a new style. They are cleared first, so that a reply
  // without them leaves both empty instead of keeping those of an earlier Show().
  defHomePage.Clear();
  defOnline.Clear();
  if (const TJSONData* defaults = reply->GetObject(u"stylesDefaults")) {
    if (const TJSONData* home = defaults->GetObject(u"defHomePage")) defHomePage.FromJSON(*home);
    if (const TJSONData* online = defaults->GetObject(u"defOnline")) defOnline.FromJSON(*online);
  }
  TOptionsCommon::SetSelectedListViewItem(lvStyles, 0);
  UpdateButtons();
  // The order matters: EditRefTypeClick() takes row 1 as the online type and any other row as the
  // home page. The two texts have neighbouring numbers, 89 and 90.
  lvRefTypes->addItem(IntfText(kHomePageString));
  lvRefTypes->addItem(IntfText(kHomePageString + 1));
  lvRefTypes->setCurrentRow(0);
}

// The selected row as an index that is valid for styles, or -1. The upper bound matters while a
// command has changed one list but not yet the other: with 3 rows and 2 styles, row 2 gives -1
// rather than an index past the end.
int TOptionsCitStyles::Selected() const {
  const int row = TOptionsCommon::GetSelectedListViewItem(lvStyles);
  return row >= 0 && row < static_cast<int>(styles.size()) ? row : -1;
}

// Delete depends on the style's id, the moves on its place: with 3 styles, row 0 can only go down
// and row 2 only up. With no selection row is -1 and all three are off. New and Rename are left as
// they are.
void TOptionsCitStyles::UpdateButtons() {
  const int row = Selected();
  const int last = static_cast<int>(styles.size()) - 1;
  btnDelete->setEnabled(row >= 0 && CanDelete(*styles[row]));
  btnMoveUp->setEnabled(row > 0);
  btnMoveDown->setEnabled(row >= 0 && row < last);
}

void TOptionsCitStyles::NewClick() {
  if (!btnNew->isEnabled()) return;
  std::u16string name;
  if (!ShowEditStringDlg(form ? form : tab.data(), 0, u"", name,
                         IntfText(kNameString).toStdU16String()))
    return;
  StylesChanged = true;
  auto style = std::make_unique<TCitateStyleDefinition>();
  style->name = name;
  style->defHomePage = defHomePage;
  style->curHomePage = defHomePage;
  style->defOnline = defOnline;
  style->curOnline = defOnline;
  auto* row = new QTreeWidgetItem(lvStyles, {QString::fromStdU16String(name)});
  styles.push_back(std::move(style));
  TOptionsCommon::SetSelectedListViewItem(lvStyles, static_cast<int>(styles.size()) - 1);
  lvStyles->scrollToItem(row);
  UpdateButtons();
}

void TOptionsCitStyles::RenameClick() {
  const int row = Selected();
  if (row < 0 || !btnEditStyles->isEnabled()) return;
  // The list goes back to the server even when the rename is cancelled.
  StylesChanged = true;
  std::u16string name = styles[row]->name;
  if (!ShowEditStringDlg(form ? form : tab.data(), 0, u"", name,
                         IntfText(kNameString).toStdU16String()))
    return;
  styles[row]->name = name;
  lvStyles->topLevelItem(row)->setText(0, QString::fromStdU16String(name));
}

void TOptionsCitStyles::DeleteClick() {
  const int row = Selected();
  if (row < 0 || !CanDelete(*styles[row])) return;
  const std::u16string question =
      IntfText(kDeleteQuestion).toStdU16String() + u"\r\r" + styles[row]->name;
  if (ShowMessageDlgDefault(TMessageText(question), TMsgDlgType::mtWarning,
                            MsgButtons({mbOK, mbCancel}), 0, 0, 0) != 1)
    return;
  StylesChanged = true;
  // The style goes first and its row second. In between styles is one shorter than the list, which
  // Selected() allows for if the selection changes meanwhile. takeTopLevelItem() hands the row to
  // the caller, hence the delete.
  styles.erase(styles.begin() + row);
  delete lvStyles->takeTopLevelItem(row);
  TOptionsCommon::SetIndexOrLastAsSelectedItem(lvStyles, row);
  UpdateButtons();
}

void TOptionsCitStyles::MoveUpClick() {
  const int row = Selected();
  if (row < 1) return;
  StylesChanged = true;
  // Swapping the unique_ptrs exchanges the places without copying a style. The selection then
  // follows the moved style, so repeated clicks carry it on: from row 2 to 1, then to 0, where row
  // < 1 stops it.
  std::swap(styles[row], styles[row - 1]);
  TOptionsCommon::ListViewSwapItems(lvStyles, row, row - 1);
  TOptionsCommon::SetSelectedListViewItem(lvStyles, row - 1);
  UpdateButtons();
}

void TOptionsCitStyles::MoveDownClick() {
  const int row = Selected();
  if (row < 0 || row + 1 >= static_cast<int>(styles.size())) return;
  StylesChanged = true;
  std::swap(styles[row], styles[row + 1]);
  TOptionsCommon::ListViewSwapItems(lvStyles, row, row + 1);
  TOptionsCommon::SetSelectedListViewItem(lvStyles, row + 1);
  UpdateButtons();
}

// Opens the editor on one reference type of the selected style. defStyle and curStyle are both
// handed in, but only curStyle is taken back, and only when exec() returns 1.
void TOptionsCitStyles::EditRefTypeClick() {
  const int row = Selected();
  if (row < 0 || !btnEditRefTypes->isEnabled()) return;
  TCitateStyleDefinition& style = *styles[row];
  const bool online = lvRefTypes->currentRow() == 1;
  TStyleEdit editor(form ? form : tab.data());
  editor.CitId = style.id;
  editor.StyleName = style.name;
  editor.ctype = online ? cstOnline : cstHome;
  editor.defStyle = online ? style.defOnline : style.defHomePage;
  editor.curStyle = online ? style.curOnline : style.curHomePage;
  if (editor.exec() == 1) {
    StylesChanged = true;
    (online ? style.curOnline : style.curHomePage) = editor.curStyle;
  }
  lvRefTypes->setFocus();
}

void TOptionsCitStyles::ShowPopup(const QPoint& at) {
  if (!OptionsCommon) return;
  // The row is looked up at x = 20, so a click to the right of a short name still finds it. A
  // click below the last row counts as one on the last row.
  QTreeWidgetItem* item = lvStyles->itemAt(QPoint(20, at.y()));
  const int row = item ? lvStyles->indexOfTopLevelItem(item) : lvStyles->topLevelItemCount() - 1;
  TOptionsCommon::SetSelectedListViewItem(lvStyles, row);
  UpdateButtons();
  // The menu is shared with other pages, so their entries are hidden before this page's are set.
  // Each entry takes its enabled state from its button, which is why UpdateButtons() has to run
  // first.
  OptionsCommon->HideAllMenuItems();
  OptionsCommon->SetMenuItem(TStylesMenuItem::New, btnNew->isEnabled(), [this] { NewClick(); });
  OptionsCommon->SetMenuItem(TStylesMenuItem::Edit, btnEditStyles->isEnabled(),
                             [this] { RenameClick(); });
  OptionsCommon->SetMenuItem(TStylesMenuItem::Delete, btnDelete->isEnabled(),
                             [this] { DeleteClick(); });
  OptionsCommon->SetMenuItem(TStylesMenuItem::MoveUp, btnMoveUp->isEnabled(),
                             [this] { MoveUpClick(); });
  OptionsCommon->SetMenuItem(TStylesMenuItem::MoveDown, btnMoveDown->isEnabled(),
                             [this] { MoveDownClick(); });
  OptionsCommon->pmStyles()->popup(lvStyles->viewport()->mapToGlobal(at));
}

void TOptionsCitStyles::Save() {
  if (FDisabled) return;
  if (StylesChanged && ZQSrv) {
    auto array = std::make_unique<TJSONData>(jsArray);
    // The complete list goes in its present order, so moves and deletions need no messages of
    // their own.
    for (const auto& style : styles) array->AddObject(u"", style->ToJSON());
    ZQSrv->ChangeCitStyles(std::move(array));
    StylesChanged = false;
  }
  if (!sets) return;
  const int32_t add = rbCINotAdd->isChecked() ? 0 : rbCITop->isChecked() ? 1 : 2;
  sets->SetIntIfNotChanged(TAppSets::kAddCI, add);
}

void TOptionsCitStyles::ChangeLang() {}

std::unique_ptr<TOptionsTab> NewOptionsCitStyles(QWidget* sheet) {
  return std::make_unique<TOptionsCitStyles>(sheet);
}

}  // namespace sorvane::client

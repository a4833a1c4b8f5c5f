/*
 * Holds the options pages for the autosave black list, collections, quick folders, plug-ins and
 * page icons. Each page builds its controls in the constructor, connects them in AfterCreate() and
 * loads them in Show(). Four of them hide themselves when no base is open; the collections page
 * stays, since another collection can be opened there. Edits are collected in the controls, for
 * quick folders in Favs too, and handed on in Save(). The collections page is the exception: its
 * commands act at once, and opening another collection closes the dialog as if cancelled.
 */
#include "client/dialogs/options_list_pages.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/autosave_black_list.h"
#include "client/dialogs/browse_cat_dlg.h"
#include "client/dialogs/browse_directory_dlg.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "client/dialogs/disk_pickers.h"
#include "client/dialogs/edit_string_dlg.h"
#include "client/dialogs/message_form.h"
#include "client/dialogs/options_rules.h"
#include "client/mainwindow/script_log.h"
#include "common/interface_language.h"
#include "common/string_functions.h"
#include "platform/folders.h"
#include "platform/spawn.h"

namespace sorvane::client {
namespace {

using M = TStylesMenuItem;

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

// Gives null if the section's layout is of another kind. Callers here use the result without a
// test, so the section must have a QVBoxLayout.
QVBoxLayout* Column(QWidget* section) {
  return qobject_cast<QVBoxLayout*>(section->layout());
}

// The stretch at the end takes the spare height and keeps the sections at the top. Only the page
// icons page needs it; the other pages give a list section a stretch factor, and that section
// grows instead.
void Finish(QWidget* sheet) {
  if (auto* column = qobject_cast<QVBoxLayout*>(sheet->layout())) column->addStretch(1);
}

// TOptionsPageIcons has a method of the same name, which hides this function inside that class.
int Selected(QTreeWidget* lv) {
  return TOptionsCommon::GetSelectedListViewItem(lv);
}

// A list with its buttons in a column at its right.
QHBoxLayout* ListWithButtons(QWidget* section, QTreeWidget* list,
                             const std::vector<QPushButton*>& buttons) {
  auto* row = new QHBoxLayout;
  row->addWidget(list, 1);
  auto* column = new QVBoxLayout;
  for (QPushButton* button : buttons) {
    button->setMinimumWidth(96);
    column->addWidget(button);
  }
  column->addStretch(1);
  row->addLayout(column);
  Column(section)->addLayout(row);
  return row;
}

// what is the text of the row in question and is shown below the standard question. Any answer but
// OK counts as no.
bool AskDelete(const QString& what) {
  const std::u16string text = InterfaceString(iDelAsk) + u"\r\r" + what.toStdU16String();
  return ShowMessageDlgDefault(TMessageText(text), TMsgDlgType::mtWarning,
                               MsgButtons({mbOK, mbCancel}), 0, 0, 0) == mrOk;
}

// The buttons follow every change of the selection.
void FollowSelection(QTreeWidget* lv, const std::function<void()>& then) {
  QObject::connect(lv, &QTreeWidget::itemSelectionChanged, lv, then);
}

}  // namespace

// --- AutoSave ------------------------------------------------------------

TOptionsAutoSave::TOptionsAutoSave(QWidget* sheet) : TOptionsTab(sheet) {
  QGroupBox* mode =
      AddSection(sheet, "gbDuplicates", "Check for duplicates when autosaving a page");
  rbAll = AddRadio(mode, "rbAll", "Keep page &duplicates");
  rbCRC = AddRadio(mode, "rbCRC", "By page co&ntents");
  rbURL = AddRadio(mode, "rbURL", "By page &URL");
  QGroupBox* list = AddSection(sheet, "gbASBlackList", "Manage AutoSave black list");
  lvASBlackList = AddListView(list, "lvASBlackList");
  btnASBLAdd = AddButton(list, "btnASBLAdd", "&Add");
  btnASBLRemove = AddButton(list, "btnASBLRemove", "&Remove");
  btnASBLEdit = AddButton(list, "btnASBLEdit", "&Edit");
  ListWithButtons(list, lvASBlackList, {btnASBLAdd, btnASBLRemove, btnASBLEdit});
  lblASBLProblem = new QLabel(list);
  lblASBLProblem->setObjectName("lblASBLProblem");
  lblASBLProblem->setWordWrap(true);
  lblASBLProblem->hide();
  Column(list)->addWidget(lblASBLProblem);
  qobject_cast<QVBoxLayout*>(sheet->layout())->setStretchFactor(list, 1);
}

void TOptionsAutoSave::AfterCreate() {
  QObject::connect(btnASBLAdd, &QPushButton::clicked, btnASBLAdd, [this] { AddClick(); });
  QObject::connect(btnASBLEdit, &QPushButton::clicked, btnASBLEdit, [this] { EditClick(); });
  QObject::connect(btnASBLRemove, &QPushButton::clicked, btnASBLRemove, [this] { RemoveClick(); });
  FollowSelection(lvASBlackList, [this] { UpdateButtons(); });
  QObject::connect(lvASBlackList, &QTreeWidget::customContextMenuRequested, lvASBlackList,
                   [this](const QPoint& at) { ContextMenu(at); });
  // The keys are bound to the methods and not to the buttons, so a disabled button does not hold
  // them back and each method makes its own checks.
  BindKey(lvASBlackList, Qt::Key_Insert, [this] { AddClick(); });
  BindKey(lvASBlackList, Qt::Key_F2, [this] { EditClick(); });
  BindKey(lvASBlackList, Qt::Key_Delete, [this] { RemoveClick(); });
}

void TOptionsAutoSave::Show() {
  if (!OptionsCommon->IsBase) return DisableAndHide();
  // The stored mode is 0 for keeping duplicates, 1 for comparing contents and 2 for comparing the
  // URL; 0 is also shown when there are no settings. Save() derives the number from the buttons in
  // the same way.
  const int32_t mode = sets ? sets->GetInt(TAppSets::kASMode) : 0;
  rbAll->setChecked(mode == 0);
  rbCRC->setChecked(mode == 1);
  rbURL->setChecked(mode == 2);
  TOptionsCommon::ClearListViewData(lvASBlackList);
  // The optional tells two cases apart: a value without masks is an empty black list that can be
  // edited, while no value means that the list was not read, which includes having no server.
  const auto masks =
      ZQSrv ? ASBlackListMasks(*ZQSrv) : std::optional<std::vector<std::u16string>>();
  // A list the server did not give is not shown as an empty one, nor
  // stored over the server's.
  listRead_ = masks.has_value();
  lblASBLProblem->setVisible(!listRead_);
  lblASBLProblem->setText(
      "The black list could not be read from the server; it can be edited when the options "
      "are opened again.");
  if (masks)
    for (const std::u16string& mask : *masks) new QTreeWidgetItem(lvASBlackList, {Q(mask)});
  TOptionsCommon::SetSelectedListViewItem(lvASBlackList, 0);
  UpdateButtons();
}

// Without a list from the server everything is off, Add included. Otherwise Add works on an empty
// list too, while Remove and Edit need a row.
void TOptionsAutoSave::UpdateButtons() {
  const bool row = Selected(lvASBlackList) >= 0;
  lvASBlackList->setEnabled(listRead_);
  btnASBLAdd->setEnabled(listRead_);
  btnASBLRemove->setEnabled(listRead_ && row);
  btnASBLEdit->setEnabled(listRead_ && row);
}

void TOptionsAutoSave::AddClick() {
  if (!listRead_) return;
  std::u16string mask;
  if (ShowEditStringDlg(form, 0, u"", mask, InterfaceString(iNewASBLMask))) {
    lvASBlackList->insertTopLevelItem(0, new QTreeWidgetItem({Q(mask)}));
    TOptionsCommon::SetSelectedListViewItem(lvASBlackList, 0);
    lvASBlackList->scrollToItem(lvASBlackList->topLevelItem(0));
    ASBLChanged = true;
  }
  UpdateButtons();
  lvASBlackList->setFocus();
}

void TOptionsAutoSave::EditClick() {
  // A list that was not read has no rows, so this test covers that case too; AddClick() needs no
  // row and has to ask for listRead_.
  const int index = Selected(lvASBlackList);
  if (index < 0) return;
  QTreeWidgetItem* row = lvASBlackList->topLevelItem(index);
  std::u16string mask = row->text(0).toStdU16String();
  if (ShowEditStringDlg(form, 0, u"", mask, InterfaceString(iEditASBLMask))) {
    row->setText(0, Q(mask));
    ASBLChanged = true;
  }
  UpdateButtons();
  lvASBlackList->setFocus();
}

void TOptionsAutoSave::RemoveClick() {
  const int index = Selected(lvASBlackList);
  if (index < 0) return;
  if (AskDelete(lvASBlackList->topLevelItem(index)->text(0))) {
    // takeTopLevelItem() gives up ownership of the row, so it is deleted here. The old index is
    // used again for the selection because the next row has moved up to it: after row 1 of 3 goes,
    // index 1 is the former row 2.
    delete lvASBlackList->takeTopLevelItem(index);
    TOptionsCommon::SetIndexOrLastAsSelectedItem(lvASBlackList, index);
    ASBLChanged = true;
  }
  UpdateButtons();
  lvASBlackList->setFocus();
}

void TOptionsAutoSave::ContextMenu(const QPoint& at) {
  // The fixed x of 20 finds the row wherever along the line the click fell. Below the last row,
  // count - 1 picks the last one. In an empty list that is -1, so the selection is left alone and
  // the menu still opens for Add.
  QTreeWidgetItem* row = lvASBlackList->itemAt(QPoint(20, at.y()));
  const int count = lvASBlackList->topLevelItemCount();
  const int index = row ? lvASBlackList->indexOfTopLevelItem(row) : count - 1;
  if (index >= 0) TOptionsCommon::SetSelectedListViewItem(lvASBlackList, index);
  UpdateButtons();
  TOptionsCommon& common = *OptionsCommon;
  common.HideAllMenuItems();
  common.SetMenuItem(M::Add, btnASBLAdd->isEnabled(), [this] { AddClick(); });
  common.SetMenuItem(M::Edit2, btnASBLEdit->isEnabled(), [this] { EditClick(); });
  common.SetMenuItem(M::Remove, btnASBLRemove->isEnabled(), [this] { RemoveClick(); });
  common.pmStyles()->popup(lvASBlackList->viewport()->mapToGlobal(at));
}

void TOptionsAutoSave::Save() {
  if (sets) {
    const int32_t mode = rbAll->isChecked() ? 0 : rbCRC->isChecked() ? 1 : 2;
    sets->SetIntIfNotChanged(TAppSets::kASMode, mode);
  }
  // The mode above is saved by itself; the black list goes only if it was edited and had been
  // read. All rows are sent in their order, not just the changed ones.
  if (!ASBLChanged || !listRead_ || !ZQSrv) return;
  std::vector<std::u16string> masks;
  for (int i = 0; i < lvASBlackList->topLevelItemCount(); ++i)
    masks.push_back(lvASBlackList->topLevelItem(i)->text(0).toStdU16String());
  SaveASBlackList(*ZQSrv, masks);
}

// --- Collections ---------------------------------------------------------

TOptionsCollections::TOptionsCollections(QWidget* sheet) : TOptionsTab(sheet) {
  gbCurrent = AddSection(sheet, "gbCurrentCollection", "Current Collection");
  auto line = [](QGroupBox* section, QLabel* label, QPushButton* button) {
    label->setWordWrap(true);
    auto* row = new QHBoxLayout;
    row->addWidget(label, 1);
    button->setMinimumWidth(96);
    row->addWidget(button);
    Column(section)->addLayout(row);
  };
  lblFolderColl =
      new QLabel("Click the Folder button to change the location of your pages store", gbCurrent);
  lblFolderColl->setObjectName("lblFolderColl");
  btnFolderColl = AddButton(gbCurrent, "btnFolderColl", "&Folder...");
  line(gbCurrent, lblFolderColl, btnFolderColl);
  lblCheckColl = new QLabel("Check Collection: Repair the saved pages database", gbCurrent);
  lblCheckColl->setObjectName("lblCheckColl");
  btnCheckColl = AddButton(gbCurrent, "btnCheckColl", "&Check");
  line(gbCurrent, lblCheckColl, btnCheckColl);
  gbOther = AddSection(sheet, "gbOtherCollections", "Other Collections");
  lvCollections = AddListView(gbOther, "lvCollections");
  btnOpenColl = AddButton(gbOther, "btnOpenColl", "&Open...");
  btnNewColl = AddButton(gbOther, "btnNewColl", "&New...");
  btnSwitchColl = AddButton(gbOther, "btnSwitchColl", "&Switch");
  btnRemoveColl = AddButton(gbOther, "btnRemoveColl", "&Remove...");
  ListWithButtons(gbOther, lvCollections, {btnOpenColl, btnNewColl, btnSwitchColl, btnRemoveColl});
  lblOther = new QLabel(gbOther);
  lblOther->setObjectName("lblCollectionsProblem");
  lblOther->setWordWrap(true);
  lblOther->hide();
  Column(gbOther)->addWidget(lblOther);
  qobject_cast<QVBoxLayout*>(sheet->layout())->setStretchFactor(gbOther, 1);
}

void TOptionsCollections::AfterCreate() {
  FollowSelection(lvCollections, [this] { UpdateButtons(); });
  QObject::connect(btnSwitchColl, &QPushButton::clicked, btnSwitchColl, [this] { SwitchClick(); });
  QObject::connect(btnOpenColl, &QPushButton::clicked, btnOpenColl, [this] { OpenClick(false); });
  QObject::connect(btnNewColl, &QPushButton::clicked, btnNewColl, [this] { OpenClick(true); });
  QObject::connect(btnRemoveColl, &QPushButton::clicked, btnRemoveColl, [this] { RemoveClick(); });
  // conn is read when the button is clicked, not when it is connected, so it need not be set yet
  // at this point.
  QObject::connect(btnFolderColl, &QPushButton::clicked, btnFolderColl,
                   [this] { LaunchDialog(dialog_names::kMoveBase, conn, {}); });
  QObject::connect(btnCheckColl, &QPushButton::clicked, btnCheckColl,
                   [this] { LaunchDialog(dialog_names::kCheckBase, conn, {}); });
}

void TOptionsCollections::Show() {
  // Without a connection or base keeper the state counts as an error, which leaves the list empty
  // and the lower section disabled.
  const TClientBaseStatus state =
      conn && conn->BaseKeeper ? conn->BaseKeeper->BaseState() : TClientBaseStatus::cbsError;
  TOptionsCommon::ClearListViewData(lvCollections);
  if (state != TClientBaseStatus::cbsError && conn && conn->CollsWorks) {
    conn->CollsWorks->ReadData();
    // The folder of the open collection is passed along with the paths, because the list is meant
    // for the other ones.
    const std::u16string open = OptionsCommon->IsBase && cats ? cats->SaveRoot : u"";
    for (const std::u16string& folder :
         options_rules::OtherCollections(conn->CollsWorks->paths(), open))
      (new QTreeWidgetItem(lvCollections, {Q(folder)}))->setToolTip(0, Q(folder));
    TOptionsCommon::SetSelectedListViewItem(lvCollections, 0);
  }
  const bool base = OptionsCommon->IsBase;
  // The move and check dialogs come with their own launchers.
  lblFolderColl->setEnabled(base);
  // Having a base is not enough: the button stays off while no launcher is registered under the
  // name it would start.
  btnFolderColl->setEnabled(base && HasDialogLauncher(dialog_names::kMoveBase));
  lblCheckColl->setEnabled(base);
  btnCheckColl->setEnabled(base && HasDialogLauncher(dialog_names::kCheckBase));
  gbOther->setEnabled(state != TClientBaseStatus::cbsError);
  UpdateButtons();
}

void TOptionsCollections::UpdateButtons() {
  const bool row = lvCollections->topLevelItemCount() > 0 && Selected(lvCollections) >= 0;
  btnSwitchColl->setEnabled(row);
  btnRemoveColl->setEnabled(row);
}

// Closes the dialog through reject(), so btnOkClick() does not run and no page saves values it
// read from the collection that was open before. If form is not a QDialog nothing happens.
void TOptionsCollections::CloseAsCancel() {
  if (auto* dialog = qobject_cast<QDialog*>(form)) dialog->reject();
}

void TOptionsCollections::SwitchClick() {
  const int index = Selected(lvCollections);
  if (index < 0 || !conn || !conn->CollsWorks) return;
  // OpenBase() gets the row's folder with a slash added: "/data/pages" becomes "/data/pages/".
  // RemoveClick() builds its path in the same way. If the collection does not open, the dialog
  // stays and another can be tried.
  const std::u16string folder = lvCollections->topLevelItem(index)->text(0).toStdU16String() + u"/";
  if (conn->CollsWorks->OpenBase(folder, conn->ConnIE ? conn->ConnIE->phwnd() : 0)) CloseAsCancel();
}

void TOptionsCollections::OpenClick(bool create) {
  if (!conn || !conn->CollsWorks) return;
  TBrowseDirectoryDlg picker;
  if (!picker.Execute() || picker.Selection().empty()) return;
  const platform::WindowHandle wnd = conn->ConnIE ? conn->ConnIE->phwnd() : 0;
  const std::u16string path = picker.Selection();
  const bool done =
      create ? conn->CollsWorks->NewBase(path, wnd) : conn->CollsWorks->OpenBase(path, wnd);
  if (done) CloseAsCancel();
}

void TOptionsCollections::RemoveClick() {
  const int index = Selected(lvCollections);
  if (index < 0 || !ZQSrv) return;
  const std::u16string folder = lvCollections->topLevelItem(index)->text(0).toStdU16String();
  // fromDisk comes back from the question's extra choice and starts as false. The removal is done
  // on the server at once, so Cancel in the options dialog does not bring the collection back.
  bool fromDisk = false;
  if (ShowMessageDlgAsk(TMessageText(InterfaceString(iRemoveCollection)), TMsgDlgType::mtWarning,
                        MsgButtons({mbOK, mbCancel}), 0, 0, 0, fromDisk,
                        InterfaceString(iDeleteCollection)) != mrOk)
    return;
  // The row goes only once the server removed the collection.
  if (!ZQSrv->RemoveBase(folder + u"/", fromDisk)) {
    ShowMessageDlgDefault(TMessageText(options_rules::RemoveRefusedText(folder, fromDisk)),
                          TMsgDlgType::mtWarning, MsgButtons({mbOK}), 0, 0, 0);
    return;
  }
  delete lvCollections->takeTopLevelItem(index);
  TOptionsCommon::SetIndexOrLastAsSelectedItem(lvCollections, index);
  UpdateButtons();
}

// --- Quick Folders -------------------------------------------------------

TOptionsFavFolders::TOptionsFavFolders(QWidget* sheet) : TOptionsTab(sheet) {
  QGroupBox* list = AddSection(sheet, "gbFavFolders", "Manage Quick Folders List");
  lvFavorites = AddListView(list, "lvFavorites");
  btnFavMoveUp = AddButton(list, "btnFavMoveUp", "Move &Up");
  btnFavMoveDown = AddButton(list, "btnFavMoveDown", "Move &Down");
  btnFavAdd = AddButton(list, "btnFavAdd", "&Add");
  btnFavRemove = AddButton(list, "btnFavRemove", "&Remove");
  ListWithButtons(list, lvFavorites, {btnFavMoveUp, btnFavMoveDown, btnFavAdd, btnFavRemove});
  qobject_cast<QVBoxLayout*>(sheet->layout())->setStretchFactor(list, 1);
}

// Defined in this file because Favs is a unique_ptr to TFavCats, and destroying it needs the
// complete type.
TOptionsFavFolders::~TOptionsFavFolders() = default;

void TOptionsFavFolders::AfterCreate() {
  FollowSelection(lvFavorites, [this] { UpdateButtons(); });
  QObject::connect(btnFavAdd, &QPushButton::clicked, btnFavAdd, [this] { AddClick(); });
  QObject::connect(btnFavRemove, &QPushButton::clicked, btnFavRemove, [this] { RemoveClick(); });
  QObject::connect(btnFavMoveUp, &QPushButton::clicked, btnFavMoveUp, [this] { Move(-1); });
  QObject::connect(btnFavMoveDown, &QPushButton::clicked, btnFavMoveDown, [this] { Move(1); });
  QObject::connect(lvFavorites, &QTreeWidget::customContextMenuRequested, lvFavorites,
                   [this](const QPoint& at) { ContextMenu(at); });
  BindKey(lvFavorites, Qt::Key_Insert, [this] { AddClick(); });
  BindKey(lvFavorites, Qt::Key_Delete, [this] { RemoveClick(); });
  BindKey(lvFavorites, QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { Move(-1); });
  BindKey(lvFavorites, QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { Move(1); });
}

namespace {

// 0 stands for no folder: it is the answer for a missing row, and AddClick() refuses it as a
// choice.
int32_t RowCatId(QTreeWidgetItem* row) {
  return row ? row->data(0, Qt::UserRole).toInt() : 0;
}

QTreeWidgetItem* NewFavRow(TCat* cat) {
  // The text is for display. Whatever is done with the row goes by the id stored in it, so two
  // rows with the same text are not mixed up.
  auto* row = new QTreeWidgetItem({Q(cat->FullCategoryWithoutTopCat(u" > "))});
  row->setData(0, Qt::UserRole, cat->id);
  return row;
}

}  // namespace

void TOptionsFavFolders::Show() {
  if (!OptionsCommon->IsBase || !cats) return DisableAndHide();
  TOptionsCommon::ClearListViewData(lvFavorites);
  Favs = std::make_unique<TFavCats>(cats, u"", ZQSrv);
  Favs->ReadData();
  // An id whose category is not found gets no row but is not taken out of Favs here. Rows and ids
  // may therefore stand at different positions, and the methods below match them by id, not by
  // index.
  for (int32_t id : *Favs)
    if (TCat* cat = cats->FindCat(id)) lvFavorites->addTopLevelItem(NewFavRow(cat));
  TOptionsCommon::SetSelectedListViewItem(lvFavorites, 0);
  UpdateButtons();
}

void TOptionsFavFolders::UpdateButtons() {
  const int index = Selected(lvFavorites);
  btnFavRemove->setEnabled(index >= 0);
  btnFavMoveUp->setEnabled(index > 0);
  btnFavMoveDown->setEnabled(index >= 0 && index < lvFavorites->topLevelItemCount() - 1);
  btnFavAdd->setEnabled(conn != nullptr);
}

void TOptionsFavFolders::AddClick() {
  if (!conn || !Favs) return;
  int32_t chosen = 0;
  const int index = Selected(lvFavorites);
  if (!ExecBrowseCatDlg(conn, RowCatId(index >= 0 ? lvFavorites->topLevelItem(index) : nullptr),
                        true, &chosen) ||
      chosen == 0)
    return;
  TCat* cat = cats ? cats->FindCat(chosen) : nullptr;
  if (!cat) return;
  // A folder already in the list is not added twice; the loop at the end just selects its row.
  // After AddItem() the id is looked up again, so a row appears only if Favs really took it.
  if (std::find(Favs->begin(), Favs->end(), chosen) == Favs->end()) {
    Favs->AddItem(chosen);
    if (std::find(Favs->begin(), Favs->end(), chosen) != Favs->end())
      lvFavorites->addTopLevelItem(NewFavRow(cat));
  }
  for (int i = 0; i < lvFavorites->topLevelItemCount(); ++i) {
    if (RowCatId(lvFavorites->topLevelItem(i)) != chosen) continue;
    TOptionsCommon::SetSelectedListViewItem(lvFavorites, i);
    lvFavorites->scrollToItem(lvFavorites->topLevelItem(i));
  }
  UpdateButtons();
}

void TOptionsFavFolders::RemoveClick() {
  const int index = Selected(lvFavorites);
  if (index < 0 || !Favs) return;
  QTreeWidgetItem* row = lvFavorites->topLevelItem(index);
  if (!AskDelete(row->text(0))) return;
  // By the row's folder: rows and ids may be in another order than read.
  Favs->DeleteItem(RowCatId(row));
  // The row goes last because the id and the text of the question were read from it.
  delete lvFavorites->takeTopLevelItem(index);
  TOptionsCommon::SetIndexOrLastAsSelectedItem(lvFavorites, index);
  UpdateButtons();
}

// by is -1 for up and 1 for down. The two ids are found in Favs by value and swapped there, then
// the rows are swapped. With ids 5, 9, 7 and no row for 9, moving 7 up swaps it with 5 and gives
// 7, 9, 5.
void TOptionsFavFolders::Move(int by) {
  const int index = Selected(lvFavorites);
  const int other = index + by;
  if (index < 0 || other < 0 || other >= lvFavorites->topLevelItemCount() || !Favs) return;
  const int32_t a = RowCatId(lvFavorites->topLevelItem(index));
  const int32_t b = RowCatId(lvFavorites->topLevelItem(other));
  auto ia = std::find(Favs->begin(), Favs->end(), a);
  auto ib = std::find(Favs->begin(), Favs->end(), b);
  if (ia != Favs->end() && ib != Favs->end()) std::iter_swap(ia, ib);
  TOptionsCommon::ListViewSwapItems(lvFavorites, index, other);
  TOptionsCommon::SetSelectedListViewItem(lvFavorites, other);
  UpdateButtons();
}

void TOptionsFavFolders::ContextMenu(const QPoint& at) {
  QTreeWidgetItem* row = lvFavorites->itemAt(QPoint(20, at.y()));
  const int count = lvFavorites->topLevelItemCount();
  const int index = row ? lvFavorites->indexOfTopLevelItem(row) : count - 1;
  if (index >= 0) TOptionsCommon::SetSelectedListViewItem(lvFavorites, index);
  UpdateButtons();
  TOptionsCommon& common = *OptionsCommon;
  common.HideAllMenuItems();
  common.SetMenuItem(M::Add, btnFavAdd->isEnabled(), [this] { AddClick(); });
  common.SetMenuItem(M::Remove, btnFavRemove->isEnabled(), [this] { RemoveClick(); });
  common.SetMenuItem(M::MoveUp, btnFavMoveUp->isEnabled(), [this] { Move(-1); });
  common.SetMenuItem(M::MoveDown, btnFavMoveDown->isEnabled(), [this] { Move(1); });
  common.pmStyles()->popup(lvFavorites->viewport()->mapToGlobal(at));
}

void TOptionsFavFolders::Save() {
  // Favs is null if Show() hid the page before reading; there is nothing to write then.
  if (Favs) Favs->WriteData();
}

// --- Plugins -------------------------------------------------------------

namespace {

// Data kept on column 0 of each row, needed by Save() but not displayed. The roles count up from
// Qt::UserRole, the first one Qt leaves to applications.
enum TScriptRole { kId = Qt::UserRole, kCaption, kType };

}  // namespace

TOptionsScripts::TOptionsScripts(QWidget* sheet) : TOptionsTab(sheet) {
  QGroupBox* list =
      AddSection(sheet, "gbScripts", "Manage Script plugins to process pages before saving them");
  lvScripts = AddListView(list, "lvScripts", {"Name", "Author"});
  lvScripts->setColumnWidth(0, 210);
  lvScripts->setColumnWidth(1, 120);
  btnSMoveUp = AddButton(list, "btnSMoveUp", "Move &Up");
  btnSMoveDown = AddButton(list, "btnSMoveDown", "Move &Down");
  ListWithButtons(list, lvScripts, {btnSMoveUp, btnSMoveDown});
  lblScriptsNote = new QLabel(list);
  lblScriptsNote->setObjectName("lblScriptsNote");
  lblScriptsNote->setWordWrap(true);
  Column(list)->addWidget(lblScriptsNote);
  // Where the user adds scripts: the program's own folder belongs to root
  // once installed.
  auto* folder = new QHBoxLayout;
  lblPluginsFolder = new QLabel(list);
  lblPluginsFolder->setObjectName("lblPluginsFolder");
  lblPluginsFolder->setWordWrap(true);
  lblPluginsFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btnOpenPlugins = AddButton(list, "btnOpenPlugins", "&Open Folder");
  folder->addWidget(lblPluginsFolder, 1);
  folder->addWidget(btnOpenPlugins, 0, Qt::AlignTop);
  Column(list)->addLayout(folder);
  QGroupBox* errors = AddSection(sheet, "gbScriptErrors", "Script errors");
  lvErrors = AddListView(errors, "lvErrors");
  Column(errors)->addWidget(lvErrors);
  auto* column = qobject_cast<QVBoxLayout*>(sheet->layout());
  column->setStretchFactor(list, 3);
  column->setStretchFactor(errors, 2);
}

void TOptionsScripts::AfterCreate() {
  FollowSelection(lvScripts, [this] { UpdateButtons(); });
  QObject::connect(btnSMoveUp, &QPushButton::clicked, btnSMoveUp, [this] { Move(-1); });
  QObject::connect(btnSMoveDown, &QPushButton::clicked, btnSMoveDown, [this] { Move(1); });
  QObject::connect(btnOpenPlugins, &QPushButton::clicked, btnOpenPlugins,
                   [this] { OpenPluginsFolder(); });
  BindKey(lvScripts, QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { Move(-1); });
  BindKey(lvScripts, QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { Move(1); });
}

void TOptionsScripts::Show() {
  if (!OptionsCommon->IsBase) return DisableAndHide();
  TOptionsCommon::ClearListViewData(lvScripts);
  const std::unique_ptr<TJSONData> list = ZQSrv ? ZQSrv->GetAllIEScripts() : nullptr;
  // list is null when the server gave nothing; the loop then does not run, and the note below
  // tells this case from an empty list.
  for (int32_t i = 0; list && i < list->count(); ++i) {
    const TJSONData* script = list->GetObject(i);
    if (!script) continue;
    auto* row = new QTreeWidgetItem(
        lvScripts, {Q(script->GetWideStr(u"name")), Q(script->GetWideStr(u"author"))});
    row->setData(0, kId, Q(script->GetWideStr(u"id")));
    row->setData(0, kCaption, Q(script->GetWideStr(u"buttonCaption")));
    // Only the low three bits of the type are kept: 12 becomes 4. This masked value is also what
    // Save() tests and sends back.
    row->setData(0, kType, script->GetInteger(u"type") & 7);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, script->GetBoolean(u"checked") ? Qt::Checked : Qt::Unchecked);
  }
  TOptionsCommon::SetSelectedListViewItem(lvScripts, 0);
  const bool any = lvScripts->topLevelItemCount() > 0;
  lvScripts->setEnabled(any);
  lblScriptsNote->setText(
      !list ? "The server did not give the list of script plug-ins."
      : any ? "Ticked plug-ins run in the browser in this order."
            : "No script plug-ins are installed. A script file put into your plug-ins "
              "folder is listed here.");
  const std::u16string plugins = PluginsFolder();
  lblPluginsFolder->setText(
      plugins.empty() ? "Your plug-ins folder is not known: the server did not name it."
                      : "Your plug-ins folder: " + Q(plugins) +
                            "\nIts scripts are listed beside those of the program's Plugins "
                            "folder; a script of the same file name there comes first.");
  btnOpenPlugins->setEnabled(!plugins.empty());
  TOptionsCommon::ClearListViewData(lvErrors);
  for (const std::u16string& line : scripts::ScriptLogLines())
    new QTreeWidgetItem(lvErrors, {Q(line)});
  // The placeholder is an ordinary row; no method here reads lvErrors back, so it needs no mark.
  if (lvErrors->topLevelItemCount() == 0)
    new QTreeWidgetItem(lvErrors, {"No script errors since the program started."});
  UpdateButtons();
}

std::u16string TOptionsScripts::PluginsFolder() const {
  return conn && conn->BaseKeeper ? conn->BaseKeeper->PluginsPath() : std::u16string();
}

void TOptionsScripts::OpenPluginsFolder() {
  const std::u16string plugins = PluginsFolder();
  if (plugins.empty()) return;
  // A user who has added no script yet has no folder yet.
  const std::string path = WideToUtf8(plugins);
  // The folder is created first, and if that fails opening is not tried; either failure leads to
  // the same message.
  if (!platform::CreateFolderPath(path) || !platform::OpenWithDesktop(path))
    ShowMessageDlgDefault(TMessageText(u"The plug-ins folder could not be opened:\r" + plugins),
                          TMsgDlgType::mtWarning, MsgButtons({mbOK}), 0, 0, 0);
}

void TOptionsScripts::UpdateButtons() {
  const int index = Selected(lvScripts);
  const bool any = lvScripts->topLevelItemCount() > 0;
  btnSMoveUp->setEnabled(any && index > 0);
  btnSMoveDown->setEnabled(any && index >= 0 && index < lvScripts->topLevelItemCount() - 1);
}

// No second list has to follow here, unlike on the quick folders page: Save() takes order, ticks
// and stored data from the rows themselves. With no selection, -1 + 1 would give a valid other of
// 0, so index is tested separately.
void TOptionsScripts::Move(int by) {
  const int index = Selected(lvScripts);
  const int other = index + by;
  if (index < 0 || other < 0 || other >= lvScripts->topLevelItemCount()) return;
  TOptionsCommon::ListViewSwapItems(lvScripts, index, other);
  TOptionsCommon::SetSelectedListViewItem(lvScripts, other);
  UpdateButtons();
}

void TOptionsScripts::Save() {
  if (!ZQSrv) return;
  auto list = std::make_unique<TJSONData>(jsArray);
  for (int i = 0; i < lvScripts->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lvScripts->topLevelItem(i);
    TJSONData* script = list->NewObject(u"");
    const int32_t type = row->data(0, kType).toInt();
    script->AddWideStr(u"id", row->data(0, kId).toString().toStdU16String());
    script->AddBoolean(u"checked", row->checkState(0) == Qt::Checked);
    script->AddInteger(u"type", type);
    // The caption goes only if the bit with value 4 is set in the type: type 5 sends it, type 3
    // does not.
    if (type & 4)
      script->AddWideStr(u"buttonCaption", row->data(0, kCaption).toString().toStdU16String());
  }
  ZQSrv->SetAllIEScripts(std::move(list));
}

// --- Page Icons ----------------------------------------------------------

namespace {

constexpr int kMarks = TIconsHolder::kMarkCount;

// The default texts are numbered from 70 on, so index 0 has string 70 and index 3 has string 73.
std::u16string DefaultLabel(int i) {
  return options_rules::WithoutAmpersands(InterfaceString(70 + i));
}

// The pixels of from, as they are, into to from column x on.
void CopyPixels(const QImage& from, QImage& to, int x) {
  // The bounds of both images are respected, so an image that is too large is copied as far as it
  // fits. Old pixels are overwritten by transparent ones too, which lets a new icon replace a cell
  // completely.
  for (int row = 0; row < std::min(from.height(), to.height()); ++row)
    for (int col = 0; col < from.width() && x + col < to.width(); ++col)
      to.setPixel(x + col, row, from.pixel(col, row));
}

}  // namespace

TOptionsPageIcons::TOptionsPageIcons(QWidget* sheet) : TOptionsTab(sheet) {
  QGroupBox* icons = AddSection(sheet, "gbPageIcons", "Manage Page Icons");
  auto* grid = new QGridLayout;
  auto* lblMarks = new QLabel("Icons &List:", icons);
  lblMarks->setObjectName("lblMarks");
  cbMarks = new QComboBox(icons);
  cbMarks->setObjectName("cbMarks");
  cbMarks->setMinimumWidth(220);
  lblMarks->setBuddy(cbMarks);
  auto* lblTitle = new QLabel("Icon &Text:", icons);
  lblTitle->setObjectName("lblTitle");
  editTitle = new QLineEdit(icons);
  editTitle->setObjectName("editTitle");
  lblTitle->setBuddy(editTitle);
  btnIcon = AddButton(icons, "btnIcon", "Cha&nge Icon...");
  btnReset = AddButton(icons, "btnReset", "&Reset");
  grid->addWidget(lblMarks, 0, 0);
  grid->addWidget(cbMarks, 0, 1);
  grid->addWidget(btnIcon, 0, 2);
  grid->addWidget(lblTitle, 1, 0);
  grid->addWidget(editTitle, 1, 1);
  grid->addWidget(btnReset, 1, 2);
  grid->setColumnStretch(1, 1);
  Column(icons)->addLayout(grid);
  Finish(sheet);
}

void TOptionsPageIcons::AfterCreate() {
  QObject::connect(cbMarks, &QComboBox::currentIndexChanged, cbMarks,
                   [this](int index) { Selected(index); });
  // textEdited is emitted for the user's edits and not for setText(), so Selected() can load the
  // line without writing back. Each edit goes straight into the combo box entry, which is where
  // Save() reads the names from.
  QObject::connect(editTitle, &QLineEdit::textEdited, editTitle, [this](const QString& text) {
    if (current_ >= 0) cbMarks->setItemText(current_, text);
  });
  QObject::connect(btnReset, &QPushButton::clicked, btnReset, [this] { ResetClick(); });
  QObject::connect(btnIcon, &QPushButton::clicked, btnIcon, [this] { IconClick(); });
}

// strip is a PNG with the marks side by side, 16 pixels each: index 3 covers columns 48 to 63. The
// combo box must have its entries already, since icons are given only to those present. Data that
// is no image leaves the strip transparent and the entries without icons.
void TOptionsPageIcons::SetIcons(const std::string& strip) {
  const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(strip.data()),
                                        static_cast<int>(strip.size()), "PNG");
  // A strip narrower than the marks keeps the cells it has; the rest are
  // transparent. Pixels are copied as they are: a painter would round
  // the half-transparent ones of the cells not changed.
  CustomIcons = QImage(16 * kMarks, 16, QImage::Format_ARGB32);
  CustomIcons.fill(Qt::transparent);
  if (!image.isNull()) CopyPixels(image.convertToFormat(QImage::Format_ARGB32), CustomIcons, 0);
  for (int i = 0; i < cbMarks->count(); ++i)
    cbMarks->setItemIcon(
        i, image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image.copy(16 * i, 0, 16, 16))));
}

void TOptionsPageIcons::IconClick() {
  const int i = cbMarks->currentIndex();
  if (i < 0 || i >= kMarks) return;
  QImage picked;
  bool restore = false;
  if (!PickIcon(conn, 0, false, u"", picked, restore) || picked.isNull()) return;
  // This method and ResetClick() each set their own flag and clear the other's, so the last of the
  // two decides what Save() sends. An icon picked after a reset goes into the strip that the reset
  // loaded.
  IconsChanged = true;
  IconsReseted = false;
  // The cell is cleared first: the icon's own alpha is what shows.
  QImage cell(16, 16, QImage::Format_ARGB32);
  cell.fill(Qt::transparent);
  // Scaling keeps the proportions and the result is centred: a picture of 32 x 16 becomes 16 x 8
  // and is drawn at row (16 - 8) / 2 = 4.
  const QImage icon = picked.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_ARGB32);
  {
    // The block ends the painter before the cell's pixels are read.
    QPainter painter(&cell);
    painter.drawImage((16 - icon.width()) / 2, (16 - icon.height()) / 2, icon);
  }
  CopyPixels(cell, CustomIcons, 16 * i);
  cbMarks->setItemIcon(i, QIcon(QPixmap::fromImage(CustomIcons.copy(16 * i, 0, 16, 16))));
}

void TOptionsPageIcons::FillNames() {
  // Entries already there are renamed in place, which keeps the current index and the icons;
  // Show() empties the box first and so has them added.
  const bool filled = cbMarks->count() == kMarks;
  for (int i = 0; i < kMarks; ++i) {
    const QString text = Q(labels[i].empty() ? DefaultLabel(i) : labels[i]);
    if (filled)
      cbMarks->setItemText(i, text);
    else
      cbMarks->addItem(text);
  }
}

void TOptionsPageIcons::Show() {
  TIconsHolder* holder = conn && conn->BaseKeeper ? conn->BaseKeeper->icons() : nullptr;
  if (!OptionsCommon->IsBase || !holder) return DisableAndHide();
  // An empty label means that the mark takes its default text in FillNames(). The stored keys
  // count from 1, so labels[0] comes from "mark1".
  labels.assign(kMarks, u"");
  if (const std::unique_ptr<TJSONData> stored = holder->GetLabels())
    for (int i = 0; i < kMarks; ++i)
      labels[i] = stored->GetWideStr(u"mark" + Utf8ToWide(std::to_string(i + 1)));
  current_ = -1;
  // Adding the first entry changes the current index and would call Selected() while names and
  // icons are still being filled in. The signals are therefore held back, and Selected(0) is
  // called once at the end.
  cbMarks->blockSignals(true);
  cbMarks->clear();
  FillNames();
  SetIcons(holder->MarksSet1());
  cbMarks->setCurrentIndex(0);
  cbMarks->blockSignals(false);
  Selected(0);
}

void TOptionsPageIcons::Selected(int index) {
  // An entry left empty takes its default label again.
  for (int i = 0; i < cbMarks->count(); ++i)
    if (cbMarks->itemText(i).isEmpty()) cbMarks->setItemText(i, Q(DefaultLabel(i)));
  // From here on typing changes this entry. The default texts must be back before the line is
  // loaded, or it would show an empty name.
  current_ = index;
  editTitle->setText(index >= 0 ? cbMarks->itemText(index) : QString());
}

// Changes the controls only; the server hears of it in Save(). Icons picked earlier are dropped
// when the default strip is loaded, and IconsChanged has to go with them, or Save() would send a
// strip instead of asking for the reset.
void TOptionsPageIcons::ResetClick() {
  IconsChanged = false;
  IconsReseted = true;
  for (int i = 0; i < cbMarks->count(); ++i) cbMarks->setItemText(i, Q(DefaultLabel(i)));
  TIconsHolder* holder = conn && conn->BaseKeeper ? conn->BaseKeeper->icons() : nullptr;
  if (holder) SetIcons(holder->MarksSet1Def());
  Selected(cbMarks->currentIndex());
}

void TOptionsPageIcons::Save() {
  // The combo box has no entries if Show() hid the page before filling it, so such a page sends
  // nothing.
  if (!ZQSrv || cbMarks->count() != kMarks) return;
  std::vector<std::u16string> entries, defaults;
  for (int i = 0; i < kMarks; ++i) {
    entries.push_back(cbMarks->itemText(i).toStdU16String());
    defaults.push_back(DefaultLabel(i));
  }
  const options_rules::TMarkLabels out = options_rules::MarkLabels(entries, defaults, labels);
  // A changed label, a reset or a new icon is enough to send, and the labels go along in each
  // case. strip stays empty unless an icon was picked; after a reset the first argument carries
  // the request.
  bool changed = out.changed || IconsReseted || IconsChanged;
  if (!changed) return;
  auto jsLabels = std::make_unique<TJSONData>();
  for (const options_rules::TMarkLabel& label : out.labels)
    jsLabels->AddWideStr(u"mark" + Utf8ToWide(std::to_string(label.mark)), label.text);
  std::string strip;
  if (IconsChanged) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    CustomIcons.save(&buffer, "PNG");
    strip.assign(png.constData(), static_cast<size_t>(png.size()));
  }
  ZQSrv->SetMarkIcons(IconsReseted && !IconsChanged, strip, std::move(jsLabels));
}

void TOptionsPageIcons::ChangeLang() {
  // Before Show() has filled the page there is nothing to translate.
  if (Disabled() || cbMarks->count() != kMarks || labels.size() != kMarks) return;
  FillNames();
  // Renaming the entries does not touch editTitle, so the line is loaded again.
  Selected(cbMarks->currentIndex());
}

}  // namespace sorvane::client

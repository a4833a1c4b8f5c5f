/*
 * Runs the modal picker that asks where a copy or move goes. The constructor builds the widgets
 * and ties the tree to its view; FormShow fills the tree and the quick folders from the pick and
 * restores the size. Focus moves, title edits and folder deletions all end in UpdateOK, which
 * leaves the decision to CopyMoveOkEnabled. ShowPicker wraps a run of the dialog and is reached
 * both through PickCopyMoveTarget and through the registered launcher.
 */
#include "client/dialogs/copy_move_dlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "client/dialogs/edit_string_dlg.h"
#include "client/dialogs/icon_images.h"
#include "client/dialogs/intf_text.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

}  // namespace

// The folder leaves the selection first, so that no later OK check walks the parents of a deleted
// one. The nodes of another base are left alone. OnFocus is called even if the focus stayed,
// because the shorter list can change the answer.
void TCopyMoveTree::DeleteCat(TCat* cat) {
  if (CatList) std::erase(*CatList, cat);
  if (!AnotherBase) TBrowseCatTree::DeleteCat(cat);
  if (OnFocus) OnFocus();
}

// The base class stores the new folder before the dialog is told.
void TCopyMoveTree::OnFocusChanged() {
  TBrowseCatTree::OnFocusChanged();
  if (OnFocus) OnFocus();
}

TCopyMoveDlg::TCopyMoveDlg(TConn& c, TCopyMovePick pick, QWidget* parent)
    : TDlgForm(parent),
      conn(c),
      pick_(std::move(pick)),
      lblNewName(new QLabel(tr("New N&ame:"), this)),
      editTitle(new QLineEdit(this)),
      cbFavs(new QComboBox(this)),
      lblCopyto(new QLabel(this)),
      tvCats(new QTreeView(this)),
      btnOK(new QPushButton(tr("OK"), this)),
      btnCancel(new QPushButton(tr("Cancel"), this)),
      btnAddCat(new QPushButton(tr("&New folder"), this)) {
  setObjectName(QStringLiteral("CopyMoveDlg"));
  editTitle->setObjectName(QStringLiteral("editTitle"));
  cbFavs->setObjectName(QStringLiteral("cbFavs"));
  tvCats->setObjectName(QStringLiteral("tvCats"));
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnAddCat->setObjectName(QStringLiteral("btnAddCat"));
  lblNewName->setBuddy(editTitle);
  lblCopyto->setText(pick_.IsCopy ? tr("&Copy To:") : tr("&Move To:"));
  lblCopyto->setBuddy(tvCats);
  btnOK->setDefault(true);
  tvCats->setHeaderHidden(true);
  tvCats->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvCats->setItemDelegate(new TNodeTreeDelegate(tvCats));
  tvCats->setContextMenuPolicy(Qt::CustomContextMenu);
  cbFavs->setMinimumContentsLength(30);

  auto* layout = new QGridLayout(this);
  layout->addWidget(lblNewName, 0, 0);
  layout->addWidget(editTitle, 0, 1);
  layout->addWidget(new QLabel(tr("Quick folders:"), this), 1, 0);
  layout->addWidget(cbFavs, 1, 1);
  layout->addWidget(lblCopyto, 2, 0, 1, 2);
  layout->addWidget(tvCats, 3, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnAddCat);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons, 4, 0, 1, 2);
  setMinimumSize(583, 373);
  resize(583, 420);

  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnAddCat, &QPushButton::clicked, this, &TCopyMoveDlg::NewCat);
  connect(editTitle, &QLineEdit::textChanged, this, &TCopyMoveDlg::UpdateOK);
  connect(cbFavs, QOverload<int>::of(&QComboBox::activated), this,
          &TCopyMoveDlg::QuickFolderChosen);
  connect(tvCats, &QWidget::customContextMenuRequested, this, &TCopyMoveDlg::TreeMenu);
  // These widgets hand their wheel events to the tree, see eventFilter.
  for (QWidget* w : {static_cast<QWidget*>(btnOK), static_cast<QWidget*>(btnCancel),
                     static_cast<QWidget*>(btnAddCat), static_cast<QWidget*>(editTitle)})
    w->installEventFilter(this);

  tree_.AnotherBase = pick_.AnotherBase;
  // Points into the dialog's own copy of the pick, the one UpdateOK reads, so a deletion seen by
  // the tree takes effect there.
  tree_.CatList = &pick_.CatList;
  tree_.OnFocus = [this] { UpdateOK(); };
  model_ = std::make_unique<TNodeTreeModel>(tree_, *tvCats);
  model_->IconOf = [this](int32_t index, const TTreeNode&) {
    // The pictures are made at the first request for an icon. Where there is none for an index, or
    // the pick has no base, a folder icon of the style stands in.
    if (!images_ && pick_.cats) images_ = std::make_unique<TIconImages>(pick_.cats->icons());
    const QPixmap picture = images_ ? images_->Icon(index) : QPixmap();
    if (!picture.isNull()) return QIcon(picture);
    return style()->standardIcon(index == 76 ? QStyle::SP_DirOpenIcon : QStyle::SP_DirIcon);
  };
}

TCopyMoveDlg::~TCopyMoveDlg() {
  // The order matters: first no more notifications reach the tree, then OnFocus is cut so that
  // clearing cannot call UpdateOK on a dialog being destroyed, and the model goes last, while the
  // tree it refers to still exists.
  if (registered_) conn.ConnClients->RemoveClient(&tree_);
  tree_.OnFocus = nullptr;
  tree_.Clear();
  model_.reset();
}

void TCopyMoveDlg::FormShow() {
  editTitle->setText(Q(pick_.NewTitle));
  // With several entries or another base there is no new name to give; CopyMoveOkEnabled does not
  // look at the title in these cases.
  const bool fixed = pick_.Multi || pick_.AnotherBase;
  editTitle->setEnabled(!fixed);
  lblNewName->setVisible(!fixed);
  editTitle->setVisible(!fixed);
  if (!pick_.AnotherBase) {
    conn.ConnClients->AddClient(&tree_);
    // Tells the destructor to unregister the tree. For another base it was not registered, as the
    // notifications concern the open one.
    registered_ = true;
  }
  btnAddCat->setEnabled(!pick_.AnotherBase);
  TCatList* cats = pick_.cats;
  TCat* data = cats ? cats->FindCat(kDataCatId) : nullptr;
  tree_.SetCats(cats);
  // The saved items are the single root. Without them the tree stays empty, nothing is focused and
  // OK stays disabled.
  if (data) {
    TTreeNode* root = tree_.CatTreeAddCatNode(nullptr, data);
    tree_.CatTreeSelectNode(root);
    tree_.Expand(root);
  }
  const std::u16string base = pick_.AnotherBase && cats ? cats->BaseId : u"";
  history_ = std::make_unique<TCatsHistoryList>(cats, base, conn.ZQSrv);
  favs_ = std::make_unique<TFavCats>(cats, base, conn.ZQSrv);
  // Both lists must exist and be read before FillQuickFolders, which walks them without a null
  // test.
  history_->ReadData();
  favs_->ReadData();
  FillQuickFolders();
  TSettings& sets = *conn.sets;
  // With the setting on, the most recent target is preselected. The root needs no such step, being
  // selected already, and a folder no longer in the base leaves the root selected.
  if (sets.GetBool(TAppSets::kCMKeep) && !history_->empty() && history_->front() != kDataCatId) {
    if (TCat* recent = cats ? cats->FindCat(history_->front()) : nullptr)
      tree_.CatTreeSelectNode(tree_.CatTreeNodeOfCat(recent));
  }
  const QRect desk = screen() ? screen()->availableGeometry() : QRect(0, 0, 1600, 1200);
  // A stored size is cut to the screen: a width of 2000 with 1600 available gives 1600. The
  // minimum set in the constructor still holds.
  resize(std::min(sets.GetInt(TAppSets::kCopyMoveWW, width()), desk.width()),
         std::min(sets.GetInt(TAppSets::kCopyMoveWH, height()), desk.height()));
  setWindowTitle(IntfPlain(CopyMoveCaptionString(pick_)));
  UpdateOK();
  tvCats->setFocus();
}

void TCopyMoveDlg::UpdateOK() {
  btnOK->setEnabled(CopyMoveOkEnabled(pick_, tree_.FocusedCat(), NewTitle()));
}

void TCopyMoveDlg::FillQuickFolders() {
  cbFavs->clear();
  TCatList* cats = pick_.cats;
  TCat* data = cats ? cats->FindCat(kDataCatId) : nullptr;
  // Ids in the lists may be stale: one whose folder is gone, or that fails the test against the
  // saved items, gets no row.
  auto add = [&](int32_t id) {
    TCat* cat = cats ? cats->FindCat(id) : nullptr;
    if (!cat || !data || !data->InParents(cat)) return;
    cbFavs->addItem(Q(cat->FullCategoryWithoutTopCat(u" > ")), id);
  };
  for (int32_t id : *history_) add(id);
  // The separator takes the index after the recent folders: with 3 of them it is row 3 and the
  // favourites start at 4. A folder in both lists shows twice.
  const int first = cbFavs->count();
  if (first > 0 && !favs_->empty()) cbFavs->insertSeparator(first);
  for (int32_t id : *favs_) add(id);
  if (cbFavs->count() == 0) {
    // The help line carries no id, so QuickFolderChosen ignores it.
    cbFavs->addItem(IntfPlain(iQFHelpStr));
    cbFavs->setEnabled(false);
  } else {
    cbFavs->setEnabled(true);
  }
  cbFavs->setCurrentIndex(0);
}

void TCopyMoveDlg::QuickFolderChosen(int index) {
  // Rows hold ids rather than pointers, since a folder may be deleted after the list was filled. A
  // row without an id does nothing.
  const QVariant id = cbFavs->itemData(index);
  if (!id.isValid() || !pick_.cats) return;
  if (TCat* cat = pick_.cats->FindCat(id.toInt()))
    tree_.CatTreeSelectNode(tree_.CatTreeNodeOfCat(cat));
  tvCats->setFocus();
}

void TCopyMoveDlg::NewCat() {
  // The button and the menu entry are disabled for another base, but Ctrl+N still arrives here.
  if (pick_.AnotherBase) return;
  tree_.CatTreeNewCat(conn, [this](std::u16string& name) {
    name.clear();
    const bool ok = ShowEditStringDlg(this, 0, InterfaceString(iNewFolderCapt), name,
                                      InterfaceString(iFolderName));
    // An empty name counts as a cancel, so no request goes to the server.
    return ok && !name.empty();
  });
  UpdateOK();
  if (tvCats->isEnabled()) tvCats->setFocus();
}

// Acts on the focused folder, not on the row under the pointer.
void TCopyMoveDlg::TreeMenu(const QPoint& at) {
  TCat* cat = tree_.FocusedCat();
  if (!cat) return;
  QMenu menu(this);
  QAction* add = menu.addAction(Q(InterfaceString(iNewFolderCapt)).remove('&'));
  add->setEnabled(!pick_.AnotherBase);
  const bool fav = std::find(favs_->begin(), favs_->end(), cat->id) != favs_->end();
  QAction* change = menu.addAction(IntfPlain(fav ? 367 : 366));
  // Null when the menu closes without a choice, which matches neither entry.
  QAction* chosen = menu.exec(tvCats->viewport()->mapToGlobal(at));
  if (chosen == add) {
    NewCat();
  } else if (chosen == change) {
    if (fav)
      favs_->DeleteItem(cat->id);
    else
      favs_->AddItem(cat->id);
    // The favourites are saved at once, not on OK, so cancelling the dialog keeps the change.
    // Refilling also puts the quick folders back to their first row.
    favs_->WriteData();
    FillQuickFolders();
  }
}

void TCopyMoveDlg::keyPressEvent(QKeyEvent* event) {
  // Needs Ctrl alone; Ctrl+Shift+N goes on to the form.
  if (event->key() == Qt::Key_N && event->modifiers() == Qt::ControlModifier) {
    NewCat();
    return;
  }
  TDlgForm::keyPressEvent(event);
}

bool TCopyMoveDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    // The wheel scrolls the tree while the pointer is over a button or the title. Returning true
    // keeps the event from the widget itself.
    QApplication::sendEvent(tvCats->viewport(), event);
    return true;
  }
  return TDlgForm::eventFilter(watched, event);
}

// Accepting and rejecting both pass through here, so the size is kept after a cancel too.
void TCopyMoveDlg::done(int result) {
  conn.sets->SetInt(TAppSets::kCopyMoveWW, width());
  conn.sets->SetInt(TAppSets::kCopyMoveWH, height());
  TDlgForm::done(result);
}

namespace {

// Both a cancel and an exception give false, the latter after logging, so callers see no throw. A
// cancel leaves picked untouched. The answer is read while the dialog, and with it the tree, still
// exists.
bool ShowPicker(TConn& conn, const TCopyMovePick& pick, TCopyMovePicked& picked) {
  try {
    TCopyMoveDlg dialog(conn, pick);
    if (ShowModalOverWindow(dialog, conn.ConnIE ? conn.ConnIE->phwnd() : 0) != 1) return false;
    TCat* cat = dialog.FocusedCat();
    picked.CatId = cat ? cat->id : kDataCatId;
    picked.title = dialog.NewTitle();
    return true;
  } catch (...) {
    LogException("e110");
    return false;
  }
}

}  // namespace

void RegisterCopyMoveFolderPicker() {
  SetCopyMovePicker(ShowPicker);
  // copyMoveType [title catId]: the picker over the open base; answers the
  // chosen folder's id, 0 when cancelled.
  RegisterDialogLauncher(dialog_names::kCopyMoveFolder, [](TConn* conn,
                                                           const std::vector<std::string>& args) {
    if (!conn) return 0;
    TCatList* base = nullptr;
    if (!conn->BaseKeeper->GetBase(base) || !base) return 0;
    const int type = args.empty() ? 0 : std::atoi(args[0].c_str());
    TCopyMovePick pick;
    // Even types copy and odd ones move: 0 and 1 take a page, 2 and 3 a folder, 4 and up several
    // entries. So 3 moves a folder and 4 copies a selection.
    pick.IsCopy = type % 2 == 0;
    pick.IsItem = type < 2;
    pick.Multi = type >= 4;
    pick.cats = base;
    if (args.size() > 1) pick.NewTitle = Utf8ToWide(args[1]);
    if (args.size() > 2) pick.cat = base->FindCat(std::atoi(args[2].c_str()));
    // The one folder given stands for the selection, so that the OK rule for several entries has
    // something to check.
    if (pick.Multi && pick.cat) pick.CatList.push_back(pick.cat);
    TCopyMovePicked picked;
    if (!ShowPicker(*conn, pick, picked)) return 0;
    LogTextA("CopyMoveDlg chose " + std::to_string(picked.CatId) + " " + WideToUtf8(picked.title));
    return static_cast<int>(picked.CatId);
  });
}

}  // namespace sorvane::client

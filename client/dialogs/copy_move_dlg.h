// The copy and move folder picker (TCopyMoveDlg): the target base's saved
// items as a folder tree, the quick folders (recent and favourite folders)
// above it, and for a single page or folder the new name; OK only where
// the copy or move may go (never into a folder being moved or copied).
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <functional>
#include <memory>

#include "client/dialogs/cat_tree.h"
#include "client/dialogs/copy_move_pick.h"
#include "client/dialogs/dlg_form.h"
#include "client/dialogs/node_tree_model.h"

namespace sorvane::client {

class TIconImages;
class TCatsHistoryList;
class TFavCats;

// The picker's tree: it reports focus moves, and drops folders deleted
// elsewhere from the multi-selection's list.
class TCopyMoveTree : public TBrowseCatTree {
 public:
  std::function<void()> OnFocus;
  std::vector<TCat*>* CatList = nullptr;
  bool AnotherBase = false;
  void DeleteCat(TCat* cat) override;
  void AddCat(TCat* cat) override {
    if (!AnotherBase) TBrowseCatTree::AddCat(cat);
  }
  void ChangedSortBy(TCat* cat) override {
    if (!AnotherBase) TBrowseCatTree::ChangedSortBy(cat);
  }
  void ChangedTitle(TCat* cat) override {
    if (!AnotherBase) TBrowseCatTree::ChangedTitle(cat);
  }
  void ChangedCatIco(TCat* cat) override {
    if (!AnotherBase) TBrowseCatTree::ChangedCatIco(cat);
  }
  void ChangedPosition(TCat* cat, TCat* OldParentCat, bool NeedExp) override {
    if (!AnotherBase) TBrowseCatTree::ChangedPosition(cat, OldParentCat, NeedExp);
  }

 protected:
  void OnFocusChanged() override;
};

class TCopyMoveDlg : public TDlgForm {
  Q_OBJECT

 public:
  TCopyMoveDlg(TConn& conn, TCopyMovePick pick, QWidget* parent = nullptr);
  ~TCopyMoveDlg() override;
  TCat* FocusedCat() const { return tree_.FocusedCat(); }
  std::u16string NewTitle() const { return editTitle->text().toStdU16String(); }

 protected:
  void FormShow() override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateOK();
  void FillQuickFolders();
  void QuickFolderChosen(int index);
  void NewCat();
  void TreeMenu(const QPoint& at);

  TConn& conn;
  TCopyMovePick pick_;
  TCopyMoveTree tree_;
  QLabel* lblNewName;
  QLineEdit* editTitle;
  QComboBox* cbFavs;
  QLabel* lblCopyto;
  QTreeView* tvCats;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QPushButton* btnAddCat;
  std::unique_ptr<TNodeTreeModel> model_;
  std::unique_ptr<TIconImages> images_;
  std::unique_ptr<TCatsHistoryList> history_;
  std::unique_ptr<TFavCats> favs_;
  bool registered_ = false;
};

// Makes the picker the answer of PickCopyMoveTarget and registers the
// launcher ExecCopyMoveFolderDlg (dialog_names.h).
void RegisterCopyMoveFolderPicker();

}  // namespace sorvane::client

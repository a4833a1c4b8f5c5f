// The "Select Folder" dialog (TBrowseCatDlg): the base's folders as a tree
// (cat_tree) over the connection's mirror, the given folder preselected
// with its ancestors open, a new folder made below the chosen one, and the
// tree following the connection's changes while the dialog is open.
#pragma once

#include <QPushButton>
#include <QTreeView>
#include <memory>

#include "client/dialogs/cat_tree.h"
#include "client/dialogs/dlg_form.h"
#include "client/dialogs/node_tree_model.h"

namespace sorvane::client {

class TIconImages;

class TBrowseCatDlg : public TDlgForm {
  Q_OBJECT

 public:
  TBrowseCatDlg(TConn& conn, TCat* cat, bool DataCatOnly, QWidget* parent = nullptr);
  ~TBrowseCatDlg() override;
  // The folder chosen (the one given until the focus moves).
  TCat* cat() const { return tree_.cat; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void NewCat();

  TConn& conn;
  TBrowseCatTree tree_;
  QTreeView* tvCats;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QPushButton* btnNewCat;
  std::unique_ptr<TNodeTreeModel> model_;
  std::unique_ptr<TIconImages> images_;
};

// The launcher "BrowseCatDlg" (arguments: the folder id to preselect, and
// "1" for the saved items only): the pressed button, 1 for OK.
int ExecBrowseCatDlg(TConn* conn, int32_t CatId, bool DataCatOnly, int32_t* chosen);

}  // namespace sorvane::client

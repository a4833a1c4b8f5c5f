// The side bar's tree as a drag source and drop target: the selected nodes
// leave under the tree's private MIME type, and what arrives (tree nodes,
// addresses, text, HTML) is checked against the node under the pointer and
// handed to side_drag once the drop has ended.
#pragma once

#include <QObject>
#include <QTreeView>

#include "client/browser/side_drag.h"
#include "client/browser/side_tree.h"
#include "client/dialogs/node_tree_model.h"

class QDropEvent;
class QMimeData;

namespace sorvane::client {

class TSideDrop : public QObject {
  Q_OBJECT

 public:
  TSideDrop(TSideTree& tree, QTreeView& view, TNodeTreeModel& model);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMimeData* MimeOf(const QModelIndexList& indexes) const;
  void Enter(const QMimeData* mime);
  TTreeNode* NodeAt(const QPoint& at, DropMode& mode) const;
  void Drop(QDropEvent& event);

  TSideTree& tree_;
  QTreeView& view_;
  TNodeTreeModel& model_;
  TDragState drag_;
};

}  // namespace sorvane::client

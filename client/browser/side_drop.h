// The side bar's tree as a drag source and drop target: the selected nodes
// leave under the tree's private MIME type, and what arrives (tree nodes,
// addresses, files, text, HTML) is checked against the node under the pointer and
// handed to side_drag once the drop has ended; a selection that needs the
// user's choice gets the drop menu at the drop point.
#pragma once

#include <QObject>
#include <QTreeView>
#include <functional>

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
  ~TSideDrop() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMimeData* MimeOf(const QModelIndexList& indexes) const;
  void Enter(const QMimeData* mime);
  TTreeNode* NodeAt(const QPoint& at, DropMode& mode) const;
  void Drop(QDropEvent& event);

  // The drop menu over what waits; the entry chosen runs once it closed.
  void ShowDropMenu(int32_t kind, const QPoint& at);

  TSideTree& tree_;
  QTreeView& view_;
  TNodeTreeModel& model_;
  TDragState drag_;
  TWaitingDrop waiting_;
  std::function<void()> close_menu_;
};

}  // namespace sorvane::client

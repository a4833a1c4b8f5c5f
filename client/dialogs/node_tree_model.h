// A node tree (node_tree.h) as a Qt item model for a QTreeView, with the
// view kept in step: rows added and removed as the tree says, expansion
// and selection both ways, the in-place editor, and a delegate that paints
// a node's static text (its count) after its title in its own colour.
#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>

#include "client/dialogs/node_tree.h"

namespace sorvane::client {

// The data roles beside the display text.
enum TNodeRole {
  kNodeKindRole = Qt::UserRole + 1,  // "folder", "page", "bookmark", "result"
  kNodeStaticRole,                   // the static text (the count)
  kNodeStaticColourRole,             // its colour
};

class TNodeTreeModel : public QAbstractItemModel, public TNodeTreeView {
  Q_OBJECT

 public:
  TNodeTreeModel(TNodeTree& tree, QTreeView& view);
  ~TNodeTreeModel() override;

  QModelIndex IndexOf(TTreeNode* node) const;
  TTreeNode* NodeAt(const QModelIndex& index) const;
  // The static text's colour; default: grey.
  std::function<uint32_t(const TTreeNode&)> StaticColour;
  // The icon of an image index.
  std::function<QIcon(int32_t index, const TTreeNode&)> IconOf;
  // The drag data of the selected nodes; unset: nothing is dragged.
  std::function<QMimeData*(const QModelIndexList&)> MimeOf;
  std::function<bool(const TTreeNode&)> CanDrag;

  // QAbstractItemModel.
  QModelIndex index(int row, int column, const QModelIndex& parent) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex&) const override { return 1; }
  bool hasChildren(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

  // TNodeTreeView.
  void BeginInsert(TTreeNode* parent, int first, int last) override;
  void EndInsert() override;
  void BeginRemove(TTreeNode* parent, int first, int last) override;
  void EndRemove() override;
  void BeginReset() override;
  void EndReset() override;
  void Changed(TTreeNode* node) override;
  void ExpandChanged(TTreeNode* node) override;
  void SelectionChanged() override;

 private:
  const std::vector<std::unique_ptr<TTreeNode>>& Children(const QModelIndex& parent) const;
  void ViewExpanded(const QModelIndex& index);
  void ViewCollapsed(const QModelIndex& index);
  void ViewSelectionChanged();
  void SyncExpansion(TTreeNode* node);

  TNodeTree& tree_;
  QTreeView& view_;
  int syncing_ = 0;  // changes the model makes to the view itself
};

// Paints the title, then the static text after it in its colour.
class TNodeTreeDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace sorvane::client

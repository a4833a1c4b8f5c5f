/*
 * Presents a node tree to a QTreeView and carries changes both ways. The tree's calls become Qt
 * model signals and updates of the view, while the view's expand, collapse and selection signals
 * are passed back to the tree. The counter syncing_ breaks the loop between the two: it is raised
 * while the model itself changes the view, and the handlers for the view's signals return at once
 * while it is not zero. Each index carries a bare node pointer, so it is usable only as long as
 * that node lives. The delegate draws the static text that the model supplies through its own
 * roles.
 */
#include "client/dialogs/node_tree_model.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPainter>

#include "client/core/client_model.h"

namespace sorvane::client {

namespace {

// 0xFF8000 gives red 255, green 128, blue 0.
QColor Rgb(uint32_t value) {
  return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// Keeps a counter raised for a scope.
struct TRaised {
  // A counter rather than a flag lets scopes nest: an inner one ending does not switch off the
  // protection of the outer one.
  explicit TRaised(int& value) : value_(value) { ++value_; }
  ~TRaised() { --value_; }
  int& value_;
};

}  // namespace

TNodeTreeModel::TNodeTreeModel(TNodeTree& tree, QTreeView& view)
    : QAbstractItemModel(&view), tree_(tree), view_(view) {
  tree_.SetView(this);
  // The selection model is created by setModel, so the two connections to it below have to come
  // afterwards.
  view_.setModel(this);
  connect(&view_, &QTreeView::expanded, this, &TNodeTreeModel::ViewExpanded);
  connect(&view_, &QTreeView::collapsed, this, &TNodeTreeModel::ViewCollapsed);
  connect(view_.selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ViewSelectionChanged(); });
  connect(view_.selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ViewSelectionChanged(); });
}

TNodeTreeModel::~TNodeTreeModel() {
  // The tree must outlive this model. It is detached here so that its later changes do not call a
  // destroyed view.
  tree_.SetView(nullptr);
}

QModelIndex TNodeTreeModel::IndexOf(TTreeNode* node) const {
  if (!node || node == &tree_.root() || !node->parent) return {};
  const int row = node->Row();
  // Row() is -1 for a node that MoveNode has taken out but not yet put back, although its parent
  // pointer is still set. Such a node gets an invalid index.
  return row < 0 ? QModelIndex() : createIndex(row, 0, node);
}

TTreeNode* TNodeTreeModel::NodeAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : nullptr;
}

const std::vector<std::unique_ptr<TTreeNode>>& TNodeTreeModel::Children(
    const QModelIndex& parent) const {
  TTreeNode* node = NodeAt(parent);
  return node ? node->children : tree_.root().children;
}

QModelIndex TNodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const auto& list = Children(parent);
  if (column != 0 || row < 0 || row >= static_cast<int>(list.size())) return {};
  return createIndex(row, 0, list[row].get());
}

QModelIndex TNodeTreeModel::parent(const QModelIndex& child) const {
  TTreeNode* node = NodeAt(child);
  // A top node's parent is reported as the invalid index, so the invisible root never reaches Qt.
  return node ? IndexOf(tree_.ViewParent(node)) : QModelIndex();
}

int TNodeTreeModel::rowCount(const QModelIndex& parent) const {
  // In a Qt tree model only column 0 carries children.
  if (parent.column() > 0) return 0;
  return static_cast<int>(Children(parent).size());
}

bool TNodeTreeModel::hasChildren(const QModelIndex& parent) const {
  TTreeNode* node = NodeAt(parent);
  if (!node) return !tree_.root().children.empty();
  // The answer is remembered as what the view last heard, and Changed compares against it. It can
  // be true while rowCount is 0: the row then shows an expand mark before its children are built.
  node->view_mark = node->ShowsButton();
  return node->view_mark;
}

QVariant TNodeTreeModel::data(const QModelIndex& index, int role) const {
  TTreeNode* node = NodeAt(index);
  if (!node) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdU16String(tree_.Text(*node));
    case Qt::EditRole:
      return QString::fromStdU16String(tree_.EditText(*node));
    case Qt::DecorationRole:
      return IconOf ? QVariant(IconOf(tree_.Icon(*node), *node)) : QVariant();
    case Qt::FontRole:
      if (tree_.Bold(*node)) {
        QFont font = view_.font();
        font.setBold(true);
        return font;
      }
      return {};
    case Qt::ForegroundRole:
      // A colour of 0 leaves the choice to the view, so a node cannot ask for pure black this way.
      if (uint32_t colour = tree_.TextColour(*node)) return Rgb(colour);
      return {};
    case kNodeKindRole:
      if (node->cat) return QStringLiteral("folder");
      if (dynamic_cast<TFindItem*>(node->item)) return QStringLiteral("result");
      if (dynamic_cast<TBookmark*>(node->item)) return QStringLiteral("bookmark");
      // What is left after the two casts counts as a page, so a new kind of item needs its own
      // test above this line.
      return QStringLiteral("page");
    case kNodeStaticRole:
      return QString::fromStdU16String(tree_.StaticText(*node));
    case kNodeStaticColourRole:
      return Rgb(StaticColour ? StaticColour(*node) : 0x808080);
    default:
      return {};
  }
}

bool TNodeTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TTreeNode* node = NodeAt(index);
  if (!node || role != Qt::EditRole) return false;
  const std::u16string text = value.toString().toStdU16String();
  // Only a changed text goes to the server; the row shows what it stored.
  if (text != tree_.EditText(*node)) tree_.NewText(*node, text);
  // An unchanged text is reported as accepted too, though NewText was not called.
  return true;
}

Qt::ItemFlags TNodeTreeModel::flags(const QModelIndex& index) const {
  TTreeNode* node = NodeAt(index);
  if (!node) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (tree_.CanEdit(*node)) f |= Qt::ItemIsEditable;
  // Both callbacks must be set before any node can be dragged.
  if (MimeOf && CanDrag && CanDrag(*node)) f |= Qt::ItemIsDragEnabled;
  return f;
}

QStringList TNodeTreeModel::mimeTypes() const {
  return MimeOf ? QStringList{QStringLiteral("application/x-sorvane-tree-data")} : QStringList{};
}

QMimeData* TNodeTreeModel::mimeData(const QModelIndexList& indexes) const {
  return MimeOf ? MimeOf(indexes) : nullptr;
}

Qt::DropActions TNodeTreeModel::supportedDragActions() const {
  return Qt::CopyAction | Qt::MoveAction;
}

// --- the tree's changes ------------------------------------------------------------------

void TNodeTreeModel::BeginInsert(TTreeNode* parent, int first, int last) {
  // Stays raised until EndInsert, so it also covers the tree's own change to its list. A null
  // parent gives the invalid index, which Qt takes as the top level.
  ++syncing_;
  beginInsertRows(IndexOf(parent), first, last);
}

void TNodeTreeModel::EndInsert() {
  endInsertRows();
  --syncing_;
}

void TNodeTreeModel::BeginRemove(TTreeNode* parent, int first, int last) {
  // Raised before beginRemoveRows, because Qt's selection model already picks another current row
  // while the removal is being announced. Without it that choice would be written into the tree as
  // the user's.
  ++syncing_;
  beginRemoveRows(IndexOf(parent), first, last);
}

void TNodeTreeModel::EndRemove() {
  endRemoveRows();
  --syncing_;
  // The view moved its current row by its own rule: the tree's wins.
  if (syncing_ == 0) SelectionChanged();
}

void TNodeTreeModel::BeginReset() {
  ++syncing_;
  beginResetModel();
}

void TNodeTreeModel::EndReset() {
  // The counter drops only after Qt has reset, so signals sent during the reset do not reach the
  // tree.
  endResetModel();
  --syncing_;
}

void TNodeTreeModel::Changed(TTreeNode* node) {
  const QModelIndex at = IndexOf(node);
  if (!at.isValid()) return;
  // For example, SetHasChildren turning the mark on for a node without children gives view_mark
  // false against ShowsButton() true.
  if (node->view_mark != node->ShowsButton()) {
    // The view keeps the expand mark per row: it reads it again only on a
    // new layout.
    TRaised raised(syncing_);
    emit layoutAboutToBeChanged();
    emit layoutChanged();
  }
  emit dataChanged(at, at);
}

void TNodeTreeModel::SyncExpansion(TTreeNode* node) {
  const QModelIndex at = IndexOf(node);
  if (!at.isValid()) return;
  TRaised raised(syncing_);
  // setExpanded makes the view emit its expanded or collapsed signal, which the raised counter
  // keeps from coming back as a user action.
  if (view_.isExpanded(at) != node->expanded) view_.setExpanded(at, node->expanded);
}

void TNodeTreeModel::ExpandChanged(TTreeNode* node) {
  SyncExpansion(node);
}

void TNodeTreeModel::SelectionChanged() {
  TRaised raised(syncing_);
  QItemSelection selection;
  for (TTreeNode* node : tree_.Selected()) {
    const QModelIndex at = IndexOf(node);
    if (at.isValid()) selection.select(at, at);
  }
  QItemSelectionModel* model = view_.selectionModel();
  // Replaces the view's selection in one step with what the tree's flags say.
  model->select(selection, QItemSelectionModel::ClearAndSelect);
  const QModelIndex current = IndexOf(tree_.focused());
  // NoUpdate moves the current row without touching the selection just set.
  model->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
  if (current.isValid()) view_.scrollTo(current);
}

// --- the user's changes ------------------------------------------------------------------

void TNodeTreeModel::ViewExpanded(const QModelIndex& index) {
  if (syncing_) return;
  TTreeNode* node = NodeAt(index);
  // When the tree refuses, its flag is still false, and the sync closes the row the view has
  // already opened.
  if (node && !tree_.Expand(node)) SyncExpansion(node);
}

void TNodeTreeModel::ViewCollapsed(const QModelIndex& index) {
  if (syncing_) return;
  TTreeNode* node = NodeAt(index);
  if (!node) return;
  tree_.Collapse(node);
  // If the collapse was refused, expanded is still true and the row is opened again.
  SyncExpansion(node);
}

void TNodeTreeModel::ViewSelectionChanged() {
  // Selection signals caused by the model's own updates would otherwise overwrite the tree's state
  // with a half-finished one.
  if (syncing_) return;
  std::vector<TTreeNode*> selected;
  for (const QModelIndex& at : view_.selectionModel()->selectedIndexes())
    selected.push_back(NodeAt(at));
  tree_.SetSelection(selected, NodeAt(view_.selectionModel()->currentIndex()));
  // Icons and the bold title follow the focus.
  if (!view_.model()) return;
  view_.viewport()->update();
}

// --- painting --------------------------------------------------------------------------

void TNodeTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  // The standard painting comes first, so the static text lands on top of the finished background
  // and title.
  QStyledItemDelegate::paint(painter, option, index);
  const QString extra = index.data(kNodeStaticRole).toString();
  if (extra.isEmpty()) return;
  QStyleOptionViewItem opt = option;
  // Fills in the row's real text and font, including bold, so that the title is measured as it was
  // drawn.
  initStyleOption(&opt, index);
  const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
  const QFontMetrics metrics(opt.font);
  // Leaves a gap of 8 pixels: a text area starting at 20 with a title 50 wide puts the static text
  // at 78.
  const int at = text.left() + metrics.horizontalAdvance(opt.text) + 8;
  if (at >= option.rect.right()) return;
  painter->save();
  painter->setFont(opt.font);
  painter->setPen(index.data(kNodeStaticColourRole).value<QColor>());
  painter->drawText(QRect(at, text.top(), option.rect.right() - at, text.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, extra);
  // The painter is shared with the view's other drawing, so its font and pen are put back.
  painter->restore();
}

QSize TNodeTreeDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const QString extra = index.data(kNodeStaticRole).toString();
  // Adds the same gap of 8 as paint, so the row's width hint has room for the static text.
  if (!extra.isEmpty()) size.rwidth() += QFontMetrics(option.font).horizontalAdvance(extra) + 8;
  return size;
}

}  // namespace sorvane::client

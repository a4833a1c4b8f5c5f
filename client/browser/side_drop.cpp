/*
 * Makes the side bar's tree both a source and a target of drags by filtering its viewport's
 * events. Entering data is decoded once into drag_, moves and the drop are checked against that
 * state, and leaving clears it. A drop copies what it needs out of the event and queues the real
 * work on the event loop, where DropFromTree or DropFromOutside does it. If a menu is needed, the
 * content stays in waiting_ until an entry is chosen or a later drop replaces it.
 */
#include "client/browser/side_drop.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <utility>

#include "client/core/client_model.h"
#include "client/core/conn_menu.h"

namespace sorvane::client {

TSideDrop::TSideDrop(TSideTree& tree, QTreeView& view, TNodeTreeModel& model)
    : QObject(&view), tree_(tree), view_(view), model_(model) {
  model_.MimeOf = [this](const QModelIndexList& indexes) { return MimeOf(indexes); };
  model_.CanDrag = [](const TTreeNode& node) { return CanDragNode(node.cat, node.item); };
  view_.setDragEnabled(true);
  view_.setAcceptDrops(true);
  view_.viewport()->setAcceptDrops(true);
  view_.setDragDropMode(QAbstractItemView::DragDrop);
  // Drag events of a scroll area arrive at its viewport, so the filter has to sit there and not on
  // the view.
  view_.viewport()->installEventFilter(this);
}

TSideDrop::~TSideDrop() {
  if (close_menu_) close_menu_();
}

QMimeData* TSideDrop::MimeOf(const QModelIndexList&) const {
  // The whole selection goes, in tree order, as the tree holds it.
  std::vector<std::pair<TCat*, TItem*>> nodes;
  for (TTreeNode* node : tree_.Selected())
    if (CanDragNode(node->cat, node->item)) nodes.emplace_back(node->cat, node->item);
  // With null the view starts no drag; otherwise the caller takes ownership of the result.
  if (nodes.empty()) return nullptr;
  auto* mime = new QMimeData;
  const std::string data = EncodeTreeDragData(nodes);
  mime->setData(QString::fromLatin1(kTreeDataMime),
                QByteArray(data.data(), static_cast<qsizetype>(data.size())));
  return mime;
}

// Leaves drag_ at dtNone when nothing usable came, which makes the filter refuse the drag. The
// tree's own format is tested first and ends the search even when it can't be decoded, so broken
// tree data is never taken for outside text.
void TSideDrop::Enter(const QMimeData* mime) {
  drag_.Clear();
  if (!mime) return;
  TConn* conn = tree_.connection();
  TCatList* cats = nullptr;
  if (mime->hasFormat(QString::fromLatin1(kTreeDataMime))) {
    if (!conn || !conn->BaseKeeper->GetBaseIfHas(cats) || !cats) return;
    const QByteArray data = mime->data(QString::fromLatin1(kTreeDataMime));
    std::vector<TCat*> folders;
    std::vector<TItem*> items;
    if (DecodeTreeDragData(std::string_view(data.constData(), static_cast<size_t>(data.size())),
                           false, *cats, folders, items))
      drag_.Take(std::move(folders), std::move(items));
    return;
  }
  if (mime->hasUrls() || mime->hasHtml() || mime->hasText()) drag_.Draged = DragType::dtOle;
}

// Splits the row into a top quarter, a middle and a bottom quarter. For a row of height 20 at y
// 100 the quarter is 5: 100 to 104 is above, 105 to 113 on the node and 114 to 119 below, as
// QRect's bottom() is 119.
TTreeNode* TSideDrop::NodeAt(const QPoint& at, DropMode& mode) const {
  mode = DropMode::dmNowhere;
  const QModelIndex index = view_.indexAt(at);
  TTreeNode* node = model_.NodeAt(index);
  if (!node) return nullptr;
  const QRect rect = view_.visualRect(index);
  const int quarter = std::max(1, rect.height() / 4);
  if (at.y() < rect.top() + quarter)
    mode = DropMode::dmAbove;
  else if (at.y() >= rect.bottom() - quarter)
    mode = DropMode::dmBelow;
  else
    mode = DropMode::dmOnNode;
  return node;
}

void TSideDrop::Drop(QDropEvent& event) {
  DropMode mode = DropMode::dmNowhere;
  TTreeNode* node = NodeAt(event.position().toPoint(), mode);
  // Ctrl and Alt each count only when held without the other or Shift: Ctrl+Alt leaves both flags
  // false, as if no key were held.
  const bool ctrl = (event.modifiers() & Qt::ControlModifier) &&
                    !(event.modifiers() & (Qt::ShiftModifier | Qt::AltModifier));
  const bool alt = (event.modifiers() & Qt::AltModifier) &&
                   !(event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
  const QPoint at = view_.viewport()->mapToGlobal(event.position().toPoint());
  TConn* conn = tree_.connection();
  if (!node || !conn || !CheckDropTarget(drag_, node)) {
    event.ignore();
    return;
  }
  // Qt's item views remove the dragged rows themselves when a drag ends as a move. Reporting a
  // copy prevents that; the move proper is left to DropFromTree.
  event.setDropAction(Qt::CopyAction);
  event.accept();
  // The node is found again once the drop has ended: the dialogs run
  // outside the drag's event.
  TCat* cat = node->cat;
  TItem* item = node->item;
  auto find = [this, cat, item]() -> TTreeNode* {
    return item ? tree_.NodeOf(item) : tree_.NodeOf(cat);
  };
  QPointer<QTreeView> view = &view_;
  if (drag_.Draged == DragType::dtOle) {
    // Filled with copies, since the mime data belongs to the drag and may be gone when the queued
    // call runs.
    TOutsideDrop outside;
    const QMimeData* mime = event.mimeData();
    if (mime->hasUrls() && !mime->urls().isEmpty()) {
      const QUrl first = mime->urls().front();
      outside.url = first.toString().toStdU16String();
      // A file manager's files, or a picture a browser dragged as a file.
      if (first.isLocalFile()) outside.file = first.toLocalFile().toStdU16String();
    }
    outside.WithText = mime->hasText();
    if (mime->hasHtml()) outside.html = mime->html().toStdString();
    if (mime->hasText()) outside.text = mime->text().toStdString();
    // With this object as the timer's context, the call is dropped if the object is destroyed
    // first.
    QTimer::singleShot(0, this, [this, view, conn, outside, find, ctrl, alt, at] {
      if (!view) return;
      // A menu still open is for the drop this one replaces.
      if (close_menu_) std::exchange(close_menu_, {})();
      const TOutsideOutcome outcome = DropFromOutside(*conn, outside, find(), ctrl, alt, waiting_);
      tree_.SetIgnoreEnter();
      if (outcome.MenuKind) ShowDropMenu(outcome.MenuKind, at);
    });
  } else {
    // drag_ is cleared below before the queued call runs, so the call needs its own copy.
    TDragState drag = drag_;
    QTimer::singleShot(0, this, [this, view, conn, drag, find, mode, ctrl] {
      if (!view) return;
      DropFromTree(*conn, drag, find(), mode, ctrl);
      tree_.SetIgnoreEnter();
    });
  }
  drag_.Clear();
}

void TSideDrop::ShowDropMenu(int32_t kind, const QPoint& at) {
  if (!HasMenuPresenter()) return;
  QPointer<TSideDrop> self = this;
  close_menu_ =
      MenuPresenter()(DropMenu(kind, waiting_), at.x(), at.y(), [self](const TMenuEntry& entry) {
        if (!self) return;
        // The menu has done its work, so a later drop or the destructor must not call its closer.
        self->close_menu_ = {};
        TConn* conn = self->tree_.connection();
        if (conn) RunDropChoice(*conn, entry.arg.tag, self->waiting_);
      });
}

// The drag events handled here return true, which keeps the view's own handling from running as
// well.
bool TSideDrop::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_.viewport()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* enter = static_cast<QDragEnterEvent*>(event);
      Enter(enter->mimeData());
      if (drag_.Draged == DragType::dtNone)
        enter->ignore();
      else
        enter->acceptProposedAction();
      return true;
    }
    case QEvent::DragMove: {
      auto* move = static_cast<QDragMoveEvent*>(event);
      DropMode mode = DropMode::dmNowhere;
      TTreeNode* node = NodeAt(move->position().toPoint(), mode);
      if (CheckDropTarget(drag_, node)) {
        const bool ctrl = move->modifiers() & Qt::ControlModifier;
        move->setDropAction(ctrl || drag_.Draged == DragType::dtOle ? Qt::CopyAction
                                                                    : Qt::MoveAction);
        move->accept();
      } else {
        move->ignore();
      }
      return true;
    }
    case QEvent::DragLeave:
      drag_.Clear();
      return true;
    case QEvent::Drop:
      Drop(*static_cast<QDropEvent*>(event));
      return true;
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace sorvane::client

/*
 * Keeps a tree of owned nodes under an invisible root and reports each structural change to an
 * attached view. Inserts and removals are bracketed by a Begin and an End call, with the child
 * list changed between them, so the view can compare the state before and after. Nodes being
 * deleted first pass through Unlink, which drops the focus and edit pointers to them, and are
 * freed only after the view has finished. Expanding and collapsing ask a virtual hook first. Focus
 * changes made by the tree go out through Notify, those coming from the view through SetSelection.
 */
#include "client/dialogs/node_tree.h"

#include <algorithm>
#include <iterator>

#include "client/core/client_model.h"

namespace sorvane::client {

// Found by a linear search, so the cost grows with the number of siblings. The result is -1 when
// the parent's list no longer holds the node, as happens midway through MoveNode.
int TTreeNode::Row() const {
  if (!parent) return 0;
  const auto& list = parent->children;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return static_cast<int>(i);
  return -1;
}

TTreeNode* TTreeNode::NextSibling() const {
  if (!parent) return nullptr;
  const int row = Row() + 1;
  return row < static_cast<int>(parent->children.size()) ? parent->children[row].get() : nullptr;
}

TTreeNode* TTreeNode::PrevSibling() const {
  if (!parent) return nullptr;
  const int row = Row();
  return row > 0 ? parent->children[row - 1].get() : nullptr;
}

TNodeTree::TNodeTree() = default;

TNodeTree::~TNodeTree() = default;

TTreeNode* TNodeTree::ViewParent(const TTreeNode* node) const {
  return node && node->parent != &root_ ? node->parent : nullptr;
}

std::vector<std::unique_ptr<TTreeNode>>& TNodeTree::ChildrenOf(TTreeNode* parent) {
  return (parent ? parent : &root_)->children;
}

TTreeNode* TNodeTree::AddChild(TTreeNode* parent, int at, TCat* cat, TItem* item) {
  TTreeNode* owner = parent ? parent : &root_;
  auto& list = owner->children;
  // Any index outside the list, not just -1, means the end. It is settled before BeginInsert,
  // because the view must be told the real row.
  if (at < 0 || at > static_cast<int>(list.size())) at = static_cast<int>(list.size());
  auto node = std::make_unique<TTreeNode>();
  node->cat = cat;
  node->item = item;
  node->parent = owner;
  TTreeNode* raw = node.get();
  if (view_) view_->BeginInsert(ViewParent(raw), at, at);
  list.insert(list.begin() + at, std::move(node));
  if (view_) view_->EndInsert();
  return raw;
}

void TNodeTree::AppendChildren(TTreeNode* parent, const std::vector<TCat*>& cats,
                               const std::vector<TItem*>& items) {
  if (cats.empty() && items.empty()) return;
  TTreeNode* owner = parent ? parent : &root_;
  auto& list = owner->children;
  const size_t first = list.size();
  list.reserve(first + cats.size() + items.size());
  const auto make = [owner](TCat* cat, TItem* item) {
    auto node = std::make_unique<TTreeNode>();
    node->cat = cat;
    node->item = item;
    node->parent = owner;
    return node;
  };
  // The nodes are completed before the view hears of them, so only the move into the list happens
  // between BeginInsert and EndInsert.
  std::vector<std::unique_ptr<TTreeNode>> added;
  added.reserve(cats.size() + items.size());
  for (TCat* cat : cats) added.push_back(make(cat, nullptr));
  for (TItem* item : items) added.push_back(make(nullptr, item));
  if (view_)
    view_->BeginInsert(owner == &root_ ? nullptr : owner, static_cast<int>(first),
                       static_cast<int>(first + added.size()) - 1);
  std::move(added.begin(), added.end(), std::back_inserter(list));
  if (view_) view_->EndInsert();
}

void TNodeTree::Unlink(TTreeNode& node) {
  // Children go before their parent. The callers run this while the nodes are still linked in, so
  // OnUnlink can still read parent and siblings.
  for (auto& child : node.children) Unlink(*child);
  if (focused_ == &node) focused_ = nullptr;
  if (CurEditNode == &node) CurEditNode = nullptr;
  OnUnlink(node);
}

void TNodeTree::DeleteNode(TTreeNode* node) {
  if (!node || node == &root_ || !node->parent) return;
  const int row = node->Row();
  if (row < 0) return;
  const bool had_focus = focused_ != nullptr;
  // The objects behind the rows may go right after: the rows leave the
  // view first, while the objects are still there to be read.
  if (view_) view_->BeginRemove(ViewParent(node), row, row);
  Unlink(*node);
  auto& list = node->parent->children;
  // Ownership moves to a local, so the node stays alive through EndRemove; the view may hold
  // pointers to it until then.
  std::unique_ptr<TTreeNode> gone = std::move(list[row]);
  list.erase(list.begin() + row);
  if (view_) view_->EndRemove();
  gone.reset();
  // Sent only when this deletion took the focus away, either from the node itself or from
  // something below it.
  if (had_focus && !focused_) Notify();
}

void TNodeTree::DeleteChildren(TTreeNode* node) {
  TTreeNode* owner = node ? node : &root_;
  if (owner->children.empty()) return;
  const bool had_focus = focused_ != nullptr;
  if (view_)
    view_->BeginRemove(owner == &root_ ? nullptr : owner, 0,
                       static_cast<int>(owner->children.size()) - 1);
  for (auto& child : owner->children) Unlink(*child);
  // As in DeleteNode, the whole block outlives EndRemove and is freed afterwards.
  std::vector<std::unique_ptr<TTreeNode>> gone = std::move(owner->children);
  owner->children.clear();
  if (view_) view_->EndRemove();
  gone.clear();
  if (had_focus && !focused_) Notify();
}

// The new parent must lie outside the node's own subtree, or the node would end up owning itself.
// Since at counts after the removal, moving A to 2 in A, B, C, D gives B, C, A, D. Only the owning
// pointer moves, so node stays valid throughout.
void TNodeTree::MoveNode(TTreeNode* node, TTreeNode* parent, int at) {
  if (!node || !node->parent) return;
  const int row = node->Row();
  if (row < 0) return;
  TTreeNode* owner = parent ? parent : &root_;
  const bool focus = focused_ == node;
  // A move is a removal and an insertion for the view; the subtree and its
  // flags travel along.
  if (view_) view_->BeginRemove(ViewParent(node), row, row);
  auto& from = node->parent->children;
  std::unique_ptr<TTreeNode> moving = std::move(from[row]);
  from.erase(from.begin() + row);
  if (view_) view_->EndRemove();
  auto& list = owner->children;
  if (at < 0 || at > static_cast<int>(list.size())) at = static_cast<int>(list.size());
  moving->parent = owner;
  if (view_) view_->BeginInsert(owner == &root_ ? nullptr : owner, at, at);
  list.insert(list.begin() + at, std::move(moving));
  if (view_) view_->EndInsert();
  // To the view the row is a new one, so its open state has to be sent again.
  if (node->expanded && view_) view_->ExpandChanged(node);
  if (focus || node->selected) Notify();
}

// The old nodes live until the function returns, which is after EndReset. The focus is dropped
// without a call to OnFocusChanged.
void TNodeTree::Clear() {
  if (view_) view_->BeginReset();
  for (auto& child : root_.children) Unlink(*child);
  std::vector<std::unique_ptr<TTreeNode>> gone = std::move(root_.children);
  root_.children.clear();
  focused_ = nullptr;
  CurEditNode = nullptr;
  if (view_) view_->EndReset();
}

void TNodeTree::SetHasChildren(TTreeNode* node, bool value) {
  if (!node || node->has_children == value) return;
  node->has_children = value;
  Repaint(node);
}

void TNodeTree::Repaint(TTreeNode* node) {
  if (node && view_) view_->Changed(node);
}

bool TNodeTree::Expand(TTreeNode* node) {
  if (!node) return false;
  if (node->expanded) return true;
  if (!OnExpanding(*node)) {
    // The view may already have opened the row by itself, so it is told about a refusal too and
    // can return to the node's unchanged flag.
    if (view_) view_->ExpandChanged(node);
    return false;
  }
  node->expanded = true;
  if (view_) view_->ExpandChanged(node);
  return true;
}

void TNodeTree::Collapse(TTreeNode* node) {
  if (!node) return;
  if (!node->expanded) return;
  if (!OnCollapsing(*node)) {
    if (view_) view_->ExpandChanged(node);
    return;
  }
  node->expanded = false;
  if (view_) view_->ExpandChanged(node);
  // Runs last, when the flag is already false and the view has been told.
  OnCollapsed(*node);
}

void TNodeTree::Notify() {
  if (view_) view_->SelectionChanged();
  OnFocusChanged();
}

void TNodeTree::SelectNode(TTreeNode* node) {
  if (!node) return;
  // Flags are cleared over the whole tree, since any number of nodes may have been selected.
  Walk([](TTreeNode& n) { n.selected = false; });
  node->selected = true;
  focused_ = node;
  Notify();
}

void TNodeTree::SetSelection(const std::vector<TTreeNode*>& selected, TTreeNode* focus) {
  Walk([](TTreeNode& n) { n.selected = false; });
  for (TTreeNode* node : selected)
    if (node) node->selected = true;
  const bool moved = focus != focused_;
  focused_ = focus;
  // The view is not told, because this selection came from it. A change of selection that leaves
  // the focus where it was calls no hook.
  if (moved) OnFocusChanged();
}

std::vector<TTreeNode*> TNodeTree::Selected() const {
  std::vector<TTreeNode*> list;
  // Walk is not const because it hands out mutable nodes; this visitor only reads them.
  const_cast<TNodeTree*>(this)->Walk([&](TTreeNode& n) {
    if (n.selected) list.push_back(&n);
  });
  return list;
}

void TNodeTree::Walk(const std::function<void(TTreeNode&)>& visit) {
  // A node is visited before its children. The visitor must not add or remove nodes in the lists
  // being walked, as that would invalidate the loops' iterators.
  std::function<void(TTreeNode&)> walk = [&](TTreeNode& node) {
    for (auto& child : node.children) {
      visit(*child);
      walk(*child);
    }
  };
  walk(root_);
}

TTreeNode* TNodeTree::FindNode(const std::function<bool(const TTreeNode&)>& match) {
  TTreeNode* found = nullptr;
  Walk([&](TTreeNode& n) {
    // The walk cannot stop early, so once a node is found the test on found keeps match from being
    // called again.
    if (!found && match(n)) found = &n;
  });
  return found;
}

std::vector<TVisibleRow> TNodeTree::VisibleRows() const {
  std::vector<TVisibleRow> rows;
  std::function<void(const TTreeNode&, int)> walk = [&](const TTreeNode& node, int depth) {
    for (const auto& child : node.children) {
      // Children that are built but sit below a collapsed node are left out. Top nodes have depth
      // 0.
      rows.push_back({depth, child.get()});
      if (child->expanded) walk(*child, depth + 1);
    }
  };
  walk(root_, 0);
  return rows;
}

std::u16string TNodeTree::Text(const TTreeNode& node) const {
  if (node.cat) return node.cat->title;
  if (node.item) return node.item->title;
  return {};
}

}  // namespace sorvane::client

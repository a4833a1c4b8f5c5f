// The node tree the library's trees of the base keep: every node carries
// one folder or one item of the connection's mirror (never owned), nodes
// exist only below expanded nodes, and a node without its children shows
// its expand mark from whether its object has content. The tree tells its
// view (the window's item model) every row it adds, removes or changes,
// before the object behind a row can go. Qt-free, so every tree operation
// is tested headless.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sorvane::client {

class TCat;
class TItem;

struct TTreeNode {
  TCat* cat = nullptr;  // exactly one of cat and item is set
  TItem* item = nullptr;
  TTreeNode* parent = nullptr;  // the invisible root for top nodes
  std::vector<std::unique_ptr<TTreeNode>> children;
  bool expanded = false;
  bool has_children = false;  // the expand mark while no children are built
  bool selected = false;
  bool view_mark = false;  // the expand mark the view last drew

  int Row() const;
  TTreeNode* NextSibling() const;
  TTreeNode* PrevSibling() const;
  bool ShowsButton() const { return has_children || !children.empty(); }
};

// What the tree tells the window's model; rows are indexes among a
// parent's children (null parent: the top level).
class TNodeTreeView {
 public:
  virtual ~TNodeTreeView() = default;
  // Rows first to last are about to come in.
  virtual void BeginInsert(TTreeNode* parent, int first, int last) = 0;
  virtual void EndInsert() = 0;
  virtual void BeginRemove(TTreeNode* parent, int first, int last) = 0;
  virtual void EndRemove() = 0;
  virtual void BeginReset() = 0;
  virtual void EndReset() = 0;
  // Text, icon or expand mark of the node changed.
  virtual void Changed(TTreeNode* node) = 0;
  // The tree expanded or collapsed the node.
  virtual void ExpandChanged(TTreeNode* node) = 0;
  // The tree changed the selection or the focus.
  virtual void SelectionChanged() = 0;
};

// One row as the user sees it.
struct TVisibleRow {
  int depth = 0;
  TTreeNode* node = nullptr;
};

class TNodeTree {
 public:
  TNodeTree();
  virtual ~TNodeTree();
  TNodeTree(const TNodeTree&) = delete;
  TNodeTree& operator=(const TNodeTree&) = delete;

  void SetView(TNodeTreeView* view) { view_ = view; }
  TTreeNode& root() { return root_; }
  const TTreeNode& root() const { return root_; }
  // The view's parent of a node: null for a top node.
  TTreeNode* ViewParent(const TTreeNode* node) const;

  // A new node at index at of parent's children (-1: at the end; null
  // parent: the top level).
  TTreeNode* AddChild(TTreeNode* parent, int at, TCat* cat, TItem* item);
  // New nodes for the folders, then the items, after parent's children;
  // the view hears of them as one block, which a folder of many items
  // needs.
  void AppendChildren(TTreeNode* parent, const std::vector<TCat*>& cats,
                      const std::vector<TItem*>& items);
  void DeleteNode(TTreeNode* node);
  void DeleteChildren(TTreeNode* node);
  // Takes the node out and puts it in at index at of parent (counted
  // after it was taken out); its subtree and selection go with it.
  void MoveNode(TTreeNode* node, TTreeNode* parent, int at);
  void Clear();
  void SetHasChildren(TTreeNode* node, bool value);
  void Repaint(TTreeNode* node);

  // Asks OnExpanding; false when the node may not expand.
  bool Expand(TTreeNode* node);
  void Collapse(TTreeNode* node);

  TTreeNode* focused() const { return focused_; }
  // Clears the selection, selects the node and focuses it.
  void SelectNode(TTreeNode* node);
  // The view's selection: the nodes selected and the one focused.
  void SetSelection(const std::vector<TTreeNode*>& selected, TTreeNode* focus);
  // The selected nodes in tree order.
  std::vector<TTreeNode*> Selected() const;
  bool MultiSelected() const { return Selected().size() > 1; }
  bool SingleSelected() const { return Selected().size() == 1; }

  // Every built node, depth first in tree order.
  void Walk(const std::function<void(TTreeNode&)>& visit);
  TTreeNode* FindNode(const std::function<bool(const TTreeNode&)>& match);
  // The rows a user sees: top nodes and the children of expanded nodes.
  std::vector<TVisibleRow> VisibleRows() const;

  // How a node looks; the defaults show nothing.
  virtual std::u16string Text(const TTreeNode& node) const;
  virtual std::u16string StaticText(const TTreeNode&) const { return {}; }
  virtual int32_t Icon(const TTreeNode&) const { return -1; }
  virtual bool Bold(const TTreeNode&) const { return false; }
  // 0 the tree's colour, else 0xRRGGBB.
  virtual uint32_t TextColour(const TTreeNode&) const { return 0; }
  virtual bool CanEdit(const TTreeNode&) const { return false; }
  // The in-place editor ended with a new text.
  virtual void NewText(TTreeNode&, const std::u16string&) {}
  // The title the in-place editor starts with.
  virtual std::u16string EditText(const TTreeNode& node) const { return Text(node); }

  // The node whose title is edited in place; null when none.
  TTreeNode* CurEditNode = nullptr;

 protected:
  virtual bool OnExpanding(TTreeNode&) { return true; }
  virtual bool OnCollapsing(TTreeNode&) { return true; }
  virtual void OnCollapsed(TTreeNode&) {}
  // Called for every node of a subtree before it is deleted.
  virtual void OnUnlink(TTreeNode&) {}
  virtual void OnFocusChanged() {}
  TNodeTreeView* view() const { return view_; }

 private:
  std::vector<std::unique_ptr<TTreeNode>>& ChildrenOf(TTreeNode* parent);
  void Unlink(TTreeNode& node);
  void Notify();

  TTreeNode root_;
  TNodeTreeView* view_ = nullptr;
  TTreeNode* focused_ = nullptr;
};

}  // namespace sorvane::client

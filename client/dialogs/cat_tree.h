// The folder trees of the pickers (the "Select Folder" dialog, and the
// trees of the Save and copy-and-move dialogs): only folders, children
// filled when a node opens and dropped when it closes, nodes found by the
// folder's id, and the operations that follow the connection's change
// notifications and make a new folder through the server. Qt-free; the
// dialog shows the rows through the node tree's view.
#pragma once

#include <functional>
#include <string>

#include "client/core/client_model.h"
#include "client/core/client_registry.h"
#include "client/dialogs/node_tree.h"

namespace sorvane::client {

class TCatList;

class TCatTree : public TNodeTree, public TConnClient {
 public:
  explicit TCatTree(TClientKind kind = TClientKind::BrowseCat) : TConnClient(kind) {}

  void SetCats(TCatList* list) { cats = list; }
  TCatList* Cats() const { return cats; }

  void CatTreeSelectNode(TTreeNode* node) { SelectNode(node); }
  TTreeNode* CatTreeAddCatNode(TTreeNode* parentNode, TCat* cat);
  void CatTreeRefillChildren(TTreeNode* node);
  void CatTreeClearChildren(TTreeNode* node);
  TTreeNode* CatTreeNodeOfCat(TCat* cat);
  TTreeNode* CatTreeFindNode(int32_t catId);
  TTreeNode* CatTreeAddCat(TCat* cat);
  void CatTreeDeleteCat(TCat* cat, TCat* parentCat);
  void CatTreeSortChanged(TCat* cat);
  void CatTreeTitleChanged(TCat* cat);
  void CatTreeIconChanged(TCat* cat);
  void CatTreePositionChanged(TCat* cat, TCat* oldParentCat);
  // Makes a folder below the focused one (folder 2 when none is focused)
  // with the name AskName gives (false: cancelled); the new folder ends
  // selected. False when nothing was made (a failure is told).
  bool CatTreeNewCat(TConn& conn, const std::function<bool(std::u16string& name)>& AskName);

  // The folder of the focused node; null when none.
  TCat* FocusedCat() const { return focused() ? focused()->cat : nullptr; }

  // Looks.
  int32_t Icon(const TTreeNode& node) const override;
  bool Bold(const TTreeNode& node) const override { return &node == focused(); }

  // The connection's changes.
  void AddCat(TCat* cat) override { CatTreeAddCat(cat); }
  void DeleteCat(TCat* cat) override { CatTreeDeleteCat(cat, cat ? cat->ParentCat : nullptr); }
  void ChangedSortBy(TCat* cat) override { CatTreeSortChanged(cat); }
  void ChangedTitle(TCat* cat) override { CatTreeTitleChanged(cat); }
  void ChangedCatIco(TCat* cat) override { CatTreeIconChanged(cat); }
  void ChangedPosition(TCat* cat, TCat* OldParentCat, bool) override {
    CatTreePositionChanged(cat, OldParentCat);
  }

 protected:
  bool OnExpanding(TTreeNode& node) override;
  void OnCollapsed(TTreeNode& node) override { CatTreeClearChildren(&node); }
  // Where a new node of cat goes among the children of owner (-1: last).
  int SortedRow(TTreeNode* owner, TCat* cat) const;
  void ReFocus(int32_t focusedId);

  TCatList* cats = nullptr;
};

// The "Select Folder" dialog's tree: the roots and the folder chosen.
class TBrowseCatTree : public TCatTree {
 public:
  // Fills the roots from the base's top folders: from the automatic saves
  // on without the search results, or with DataCatOnly from the saved
  // items on (the first root then opens); preselects cat, else the first
  // root.
  void Start(TCatList* list, TCat* cat, bool DataCatOnly);
  // The folder chosen (follows the focus).
  TCat* cat = nullptr;

 protected:
  void OnFocusChanged() override { cat = FocusedCat(); }
};

}  // namespace sorvane::client

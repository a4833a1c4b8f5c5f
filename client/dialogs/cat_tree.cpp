/*
 * Keeps a lazily built tree of folder nodes in step with the client's mirror of the folders.
 * Opening a node rebuilds its children in the parent's sort order and closing it drops them, so a
 * folder below a closed node has no node, and the operations here must cope with that. Changes of
 * sort order or position replace nodes, so they note the focused folder's id first and let ReFocus
 * open the path back to it.
 */
#include "client/dialogs/cat_tree.h"

#include <algorithm>

#include "client/core/client_model.h"
#include "client/core/sorting.h"
#include "client/core/srv_conn.h"
#include "common/interface_language.h"

namespace sorvane::client {

namespace {

// Under other sort orders a new title leaves the folder in its place. Null gives false, so a
// folder without a parent is not moved either.
bool SortsByNameOrUrl(const TCat* cat) {
  if (!cat) return false;
  const int32_t mode = cat->SortBy;
  return mode == AscName || mode == AscURL || mode == DescName || mode == DescURL;
}

}  // namespace

int32_t TCatTree::Icon(const TTreeNode& node) const {
  if (!node.cat) return -1;
  return &node == focused() ? node.cat->RealCatSelectedIndex() : node.cat->IcoIndex;
}

TTreeNode* TCatTree::CatTreeAddCatNode(TTreeNode* parentNode, TCat* cat) {
  TTreeNode* node = AddChild(parentNode, -1, cat, nullptr);
  SetHasChildren(node, cat->IsChildren());
  return node;
}

// The children are built anew at each opening, so changes made in the mirror while the node was
// closed show up here.
bool TCatTree::OnExpanding(TTreeNode& node) {
  if (!node.cat) return false;
  CatTreeRefillChildren(&node);
  return true;
}

void TCatTree::CatTreeRefillChildren(TTreeNode* node) {
  if (!node || !node->cat) return;
  DeleteChildren(node);
  for (TCat* c : SortCatList(*node->cat, true)) CatTreeAddCatNode(node, c);
}

// Sets the expand mark again from the folder once the children are gone, and takes the focus if it
// was lost with them.
void TCatTree::CatTreeClearChildren(TTreeNode* node) {
  if (!node) return;
  DeleteChildren(node);
  if (node->cat) SetHasChildren(node, node->cat->IsChildren());
  if (!focused()) SelectNode(node);
}

TTreeNode* TCatTree::CatTreeFindNode(int32_t catId) {
  return FindNode([catId](const TTreeNode& n) { return n.cat && n.cat->id == catId; });
}

TTreeNode* TCatTree::CatTreeNodeOfCat(TCat* cat) {
  if (!cat) return nullptr;
  std::vector<TCat*> chain;
  for (TCat* c = cat; c; c = c->ParentCat) chain.push_back(c);
  std::reverse(chain.begin(), chain.end());
  // Down from the roots: each ancestor's node opens, which builds the next
  // level.
  TTreeNode* found = nullptr;
  for (TCat* c : chain) {
    TTreeNode* node = CatTreeFindNode(c->id);
    // A folder above the tree's own roots has no node and is passed over; the walk goes on with
    // the next one down.
    if (!node) continue;
    if (c == cat) {
      found = node;
      break;
    }
    Expand(node);
  }
  // When no node turns up, the selection stays as it was and the result is null.
  if (found) SelectNode(found);
  return found;
}

// Counts among the nodes present now: with the order A, B, C and nodes for A and C, B gets 1, the
// row of C. If the next sibling has no node the one after it is tried, and -1 means that none
// follows.
int TCatTree::SortedRow(TTreeNode* owner, TCat* cat) const {
  const TCat* parent = owner ? owner->cat : nullptr;
  if (!parent) return -1;
  const std::vector<TCat*> list = SortCatList(*parent, true);
  const auto at = std::find(list.begin(), list.end(), cat);
  if (at == list.end()) return -1;
  // Before the node of the folder that now follows it among its siblings.
  for (auto next = at + 1; next != list.end(); ++next) {
    for (const auto& child : owner->children)
      if (child->cat == *next) return child->Row();
  }
  return -1;
}

// Null does not mean failure: it also comes back when the folder already has a node, or when its
// parent is closed. A closed parent just gets the expand mark, and OnExpanding builds the node
// later.
TTreeNode* TCatTree::CatTreeAddCat(TCat* cat) {
  if (!cat || !cat->ParentCat || CatTreeFindNode(cat->id)) return nullptr;
  TTreeNode* owner = CatTreeFindNode(cat->ParentCat->id);
  if (!owner) return nullptr;
  if (owner->expanded) {
    TTreeNode* node = AddChild(owner, SortedRow(owner, cat), cat, nullptr);
    SetHasChildren(node, cat->IsChildren());
    return node;
  }
  if (!owner->has_children) SetHasChildren(owner, true);
  return nullptr;
}

void TCatTree::CatTreeDeleteCat(TCat* cat, TCat* parentCat) {
  if (!cat) return;
  if (TTreeNode* node = CatTreeFindNode(cat->id)) {
    // Closed by hand rather than through Collapse, whose OnCollapsed could select the very node
    // about to be deleted.
    if (node->expanded) {
      node->expanded = false;
      DeleteChildren(node);
    }
    const bool focus_inside = [&] {
      for (const TTreeNode* n = focused(); n; n = n->parent)
        if (n == node) return true;
      return false;
    }();
    // The focus moves to the next sibling, else the previous one, else the parent unless that is
    // the hidden root. This must precede DeleteNode, since the neighbours are read from the node.
    if (focus_inside || node->selected) {
      TTreeNode* next = node->NextSibling();
      if (!next) next = node->PrevSibling();
      if (!next && node->parent != &root()) next = node->parent;
      if (next) SelectNode(next);
    }
    DeleteNode(node);
    return;
  }
  TTreeNode* pnode = parentCat ? CatTreeFindNode(parentCat->id) : nullptr;
  if (!pnode) return;
  // The mirror still holds the folder: the parent keeps content only when
  // another child folder (or an item) is left.
  const bool other = (parentCat->FirstChildCat && parentCat->FirstChildCat != cat) ||
                     (parentCat->FirstChildCat == cat && cat->NextCat) ||
                     parentCat->FirstChildItem ||
                     (parentCat->Filled == CatFilled::cfPart && parentCat->CountItems > 0);
  if (!other) {
    // Collapse goes first: OnCollapsed sets the mark from IsChildren, which would undo the false
    // set here.
    Collapse(pnode);
    SetHasChildren(pnode, false);
  }
}

void TCatTree::ReFocus(int32_t focusedId) {
  if (focusedId == 0 || (FocusedCat() && FocusedCat()->id == focusedId)) return;
  if (cats) {
    if (TCat* cat = cats->FindCat(focusedId)) CatTreeNodeOfCat(cat);
  }
}

void TCatTree::CatTreeSortChanged(TCat* cat) {
  TTreeNode* node = cat ? CatTreeFindNode(cat->id) : nullptr;
  if (!node || !node->expanded) return;
  // The id outlives the nodes, which the collapse deletes. Sub-folders that were open come back
  // closed, except on the path to the focused folder.
  const int32_t focus = FocusedCat() ? FocusedCat()->id : 0;
  Collapse(node);
  Expand(node);
  ReFocus(focus);
}

void TCatTree::CatTreeTitleChanged(TCat* cat) {
  TTreeNode* node = cat ? CatTreeFindNode(cat->id) : nullptr;
  if (!node) return;
  Repaint(node);
  if (!SortsByNameOrUrl(cat->ParentCat) || !node->parent || node->parent == &root()) return;
  TTreeNode* owner = node->parent;
  // SortedRow counts with the node still in its old row, so a target behind it drops by one. In A,
  // B, C with B renamed to go last: -1 becomes 3, then 2. With B unmoved, C gives 2, then 1, and
  // nothing moves.
  int row = SortedRow(owner, cat);
  if (row < 0) row = static_cast<int>(owner->children.size());
  if (row > node->Row()) --row;
  if (row != node->Row()) MoveNode(node, owner, row);
}

void TCatTree::CatTreeIconChanged(TCat* cat) {
  if (cat) Repaint(CatTreeFindNode(cat->id));
}

void TCatTree::CatTreePositionChanged(TCat* cat, TCat* oldParentCat) {
  if (!cat) return;
  const int32_t focus = FocusedCat() ? FocusedCat()->id : 0;
  // The old node must go first, because CatTreeAddCat refuses a folder that has one. It files the
  // folder under cat->ParentCat, so that must already be the new parent.
  CatTreeDeleteCat(cat, oldParentCat);
  CatTreeAddCat(cat);
  ReFocus(focus);
}

bool TCatTree::CatTreeNewCat(TConn& conn,
                             const std::function<bool(std::u16string& name)>& AskName) {
  std::u16string name;
  if (!AskName || !AskName(name)) return false;
  const int32_t parent = FocusedCat() ? FocusedCat()->id : kDataCatId;
  int32_t id = 0;
  // An id of 0 or less counts as a failure even when the call reports success.
  if (!conn.ZQSrv->AddCat(parent, name, id) || id <= 0) {
    ShowConnMessage(conn.ConnIE->phwnd(), InterfaceString(ierCreateFolder), 0, 4);
    return false;
  }
  // The base keeper tells its clients, this tree among them, of the folder.
  if (std::unique_ptr<TJSONData> json = conn.ZQSrv->GetCat(id)) conn.BaseKeeper->AddCat(json.get());
  if (TTreeNode* pnode = CatTreeFindNode(parent)) {
    // A closed parent needs the mark to open, and opening builds the new folder's node with the
    // others.
    if (!pnode->expanded) SetHasChildren(pnode, true);
    Expand(pnode);
  }
  if (TTreeNode* node = CatTreeFindNode(id)) SelectNode(node);
  return true;
}

void TBrowseCatTree::Start(TCatList* list, TCat* chosen, bool DataCatOnly) {
  Clear();
  cats = list;
  cat = chosen;
  if (!cats) return;
  TTreeNode* first = nullptr;
  bool from = false;
  for (TCat* c = cats->FirstChild; c; c = c->NextCat) {
    // Once the starting folder is met, from stays true and the top folders after it are taken too,
    // less the search results.
    if (!from) from = DataCatOnly ? c->id == kDataCatId : c->id == kAutoCatId;
    if (!from || c->id == kFindCatId) continue;
    TTreeNode* node = CatTreeAddCatNode(nullptr, c);
    if (!first) first = node;
  }
  if (DataCatOnly && first) Expand(first);
  // Reads the parameter, not the member cat, which OnFocusChanged may have overwritten by now.
  TTreeNode* pick = chosen ? CatTreeNodeOfCat(chosen) : nullptr;
  if (!pick && first) SelectNode(first);
}

}  // namespace sorvane::client

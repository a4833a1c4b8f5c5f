/*
 * Decides what the side bar's tree contains and how it reacts: it builds nodes from the mirrored
 * base, answers the view's questions about text and icons, runs commands and follows the server's
 * changes. Nodes below the fixed folders exist only while their folder is open, since OnExpanding
 * creates them and OnCollapsed deletes them, so a folder or item without a node is a normal case.
 * A model object and its node point at each other, and OnUnlink breaks that link. Focus changes
 * update the buttons, the citation panel and the remembered position. AfterCreate comes first,
 * then AfterShow; BeforeDestroy must run while the connection still exists.
 */
#include "client/browser/side_tree.h"

#include <algorithm>

#include "client/browser/hband_data.h"
#include "client/browser/zq_url.h"
#include "client/core/base_keeper.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/sorting.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/browser/browser_tab.h"

namespace sorvane::client {

namespace {

constexpr uint32_t kSilver = 0xC0C0C0;
constexpr uint32_t kGray = 0x808080;
constexpr uint32_t kBlue = 0x0000FF;

bool IsTopOrAutoCat(const TCat* cat) {
  return dynamic_cast<const TTopCat*>(cat) || dynamic_cast<const TFind*>(cat) ||
         dynamic_cast<const TAutoYMCat*>(cat) || dynamic_cast<const TAutoDayCat*>(cat);
}

bool SortsByNameOrUrl(const TCat* cat) {
  if (!cat) return false;
  const int32_t mode = cat->SortBy;
  return mode == AscName || mode == AscURL || mode == DescName || mode == DescURL;
}

// A node counts as containing itself, so MoveFocusAway treats the node being removed and its
// descendants alike.
bool Contains(const TTreeNode* outer, const TTreeNode* inner) {
  for (const TTreeNode* n = inner; n; n = n->parent)
    if (n == outer) return true;
  return false;
}

// The position of a reference in a list; -1 when absent.
template <typename T>
int IndexIn(const std::vector<T*>& list, const T* what) {
  const auto it = std::find(list.begin(), list.end(), what);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

constexpr std::u16string_view kHelpStartPage = u"qdzq://show/doc/index.html";

}  // namespace

bool DecideFirstRun(const THostFlags& flags, bool FirstRunSetting) {
  // The host browser qualifies by its flag, whatever its program is named.
  return flags.IsIEHost && FirstRunSetting;
}

// The result is -1 for no navigation, otherwise the flags for Navigate. A blank start page gives
// 0, so the help page replaces it; any other page stays and the help page opens in a background
// tab. If the help page is already the start page, nothing is opened.
int32_t FirstRunHelpFlags(std::u16string_view StartPageURL) {
  const std::u16string url = AsciiLower(StartPageURL);
  if (url == kHelpStartPage) return -1;
  if (url.empty() || url == u"about:blank") return 0;
  return platform::browser::kNavOpenInBackgroundTab;
}

// Only the title differs from what the item holds now; the other fields are sent with their
// present values. The first or last item of a list has no neighbour on one side and sends a
// default TItemId there.
std::unique_ptr<TJSONData> RenamedItemJSON(const TItem& item, const std::u16string& title) {
  auto json = std::make_unique<TJSONData>();
  JSONAddItemId(*json, u"itemId", item.id);
  json->AddWideStr(u"title", title);
  json->AddDate(u"date", item.date);
  json->AddWideStr(u"url", item.URL);
  json->AddInteger(u"imgH", item.ImgHeight);
  json->AddInteger(u"imgW", item.ImgWidth);
  json->AddInteger(u"iconMark", item.IconMark);
  JSONAddItemId(*json, u"nextId", item.NextItem ? item.NextItem->id : TItemId{});
  JSONAddItemId(*json, u"prevId", item.PrevItem ? item.PrevItem->id : TItemId{});
  return json;
}

TSideTree::TSideTree(TSideFrameUi& frame_ui) : TConnClient(TClientKind::SideBar), ui(frame_ui) {}

TSideTree::~TSideTree() {
  BeforeDestroy();
}

// --- life -------------------------------------------------------------------------------

void TSideTree::AfterCreate(TConn* c, bool InBrowserProcess) {
  try {
    CurEditNode = nullptr;
    IgnoreEnter = false;
    fMinWidth = 58;
    ShowNextItem = false;
    fHided = InBrowserProcess;
    conn = c;
    if (!conn) return;
    conn->ConnClients->AddClient(this);
    registered_ = true;
    Clear();
    InTreeMode = true;
    FirstRun = DecideFirstRun(Host().flags, conn->sets && conn->sets->GetBool(TAppSets::kFirstRun));
    // Switched off as soon as it has been read, so the help page is not offered again even if this
    // window closes before the timer fires. A host that does not qualify leaves the setting on.
    if (FirstRun) conn->sets->SetBool(TAppSets::kFirstRun, false);
    ReadOptions();
    if (FirstRun) ui.StartTimer(TSideTimer::FirstRun);
  } catch (...) {
    LogException("e110");
  }
}

// The fixed folders must exist before ChangeLang can repaint them, so the tree is filled first.
void TSideTree::AfterShow() {
  FillTree();
  ChangeLang();
  // The citation panel comes back when it was open last time.
  if (conn && conn->sets && !Host().flags.IsMainProgramHost &&
      conn->sets->GetBool(TAppSets::kWasHBand))
    ui.StartTimer(TSideTimer::CreateHBand);
}

// Runs from the frame's destructor and again from this class's own; the second call finds conn
// null and returns. Panel edits are saved first, because SaveHBandData needs both the connection
// and cats. An error while saving is logged and does not stop the clean-up.
void TSideTree::BeforeDestroy() {
  if (!conn) return;
  try {
    SaveHBandData();
  } catch (...) {
    LogException("e110");
  }
  // The rows go before the connection (and its mirror) may.
  Clear();
  cats = nullptr;
  TConn* c = conn;
  conn = nullptr;
  if (registered_) {
    registered_ = false;
    c->ConnClients->RemoveClient(this);
  }
}

void TSideTree::SetHided(bool hidden) {
  if (fHided == hidden) return;
  fHided = hidden;
  if (conn) conn->ConnClients->ChangeVBandHided(!hidden);
}

void TSideTree::ReadOptions() {
  if (!conn || !conn->sets) return;
  // Only a stored 0 means single click; any other value, and the default of 1, means double click.
  btype = conn->sets->GetInt(TAppSets::kBrowseClick, 1) == 0 ? BrowseType::btSingle
                                                             : BrowseType::btDouble;
}

void TSideTree::ChangeLang() {
  if (!InTreeMode) return;
  Repaint(AutoNode);
  Repaint(FindNode);
  Repaint(DataNode);
}

void TSideTree::ChangeTreeTitle() {
  if (InTreeMode) Walk([this](TTreeNode& n) { Repaint(&n); });
}

// --- filling ----------------------------------------------------------------------------

void TSideTree::DoShowTree() {
  InTreeMode = true;
  ui.ShowTree();
}

// A missing connection is shown like a server error. The busy and none states get a clickable
// text, the same two states that ProblemClicked accepts. In the remaining states the empty text
// leaves the label as it was.
void TSideTree::ShowBaseProblem() {
  InTreeMode = false;
  Clear();
  cats = nullptr;
  switch (conn ? conn->BaseKeeper->BaseState() : TClientBaseStatus::cbsError) {
    case TClientBaseStatus::cbsBusy:
    case TClientBaseStatus::cbsNone:
      ui.ShowProblem(InterfaceString(iNoCollection) + u"\n" + InterfaceString(iOptionsOpen), true);
      break;
    case TClientBaseStatus::cbsError:
      ui.ShowProblem(InterfaceString(ierZQServ), false);
      break;
    default:
      ui.ShowProblem({}, false);
      break;
  }
}

void TSideTree::ProblemClicked() {
  if (InTreeMode || !conn) return;
  // The state is read again because it may have changed since the text was shown.
  const TClientBaseStatus state = conn->BaseKeeper->BaseState();
  if (state != TClientBaseStatus::cbsBusy && state != TClientBaseStatus::cbsNone) return;
  if (const auto& options = ConnDialogs().OptionsDlg) options(*conn, 1, true);
}

// Builds the tree anew from the base, or shows the problem text when there is no base or it has no
// folders. InReadCats turns away a nested call, and the guard resets it on early returns and
// exceptions too.
void TSideTree::FillTree() {
  if (InReadCats || !conn) return;
  InReadCats = true;
  struct TGuard {
    bool& flag;
    ~TGuard() { flag = false; }
  } guard{InReadCats};
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetBase(base) || !base->FirstChild) {
    ShowBaseProblem();
    return;
  }
  DoShowTree();
  // Selecting the top row below would otherwise make OnFocusChanged overwrite the remembered
  // position, which is read only at the end of this method.
  NeedSavePosition = false;
  Clear();
  cats = base;
  SorvaneCat = base->FirstChild;
  SorvaneNode = AddChild(nullptr, -1, SorvaneCat, nullptr);
  LinkCatNode(SorvaneCat, SorvaneNode);
  // The base's first folder becomes the top row, and the folders beside it in the list become its
  // children.
  for (TCat* c = SorvaneCat->NextCat; c; c = c->NextCat)
    LinkCatNode(c, AddChild(SorvaneNode, -1, c, nullptr));
  auto child = [this](size_t i) {
    return i < SorvaneNode->children.size() ? SorvaneNode->children[i].get() : nullptr;
  };
  // The three folders are recognised by position alone, so the base must list them in this order.
  // A shorter list leaves the later pointers null.
  AutoNode = child(0);
  FindNode = child(1);
  DataNode = child(2);
  AutoCat = AutoNode ? AutoNode->cat : nullptr;
  finds = FindNode ? dynamic_cast<TFind*>(FindNode->cat) : nullptr;
  DataCat = DataNode ? DataNode->cat : nullptr;
  SelectNode(SorvaneNode);
  Expand(SorvaneNode);
  if (TLastNodeData* last = conn->BaseKeeper->LastNodeData()) {
    if (last->NodeType() == TNodeType::ntItem)
      JumpToItemId(last->ItemId());
    else
      JumpToCatId(last->CatId());
  }
  NeedSavePosition = true;
}

void TSideTree::LinkCatNode(TCat* cat, TTreeNode* node) {
  if (!node || !cat) return;
  cat->node = node;
  AddVirtualChild(cat);
}

void TSideTree::LinkItemNode(TItem* item, TTreeNode* node) {
  if (!node || !item) return;
  item->node = node;
  SetItemIcon(item);
}

// Marks a closed folder as expandable without creating rows; OnExpanding builds them when the user
// opens it.
void TSideTree::AddVirtualChild(TCat* cat) {
  TTreeNode* node = NodeOf(cat);
  if (node && !node->expanded && cat->IsChildren()) SetHasChildren(node, true);
}

// A positive IconMark wins over the item's own icon: mark 3 gives 79. Without a mark IcoIndex is
// used, and 0 there becomes 77.
void TSideTree::SetItemIcon(TItem* item) {
  if (!item) return;
  int32_t index = item->IconMark > 0 ? item->IconMark + 76 : item->IcoIndex;
  if (index == 0) index = 77;
  item->ImageIndex = item->SelectedIndex = index;
}

// The back pointer is cleared only if it still names this node, as the object may have been linked
// to another one by now. The fixed folders' pointers are reset too, so none is left pointing at a
// deleted node.
void TSideTree::OnUnlink(TTreeNode& node) {
  if (node.cat && node.cat->node == &node) node.cat->node = nullptr;
  if (node.item && node.item->node == &node) node.item->node = nullptr;
  if (&node == SorvaneNode) SorvaneNode = nullptr;
  if (&node == DataNode) DataNode = nullptr;
  if (&node == AutoNode) AutoNode = nullptr;
  if (&node == FindNode) FindNode = nullptr;
}

TTreeNode* TSideTree::NodeOf(const TCat* cat) const {
  return cat ? static_cast<TTreeNode*>(cat->node) : nullptr;
}

TTreeNode* TSideTree::NodeOf(const TItem* item) const {
  return item ? static_cast<TTreeNode*>(item->node) : nullptr;
}

// Folders and items are appended in sorted order, then linked. Starting at the former child count
// leaves rows that were already there alone.
void TSideTree::FillChildren(TTreeNode& node, TCat& cat) {
  const size_t first = node.children.size();
  AppendChildren(&node, SortCatList(cat, true), SortItemList(cat, true));
  for (size_t i = first; i < node.children.size(); ++i) {
    TTreeNode* child = node.children[i].get();
    if (child->cat) {
      LinkCatNode(child->cat, child);
    } else {
      LinkItemNode(child->item, child);
    }
  }
}

// Returns whether the node may open. The top row always has its children; any other folder is
// loaded now and its rows are built from scratch, so a changed sort order shows on the next
// opening. A folder that turns out to be empty loses its expander and stays closed.
bool TSideTree::OnExpanding(TTreeNode& node) {
  if (!cats) return false;
  if (&node == SorvaneNode) return true;
  if (!node.cat) return false;
  bool allowed = false;
  if (conn->ConnData->FClsFold) {
    // Opening one folder closes its open siblings; among the fixed
    // folders only those from the saved items on.
    TTreeNode* first = node.parent == SorvaneNode && DataNode ? DataNode : nullptr;
    bool from = first == nullptr;
    std::vector<TTreeNode*> siblings;
    for (auto& s : node.parent->children) siblings.push_back(s.get());
    for (TTreeNode* s : siblings) {
      if (s == first) from = true;
      if (from && s != &node && s->expanded) Collapse(s);
    }
  }
  conn->BaseKeeper->FillCat(node.cat);
  if (node.cat->FirstChildCat || node.cat->FirstChildItem) {
    allowed = true;
    node.has_children = false;
    DeleteChildren(&node);
    FillChildren(node, *node.cat);
  } else {
    SetHasChildren(&node, false);
  }
  SetIgnoreEnter();
  return allowed;
}

// The top row stays open, since the fixed folders that AutoNode, FindNode and DataNode point to
// are its children.
bool TSideTree::OnCollapsing(TTreeNode& node) {
  return &node != SorvaneNode;
}

// The rows are deleted, not hidden, so the expander has to be set again for a folder that still
// has content. If the focused row was among the deleted ones, the focus goes to the folder.
void TSideTree::OnCollapsed(TTreeNode& node) {
  ClearChildNodes(&node);
  if (node.cat && node.cat->IsChildren()) SetHasChildren(&node, true);
  if (!focused()) SelectNode(&node);
  SetIgnoreEnter();
}

void TSideTree::ClearChildNodes(TTreeNode* node) {
  DeleteChildren(node);
}

// --- looks ------------------------------------------------------------------------------

std::u16string TSideTree::Text(const TTreeNode& node) const {
  if (node.cat) return node.cat->title;
  if (!node.item) return {};
  // During the in-place edit the bare title is used, as NodeTitle may build another text from the
  // title and date options.
  if (CurEditNode == &node) return node.item->title;
  const TConnData* data = conn ? conn->ConnData : nullptr;
  return node.item->NodeTitle(data ? data->FTreeTitle : ttTitle, data && data->FShowDate);
}

std::u16string TSideTree::EditText(const TTreeNode& node) const {
  if (node.cat) return node.cat->title;
  return node.item ? node.item->title : std::u16string();
}

std::u16string TSideTree::StaticText(const TTreeNode& node) const {
  return node.cat ? node.cat->StaticText() : std::u16string();
}

int32_t TSideTree::Icon(const TTreeNode& node) const {
  if (node.cat) return focused() == &node ? node.cat->RealCatSelectedIndex() : node.cat->IcoIndex;
  return node.item ? node.item->ImageIndex : -1;
}

uint32_t TSideTree::TextColour(const TTreeNode& node) const {
  return IsItBookmarkNode(&node) ? kBlue : 0;
}

uint32_t TSideTree::StaticColour(const TTreeNode& node) const {
  return focused() == &node ? kSilver : kGray;
}

// --- navigation -------------------------------------------------------------------------

bool TSideTree::GetFocusedNode(TTreeNode*& node) const {
  node = InTreeMode ? focused() : nullptr;
  return node != nullptr;
}

bool TSideTree::IsItPageNode(const TTreeNode* node) {
  return node && node->item && dynamic_cast<const TPage*>(node->item);
}

bool TSideTree::IsItBookmarkNode(const TTreeNode* node) {
  if (!node || !node->item) return false;
  if (auto* link = dynamic_cast<const TFindItem*>(node->item))
    return dynamic_cast<const TBookmark*>(link->RealItem) != nullptr;
  return dynamic_cast<const TBookmark*>(node->item) != nullptr;
}

TCat* TSideTree::FolderOf(const TTreeNode* node) const {
  if (!node) return nullptr;
  return node->cat ? node->cat : node->item->ContainerCat();
}

// With one node selected this is that folder, or the folder holding that item. With several it is
// the folder around the first one; a fixed folder has no ParentCat, so SorvaneCat stands in.
TCat* TSideTree::GetCurCatNode() const {
  const std::vector<TTreeNode*> selected = Selected();
  if (selected.size() <= 1) return InTreeMode ? FolderOf(focused()) : nullptr;
  const TTreeNode* first = selected.front();
  if (first->cat) return first->cat->ParentCat ? first->cat->ParentCat : SorvaneCat;
  return first->item->ContainerCat();
}

bool TSideTree::GetCurCat(TCat*& cat) {
  cat = GetCurCatNode();
  return cat != nullptr;
}

bool TSideTree::GetFocused(TCat*& cat, TItem*& item) {
  cat = nullptr;
  item = nullptr;
  TTreeNode* node = nullptr;
  if (!GetFocusedNode(node)) return false;
  cat = node->cat;
  item = node->item;
  return true;
}

int32_t TSideTree::GetCatSort() const {
  const TCat* cat = FolderOf(focused());
  return cat ? cat->SortBy : 0;
}

// Opens the ancestors from the outside in, because a folder's node is created only when its parent
// opens. The folder itself is not opened.
void TSideTree::ExpandToCat(TCat* cat) {
  if (!cat) return;
  std::vector<TCat*> chain;
  for (TCat* c = cat->ParentCat; c; c = c->ParentCat) chain.push_back(c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (TTreeNode* node = NodeOf(*it)) Expand(node);
}

void TSideTree::ScrollIntoFocusedNode() {
  ui.ScrollIntoFocused();
}

void TSideTree::JumpToItemId(const TItemId& id) {
  if (!InTreeMode || !cats) return;
  TCat* cat = cats->FindCat(id.CatId);
  if (!cat) return;
  try {
    ExpandToCat(cat);
    // The folder is selected before the item is looked for, so the selection still lands there
    // when the item no longer exists. A zero id, as JumpToCatId passes, stops at the folder.
    SelectNode(NodeOf(cat));
    if (id.CatId != 0 && id.id != 0) {
      conn->BaseKeeper->FillCat(cat);
      AddVirtualChild(cat);
      TItem* item = nullptr;
      if (cat->FindItem(id, item)) SelectItemInTree(item);
    }
  } catch (...) {
    LogException("e110");
  }
  ScrollIntoFocusedNode();
}

void TSideTree::JumpToCatId(int32_t CatId) {
  JumpToItemId(TItemId{CatId, 0});
}

// For kFindCatId the search folder takes the place of whatever FindCat returned. While updates are
// paused, the scroll to the item is left to StopUpdates.
void TSideTree::ExpandToItem(int32_t CatId, const TItemId& ItemId) {
  if (!InTreeMode || !cats) return;
  TCat* cat = cats->FindCat(CatId);
  if (CatId == kFindCatId && finds) cat = finds;
  if (!cat) return;
  ExpandToCat(cat);
  TTreeNode* node = NodeOf(cat);
  if (node && !node->expanded) {
    SetHasChildren(node, true);
    Expand(node);
  }
  TItem* item = nullptr;
  if (cat->FindItem(ItemId, item)) {
    if (UpdatePaused) AfterPauseScrollIntoFocused = true;
    SelectNode(NodeOf(item));
  }
}

void TSideTree::SelectItemInTree(TItem* item) {
  if (!item) return;
  TCat* cat = item->ContainerCat();
  if (!cat) return;
  ExpandToCat(cat);
  Expand(NodeOf(cat));
  TItem* found = nullptr;
  // The item is looked up by id after the folder has opened, so the node comes from the object the
  // folder holds at that point.
  if (cat->FindItem(item->id, found)) SelectNode(NodeOf(found));
}

void TSideTree::CollapseTopFolders() {
  Collapse(AutoNode);
  Collapse(FindNode);
  Collapse(DataNode);
}

// --- positions --------------------------------------------------------------------------

bool TSideTree::CatPosition(TCat* cat, TCat* parent, TTreeNode*& owner, int& row) const {
  owner = parent ? NodeOf(parent) : SorvaneNode;
  if (!owner || !owner->expanded) return false;
  if (!parent) {
    row = -1;
    return true;
  }
  if (!parent->FirstChildCat) return false;
  const std::vector<TCat*> list = SortCatList(*parent, true);
  const int i = IndexIn(list, cat);
  if (i < 0) return false;
  auto row_of = [&](const TCat* c) -> int {
    const TTreeNode* n = NodeOf(c);
    return n && n->parent == owner ? n->Row() : -1;
  };
  if (i + 1 < static_cast<int>(list.size())) {
    row = row_of(list[i + 1]);
    return row >= 0;
  }
  if (list.size() < 2) {
    row = 0;
    return true;
  }
  // The last folder goes right behind the one before it and is not appended, because the parent's
  // items follow its folders.
  row = row_of(list[i - 1]);
  if (row < 0) return false;
  ++row;
  return true;
}

// The same search for items. Items come after the folders, so the last one can simply be appended
// with row -1.
bool TSideTree::ItemPosition(TItem* item, TCat* cat, int& row) const {
  const TTreeNode* owner = NodeOf(cat);
  if (!owner || !owner->expanded || !cat->FirstChildItem) return false;
  const std::vector<TItem*> list = SortItemList(*cat, true);
  const int i = IndexIn(list, item);
  if (i < 0) return false;
  if (i + 1 < static_cast<int>(list.size())) {
    const TTreeNode* next = NodeOf(list[i + 1]);
    row = next && next->parent == owner ? next->Row() : -1;
    return row >= 0;
  }
  row = -1;
  return true;
}

// Does nothing if the folder already has a node or its parent is closed; in the second case
// OnExpanding creates the row later.
void TSideTree::InsertCatNode(TCat* parent, TCat* cat) {
  if (NodeOf(cat)) return;
  TTreeNode* owner = nullptr;
  int row = -1;
  if (CatPosition(cat, parent, owner, row)) LinkCatNode(cat, AddChild(owner, row, cat, nullptr));
}

void TSideTree::InsertItemNode(TCat* cat, TItem* item) {
  if (NodeOf(item)) return;
  int row = -1;
  if (ItemPosition(item, cat, row)) LinkItemNode(item, AddChild(NodeOf(cat), row, nullptr, item));
}

void TSideTree::MoveCatNode(TCat* cat) {
  TTreeNode* node = NodeOf(cat);
  TCat* parent = cat->ParentCat;
  if (!node || !parent || !NodeOf(parent) || (!cat->NextCat && !cat->PrevCat)) return;
  TTreeNode* owner = nullptr;
  int row = -1;
  if (!CatPosition(cat, parent, owner, row) || owner != node->parent) return;
  // The row is counted with the node in place; moving takes it out first.
  if (row > node->Row()) --row;
  // Example with rows A, B, C, D: if A now sorts before D, the position is 3. Taking A out shifts
  // D to 2, so A moves to row 2.
  if (row != node->Row()) MoveNode(node, owner, row);
}

void TSideTree::MoveItemNode(TCat* cat, TItem* item) {
  TTreeNode* node = NodeOf(item);
  if (!node || !cat || cat->items().count() < 2) return;
  int row = -1;
  if (!ItemPosition(item, cat, row)) return;
  TTreeNode* owner = NodeOf(cat);
  // Append is turned into a real row first. With 5 rows and the node at row 1, 5 becomes 4 below,
  // the last row once the node is taken out.
  if (row < 0) row = static_cast<int>(owner->children.size());
  if (row > node->Row()) --row;
  if (row != node->Row()) MoveNode(node, owner, row);
}

// The folder must still be linked to its parent and neighbours here. With a node, its rows go
// first, then the focus moves away, then the node is deleted. Without one, the closed parent loses
// its expander if this was its only folder and it has no items.
void TSideTree::RemoveCatNode(TCat* cat) {
  if (TTreeNode* node = NodeOf(cat)) {
    if (node->expanded) {
      node->expanded = false;
      ClearChildNodes(node);
    }
    MoveFocusAway(node);
    DeleteNode(node);
    return;
  }
  TCat* parent = cat->ParentCat;
  TTreeNode* pnode = NodeOf(parent);
  if (pnode && !parent->FirstChildItem && !cat->PrevCat && !cat->NextCat &&
      (parent->Filled == CatFilled::cfFill || parent->CountItems == 0)) {
    Collapse(pnode);
    ClearChildNodes(pnode);
    SetHasChildren(pnode, false);
  }
}

// Must run before the node is deleted, so the focus ends on a row that stays. With a multiple
// selection the part outside the node is kept. Otherwise the next sibling is taken, then the
// previous one, then the parent, but not the invisible root.
void TSideTree::MoveFocusAway(TTreeNode* node) {
  TTreeNode* focus = focused();
  if (!node || !focus) return;
  const std::vector<TTreeNode*> selected = Selected();
  if (selected.size() > 1 && Contains(node, focus)) {
    for (TTreeNode* other : selected) {
      if (!Contains(node, other)) {
        std::vector<TTreeNode*> rest;
        for (TTreeNode* s : selected)
          if (!Contains(node, s)) rest.push_back(s);
        SetSelection(rest, other);
        if (view()) view()->SelectionChanged();
        return;
      }
    }
  }
  if (!Contains(node, focus) && !node->selected) return;
  TTreeNode* next = node->NextSibling();
  if (!next) next = node->PrevSibling();
  if (!next && node->parent != &root()) next = node->parent;
  if (next) SelectNode(next);
}

// Deletes and rebuilds the rows of an open folder, so a new sort order or content shows. The
// focused item is remembered by id because its node does not survive; if it is gone afterwards,
// the folder gets the focus.
void TSideTree::RebuildExpandedCat(TCat* cat) {
  TTreeNode* node = NodeOf(cat);
  if (!node || !node->expanded) return;
  TItemId keep;
  if (TTreeNode* focus = focused(); focus && focus->item && focus->parent == node)
    keep = focus->item->id;
  node->expanded = false;
  ClearChildNodes(node);
  if (view()) view()->ExpandChanged(node);
  Expand(node);
  TItem* item = nullptr;
  if (!keep.IsEmpty() && cat->FindItem(keep, item)) SelectNode(NodeOf(item));
  if (!focused()) SelectNode(node);
}

// Shows the folder's page again only if the browser is on it now. An error here is dropped, so the
// tree change that called this still completes.
void TSideTree::ReshowCatPage(TCat* cat) {
  try {
    const TBrowserRef& ie = conn->ConnIE->ie();
    if (!ie || !cat) return;
    const TZQURLParams url = ParseZQURL(ie->DocumentURL());
    if (url.mtype == TQDZQType::mtCat && url.CatId == cat->id)
      conn->ConnClients->ShowCat(cat, ViewCatType::vcNav, false);
  } catch (...) {
  }
}

// --- commands ---------------------------------------------------------------------------

bool TSideTree::HasItems(const TCat* cat) const {
  if (!cat) return false;
  // Until a folder is completely filled its item list may be short or empty, so the count is used
  // instead.
  if (cat->Filled == CatFilled::cfFill) return cat->FirstChildItem != nullptr;
  return cat->CountItems > 0;
}

// Builds the bit set of commands allowed for the node, and KeyUp relies on it as well, not just
// the buttons. The order of the type tests matters, as special kinds are tried before the general
// branch. A multiple selection gets the update and print commands for folders even if the focused
// folder is empty, since other selected nodes may have items.
TButtonsEn TSideTree::GetButtonsEn(const TTreeNode* node, bool single) const {
  TButtonsEn b = 0;
  auto add = [&b](std::initializer_list<TButtonEn> list) {
    for (TButtonEn e : list) b |= Bit(e);
  };
  // Depends on the search results and not on the node, so it is set even when no node is given.
  if (finds && finds->FirstChildItem) add({beClearList});
  if (!node) return b;
  auto prev_next = [&] {
    // Only a sibling that is an item counts: the first item below the folders has no previous one.
    if (TTreeNode* p = node->PrevSibling(); p && p->item) add({beItemPrev});
    if (TTreeNode* n = node->NextSibling(); n && n->item) add({beItemNext});
  };
  const bool multi = !single;
  if (TItem* item = node->item) {
    prev_next();
    const bool content = item->HasContent();
    if (auto* link = dynamic_cast<TFindItem*>(item)) {
      add({beMove, beCopy, beDelete, beExport, beRemove, beBackup, beSort});
      if (single) {
        add({beRename, beCopyURL, beJump, beMark, beMail, beItem});
        if (content) {
          add({beAppend, bePrintPage});
          if (!dynamic_cast<TAutoPage*>(link->RealItem)) add({beUpdateItems, bePaste});
        } else {
          add({beBookmark});
        }
      } else {
        add({bePrintPage});
      }
    } else if (dynamic_cast<TAutoPage*>(item)) {
      add({beMove, beCopy, beDelete, beExport, beBackup, beSort, bePrintPage});
      if (single) add({beRename, beCopyURL, beMark, beMail, beItem, beCatThumb});
    } else {
      add({beCat, beMove, beCopy, beDelete, beExport, beBackup, beSort, bePaste, beImport, beFav});
      if (single) {
        add({beRename, beCopyURL, beMark, beMail, beItem, beCatThumb});
        if (content)
          add({beUpdateItems, beAppend, bePrintPage});
        else
          add({beBookmark});
      } else {
        add({bePrintPage});
      }
    }
  } else if (TCat* cat = node->cat) {
    const bool items = HasItems(cat);
    if (dynamic_cast<TFind*>(cat)) {
      add({beClsFolds, beSort});
      if (items) add({beUpdateItems, bePrintPage});
      if (single) add({beExport, beBackup});
      if (multi) add({beUpdateItems, bePrintPage});
    } else if (dynamic_cast<TTopCat*>(cat) && cat->id == kDataCatId) {
      add({beCat, beClsFolds, beSort, beFav});
      if (items) add({beUpdateItems, bePrintPage});
      if (single) add({beExport, beBackup, beRestore, bePaste, beImport});
      if (multi) add({beUpdateItems, bePrintPage});
    } else if (dynamic_cast<TTopCat*>(cat) && cat->id == kAutoCatId) {
      add({beClsFolds});
      if (single) add({beExport, beBackup});
    } else if (dynamic_cast<TTopCat*>(cat)) {
      add({beClsFolds});
    } else if (dynamic_cast<TAutoYMCat*>(cat)) {
      add({beDelete, beExport, beClsFolds, beBackup});
    } else if (dynamic_cast<TAutoDayCat*>(cat)) {
      add({beMove, beCopy, beDelete, beExport, beClsFolds, beBackup, beSort});
      if (items || multi) add({bePrintPage});
    } else {
      add({beCat, beMove, beCopy, beDelete, beExport, beClsFolds, beBackup, beSort, bePaste,
           beImport, beFav});
      if (items) add({beUpdateItems, bePrintPage});
      if (single) add({beRename, beRestore});
      if (multi) add({beUpdateItems, bePrintPage});
    }
  }
  if (multi) add({beMulti});
  return b;
}

bool TSideTree::CanRenameNode(const TTreeNode* node) const {
  if (!node) return false;
  if (node->item) return true;
  return node->cat && !IsTopOrAutoCat(node->cat);
}

// Differs from CanRenameNode for day folders: they can be copied and moved but not renamed.
bool TSideTree::CanCopyMoveNode(const TTreeNode* node) const {
  if (!node) return false;
  if (node->item) return true;
  const TCat* cat = node->cat;
  return cat && !dynamic_cast<const TTopCat*>(cat) && !dynamic_cast<const TFind*>(cat) &&
         !dynamic_cast<const TAutoYMCat*>(cat);
}

void TSideTree::UpdateButtons() {
  TTreeNode* node = focused();
  if (!node) return;
  ui.ButtonsChanged(GetButtonsEn(node, !TNodeTree::MultiSelected()));
  if (conn) conn->ConnClients->OnChangeToolButtons();
}

void TSideTree::OnFocusChanged() {
  if (!conn) return;
  if (conn->ConnMenu) conn->ConnMenu->ClearIEContMenuVars();
  if (!conn->ConnData->FEnterKey) {
    // Each focus change made by a plain Up or Down starts the wait again. Three quick presses
    // therefore open only the third row, 500 ms after the last press. Any other focus change
    // cancels a pending opening.
    ui.StopTimer(TSideTimer::ShowKey);
    if (ShowNextItem) {
      ShowNextItem = false;
      ui.StartTimer(TSideTimer::ShowKey);
    }
  }
  UpdateButtons();
  ChangeHBand();
  TTreeNode* node = focused();
  // While the tree is being filled or cleared, or several nodes are selected, the remembered
  // position stays as it is. A search link is remembered by its folder, other items by their id.
  if (!NeedSavePosition || !node || TNodeTree::MultiSelected()) return;
  TLastNodeData* last = conn->BaseKeeper->LastNodeData();
  if (!last) return;
  if (node->cat || dynamic_cast<TFindItem*>(node->item)) {
    if (TCat* cat = GetCurCatNode()) last->SetCatId(cat->id);
  } else if (node->item) {
    last->SetItemId(node->item->id);
  }
}

// Makes KeyDown swallow one Enter within the next 200 ms, so the key that ended an edit or a
// dialog does not also open the focused row.
void TSideTree::SetIgnoreEnter() {
  IgnoreEnter = true;
  ui.StartTimer(TSideTimer::IgnoreEnter);
}

void TSideTree::TimerFired(TSideTimer timer) {
  // Stopped before the switch, not after it, because the FirstRun case starts its timer again and
  // that start must last.
  ui.StopTimer(timer);
  switch (timer) {
    case TSideTimer::IgnoreEnter:
      IgnoreEnter = false;
      break;
    case TSideTimer::PauseUpdate:
      StopUpdates();
      break;
    case TSideTimer::ShowKey:
      if (conn) conn->ConnClients->ShowCurrentItem(TViewMode::vmZQ);
      break;
    case TSideTimer::FirstRun: {
      if (!FirstRun || !conn) break;
      // The help page goes after the browser's own start page: a tab that
      // has no document yet (its start page is still to come, as in a
      // host slow to start) would load that over the help page.
      const TBrowserRef& ie = conn->ConnIE->ie();
      if (!ie || ie->DocumentURL().empty()) {
        FirstRunStartSeen = false;
        ui.StartTimer(TSideTimer::FirstRun);
        break;
      }
      // The address shows before its load ends: give the start page one
      // more tick to finish, or the help page would cut its load off.
      if (!FirstRunStartSeen) {
        FirstRunStartSeen = true;
        ui.StartTimer(TSideTimer::FirstRun);
        break;
      }
      // With ticks 500 ms apart, an address first seen at 1000 ms leads to the help page at 1500
      // ms.
      FirstRun = false;
      if (const int32_t flags = FirstRunHelpFlags(ie->DocumentURL()); flags >= 0)
        ie->Navigate(kHelpStartPage, flags, flags != 0);
      break;
    }
    case TSideTimer::CreateHBand:
      if (!fHided && conn && !Host().flags.IsMainProgramHost) conn->ConnClients->ViewHBand();
      break;
  }
}

// --- the citation panel ---------------------------------------------------------------

bool TSideTree::FillHBandData() {
  TTreeNode* node = nullptr;
  if (!GetFocusedNode(node) || !node) return false;
  hbData = TCitStyleForEditor();
  if (TCat* cat = node->cat) {
    hbData.IsCat = true;
    hbData.MetaData.date = cat->date;
    hbData.CatId = cat->id;
    hbData.MetaData.title = cat->title;
    hbData.MetaData.comment = cat->comment;
    hbData.TitleReadOnly = IsTopOrAutoCat(cat);
    hbData.CommentReadOnly = cat->id == 1 || cat->id == 3 || cat->id == 5;
    return true;
  }
  TItem* item = node->item;
  if (!item) return false;
  hbData.IsCat = false;
  hbData.MetaData.date = item->date;
  hbData.MetaData.IconMark = static_cast<TIconMark>(item->IconMark);
  hbData.MetaData.url = item->URL;
  hbData.MetaData.title = item->title;
  hbData.ItemId = item->id;
  std::unique_ptr<TItemMetaData> meta;
  std::unique_ptr<TItemCitation> citation;
  // Without the server's answer the panel shows what the model knows.
  if (conn && conn->ZQSrv && conn->ZQSrv->GetItemMetaData(item->id, meta, citation)) {
    if (meta) {
      hbData.MetaData.comment = meta->comment;
      hbData.MetaData.KeyWords = meta->KeyWords;
    }
    if (citation) hbData.citation = *citation;
  }
  return true;
}

// Edits to the former node are saved first, because filling hbData for the new one would lose what
// they are compared with.
void TSideTree::ChangeHBand() {
  if (!conn) return;
  SaveHBandData();
  if (!conn->ConnClients->IsHBandVisible()) return;
  if (!InTreeMode) {
    conn->ConnClients->SetHData(nullptr, false);
    return;
  }
  TTreeNode* node = nullptr;
  if (GetFocusedNode(node) && node && FillHBandData()) {
    hbFilled = true;
    conn->ConnClients->SetHData(&hbData, true);
  }
}

// Sends the panel's edits to the server and returns whether anything was sent. Nothing is sent for
// unchanged data or for a folder that no longer exists. Title and comment of a folder go as
// separate requests, each only if it changed.
bool TSideTree::SaveHBandData() {
  if (!hbFilled || !conn) return false;
  if (!conn->ConnClients->IsHBand() && !Host().flags.IsMainProgramHost) return false;
  // Cleared before the work, so one filling is saved at most once, and the next save needs a new
  // FillHBandData.
  hbFilled = false;
  const TCitStyleForEditor* edited = conn->ConnClients->GetHData();
  if (!edited || !conn->ZQSrv) return false;
  if (edited->IsCat) {
    if (!cats || !cats->FindCat(edited->CatId)) return false;
    bool sent = false;
    if (CatTitleChanged(hbData, *edited)) {
      auto data = std::make_unique<TJSONData>(jsObject);
      data->AddWideStr(u"title", edited->MetaData.title);
      conn->ZQSrv->ChangeCatAsync(edited->CatId, std::move(data));
      sent = true;
    }
    if (CatCommentChanged(hbData, *edited)) {
      auto data = std::make_unique<TJSONData>(jsObject);
      data->AddWideStr(u"comment", edited->MetaData.comment);
      conn->ZQSrv->ChangeCatAsync(edited->CatId, std::move(data));
      sent = true;
    }
    return sent;
  }
  if (!ItemDataChanged(hbData, *edited)) return false;
  conn->ZQSrv->ChangeItemMetaData(edited->ItemId, edited->MetaData, edited->citation);
  return true;
}

void TSideTree::RenameClick() {
  TTreeNode* node = nullptr;
  if (GetFocusedNode(node) && CanRenameNode(node) && !CurEditNode) ui.StartEdit(node);
  SetIgnoreEnter();
}

void TSideTree::EditEnded(bool cancelled) {
  SetIgnoreEnter();
  TTreeNode* node = CurEditNode;
  // Cleared before the repaint, so Text gives the full row title again and not the bare one used
  // for editing.
  CurEditNode = nullptr;
  if (!cancelled) Repaint(node);
}

// A folder's rename waits for the answer, so a refused name can be reported at once. An item's
// rename reports nothing here.
void TSideTree::NewText(TTreeNode& node, const std::u16string& text) {
  if (!conn) return;
  if (node.cat) {
    auto json = std::make_unique<TJSONData>();
    json->AddWideStr(u"title", text);
    bool renamed = false;
    conn->ZQSrv->ChangeCat(node.cat->id, std::move(json), renamed);
    // The node keeps the mirror's title until the server's notice.
    if (!renamed) {
      ShowConnMessage(conn->ConnIE->phwnd(), InterfaceString(iCatNameBusy), 2, 4);
      ui.FocusTree();
    }
  } else if (node.item) {
    // What the server stores reaches the node through its notice.
    conn->ZQSrv->ChangeItem(node.item->id, RenamedItemJSON(*node.item, text));
  }
}

void TSideTree::NewCatClick() {
  if (!conn) return;
  TCat* cat = GetCurCatNode();
  if (!cat) return;
  int32_t id = 0;
  if (!conn->ZQSrv->AddCat(cat->id, InterfaceString(iNewFolder), id) || id <= 0) {
    ShowConnMessage(conn->ConnIE->phwnd(), InterfaceString(ierCreateFolder), 0, 4);
    return;
  }
  // The new folder is fetched and put into the mirror straight away instead of waiting for the
  // server's notice, because its node is needed now for the in-place edit. If that yields nothing,
  // the mirror may already have it under this id.
  std::unique_ptr<TJSONData> json = conn->ZQSrv->GetCat(id);
  TCat* added = json ? conn->BaseKeeper->AddCat(json.get()) : nullptr;
  if (!added) added = cats ? cats->FindCat(id) : nullptr;
  if (!added) return;
  Expand(NodeOf(cat));
  if (TTreeNode* node = NodeOf(added)) {
    SelectNode(node);
    ui.StartEdit(node);
  }
}

// Clicks with a modifier are left out, since the view uses them to extend the selection.
void TSideTree::ClickOpen(bool OnLabel, TKeyMods mods) {
  if (btype != BrowseType::btSingle || mods.shift || mods.alt || mods.ctrl || !OnLabel) return;
  if (conn) conn->ConnClients->ShowCurrentItem(TViewMode::vmNormal);
}

void TSideTree::DoubleClickOpen(TTreeNode* under) {
  if (btype != BrowseType::btDouble || !under || under != focused()) return;
  // The double click may also have opened or closed a folder, which sets IgnoreEnter; without this
  // reset the next Enter would be lost.
  IgnoreEnter = false;
  if (conn) conn->ConnClients->ShowCurrentItem(TViewMode::vmNormal);
}

// True means the key is used up and the view must not see it. During an edit nothing is handled
// here.
bool TSideTree::KeyDown(TSideKey key, TKeyMods mods) {
  if (CurEditNode || !conn) return false;
  if (conn->ConnMenu) conn->ConnMenu->ClearIEContMenuVars();
  TTreeNode* focus = focused();
  switch (key) {
    case TSideKey::Enter:
      if (IgnoreEnter) {
        IgnoreEnter = false;
      } else {
        conn->ConnClients->ShowCurrentItem(mods.ctrl ? TViewMode::vmOriginal : TViewMode::vmNormal);
      }
      return true;
    case TSideKey::Left:
      // The view still gets the key, but OnCollapsing keeps the top row itself open, so only the
      // fixed folders below it close.
      if (focus && focus == SorvaneNode) CollapseTopFolders();
      return false;
    case TSideKey::Up:
    case TSideKey::Down:
      if (mods.ctrl && focus) {
        TTreeNode* parent = focus->parent == &root() ? &root() : focus->parent;
        // Ctrl+Up goes to the first row beside the focused one, Ctrl+Down to the last.
        if (!parent->children.empty())
          SelectNode(key == TSideKey::Up ? parent->children.front().get()
                                         : parent->children.back().get());
        return true;
      }
      // Only a mark: the view moves the focus after this returns false, and OnFocusChanged then
      // starts the ShowKey timer.
      if (!mods.shift && !mods.alt && !mods.ctrl && !conn->ConnData->FEnterKey) ShowNextItem = true;
      return false;
    case TSideKey::A:
      if (mods.ctrl && focus) {
        // Selects the rows beside the focused one, not the whole tree, and keeps the focus where
        // it is.
        std::vector<TTreeNode*> all;
        for (auto& s : focus->parent->children) all.push_back(s.get());
        SetSelection(all, focus);
        if (view()) view()->SelectionChanged();
        return true;
      }
      return false;
    case TSideKey::F:
      if (mods.ctrl) {
        conn->ConnClients->StartSearch();
        return true;
      }
      return false;
    case TSideKey::F2:
      RenameClick();
      return true;
    case TSideKey::F5:
    case TSideKey::F6:
      // The copy and move dialog comes with the item commands.
      SetIgnoreEnter();
      return true;
    default:
      return false;
  }
}

void TSideTree::KeyUp(TSideKey key, TKeyMods mods) {
  if (!conn) return;
  if (conn->ConnMenu) conn->ConnMenu->ClearIEContMenuVars();
  if (key != TSideKey::Delete || (mods.ctrl && mods.alt) || CurEditNode) return;
  // Delete is the delete command: only where the focused node allows it
  // (never on a fixed folder).
  TTreeNode* node = nullptr;
  if (!GetFocusedNode(node)) return;
  if (!(GetButtonsEn(node, !TNodeTree::MultiSelected()) & Bit(beDelete))) return;
  // A handler in OnDelete replaces the connection's own delete command; the two do not both run.
  if (OnDelete)
    OnDelete();
  else if (conn->ConnItems)
    conn->ConnItems->Delete();
}

std::vector<std::pair<TCat*, TItem*>> TSideTree::SelectedNodes() {
  std::vector<std::pair<TCat*, TItem*>> nodes;
  for (TTreeNode* node : Selected()) nodes.emplace_back(node->cat, node->item);
  return nodes;
}

// The rows are collapsed before the folder is cleared, so no node is left pointing at an item that
// has gone. Setting cfPart marks the folder as incomplete for FillCat, and a folder that was open
// is opened again.
void TSideTree::RefillCat(TCat* cat) {
  TTreeNode* node = NodeOf(cat);
  const bool open = node && node->expanded;
  if (node) Collapse(node);
  cat->Clear();
  cat->Filled = CatFilled::cfPart;
  if (conn) conn->BaseKeeper->FillCat(cat);
  if (open) Expand(node);
}

void TSideTree::UpdateFindsList() {
  if (finds) RebuildExpandedCat(finds);
}

// --- reactions to the server's changes ------------------------------------------------------

void TSideTree::StartUpdates() {
  if (!InTreeMode) return;
  UpdatePaused = true;
  AfterPauseScrollIntoFocused = false;
  ui.StartTimer(TSideTimer::PauseUpdate);
  ui.SetBusyCursor(true);
}

void TSideTree::StopUpdates() {
  if (!UpdatePaused) return;
  ui.StopTimer(TSideTimer::PauseUpdate);
  UpdatePaused = false;
  if (AfterPauseScrollIntoFocused) ui.ScrollIntoFocused();
  ui.SetBusyCursor(false);
}

// Handlers that call this push the end back: with a start at 0 s and changes at 0.6 s and 1.2 s,
// the pause ends at 2.2 s. Outside a pause it does nothing.
void TSideTree::ProlongPause() {
  if (ui.TimerActive(TSideTimer::PauseUpdate)) ui.StartTimer(TSideTimer::PauseUpdate);
}

void TSideTree::SelectDuringPause(TTreeNode* node) {
  if (!node) return;
  SelectNode(node);
  if (UpdatePaused) AfterPauseScrollIntoFocused = true;
}

bool TSideTree::Shows(const TCat* cat) const {
  return InTreeMode && cats && cat;
}

void TSideTree::AddCat(TCat* cat) {
  ProlongPause();
  if (!Shows(cat)) return;
  if (cat->ParentCat) {
    InsertCatNode(cat->ParentCat, cat);
    AddVirtualChild(cat->ParentCat);
  } else if (SorvaneNode && !NodeOf(cat)) {
    LinkCatNode(cat, AddChild(SorvaneNode, -1, cat, nullptr));
  }
  // Finishes what ExpandAutoFolder began when the folder had not reached the mirror yet.
  if (NeedExpandAuto && cat->id == ExpandAutoCatId) {
    NeedExpandAuto = false;
    ExpandToCat(cat);
    SelectNode(NodeOf(cat));
  }
}

void TSideTree::DeleteCat(TCat* cat) {
  ProlongPause();
  if (!Shows(cat)) return;
  // The focus has moved to a remaining row after this, so ShowCurrentItem below replaces the
  // deleted folder's page with that of another node.
  RemoveCatNode(cat);
  Repaint(FindNode);
  try {
    const TBrowserRef& ie = conn->ConnIE->ie();
    const TZQURLParams url = ParseZQURL(ie ? ie->DocumentURL() : u"");
    if (url.mtype == TQDZQType::mtCat && url.CatId == cat->id)
      conn->ConnClients->ShowCurrentItem(TViewMode::vmZQ);
  } catch (...) {
  }
}

void TSideTree::CopiedCat(TCat* cat, bool NeedExp) {
  ProlongPause();
  if (!Shows(cat) || !NeedExp) return;
  ExpandToCat(cat);
  SelectDuringPause(NodeOf(cat));
}

// The mirror already holds the new parent here. The old node is removed wherever it was, then a
// new one is inserted if the parent is open. If the parent is closed and NeedExp is set, opening
// it builds the row; otherwise only its expander is set.
void TSideTree::ChangedPosition(TCat* cat, TCat*, bool NeedExp) {
  ProlongPause();
  if (!Shows(cat)) return;
  if (TTreeNode* node = NodeOf(cat)) {
    if (node->expanded) {
      node->expanded = false;
      ClearChildNodes(node);
    }
    MoveFocusAway(node);
    DeleteNode(node);
  }
  TCat* parent = cat->ParentCat;
  TTreeNode* pnode = parent ? NodeOf(parent) : SorvaneNode;
  if (pnode && pnode->expanded) {
    InsertCatNode(parent, cat);
  } else if (NeedExp && parent) {
    ExpandToCat(parent);
    if ((pnode = NodeOf(parent)) && !pnode->expanded) {
      AddVirtualChild(parent);
      Expand(pnode);
    }
  } else if (parent) {
    AddVirtualChild(parent);
  }
  if (NeedExp) SelectDuringPause(NodeOf(cat));
}

void TSideTree::ChangedSortBy(TCat* cat) {
  if (!Shows(cat)) return;
  if (NodeOf(cat)) RebuildExpandedCat(cat);
  ReshowCatPage(cat);
}

void TSideTree::ChangedTitle(TCat* cat) {
  TTreeNode* node = Shows(cat) ? NodeOf(cat) : nullptr;
  if (!node) return;
  Repaint(node);
  if (node == focused()) {
    // The server's data win over unsaved edits in the panel.
    hbFilled = false;
    ChangeHBand();
  }
  // Other sort orders do not depend on the title, so the row can stay where it is.
  if (SortsByNameOrUrl(cat->ParentCat)) MoveCatNode(cat);
}

void TSideTree::ChangedCatIco(TCat* cat) {
  if (Shows(cat)) Repaint(NodeOf(cat));
}

void TSideTree::ChangedCatComment(TCat* cat) {
  if (Shows(cat) && NodeOf(cat) && NodeOf(cat) == focused()) {
    // With the flag off, ChangeHBand skips its saving step and refills the panel from the changed
    // folder.
    hbFilled = false;
    ChangeHBand();
  }
}

void TSideTree::AddItem(TCat* cat, TItem* item) {
  ProlongPause();
  TTreeNode* node = Shows(cat) ? NodeOf(cat) : nullptr;
  if (!node) return;
  Repaint(node);
  // A closed folder has no rows to insert into, so it only gets its expander.
  if (node->expanded) {
    if (item) InsertItemNode(cat, item);
    UpdateButtons();
  } else {
    AddVirtualChild(cat);
  }
}

// Must be asked before the item takes over the new values, since it compares them with the item's
// present ones. In a folder sorted by date a new title alone gives false. An item without a node
// has nothing to move.
bool TSideTree::NeedMoveItem(TItem* item, TDateTime date, std::u16string_view title) {
  if (!NodeOf(item)) return false;
  const TCat* cat = item->ContainerCat();
  const int32_t mode = cat ? cat->SortBy : AscNone;
  if (mode == AscName || mode == DescName) return title != item->title;
  if (mode == AscDate || mode == DescDate) return CompareDates(date, item->date) != 0;
  return false;
}

void TSideTree::ChangedItem(TItem* item, bool move) {
  ProlongPause();
  TTreeNode* node = NodeOf(item);
  if (!node) return;
  Repaint(node);
  if (node == focused()) {
    hbFilled = false;
    ChangeHBand();
  }
  if (move) {
    MoveItemNode(item->ContainerCat(), item);
    UpdateButtons();
  }
}

void TSideTree::DeleteItemNode(TItem* item) {
  TTreeNode* node = NodeOf(item);
  if (!node) return;
  MoveFocusAway(node);
  DeleteNode(node);
  UpdateButtons();
}

void TSideTree::DeletedItemFromCat(TCat* cat) {
  TTreeNode* node = Shows(cat) ? NodeOf(cat) : nullptr;
  if (!node) return;
  if (!cat->IsChildren()) {
    // An open folder that has just lost its last content is closed by hand and loses its expander;
    // one that still has content is only repainted.
    if (node->expanded) {
      node->expanded = false;
      if (view()) view()->ExpandChanged(node);
    }
    ClearChildNodes(node);
    SetHasChildren(node, false);
  }
  Repaint(node);
}

// Takes an entry out of the search results; the item in its own folder is not touched. The row
// goes before the link it points to.
void TSideTree::RemoveItem(const TItemId& ItemId) {
  ProlongPause();
  if (!finds) return;
  TItem* link = finds->items().Find(ItemId);
  if (!link) return;
  if (TTreeNode* node = NodeOf(link)) {
    MoveFocusAway(node);
    DeleteNode(node);
  }
  finds->items().DeleteById(ItemId);
  Repaint(FindNode);
}

void TSideTree::SearchClick() {
  if (!conn || !InTreeMode) return;
  TCat* scope = conn->ConnMenu ? conn->ConnMenu->cmCat() : nullptr;
  if (!scope) GetCurCat(scope);
  // The scope is the context menu's folder, or else the current one; without either the dialog
  // gets "0".
  const std::string id = scope ? std::to_string(scope->id) : "0";
  LaunchDialog(dialog_names::kFind, conn, {id});
  SetIgnoreEnter();
  ui.FocusTree();
}

void TSideTree::ClearFindsClick() {
  if (!InTreeMode || !finds || !FindNode) return;
  // The focus leaves the result rows before they are deleted by the collapse.
  if (TTreeNode* focus = focused(); focus && focus->parent == FindNode) SelectNode(FindNode);
  Collapse(FindNode);
  finds->Clear();
  ReshowCatPage(finds);
  ClearChildNodes(FindNode);
  // Needed although the folder was collapsed above: OnCollapsed ran while the results still
  // existed and set the expander again.
  SetHasChildren(FindNode, false);
  UpdateButtons();
  Repaint(FindNode);
  SetIgnoreEnter();
}

void TSideTree::RemoveClick() {
  if (!InTreeMode || !finds) return;
  if (TItem* context = conn && conn->ConnMenu ? conn->ConnMenu->cmItem() : nullptr) {
    RemoveItem(context->id);
    return;
  }
  // The ids first: the selection changes while the nodes go.
  std::vector<TItemId> ids;
  for (const TTreeNode* node : Selected())
    if (node->item && dynamic_cast<const TFindItem*>(node->item)) ids.push_back(node->item->id);
  if (ids.empty())
    if (const TTreeNode* focus = focused(); focus && dynamic_cast<TFindItem*>(focus->item))
      ids.push_back(focus->item->id);
  for (const TItemId& id : ids) RemoveItem(id);
  UpdateButtons();
  ui.FocusTree();
  SetIgnoreEnter();
}

void TSideTree::ShowFindResults(std::u16string_view KeyWords, const TItemIdsList& ids) {
  if (!finds || !FindNode || !cats) return;
  // Read before ClearFindsClick, which collapses the folder.
  const bool wasExpanded = FindNode->expanded;
  ClearFindsClick();
  finds->KeyWords = std::u16string(KeyWords);
  finds->date = NowLocal();
  for (const TItemId& id : ids) {
    TCat* cat = nullptr;
    TItem* item = nullptr;
    // Ids that no longer resolve are left out.
    if (cats->FindCat(id.CatId, cat) && cat->FindItem(id, item)) finds->items().AddLink(item);
  }
  Repaint(FindNode);
  // The expander is set before any Expand below, as the new links have no rows yet. An empty
  // result leaves the folder without one.
  SetHasChildren(FindNode, finds->FirstChildItem != nullptr);
  SelectNode(FindNode);
  const bool expand = conn && conn->ConnData && conn->ConnData->FExpandSearch;
  if (expand || wasExpanded) {
    IgnoreEnter = false;
    if (expand)
      conn->ConnClients->ShowCat(finds, ViewCatType::vcNav, false);
    else
      ReshowCatPage(finds);
    Expand(FindNode);
  } else {
    ReshowCatPage(finds);
  }
  UpdateButtons();
}

// Replaces a link whose item went to another folder, because the folder is part of its id. The row
// is kept and handed to the new link. The old link's node pointer is cleared before the old link
// is deleted, so that row no longer belongs to it.
void TSideTree::MoveItemInSearch(const TItemId& OldId, TItem* item) {
  if (!finds || !item || OldId.CatId == item->id.CatId) return;
  TItem* old = finds->items().Find(OldId);
  if (!old) return;
  TItem* link = finds->items().AddLink(item);
  if (TTreeNode* node = NodeOf(old)) {
    node->item = link;
    old->node = nullptr;
    LinkItemNode(link, node);
    Repaint(node);
  }
  finds->items().DeleteById(OldId);
}

void TSideTree::MoveItem(TItem* item, bool NeedExp) {
  ProlongPause();
  if (!item || !InTreeMode || !cats) return;
  TCat* cat = item->ContainerCat();
  if (NeedExp) {
    ExpandToCat(cat);
    TTreeNode* node = NodeOf(cat);
    if (node && !node->expanded) {
      AddVirtualChild(cat);
      Expand(node);
    }
  }
  // A folder that was just opened has its rows in order already, and MoveItemNode then finds
  // nothing to do.
  if (TTreeNode* node = NodeOf(cat); node && node->expanded) MoveItemNode(cat, item);
  if (NeedExp) SelectDuringPause(NodeOf(item));
  UpdateButtons();
}

void TSideTree::ExpandAutoFolder() {
  if (fHided || !InTreeMode || !conn || !cats) return;
  const int32_t id = conn->ZQSrv->CreateCurrentAutoCat();
  conn->OnServ->ProcessChanges();
  // ProcessChanges may have re-read the base, so cats is tested again. If the new folder is not in
  // the mirror yet, its id is kept and AddCat opens it when it arrives.
  if (TCat* cat = cats ? cats->FindCat(id) : nullptr) {
    ExpandToCat(cat);
    SelectNode(NodeOf(cat));
  } else {
    NeedExpandAuto = true;
    ExpandAutoCatId = id;
  }
}

// The rows have to go while the mirror's folders and items still exist, because OnUnlink writes to
// them. Saving the position is off meanwhile, and FillTree turns it on again after restoring it.
void TSideTree::ReReadBaseBefore() {
  if (!InTreeMode) return;
  NeedSavePosition = false;
  Clear();
  cats = nullptr;
}

// FillTree itself falls back to the problem text if the base turns out to have no folders.
void TSideTree::ReReadBaseAfter() {
  if (conn && conn->BaseKeeper->BaseState() == TClientBaseStatus::cbsOk)
    FillTree();
  else
    ShowBaseProblem();
}

}  // namespace sorvane::client

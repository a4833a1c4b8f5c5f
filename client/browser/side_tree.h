// The side bar's tree of the base (TSideFrame's decisions, without the
// window): the root folder with the fixed folders below it and, filled
// when a folder opens, every user folder and item, each node on an object
// of the connection's mirror; the text, icon and colours of a node; the
// commands enabled for the focused node; rename, new folder, keys; and the
// reactions to every change the server reports, which follow the mirror
// without reading the tree again. The window (side_frame) implements
// TSideFrameUi and shows the rows through the node tree's view.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "client/dialogs/node_tree.h"

namespace sorvane::client {

class TCatList;
class TFind;

// The commands the focused node allows (bit n = member n).
enum TButtonEn : int {
  beCat,
  beMove,
  beCopy,
  beDelete,
  beRename,
  beExport,
  beRemove,
  beCopyURL,
  beJump,
  beMark,
  beClearList,
  beClsFolds,
  beSortItems,
  beBackup,
  beRestore,
  beMail,
  beItem,
  beUpdateItems,
  beAppend,
  beSort,
  beMulti,
  bePrintPage,
  bePaste,
  beImport,
  beItemPrev,
  beItemNext,
  beFav,
  beCatThumb,
  beBookmark,
};
using TButtonsEn = uint32_t;
constexpr TButtonsEn Bit(TButtonEn b) {
  return TButtonsEn{1} << b;
}

enum class BrowseType { btSingle, btDouble };

// The frame's timers, by what they are for.
enum class TSideTimer { IgnoreEnter, PauseUpdate, FirstRun, CreateHBand, ShowKey };

// What the tree asks of its window.
class TSideFrameUi {
 public:
  virtual ~TSideFrameUi() = default;
  // The problem text replaces the tree; link: the text opens the options.
  virtual void ShowProblem(const std::u16string& text, bool link) = 0;
  virtual void ShowTree() = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  virtual void StartEdit(TTreeNode* node) = 0;
  virtual void ScrollIntoFocused() = 0;
  virtual void StartTimer(TSideTimer timer) = 0;
  virtual void StopTimer(TSideTimer timer) = 0;
  virtual bool TimerActive(TSideTimer timer) = 0;
  virtual void ButtonsChanged(TButtonsEn buttons) = 0;
  // The tree takes the keyboard focus when it can.
  virtual void FocusTree() = 0;
};

// Keys the tree answers.
enum class TSideKey { None, Enter, Left, Up, Down, A, C, F, V, F2, F5, F6, Delete, F8 };
struct TKeyMods {
  bool shift = false, ctrl = false, alt = false;
};

// The help start page is opened once, in the host browser only.
bool DecideFirstRun(const THostFlags& flags, bool FirstRunSetting);
// Where the first start's help page goes beside the tab's start page: a
// new tab behind it, keeping the page the user asked for (kNav* flags); in
// the tab itself when it shows nothing (about:blank); nowhere (-1) when it
// shows the help page already.
int32_t FirstRunHelpFlags(std::u16string_view StartPageURL);

// The JSON of a renamed item as the server is asked to store it: the
// item's own data with the new title; the item itself keeps its title
// until the server reports the change.
std::unique_ptr<TJSONData> RenamedItemJSON(const TItem& item, const std::u16string& title);

class TSideTree : public TNodeTree, public TConnClient {
 public:
  explicit TSideTree(TSideFrameUi& ui);
  ~TSideTree() override;

  // Joins the connection (registers as its side bar); in a browser
  // process the bar starts hidden.
  void AfterCreate(TConn* conn, bool InBrowserProcess);
  void AfterShow();
  void BeforeDestroy();
  TConn* connection() const { return conn; }

  // The tree mode is InTreeMode; the hidden flag fHided (TConnClient).
  void SetHided(bool hidden);
  int32_t MinWidth() const { return fMinWidth; }
  bool EditNow() const { return CurEditNode != nullptr; }

  // Navigation.
  void FillTree();
  bool GetFocusedNode(TTreeNode*& node) const;
  static bool IsItCatNode(const TTreeNode* node) { return node && node->cat; }
  static bool IsItItemNode(const TTreeNode* node) { return node && node->item; }
  static bool IsItPageNode(const TTreeNode* node);
  static bool IsItBookmarkNode(const TTreeNode* node);
  TCat* FolderOf(const TTreeNode* node) const;
  TCat* GetCurCatNode() const;
  int32_t GetCatSort() const;
  void SelectItemInTree(TItem* item);
  void CollapseTopFolders();
  TTreeNode* NodeOf(const TCat* cat) const;
  TTreeNode* NodeOf(const TItem* item) const;

  // Commands.
  TButtonsEn GetButtonsEn(const TTreeNode* node, bool single) const;
  bool CanRenameNode(const TTreeNode* node) const;
  bool CanCopyMoveNode(const TTreeNode* node) const;
  void UpdateButtons();
  void RenameClick();
  void NewCatClick();
  void ClickOpen(bool OnLabel, TKeyMods mods);
  void DoubleClickOpen(TTreeNode* under);
  // True when the key was consumed.
  bool KeyDown(TSideKey key, TKeyMods mods);
  void KeyUp(TSideKey key, TKeyMods mods);
  void TimerFired(TSideTimer timer);
  // The problem text's link.
  void ProblemClicked();
  void EditEnded(bool cancelled);

  // TNodeTree: looks and editing.
  std::u16string Text(const TTreeNode& node) const override;
  std::u16string StaticText(const TTreeNode& node) const override;
  int32_t Icon(const TTreeNode& node) const override;
  uint32_t TextColour(const TTreeNode& node) const override;
  bool CanEdit(const TTreeNode& node) const override { return CanRenameNode(&node); }
  void NewText(TTreeNode& node, const std::u16string& text) override;
  std::u16string EditText(const TTreeNode& node) const override;
  // The static text's colour (0xRRGGBB).
  uint32_t StaticColour(const TTreeNode& node) const;

  // TConnClient: what the connection calls.
  void ChangeLang() override;
  void ChangeTreeTitle() override;
  void ReadOptions() override;
  void AddCat(TCat* cat) override;
  void DeleteCat(TCat* cat) override;
  void ChangedSortBy(TCat* cat) override;
  void ChangedTitle(TCat* cat) override;
  void ChangedCatIco(TCat* cat) override;
  void ChangedCatComment(TCat* cat) override;
  void ChangedPosition(TCat* cat, TCat* OldParentCat, bool NeedExp) override;
  void AddVirtualChild(TCat* cat) override;
  void StartUpdates() override;
  void StopUpdates() override;
  void ScrollIntoFocusedNode() override;
  void AddItem(TCat* cat, TItem* item) override;
  void RemoveItem(const TItemId& ItemId) override;
  void DeleteItemNode(TItem* item) override;
  void DeletedItemFromCat(TCat* cat) override;
  void MoveItemInSearch(const TItemId& OldId, TItem* item) override;
  void MoveItem(TItem* item, bool NeedExp) override;
  bool NeedMoveItem(TItem* item, TDateTime date, std::u16string_view title) override;
  void SetItemIcon(TItem* item) override;
  void ChangedItem(TItem* item, bool move) override;
  void CopiedCat(TCat* cat, bool NeedExp) override;
  void ExpandToItem(int32_t CatId, const TItemId& ItemId) override;
  void ExpandToCat(TCat* cat) override;
  void JumpToItemId(const TItemId& id) override;
  void JumpToCatId(int32_t CatId) override;
  void SetIgnoreEnter() override;
  // In tree mode the tree takes the keyboard focus when it can.
  void StartSetFocus() override {
    if (InTreeMode) ui.FocusTree();
  }
  bool GetCurCat(TCat*& cat) override;
  bool GetFocused(TCat*& cat, TItem*& item) override;
  bool MultiSelected() override { return TNodeTree::MultiSelected(); }
  bool SingleSelected() override { return TNodeTree::SingleSelected(); }
  std::vector<std::pair<TCat*, TItem*>> SelectedNodes() override;
  void SelectFocusedOnly() override { SelectNode(focused()); }
  void RefillCat(TCat* cat) override;
  void UpdateFindsList() override;
  void ExpandAutoFolder() override;
  // The search: the find dialog over the scope of the context menu's or
  // the current folder; the ids it found become the search results.
  void SearchClick() override;
  void ShowFindResults(std::u16string_view KeyWords, const TItemIdsList& ids) override;
  void ClearFindsClick();
  // Takes the context menu's item, else the chosen items, out of the
  // search results; the items themselves stay where they are.
  void RemoveClick();
  void ReReadBaseBefore() override;
  void ReReadBaseAfter() override;

  // The citation panel: writes back its edits and refills it with the
  // focused folder or item; the write-back alone, true when something was
  // sent.
  void ChangeHBand() override;
  bool SaveHBandData();

  // State the window and the tests read.
  TTreeNode* SorvaneNode = nullptr;
  TTreeNode* DataNode = nullptr;
  TTreeNode* AutoNode = nullptr;
  TTreeNode* FindNode = nullptr;
  BrowseType btype = BrowseType::btSingle;
  bool FirstRun = false;
  // The tab showed its start address on the first-run timer's last tick.
  bool FirstRunStartSeen = false;
  bool UpdatePaused = false;
  bool AfterPauseScrollIntoFocused = false;
  bool NeedExpandAuto = false;
  int32_t ExpandAutoCatId = 0;
  bool ShowNextItem = false;
  bool hbFilled = false;
  // What the citation panel was last given.
  TCitStyleForEditor hbData;
  // The delete command of the selection (with its question and task);
  // reached only where the focused node allows deleting.
  std::function<void()> OnDelete;

 protected:
  bool OnExpanding(TTreeNode& node) override;
  bool OnCollapsing(TTreeNode& node) override;
  void OnCollapsed(TTreeNode& node) override;
  void OnUnlink(TTreeNode& node) override;
  void OnFocusChanged() override;

 private:
  void ShowBaseProblem();
  bool FillHBandData();
  void DoShowTree();
  void LinkCatNode(TCat* cat, TTreeNode* node);
  void LinkItemNode(TItem* item, TTreeNode* node);
  void ClearChildNodes(TTreeNode* node);
  void FillChildren(TTreeNode& node, TCat& cat);
  // Where a folder's or item's node goes: false when it has no place.
  bool CatPosition(TCat* cat, TCat* parent, TTreeNode*& owner, int& row) const;
  bool ItemPosition(TItem* item, TCat* cat, int& row) const;
  void InsertCatNode(TCat* parent, TCat* cat);
  void MoveCatNode(TCat* cat);
  void InsertItemNode(TCat* cat, TItem* item);
  void MoveItemNode(TCat* cat, TItem* item);
  void RemoveCatNode(TCat* cat);
  void MoveFocusAway(TTreeNode* node);
  void RebuildExpandedCat(TCat* cat);
  void ReshowCatPage(TCat* cat);
  void ProlongPause();
  void SelectDuringPause(TTreeNode* node);
  bool HasItems(const TCat* cat) const;
  bool Shows(const TCat* cat) const;

  TSideFrameUi& ui;
  TConn* conn = nullptr;
  TCatList* cats = nullptr;
  TCat* SorvaneCat = nullptr;
  TCat* DataCat = nullptr;
  TCat* AutoCat = nullptr;
  TFind* finds = nullptr;
  bool InReadCats = false;
  bool NeedSavePosition = false;
  int32_t fMinWidth = 58;
  bool registered_ = false;
};

}  // namespace sorvane::client

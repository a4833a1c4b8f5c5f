// The windows of one connection register with it as its clients; the
// registry keeps one slot per kind of client, answers questions about them,
// drives the browser's bars, opens stored items and folders, and fans out
// every change event to the clients that care, in a fixed order. When the
// last client that keeps the connection alive leaves, it frees the
// connection.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/core/conn.h"
#include "common/date_helpers.h"

namespace sorvane::client {

// The kinds of client, in slot order.
enum class TClientKind : int32_t {
  Toolbar,
  SideBar,
  SideBarBase,
  IESaveBtn,
  IEBrowHelp,
  HBand,
  HBandBase,
  Editor,
  importer,
  PrinterForm,
  SaveForm,
  UIMain,
  CopyMove,
  SaveDlg,
  BrowseCat,
  ZQSave,
  None,  // registers without a slot (the mail form)
};
constexpr size_t kClientSlots = static_cast<size_t>(TClientKind::None);

// The log tag of a kind ("Bar", "Band2", ...); empty for None.
const char* ClientTag(TClientKind kind);

// What a window of the library offers its connection. Each operation does
// nothing unless the window's kind has it.
class TConnClient {
 public:
  explicit TConnClient(TClientKind kind) : kind_(kind) {}
  virtual ~TConnClient() = default;
  TClientKind kind() const { return kind_; }

  // Every window.
  virtual void ChangeLang() {}
  virtual void ChangeAuto() {}
  virtual void ChangeSaveHint() {}
  // The toolbar.
  virtual void ChangeBandHided(bool) {}
  virtual void ShowTBLabelsChanged() {}
  virtual void TBChanged() {}
  // The user asked to lay out this toolbar's buttons.
  virtual void CustomizeToolbar() {}
  // The main window.
  virtual void ReadOptionsMarks() {}
  virtual void ReReadBaseBefore() {}
  virtual void ReReadBaseAfter() {}
  virtual bool IsHBandVisible() { return false; }
  // The main window and the citation panel: the focus into the panel.
  virtual bool TakeFocus(bool ShiftKey) {
    (void)ShiftKey;
    return false;
  }
  // The side bar's tree: the focus into the tree.
  virtual void StartSetFocus() {}
  // Its splash window while the window starts; 0 when there is none.
  virtual platform::WindowHandle SplashHandle() { return 0; }
  // The side bar and the folder pickers.
  virtual void ChangeTreeTitle() {}
  virtual void ReadOptions() {}
  virtual void AddCat(TCat*) {}
  virtual void DeleteCat(TCat*) {}
  virtual void ChangedSortBy(TCat*) {}
  virtual void ChangedTitle(TCat*) {}
  virtual void ChangedCatIco(TCat*) {}
  virtual void ChangedCatComment(TCat*) {}
  virtual void ChangedPosition(TCat*, TCat* OldParentCat, bool NeedExp) {
    (void)OldParentCat;
    (void)NeedExp;
  }
  virtual void AddVirtualChild(TCat*) {}
  virtual void StylesChanged() {}
  // The citation panel.
  virtual void SetHData(const TCitStyleForEditor* AData, bool IsBase) {
    (void)AData;
    (void)IsBase;
  }
  virtual const TCitStyleForEditor* GetHData() { return nullptr; }
  // The side-bar window: the panel is hidden.
  virtual void SetHBHided(bool hidden) { (void)hidden; }
  // The side bar's tree: writes back and refills the citation panel.
  virtual void ChangeHBand() {}
  // The side bar's tree.
  virtual void StartUpdates() {}
  virtual void StopUpdates() {}
  virtual void ScrollIntoFocusedNode() {}
  virtual void AddItem(TCat*, TItem*) {}
  virtual void RemoveItem(const TItemId&) {}
  virtual void DeleteItemNode(TItem*) {}
  virtual void DeletedItemFromCat(TCat*) {}
  virtual void MoveItemInSearch(const TItemId& OldId, TItem*) { (void)OldId; }
  virtual void MoveItem(TItem*, bool expand) { (void)expand; }
  virtual bool NeedMoveItem(TItem*, TDateTime date, std::u16string_view title) {
    (void)date;
    (void)title;
    return false;
  }
  virtual void SetItemIcon(TItem*) {}
  virtual void ChangedItem(TItem*, bool move) { (void)move; }
  virtual void CopiedCat(TCat*, bool expand) { (void)expand; }
  virtual void ExpandToItem(int32_t CatId, const TItemId& ItemId) {
    (void)CatId;
    (void)ItemId;
  }
  virtual void ExpandToCat(TCat*) {}
  virtual void JumpToItemId(const TItemId&) {}
  virtual void JumpToCatId(int32_t) {}
  virtual void SetIgnoreEnter() {}
  virtual void SearchClick() {}
  // A search ended with these keywords and found ids: the side bar lists
  // them under its search results.
  virtual void ShowFindResults(std::u16string_view KeyWords, const TItemIdsList& ids) {
    (void)KeyWords;
    (void)ids;
  }
  virtual bool GetCurCat(TCat*& cat) {
    cat = nullptr;
    return false;
  }
  // The focused node's folder or item.
  virtual bool GetFocused(TCat*& cat, TItem*& item) {
    cat = nullptr;
    item = nullptr;
    return false;
  }
  virtual bool MultiSelected() { return false; }
  virtual bool SingleSelected() { return false; }
  // The selected nodes in tree order, each a folder or an item.
  virtual std::vector<std::pair<TCat*, TItem*>> SelectedNodes() { return {}; }
  // Reduces the selection to the focused node.
  virtual void SelectFocusedOnly() {}
  // The folder's node closed, its items read again, and opened again:
  // what the tree shows of it was stale.
  virtual void RefillCat(TCat*) {}
  // The shown search results follow their folder's new order.
  virtual void UpdateFindsList() {}
  virtual void ExpandAutoFolder() {}

  // The state the registry reads: a band is hidden, the side-bar window has
  // loaded, the tree shows the tree (not the search results).
  bool fHided = false;
  bool Loaded = false;
  bool InTreeMode = true;
  bool IgnoreEnter = false;
  // The citation panel is hidden by the connection because the side bar
  // closed: that hiding is not remembered.
  bool WillOff = false;

 private:
  const TClientKind kind_;
};

class TConnClientsImpl : public TConnClients {
 public:
  void Init(TConn& conn) override;
  void AddClient(TConnClient* cl) override;
  void RemoveClient(TConnClient* cl) override;
  void GetIERect(int32_t& WWidth, int32_t& WHeight) override;
  void AutoSaveChange() override;
  void AutoSaveModeOff() override;
  void ViewVBand() override;
  void ChangeVBandHided(bool aShow) override;
  void ChangeVBandVisible() override;
  void LocateIt(const TItemId& id) override;
  void JumpToCatId(int32_t CatId) override;
  bool IsVBand() override;
  bool IsHBand() override;
  void ViewHBand() override;
  void ShowHBand(bool show) override;
  void ChangeHBandHided(bool aShow) override;
  bool IsHBandVisible() override;
  void VBandSetFocus() override;
  void VBandSetFocus2() override;
  void HBTakeFocus(bool shiftkey) override;
  TConnClient* ToolVBandWnd() override;
  TConnClient* UIMainAsComponent() override;
  platform::WindowHandle SplashHandle() override;
  void SetHData(const TCitStyleForEditor* AData, bool IsBase) override;
  const TCitStyleForEditor* GetHData() override;
  void ShowCurrentItem(TViewMode vm) override;
  void BrowClick(std::u16string_view src) override;
  void ViewClickedItem(std::u16string_view src, const TItem& item);
  void ShowCat(TCat* cat, ViewCatType nurl, bool InTab) override;
  void SetIgnoreEnter() override;
  void StartSearch() override;
  bool IsDefferedSearch() override;
  TConnClient* VBand() override;
  bool GetSideBarCurCat(TCat*& cat) override;
  void OnChangeLang() override;
  void OnChangeAuto() override;
  void OnChangeTreeTitle() override;
  void OnChangeToolButtons() override;
  void OnAddCat(TCat* cat) override;
  void OnServDeleteCat(TCat* cat) override;
  void OnChangeCatSortBy(TCat* cat) override;
  void OnChangeCatTitle(TCat* cat) override;
  void OnChangeCatIco(TCat* cat) override;
  void OnChangeCatComment(TCat* cat) override;
  void OnChangeCatPosition(TCat* cat, TCat* OldParentCat, bool NeedExp) override;
  void OnChangeStyles() override;
  void OnShowTBLabelsChanged() override;
  void OnTBChanged() override;
  void OnCustomizeToolbar() override;
  void OnChangeMarks() override;
  void OnChangeOptions() override;
  void OnReReadBaseBefore() override;
  void OnReReadBaseAfter() override;
  void OnFillCat(TCat* cat) override;

  // The client in a slot; null when empty.
  TConnClient* Slot(TClientKind kind) const;
  // Whether any slot that keeps the connection alive is filled.
  bool KeepsAlive() const;

  // The class ids of the side bar and the citation panel.
  static constexpr const char* kSideBarClsid = "{29E7C39D-9B0E-484A-9759-9577589C0AF5}";
  static constexpr const char* kHBandClsid = "{55352C35-B654-450F-96E4-7BEA9F41C98F}";

 private:
  void EnsureVBand();
  void SetVBandShown(bool show);
  void EnsureHBand();
  // The side bar when it is shown.
  TConnClient* ShownSideBar();
  // Calls f on the registered clients of the kinds, in order.
  template <typename F>
  void Each(std::initializer_list<TClientKind> kinds, F f);

  TConn* conn = nullptr;
  std::array<TConnClient*, kClientSlots> slots_{};
  bool WasHBand = false;
  bool DeferredSearch = false;
};

}  // namespace sorvane::client

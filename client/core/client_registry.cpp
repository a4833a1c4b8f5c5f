/*
 * Tracks the windows attached to one connection and steers the browser's side bar and citation
 * panel for them. AddClient and RemoveClient fill and empty the slots, and both the queries and
 * the change events find their windows through Slot, ShownSideBar or Each. A clicked show address
 * runs from BrowClick through ParseShowUrl to a lookup in the base, then ViewClickedItem hands the
 * page to the connection's browser data, while ShowCurrentItem starts from the focused node and
 * navigates directly. Init has to come first, because conn is used without a check. Asking for a
 * bar is only a request, so callers look the window up again afterwards.
 */
#include "client/core/client_registry.h"

#include "client/core/base_keeper.h"
#include "client/core/client_model.h"
#include "client/core/conn_impl.h"
#include "client/core/settings.h"
#include "client/core/show_item_prepare.h"
#include "client/core/srv_conn.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

// Indexed by TClientKind, so the order must follow the enum, with one tag for each of the 16
// slots. The array takes its size from the list, so the compiler does not notice a kind added
// without a tag.
constexpr const char* kTags[] = {"Bar",    "Band2", "Band1", "Btn1", "BHO",  "HBand2",
                                 "HBand1", "Ed",    "URLS",  "Prn",  "Save", "UI",
                                 "CM",     "SDlg",  "BCat",  "Ext"};

// Navigation flags: neither read from nor write to the browser's cache.
constexpr int32_t kNoCache = 12;

// The numbers of an own-scheme show address: "qdzq://show/<kind>/<base>/"
// then, for a search result, "container/<id>/", then the ids.
struct TShowUrl {
  std::u16string kind;
  std::u16string BaseId;
  // Stays 0 when the address has no "container" section.
  int32_t ContainerCatId = 0;
  int32_t CatId = 0;
  int32_t id = 0;
};

bool ParseShowUrl(std::u16string_view src, TShowUrl& out) {
  constexpr std::u16string_view prefix = u"qdzq://show/";
  if (src.substr(0, prefix.size()) != prefix) return false;
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : src.substr(prefix.size())) {
    if (c == u'/') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // The text after the last slash counts as a part even when it is empty, so "cat/B1/" has three
  // parts and its CatId reads as 0.
  parts.push_back(part);
  if (parts.size() < 3) return false;
  // Empty text and text with anything but digits give 0, so a malformed number does not reject the
  // whole address.
  auto number = [](const std::u16string& text) {
    int64_t value = 0;
    for (char16_t c : text) {
      if (c < u'0' || c > u'9' || value > 0x7fffffff) return int32_t{0};
      value = value * 10 + (c - u'0');
    }
    return static_cast<int32_t>(value);
  };
  out.kind = parts[0];
  out.BaseId = parts[1];
  size_t at = 2;
  // Five parts are the least that leave a category id at index 4 after the container's id; this
  // check keeps parts[at] below within range.
  if (parts.size() > 4 && parts[2] == u"container") {
    out.ContainerCatId = number(parts[3]);
    at = 4;
  }
  out.CatId = number(parts[at]);
  // A folder address ends at the category, and id then keeps its 0.
  if (at + 1 < parts.size()) out.id = number(parts[at + 1]);
  return true;
}

}  // namespace

const char* ClientTag(TClientKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < kClientSlots ? kTags[index] : "";
}

// Keeps a plain pointer and takes no ownership; RemoveClient later passes the same pointer to
// FreeConn.
void TConnClientsImpl::Init(TConn& c) {
  conn = &c;
}

TConnClient* TConnClientsImpl::Slot(TClientKind kind) const {
  const auto index = static_cast<size_t>(kind);
  return index < kClientSlots ? slots_[index] : nullptr;
}

// The side bar gets events only once IsVBand accepts it; other kinds get them as soon as they are
// registered. Each slot is read just before its call, so a client that an earlier call removed is
// skipped.
template <typename F>
void TConnClientsImpl::Each(std::initializer_list<TClientKind> kinds, F f) {
  for (TClientKind kind : kinds) {
    TConnClient* client = kind == TClientKind::SideBar ? ShownSideBar() : Slot(kind);
    if (client) f(*client);
  }
}

void TConnClientsImpl::AddClient(TConnClient* cl) {
  if (!cl) return;
  const auto index = static_cast<size_t>(cl->kind());
  // A client of kind None passes through here without a slot, so no event reaches it and it does
  // not keep the connection alive.
  if (index >= kClientSlots) return;
  // The newest window of a kind takes the slot over; the earlier one gets no more events, though
  // it may still call RemoveClient.
  slots_[index] = cl;
  LogTextA(std::string("CAdd ") + ClientTag(cl->kind()));
  TConnClient* toolbar = Slot(TClientKind::Toolbar);
  // Toolbar and side bar may register in either order, so whichever comes second brings the
  // toolbar up to date. The argument is true when the bar is shown, hence the negated fHided.
  // IsVBand has already proved that the side bar's slot is filled.
  if (cl->kind() == TClientKind::Toolbar && IsVBand()) {
    toolbar->ChangeBandHided(!Slot(TClientKind::SideBar)->fHided);
  } else if (cl->kind() == TClientKind::SideBar && toolbar) {
    toolbar->ChangeBandHided(!cl->fHided);
  }
}

bool TConnClientsImpl::KeepsAlive() const {
  for (size_t i = 0; i < kClientSlots; ++i) {
    // A folder picker alone does not hold the connection.
    if (static_cast<TClientKind>(i) == TClientKind::BrowseCat) continue;
    if (slots_[i]) return true;
  }
  return false;
}

void TConnClientsImpl::RemoveClient(TConnClient* cl) {
  if (!cl) return;
  const auto index = static_cast<size_t>(cl->kind());
  // Only the very client leaves: another window of the same kind that took
  // the slot since stays registered.
  if (index < kClientSlots && slots_[index] == cl) {
    slots_[index] = nullptr;
    LogTextA(std::string("CRem ") + ClientTag(cl->kind()));
  }
  // Runs even when no slot was cleared, so a departing client of kind None can also end the
  // connection. It must stay the last step, since conn may not be used after FreeConn.
  if (!KeepsAlive()) FreeConn(conn);
}

void TConnClientsImpl::GetIERect(int32_t& WWidth, int32_t& WHeight) {
  // Zeroed first, so the caller gets 0 by 0 when neither the main window's callback nor a browser
  // can supply a size.
  WWidth = WHeight = 0;
  if (Slot(TClientKind::UIMain)) {
    if (WebBrowserWidthHeightQuiry) WebBrowserWidthHeightQuiry(WWidth, WHeight);
    return;
  }
  if (conn->ConnIE && conn->ConnIE->ie()) conn->ConnIE->ie()->ViewSize(WWidth, WHeight);
}

// The question before AutoSave goes on says where the pages will go: the
// base's automatic folder by its title, the string's own name without a base.
static std::u16string AutoSaveOnText(TConn& conn) {
  std::u16string folder;
  TCatList* base = nullptr;
  if (conn.BaseKeeper && conn.BaseKeeper->GetBaseIfHas(base) && base)
    folder = conn.BaseKeeper->GetCatTitle(kAutoCatId);
  if (folder.empty()) folder = InterfaceString(iAutoSaved);
  return InterfaceString(iAutoSaveMsg1) + u" \"" + folder + u"\".\n\n" +
         InterfaceString(iAutoSaveMsg2);
}

void TConnClientsImpl::AutoSaveChange() {
  TSettings& sets = *conn->sets;
  const bool on = sets.GetBool(TAppSets::kAutoSave);
  // Only switching on asks the question, and only while the alert setting is on; switching off
  // goes straight to the write below.
  if (!on && sets.GetBool(TAppSets::kASAlert)) {
    bool ticked = false;
    const std::u16string text = AutoSaveOnText(*conn);
    const auto& ask = ConnDialogs().AskDlg;
    // Without a dialog the answer counts as 2, which is not the 1 needed to go on, so AutoSave
    // stays off.
    const int answer = ask ? ask(conn->ConnIE->phwnd(), text, ticked) : 2;
    // The tick is honoured whatever the answer, so a refusal with the box ticked also stops later
    // questions.
    if (ticked) sets.SetBool(TAppSets::kASAlert, false);
    if (answer != 1) {
      // The setting has not changed, but the windows are notified all the same.
      OnChangeAuto();
      return;
    }
    ViewVBand();
    if (TConnClient* side = ShownSideBar()) side->ExpandAutoFolder();
  }
  sets.SetBool(TAppSets::kAutoSave, !on);
  // This connection's windows show the new state at once; the server's
  // notification tells the others.
  OnChangeAuto();
}

void TConnClientsImpl::AutoSaveModeOff() {
  if (conn->sets->GetBool(TAppSets::kAutoSave)) conn->sets->SetBool(TAppSets::kAutoSave, false);
}

void TConnClientsImpl::ViewVBand() {
  // Two cases: a side bar that is not ready is requested here, and one that is ready but hidden is
  // shown below. If the request has not produced a ready bar by then, the rest does nothing.
  EnsureVBand();
  if (TConnClient* side = ShownSideBar()) {
    if (side->fHided) SetVBandShown(true);
  }
}

void TConnClientsImpl::ChangeVBandHided(bool aShow) {
  if (TConnClient* toolbar = Slot(TClientKind::Toolbar)) toolbar->ChangeBandHided(aShow);
  // The citation panel closes with the side bar and comes back with it.
  if (!aShow) {
    // Cleared on every hide, so only a panel that was open at this very moment comes back. With
    // the panel already closed, hiding and showing the side bar leaves it closed.
    WasHBand = false;
    TConnClient* panel = Slot(TClientKind::HBand);
    if (panel && !panel->fHided) {
      // Set before the hide request so that the panel can tell this hiding from one by the user
      // while it is being hidden.
      panel->WillOff = true;
      WasHBand = true;
      ShowHBand(false);
    }
  } else if (WasHBand) {
    ViewHBand();
  }
}

void TConnClientsImpl::ViewHBand() {
  EnsureHBand();
  TConnClient* panel = Slot(TClientKind::HBand);
  if (panel && panel->fHided) ShowHBand(true);
}

void TConnClientsImpl::ChangeHBandHided(bool aShow) {
  // SetHBHided takes "hidden" while aShow means "shown", hence the negation.
  if (TConnClient* form = Slot(TClientKind::SideBarBase)) form->SetHBHided(!aShow);
  if (TConnClient* side = ShownSideBar()) {
    // Showing the citation panel also brings back a hidden side bar; hiding the panel leaves the
    // side bar as it is.
    if (aShow && side->fHided) SetVBandShown(true);
    side->ChangeHBand();
  }
}

bool TConnClientsImpl::IsHBandVisible() {
  // When there is a main window its answer is final, and the panel's own fHided is not consulted.
  if (TConnClient* main = Slot(TClientKind::UIMain)) return main->IsHBandVisible();
  TConnClient* panel = Slot(TClientKind::HBand);
  return panel && !panel->fHided;
}

void TConnClientsImpl::VBandSetFocus() {
  if (TConnClient* side = ShownSideBar()) side->StartSetFocus();
}

void TConnClientsImpl::VBandSetFocus2() {
  EnsureVBand();
  VBandSetFocus();
}

void TConnClientsImpl::HBTakeFocus(bool shiftkey) {
  // The panel's own window, else the main window that holds it.
  if (TConnClient* panel = Slot(TClientKind::HBandBase)) {
    panel->TakeFocus(shiftkey);
  } else if (TConnClient* held = Slot(TClientKind::HBand)) {
    held->TakeFocus(shiftkey);
  } else if (TConnClient* main = Slot(TClientKind::UIMain)) {
    main->TakeFocus(shiftkey);
  }
}

TConnClient* TConnClientsImpl::ToolVBandWnd() {
  EnsureVBand();
  return Slot(TClientKind::SideBarBase);
}

TConnClient* TConnClientsImpl::UIMainAsComponent() {
  return Slot(TClientKind::UIMain);
}

platform::WindowHandle TConnClientsImpl::SplashHandle() {
  TConnClient* main = Slot(TClientKind::UIMain);
  return main ? main->SplashHandle() : 0;
}

void TConnClientsImpl::SetHData(const TCitStyleForEditor* AData, bool IsBase) {
  // Reading and writing the panel's data both open the panel when none is registered. If it still
  // has not registered after the request, SetHData passes nothing on and GetHData returns null.
  EnsureHBand();
  if (TConnClient* panel = Slot(TClientKind::HBand)) panel->SetHData(AData, IsBase);
}

const TCitStyleForEditor* TConnClientsImpl::GetHData() {
  EnsureHBand();
  TConnClient* panel = Slot(TClientKind::HBand);
  return panel ? panel->GetHData() : nullptr;
}

void TConnClientsImpl::ChangeVBandVisible() {
  if (conn->ConnMenu) conn->ConnMenu->FreeMenu();
  if (TConnClient* side = ShownSideBar()) {
    // A toggle: a hidden bar (fHided true) is asked to show and a visible one to hide.
    SetVBandShown(side->fHided);
  } else {
    EnsureVBand();
  }
}

void TConnClientsImpl::LocateIt(const TItemId& id) {
  ViewVBand();
  if (TConnClient* side = ShownSideBar()) {
    side->JumpToItemId(id);
  } else if (TLastNodeData* last = conn->BaseKeeper->LastNodeData()) {
    last->SetItemId(id);
  }
}

void TConnClientsImpl::JumpToCatId(int32_t CatId) {
  if (TConnClient* side = ShownSideBar()) side->JumpToCatId(CatId);
}

// Beside a main window a registered side bar counts at once; otherwise its SideBarBase window must
// also have finished loading.
bool TConnClientsImpl::IsVBand() {
  if (!Slot(TClientKind::SideBar)) return false;
  if (Slot(TClientKind::UIMain)) return true;
  TConnClient* base = Slot(TClientKind::SideBarBase);
  return base && base->Loaded;
}

// Not null means the side bar is ready, not that it is visible: it may still have fHided set,
// which callers check when it matters.
TConnClient* TConnClientsImpl::ShownSideBar() {
  return IsVBand() ? Slot(TClientKind::SideBar) : nullptr;
}

bool TConnClientsImpl::IsHBand() {
  return Slot(TClientKind::HBand) != nullptr;
}

void TConnClientsImpl::ShowCurrentItem(TViewMode vm) {
  TConnClient* side = ShownSideBar();
  if (side && side->IgnoreEnter) return;
  TCat* cat = nullptr;
  TItem* item = nullptr;
  if (conn->ConnItems) conn->ConnItems->GetFocusedCatAndItem(cat, item);
  const bool tree = side && !side->fHided && side->InTreeMode;
  if (!item && cat) {
    if (tree) side->ExpandToCat(cat);
    ShowCat(cat, ViewCatType::vcNav, vm == TViewMode::vmInTab);
    return;
  }
  if (!item) return;
  if (tree) side->ExpandToItem(item->ContainerCat()->id, item->id);
  // vmZQ always opens the stored copy and vmOriginal always the source address. Any other mode,
  // such as vmInTab, opens the stored copy if the item has content and the source address if not.
  const bool stored = vm == TViewMode::vmZQ || (vm != TViewMode::vmOriginal && item->HasContent());
  const TBrowserRef& ie = conn->ConnIE->ie();
  if (ie)
    ie->Navigate(stored ? item->ZQURL() : item->URL, stored ? kNoCache : 0,
                 vm == TViewMode::vmInTab);
}

void TConnClientsImpl::BrowClick(std::u16string_view src) {
  if (src.empty()) return;
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetOrAskBase(base)) {
    // With no base available the address is kept in the connection's data instead of being
    // dropped.
    conn->ConnData->SuspendedURL = std::u16string(src);
    return;
  }
  TShowUrl url;
  if (!ParseShowUrl(src, url)) return;
  // The ids of another base's address name other categories and items.
  if (AsciiLower(url.BaseId) != AsciiLower(base->BaseId)) return;
  TConnClient* side = ShownSideBar();
  const bool tree = side && !side->fHided;
  if (url.kind == u"cat") {
    TCat* cat = base->FindCat(url.CatId);
    // A folder that is no longer in the base falls back to the root.
    if (!cat) cat = base->FindCat(kRootCatId);
    if (cat && tree) side->ExpandToCat(cat);
    ShowCat(cat, ViewCatType::vcNew, false);
  } else if (url.kind == u"page") {
    TCat* cat = nullptr;
    TFind* finds = conn->BaseKeeper->finds();
    // The search results serve as the folder only if the address names them as container and they
    // hold at least one item. Otherwise the item's own category is looked up and filled, so its
    // items can be searched below.
    if (url.ContainerCatId == kFindCatId && finds && finds->FirstChildItem) {
      cat = finds;
    } else if ((cat = base->FindCat(url.CatId))) {
      conn->BaseKeeper->FillCat(cat);
    }
    if (!cat) return;
    const TItemId id{url.CatId, url.id};
    TItem* item = cat->items().Find(id);
    // The folder and the item's category can differ: for a search result, cat->id is the results
    // folder while id still carries the category the item is stored in.
    if (item && tree) side->ExpandToItem(cat->id, id);
    // The folder exists but the item is not in it, so the folder is shown instead.
    if (!item) {
      if (tree) side->ExpandToCat(cat);
      ShowCat(cat, ViewCatType::vcNew, false);
      return;
    }
    ViewClickedItem(src, *item);
  }
}

// The tab shows the stored copy of the item under its source address: the
// browser data learns the item, then where the tab goes next.
void TConnClientsImpl::ViewClickedItem(std::u16string_view src, const TItem& item) {
  std::unique_ptr<TItemData> data = conn->ZQSrv->GetItemData(item.id);
  const platform::WindowHandle owner = conn->ConnIE->phwnd();
  if (!data) {
    ShowConnMessage(owner, InterfaceString(iViewItemAbsent), 2, 4);
    SetIgnoreEnter();
    return;
  }
  // The copy is shown under its source address, so an item without one cannot be opened this way.
  if (data->MetaData.url.empty()) {
    ShowConnMessage(owner, InterfaceString(iViewItemProblem), 2, 4);
    SetIgnoreEnter();
    return;
  }
  // Its links to pages stored beside it open those stored copies.
  TCatList* base = nullptr;
  // Links are prepared against the open base; without one an unchanged clone is shown. ViewItem
  // receives both the original data and this version.
  std::unique_ptr<TItemData> shown = conn->BaseKeeper->GetBaseIfHas(base) && base
                                         ? PrepareShowItem(*data, *base, item.id.CatId)
                                         : data->clone();
  const TFind* finds = conn->BaseKeeper->finds();
  // Keywords are passed along only when the item was reached through the search results.
  const bool found = finds && item.ContainerCat() == finds;
  conn->ConnIE->ViewItem(item.id, *data, *shown, src, found ? finds->KeyWords : u"", found, false);
  // A link's fragment goes with it: the stored page opens at that place.
  const size_t hash = src.find(u'#');
  std::u16string next = data->MetaData.url;
  // The link's fragment replaces any the source address has: "page.htm#old" opened through a link
  // ending in "#new" becomes "page.htm#new".
  if (hash != std::u16string_view::npos)
    next = next.substr(0, next.find(u'#')) + std::u16string(src.substr(hash));
  conn->ConnIE->SetNewUrl(next);
}

void TConnClientsImpl::ShowCat(TCat* cat, ViewCatType nurl, bool InTab) {
  // Clears any address set for an earlier item, even when there is no folder to show. Only vcNav
  // then navigates; BrowClick passes vcNew, so for it this is the whole effect.
  conn->ConnIE->SetNewUrl(u"");
  if (!cat || nurl != ViewCatType::vcNav) return;
  if (const TBrowserRef& ie = conn->ConnIE->ie()) ie->Navigate(cat->ZQURL(), kNoCache, InTab);
}

void TConnClientsImpl::SetIgnoreEnter() {
  if (TConnClient* side = ShownSideBar()) side->SetIgnoreEnter();
}

void TConnClientsImpl::StartSearch() {
  if (conn->ConnMenu) conn->ConnMenu->FreeMenu();
  EnsureVBand();
  if (TConnClient* side = ShownSideBar()) {
    if (side->fHided) SetVBandShown(true);
    TCatList* base = nullptr;
    if (conn->BaseKeeper->GetBase(base)) {
      side->SearchClick();
    } else {
      conn->ConnUtils->ServerNotWork();
    }
  } else if (Slot(TClientKind::SideBarBase)) {
    // The side bar's window exists but is not ready, so the search is remembered until
    // IsDefferedSearch collects it.
    DeferredSearch = true;
  }
}

// Reading the flag also clears it, so one deferred search is reported once and a second call
// returns false.
bool TConnClientsImpl::IsDefferedSearch() {
  const bool deferred = DeferredSearch;
  DeferredSearch = false;
  return deferred;
}

TConnClient* TConnClientsImpl::VBand() {
  // Unlike ShownSideBar, this returns the side bar even before it has loaded.
  return Slot(TClientKind::SideBar);
}

bool TConnClientsImpl::GetSideBarCurCat(TCat*& cat) {
  cat = nullptr;
  TConnClient* side = ShownSideBar();
  return side && side->InTreeMode && side->GetCurCat(cat);
}

void TConnClientsImpl::EnsureVBand() {
  if (!IsVBand()) SetVBandShown(true);
}

// An exception from the browser is swallowed, so callers learn the outcome only from the slots and
// fHided. With no browser, nothing happens.
void TConnClientsImpl::SetVBandShown(bool show) {
  try {
    if (const TBrowserRef& ie = conn->ConnIE->ie()) ie->ShowBrowserBar(kSideBarClsid, show);
  } catch (...) {
  }
}

void TConnClientsImpl::ShowHBand(bool show) {
  try {
    if (const TBrowserRef& ie = conn->ConnIE->ie()) ie->ShowBrowserBar(kHBandClsid, show);
  } catch (...) {
  }
}

void TConnClientsImpl::EnsureHBand() {
  // A registered but hidden panel satisfies this check and stays hidden; ViewHBand is the call
  // that makes it visible.
  if (!Slot(TClientKind::HBand)) ShowHBand(true);
}

// --- fan-out -------------------------------------------------------------------------

using K = TClientKind;

void TConnClientsImpl::OnChangeLang() {
  Each({K::SideBarBase, K::SideBar, K::HBandBase, K::HBand, K::UIMain, K::Editor, K::Toolbar,
        K::importer, K::PrinterForm},
       [](TConnClient& c) { c.ChangeLang(); });
}

void TConnClientsImpl::OnChangeAuto() {
  Each({K::SideBarBase, K::UIMain, K::Toolbar}, [](TConnClient& c) { c.ChangeAuto(); });
}

void TConnClientsImpl::OnChangeTreeTitle() {
  Each({K::SideBar}, [](TConnClient& c) { c.ChangeTreeTitle(); });
}

void TConnClientsImpl::OnChangeToolButtons() {
  Each({K::SideBarBase}, [](TConnClient& c) { c.ChangeSaveHint(); });
}

void TConnClientsImpl::OnAddCat(TCat* cat) {
  Each({K::SideBar, K::CopyMove, K::SaveDlg, K::BrowseCat}, [&](TConnClient& c) { c.AddCat(cat); });
}

void TConnClientsImpl::OnServDeleteCat(TCat* cat) {
  Each({K::SideBar, K::CopyMove, K::SaveDlg, K::BrowseCat},
       [&](TConnClient& c) { c.DeleteCat(cat); });
}

void TConnClientsImpl::OnChangeCatSortBy(TCat* cat) {
  Each({K::SideBar, K::CopyMove, K::SaveDlg, K::BrowseCat},
       [&](TConnClient& c) { c.ChangedSortBy(cat); });
}

void TConnClientsImpl::OnChangeCatTitle(TCat* cat) {
  // A folder without a parent, such as the root, sends no title change.
  if (!cat || !cat->ParentCat) return;
  Each({K::SideBar, K::CopyMove, K::SaveDlg, K::BrowseCat},
       [&](TConnClient& c) { c.ChangedTitle(cat); });
}

void TConnClientsImpl::OnChangeCatIco(TCat* cat) {
  Each({K::SideBar, K::CopyMove, K::SaveDlg, K::BrowseCat},
       [&](TConnClient& c) { c.ChangedCatIco(cat); });
}

void TConnClientsImpl::OnChangeCatComment(TCat* cat) {
  Each({K::SideBar}, [&](TConnClient& c) { c.ChangedCatComment(cat); });
}

void TConnClientsImpl::OnChangeCatPosition(TCat* cat, TCat* OldParentCat, bool NeedExp) {
  // The side bar gets no old parent but does get the caller's wish to expand; the folder pickers
  // get the old parent and are told not to expand.
  Each({K::SideBar}, [&](TConnClient& c) { c.ChangedPosition(cat, nullptr, NeedExp); });
  Each({K::CopyMove, K::SaveDlg, K::BrowseCat},
       [&](TConnClient& c) { c.ChangedPosition(cat, OldParentCat, false); });
}

void TConnClientsImpl::OnChangeStyles() {
  Each({K::HBand}, [](TConnClient& c) { c.StylesChanged(); });
}

void TConnClientsImpl::OnShowTBLabelsChanged() {
  Each({K::Toolbar}, [](TConnClient& c) { c.ShowTBLabelsChanged(); });
}

void TConnClientsImpl::OnTBChanged() {
  Each({K::Toolbar}, [](TConnClient& c) { c.TBChanged(); });
}

void TConnClientsImpl::OnCustomizeToolbar() {
  bool opened = false;
  Each({K::Toolbar}, [&opened](TConnClient& c) {
    if (opened) return;
    opened = true;
    c.CustomizeToolbar();
  });
}

void TConnClientsImpl::OnChangeMarks() {
  Each({K::UIMain}, [](TConnClient& c) { c.ReadOptionsMarks(); });
}

void TConnClientsImpl::OnChangeOptions() {
  Each({K::SideBarBase}, [](TConnClient& c) { c.ChangeSaveHint(); });
  Each({K::SideBar}, [](TConnClient& c) { c.ReadOptions(); });
  Each({K::UIMain}, [](TConnClient& c) { c.ChangeSaveHint(); });
}

void TConnClientsImpl::OnReReadBaseBefore() {
  // The main window goes first here and last in OnReReadBaseAfter, so its two calls enclose the
  // side bar's.
  Each({K::UIMain, K::SideBar}, [](TConnClient& c) { c.ReReadBaseBefore(); });
}

void TConnClientsImpl::OnReReadBaseAfter() {
  Each({K::SideBar, K::UIMain}, [](TConnClient& c) { c.ReReadBaseAfter(); });
}

void TConnClientsImpl::OnFillCat(TCat* cat) {
  TConnClient* side = ShownSideBar();
  // Skipped while the side bar lists search results instead of the tree.
  if (side && side->InTreeMode) side->AddVirtualChild(cat);
}

}  // namespace sorvane::client

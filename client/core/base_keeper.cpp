/*
 * Reads the category tree of the current base into a local mirror and answers questions from it,
 * going to the server for items, new folders and galleries. Read calls ReadTree between two
 * notices to the clients and turns an exception into an empty mirror with an error state. IsBase
 * is the switch the rest depends on: it goes true only after the tree is filled, and lookups such
 * as GetCatTitle give up while it is false. Items come later, through FillCat. The second class
 * keeps the list of known bases and asks the server to open or create one, with a message for
 * certain refusals.
 */
#include "client/core/base_keeper.h"

#include <algorithm>

#include "client/core/items_reply.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

// The server's answers to openbase and newbase.
enum MoveBaseRes : int32_t {
  // The server sends these as plain numbers, so their values are part of the exchange: renumbering
  // them would make OpenBase and NewBase misread its answers.
  mbrOk = 0,
  mbrFolder = 1,
  mbrMove = 2,
  mbrPath = 3,
  mbrSize = 4,
  mbrBusy = 5,
  mbrNone = 6,
  mbrExists = 7,
};

void Warn(platform::WindowHandle owner, int32_t string_id) {
  ShowConnMessage(owner, InterfaceString(string_id), 0, 4);
}

// Interface string 48 without its accelerator marks, "%s" replaced.
std::u16string SaveHintText(std::u16string_view title) {
  // The marks go out before the title comes in, so an ampersand in the title survives: "&Save to
  // %s" with the title "R&D" gives "Save to R&D", where the other order would give "Save to RD".
  std::u16string text = ReplaceAll(InterfaceString(iSaveItem), u"&", u"");
  return ReplaceAll(text, u"%s", title);
}

}  // namespace

bool IsOrdinaryCat(const TCat* cat) {
  if (!cat) return false;
  // These three are known by fixed ids; the automatic ones below are told by their class instead.
  // A null category counts as not ordinary.
  if (cat->id == kRootCatId || cat->id == kAutoCatId || cat->id == kFindCatId) return false;
  return !dynamic_cast<const TAutoYMCat*>(cat) && !dynamic_cast<const TAutoDayCat*>(cat);
}

// --- TBaseKeeperImpl ---------------------------------------------------------------

TBaseKeeperImpl::TBaseKeeperImpl(TConn& c) : conn(c) {
  // Both callbacks capture this and lead back into the keeper: the list asks FillCat for a
  // category's items and GetOrCreateFolder for a folder. The keeper must therefore outlive the
  // list, which owning it ensures.
  base = std::make_unique<TCatList>(
      c.ZQSrv, [this](TCat* cat) { FillCat(cat); },
      [this](int32_t parent, std::u16string_view name) { return GetOrCreateFolder(parent, name); });
}

TBaseKeeperImpl::~TBaseKeeperImpl() = default;

void TBaseKeeperImpl::Init() {
  // Made here and not in the constructor, so code that uses it checks for null first. Until then
  // GetCurCat has only the side bar to go by.
  FLastNodeData = std::make_unique<TLastNodeData>(conn.ZQSrv);
}

bool TBaseKeeperImpl::HasBase() {
  return base->IsBase;
}

bool TBaseKeeperImpl::GetBaseIfHas(TCatList*& b) {
  // Without a base the caller's pointer is set to null, so an old value never stays in it. This
  // one does not contact the server.
  b = base->IsBase ? base.get() : nullptr;
  return b != nullptr;
}

bool TBaseKeeperImpl::GetBase(TCatList*& b) {
  // While no base is open each call reads again, without asking the user anything. GetOrAskBase
  // differs only in that the user may then be offered the options.
  if (!base->IsBase) Read(false);
  return GetBaseIfHas(b);
}

bool TBaseKeeperImpl::GetOrAskBase(TCatList*& b) {
  if (!base->IsBase) Read(true);
  return GetBaseIfHas(b);
}

std::u16string TBaseKeeperImpl::SaveRoot() {
  return base->IsBase ? base->SaveRoot : std::u16string();
}

void TBaseKeeperImpl::FillCat(TCat* cat) {
  if (!cat || cat->Filled == CatFilled::cfFill || !conn.ZQSrv) return;
  // Read item by item from the reply's text: a folder of many items never
  // has a tree of them beside its items.
  const std::string reply = conn.ZQSrv->GetItemsText(cat->id);
  TItemList& items = cat->items();
  // A reply that can't be read leaves Filled as it was and the clients untold, so the next call
  // asks the server again.
  if (!ReadItemsReply(reply, [&items](TItemFields& fields) { items.Add(std::move(fields)); }))
    return;
  cat->Filled = CatFilled::cfFill;
  cat->CountItems = 0;
  if (conn.ConnClients) conn.ConnClients->OnFillCat(cat);
}

void TBaseKeeperImpl::OnBaseSwitched() {
  // Reads even when a base is already open, since the mirror still shows the one before the
  // switch.
  Read(true);
}

void TBaseKeeperImpl::ChangeLang() {
  if (!base->IsBase) return;
  // Only the titles in the mirror change; nothing is sent to the server. Each of the three
  // categories may be absent.
  if (TCat* cat = base->FindCat(kAutoCatId)) cat->title = InterfaceString(iAutoSaved);
  if (FFinds) FFinds->title = InterfaceString(iSearchResults);
  if (TCat* cat = base->FindCat(kDataCatId)) cat->title = InterfaceString(iSavedItems);
}

void TBaseKeeperImpl::Read(bool ask) {
  LogTextA("ReadCats+");
  // This notice and the one after the read come as a pair even when the read fails, because the
  // exception ends in the handler between them.
  if (conn.ConnClients) conn.ConnClients->OnReReadBaseBefore();
  try {
    ReadTree(ask);
  } catch (...) {
    LogException("e202");
    // What was half filled is no base.
    base->IsBase = false;
    base->Clear();
    // FFinds points at a category inside the list, so it must be dropped whenever the list is
    // cleared.
    FFinds = nullptr;
    FBaseState = TClientBaseStatus::cbsError;
  }
  if (conn.ConnClients) conn.ConnClients->OnReReadBaseAfter();
  LogTextA("ReadCats-");
}

void TBaseKeeperImpl::ReadTree(bool ask) {
  // Set first, so that code called during the read sees no base instead of a half filled one.
  base->IsBase = false;
  base->Clear();
  FFinds = nullptr;
  FBaseState = TClientBaseStatus::cbsNoInit;
  // History and favourites are built anew for each read, so nothing they gathered from the
  // previous tree is carried over.
  FCatsHistory = std::make_unique<TCatsHistoryList>(base.get(), u"", conn.ZQSrv);
  FFavs = std::make_unique<TFavCats>(base.get(), u"", conn.ZQSrv);
  base->icons().DeleteAllIcons();

  TCatsReply reply = conn.ZQSrv->GetCats();
  if (reply.result == "ok") {
    FPluginsPath = reply.PluginsPath;
    base->BaseId = reply.BaseId;
    base->SaveRoot = reply.SaveRoot;
    // The marks come first: the icons the folders add follow them.
    base->icons().LoadSorvaneIcons();
    if (reply.cats) base->Fill(*reply.cats);
    base->SorvaneCat = base->FindCat(kRootCatId);
    base->DataCat = base->FindCat(kDataCatId);
    base->AutoCat = base->FindCat(kAutoCatId);
    FFinds = dynamic_cast<TFind*>(base->FindCat(kFindCatId));
    // Only a filled mirror counts as an open base.
    base->IsBase = true;
    FBaseState = TClientBaseStatus::cbsOk;
    // Has to follow IsBase = true, as ChangeLang returns at once without a base.
    ChangeLang();
    if (FFinds) FFinds->SortBy = conn.sets ? conn.sets->GetInt(TAppSets::kSortSearch) : 0;
    if (conn.ConnData && !conn.ConnData->SuspendedURL.empty()) {
      // The address is taken out and cleared before the click is passed on, so a further read
      // started by that click does not open it a second time. The explicit clear is needed because
      // a moved-from string has no promised content.
      const std::u16string url = std::move(conn.ConnData->SuspendedURL);
      conn.ConnData->SuspendedURL.clear();
      if (conn.ConnClients) conn.ConnClients->BrowClick(url);
    }
    if (FLastNodeData) FLastNodeData->SetInitialData(reply.NodeType, reply.CatId, reply.ItemId);
    return;
  }
  // An error or an empty result ends quietly even when ask is set; the question below is kept for
  // a busy or unavailable base.
  if (reply.result == "error" || reply.result.empty()) {
    FBaseState = TClientBaseStatus::cbsError;
    return;
  }
  FBaseState = reply.result == "busyBase" ? TClientBaseStatus::cbsBusy : TClientBaseStatus::cbsNone;
  if (!ask) return;
  const platform::WindowHandle owner = conn.ConnIE ? conn.ConnIE->phwnd() : 0;
  // Only the answer 6 leads to the options, and only if that dialog has been registered.
  if (ShowConnMessage(owner, InterfaceString(iBaseNoAccessable), 0, 3) == 6 &&
      ConnDialogs().OptionsDlg) {
    ConnDialogs().OptionsDlg(conn, 1, true);
  }
}

TCat* TBaseKeeperImpl::AddCat(const TJSONData* jsCatData) {
  if (!jsCatData || !base->IsBase) return nullptr;
  bool isNew = false;
  TCat* cat = base->AddCatIfNotExist(*jsCatData, isNew);
  // Clients hear of a category only when it is new to the mirror; a known one is returned without
  // a notice.
  if (isNew && conn.ConnClients) conn.ConnClients->OnAddCat(cat);
  return cat;
}

std::u16string TBaseKeeperImpl::GetCatTitle(int32_t CatId) {
  TCat* cat = base->IsBase ? base->FindCat(CatId) : nullptr;
  return cat ? cat->title : std::u16string();
}

int32_t TBaseKeeperImpl::GetOrCreateFolder(int32_t ParentId, std::u16string_view name) {
  if (!base->IsBase) return 0;
  int32_t id = 0;
  // An existing child of that name is reused, so asking twice gives the same id. Otherwise the
  // server creates the folder first and the mirror follows from its data. 0 means there is no
  // folder.
  if (base->IsInChilds(ParentId, name, id)) return id;
  if (!conn.ZQSrv->AddCat(ParentId, name, id)) return 0;
  if (auto json = conn.ZQSrv->GetCat(id)) AddCat(json.get());
  return id;
}

TCat* TBaseKeeperImpl::GetCurCat() {
  TCat* cat = nullptr;
  if (conn.ConnClients && conn.ConnClients->GetSideBarCurCat(cat)) return cat;
  if (!base->IsBase || !FLastNodeData) return nullptr;
  // The last node is either a category or an item; for an item, the category holding it counts.
  const int32_t id = FLastNodeData->NodeType() == TNodeType::ntCat ? FLastNodeData->CatId()
                                                                   : FLastNodeData->ItemId().CatId;
  if ((cat = base->FindCat(id))) return cat;
  // The remembered category is gone, so the memory is moved to the data category and later calls
  // find it directly.
  FLastNodeData->SetCatId(kDataCatId);
  return base->FindCat(kDataCatId);
}

int32_t TBaseKeeperImpl::GetDefCatId(std::u16string& CatTitle) {
  auto data_cat = [&]() {
    TCat* cat = base->FindCat(kDataCatId);
    if (cat) CatTitle = cat->title;
    return cat ? kDataCatId : 0;
  };
  // With the setting at 0, or without settings, the data category is the target. Otherwise the
  // current one is, if it is ordinary; a current search result, for example, falls back to the
  // data category. When 0 is returned CatTitle is left untouched.
  if (!conn.sets || conn.sets->GetInt(TAppSets::kDefSave) == 0) return data_cat();
  TCat* cat = GetCurCat();
  if (!cat) return 0;
  if (IsOrdinaryCat(cat)) {
    CatTitle = cat->title;
    return cat->id;
  }
  return data_cat();
}

std::u16string TBaseKeeperImpl::GetSaveHint() {
  std::u16string title;
  return GetDefCatId(title) != 0 ? SaveHintText(title) : std::u16string();
}

bool TBaseKeeperImpl::IsCurCatFav() {
  if (!base->IsBase || !FFavs) return false;
  TCat* cat = GetCurCat();
  if (!cat || !base->DataCat || !base->DataCat->InParents(cat)) return false;
  // Read again for each question, so the answer does not rest on an older list.
  FFavs->ReadData();
  return std::find(FFavs->begin(), FFavs->end(), cat->id) != FFavs->end();
}

bool TBaseKeeperImpl::IsItThumbItem() {
  TCat* cat = nullptr;
  TItem* item = nullptr;
  if (conn.ConnItems) conn.ConnItems->GetSelectedCatAndItem(cat, item);
  // No selected item gives true as well; false needs an item that is not its category's thumb.
  if (!item) return true;
  return item->cat && item->id == item->cat->ThumbItemId;
}

std::string TBaseKeeperImpl::GetCatGallery(int32_t CatId) {
  if (!base->IsBase) return {};
  TCat* cat = base->FindCat(CatId);
  if (!cat) return {};
  // The found ids go along only for the search category itself, while the search words are sent
  // for any category.
  const TItemIdsList ids = cat == FFinds ? FFinds->ItemIds() : TItemIdsList();
  return conn.ZQSrv->GetCatGallery(CatId, FFinds ? FFinds->KeyWords : u"", ids);
}

// --- TCollsWorksImpl ---------------------------------------------------------------

void TCollsWorksImpl::Init(TConn& c) {
  conn = &c;
  ReadData();
}

void TCollsWorksImpl::ReadData() {
  std::unique_ptr<TJSONData> list = conn->ZQSrv->GetCollections();
  // Without a reply the previous list stays in use.
  if (!list) return;
  FPaths.clear();
  FBaseIds.clear();
  for (int32_t i = 0; i < list->count(); ++i) {
    const TJSONData* element = list->GetObject(i);
    if (!element) continue;
    // Both lists grow together, so one index gives a path and its id; PathToBaseId relies on this.
    FPaths.push_back(element->GetWideStr(u"path"));
    FBaseIds.push_back(element->GetWideStr(u"baseId"));
  }
}

std::u16string TCollsWorksImpl::PathToBaseId(std::u16string_view path) {
  // The menus hand back a folder as the server listed it, separator and
  // all: both sides are compared without it.
  auto bare = [](std::u16string_view folder) {
    // One separator at most is dropped: "/data/base/" and "/data/base" match, while a difference
    // in letter case does not.
    if (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\'))
      folder.remove_suffix(1);
    return folder;
  };
  for (size_t i = 0; i < FPaths.size(); ++i)
    if (bare(FPaths[i]) == bare(path)) return FBaseIds[i];
  return {};
}

bool TCollsWorksImpl::OpenBase(std::u16string_view folder, platform::WindowHandle wnd) {
  int32_t res = 0;
  // A failed request returns false without a message; the refusals below warn the user first.
  if (!conn->ZQSrv->OpenBase(folder, res)) return false;
  if (res == mbrNone) {
    Warn(wnd, 448);
    return false;
  }
  if (res == mbrBusy) {
    Warn(wnd, 453);
    return false;
  }
  if (conn->ConnClients) conn->ConnClients->AutoSaveModeOff();
  return true;
}

bool TCollsWorksImpl::NewBase(std::u16string_view folder, platform::WindowHandle wnd) {
  int32_t res = 0;
  std::u16string corrected;
  if (!conn->ZQSrv->NewBase(folder, res, corrected)) return false;
  switch (res) {
    case mbrFolder:
      Warn(wnd, 111);
      return false;
    case mbrPath:
      Warn(wnd, 110);
      return false;
    case mbrBusy:
      Warn(wnd, 453);
      return false;
    case mbrExists:
      // The folder opened is the one the server wrote into corrected, not the one passed in.
      // OpenBase then does its own checks and turns automatic saving off itself.
      if (ShowConnMessage(wnd, InterfaceString(iFolderIsOccupied), 0, 3) == 6)
        return OpenBase(corrected, wnd);
      return false;
    default:
      if (conn->ConnClients) conn->ConnClients->AutoSaveModeOff();
      return true;
  }
}

}  // namespace sorvane::client

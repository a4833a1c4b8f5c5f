/*
 * Turns window messages about the server into updates of the local model and its views. Pump
 * receives the messages; a pending-changes message makes ProcessChanges fetch a batch, and
 * ApplyChange passes each change to the handler for its type. Handlers mostly take only ids from
 * the change and read the current state back from the server, then bring the loaded categories,
 * items and search results in line and tell the side bar or the other clients. Init has to supply
 * the connection first, as messages received before it are dropped.
 */
#include "client/core/change_receiver.h"

#include <map>
#include <vector>

#include "client/core/client_model.h"
#include "client/core/client_registry.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "client/core/sorting.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/autosave_black_list.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/server_state.h"

namespace sorvane::client {

namespace {

// The item of a category whose items are loaded; null otherwise.
TItem* LoadedItem(TCat* cat, const TItemId& id) {
  return cat && cat->Filled == CatFilled::cfFill ? cat->items().Find(id) : nullptr;
}

}  // namespace

// FHandle is assigned only when the window could be created.
TOnServImpl::TOnServImpl() {
  if (window_.Create()) FHandle = window_.handle();
}

TOnServImpl::~TOnServImpl() = default;

void TOnServImpl::Init(TConn& c) {
  conn = &c;
}

// Waits up to timeout_ms for the first message only, then drains what is already queued without
// waiting. With a timeout of 50 and three messages queued, it handles all three and returns 3;
// with none arriving, it returns 0.
int TOnServImpl::Pump(int timeout_ms) {
  int handled = 0;
  platform::WindowMessage message;
  while (window_.Receive(&message, handled == 0 ? timeout_ms : 0)) {
    ++handled;
    // The message is already taken and counted here, so it is lost and not kept for a later
    // connection.
    if (!conn) continue;
    // The try block sits inside the loop so that an exception from one message is logged and the
    // next messages are still handled.
    try {
      if (message.message == ServerClosedMessage()) {
        if (conn->ZQSrv) conn->ZQSrv->CloseServ();
      } else if (message.message == ChangesPendingMessage()) {
        ProcessChanges();
      }
    } catch (...) {
      LogException("e203");
    }
  }
  return handled;
}

// Null when there are no clients or the current one is not a side bar, so callers test it before
// each use. Requires conn to be set.
TConnClient* TOnServImpl::SideBar() {
  return conn->ConnClients && conn->ConnClients->IsVBand() ? conn->ConnClients->VBand() : nullptr;
}

// Brackets the whole batch between StartUpdates and StopUpdates on the side bar. An empty or
// missing batch returns before the bracket is opened.
void TOnServImpl::ProcessChanges() {
  std::unique_ptr<TJSONData> changes = conn->ZQSrv->GetChanges();
  if (!changes || changes->count() == 0) return;
  if (TConnClient* side = SideBar()) side->StartUpdates();
  bool scroll = false;
  try {
    for (int32_t i = 0; i < changes->count(); ++i) {
      if (const TJSONData* change = changes->GetObject(i)) {
        NotifyWatches(*change);
        ApplyChange(*change, scroll);
      }
    }
  } catch (...) {
    // Updates must be resumed on the failure path too; the exception then goes on to Pump, which
    // logs it. The rest of the batch is not applied.
    if (TConnClient* side = SideBar()) side->StopUpdates();
    throw;
  }
  if (TConnClient* side = SideBar()) {
    side->StopUpdates();
    // Scrolling waits until the updates have been resumed and the whole batch is in place.
    if (scroll) side->ScrollIntoFocusedNode();
  }
}

// The base pointer is read only after GetBaseIfHas succeeds; without an open base the answer is
// false.
bool TOnServImpl::SameBase(const TJSONData& change) {
  TCatList* base = nullptr;
  return conn->BaseKeeper->GetBaseIfHas(base) && change.GetWideStr(u"baseId") == base->BaseId;
}

// Collection, settings and style changes are handled first because they do not depend on which
// base is open. The remaining types carry category and item ids, which are applied only when the
// change names the base open here. ScrollAfter is only ever set to true, so one own deletion is
// enough for the batch.
void TOnServImpl::ApplyChange(const TJSONData& change, bool& ScrollAfter) {
  const int32_t type = change.GetInteger(u"changeType");
  const bool isSelf = change.GetBoolean(u"isSelf");
  const bool isCat = change.GetInteger(u"itemType") == 0;
  const int32_t CatId = change.GetInteger(u"catId");
  TItemId ItemId, OldItemId;
  JSONGetItemId(change, u"itemId", ItemId);
  JSONGetItemId(change, u"oldItemId", OldItemId);
  switch (type) {
    case ctCollection:
      if (!Host().flags.IsEditorHost) {
        TConnClient* side = SideBar();
        // The update bracket opened by ProcessChanges is closed around the switch and reopened
        // afterwards. The side bar is looked up again because the pointer from before the switch
        // may no longer be the current one.
        if (side) side->StopUpdates();
        conn->BaseKeeper->OnBaseSwitched();
        if ((side = SideBar())) side->StartUpdates();
      }
      return;
    case ctSettings:
      SettingsChange(change.GetInteger(u"changeOpt"));
      return;
    case ctStyles:
      conn->ConnClients->OnChangeStyles();
      return;
    default:
      break;
  }
  // The range test relies on the numeric order of the change types: a value below ctAdded or above
  // ctMoved is ignored.
  if (type < ctAdded || type > ctMoved || !SameBase(change)) return;
  switch (type) {
    case ctAdded:
      if (isCat) {
        AddedCat(CatId, isSelf);
      } else {
        AddedItem(ItemId, false, isSelf);
      }
      break;
    case ctDeleted:
      if (isCat) {
        DeletedCat(CatId, isSelf);
      } else {
        DeletedItem(ItemId, isSelf);
      }
      if (isSelf) ScrollAfter = true;
      break;
    case ctChanged:
      if (isCat) {
        ChangedCat(CatId, isSelf);
      } else {
        ServChangeItem(ItemId);
      }
      break;
    case ctItemIcon:
      if (!isCat) ServChangeItem(ItemId);
      break;
    case ctCatSort:
      if (isCat) SortApplied(CatId);
      break;
    case ctCopied:
      if (isCat) {
        CopiedOrMovedCat(CatId, isSelf);
      } else {
        AddedItem(ItemId, true, isSelf);
      }
      break;
    case ctMoved:
      if (isCat) {
        CopiedOrMovedCat(CatId, isSelf);
      } else {
        MovedItem(OldItemId, ItemId, isSelf);
      }
      break;
  }
}

// Where an option is kept in the settings, sets->Update() comes first, since the steps after it
// work from the refreshed values; clients are told last, when the shared data is already current.
void TOnServImpl::SettingsChange(int32_t ChangeOpt) {
  TConnClients& clients = *conn->ConnClients;
  switch (ChangeOpt) {
    case coOpt:
      conn->sets->Update();
      conn->ConnData->ReadOptions();
      clients.OnChangeOptions();
      break;
    case coMarks:
      if (TIconsHolder* icons = conn->ConnData->ilIcons()) icons->ReloadIcons();
      clients.OnChangeMarks();
      break;
    case coScripts:
      conn->ConnData->ReadScriptsList();
      break;
    case coTreeTitle: {
      conn->sets->Update();
      const bool show = conn->sets->GetBool(TAppSets::kShowDate);
      // Any stored value other than ttURL counts as ttTitle.
      const TreeTitles title = conn->sets->GetInt(TAppSets::kTreeTitle) == ttURL ? ttURL : ttTitle;
      // The views are told only when one of the two values really differs, which spares them a
      // needless rebuild of titles.
      if (show != conn->ConnData->FShowDate || title != conn->ConnData->FTreeTitle) {
        conn->ConnData->FShowDate = show;
        conn->ConnData->FTreeTitle = title;
        clients.OnChangeTreeTitle();
      }
      break;
    }
    case coLang:
      conn->sets->Update();
      // The language is switched before the base and the clients are told, so both react with the
      // new one in force.
      SetLanguage(conn->sets->GetStr(TAppSets::kCurLang));
      conn->BaseKeeper->ChangeLang();
      clients.OnChangeLang();
      break;
    case coAutoSave:
      conn->sets->Update();
      conn->ConnData->ChangeAuto();
      clients.OnChangeAuto();
      break;
    case coShowTBLabels:
      clients.OnShowTBLabelsChanged();
      break;
    case coTBChange:
      clients.OnTBChanged();
      break;
    case coCollections:
      conn->CollsWorks->ReadData();
      break;
    case coASBL:
      ReloadASBlackList(*conn->ZQSrv);
      break;
    default:
      // coEdited: nothing kept here depends on it.
      break;
  }
}

// Own additions are skipped here. For others the category is read from the server, and nothing
// happens if it is already gone again. A day category of the automatic kind is filled at once.
void TOnServImpl::AddedCat(int32_t CatId, bool isSelf) {
  if (!conn->BaseKeeper->HasBase() || isSelf) return;
  std::unique_ptr<TJSONData> json = conn->ZQSrv->GetCat(CatId);
  if (!json) return;
  TCat* cat = conn->BaseKeeper->AddCat(json.get());
  if (dynamic_cast<TAutoDayCat*>(cat)) conn->BaseKeeper->FillCat(cat);
}

// Also called with isSelf false by the handlers that find the category missing on the server,
// which leaves the FReShow request untouched.
void TOnServImpl::DeletedCat(int32_t CatId, bool isSelf) {
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetBaseIfHas(base)) return;
  TCat* cat = base->FindCat(CatId);
  if (!cat) return;
  // When the search category itself is being deleted, its results go with it and this pass is
  // skipped.
  if (TFind* finds = conn->BaseKeeper->finds(); finds && finds != cat) {
    // Search results that stand for items of the category (or below) go.
    std::vector<TItemId> gone;
    // Ids are collected first and deleted in a second loop, because deleting an item during the
    // walk would break its NextItem chain. This has to run while the category still exists, as the
    // test follows RealItem to its category.
    for (TItem* i = finds->FirstChildItem; i; i = i->NextItem) {
      auto* link = dynamic_cast<TFindItem*>(i);
      if (link && link->RealItem->cat && cat->InParents(link->RealItem->cat)) gone.push_back(i->id);
    }
    for (const TItemId& id : gone) {
      if (TConnClient* side = SideBar()) side->RemoveItem(id);
      finds->items().DeleteById(id);
    }
  }
  // The clients are told while the category object is still valid; the next line removes it from
  // the base.
  conn->ConnClients->OnServDeleteCat(cat);
  base->DeleteById(CatId);
  if (isSelf && conn->ConnData->FReShow) {
    if (SideBar() && CatId == conn->ConnData->RSCatId) {
      conn->ConnClients->ShowCurrentItem(TViewMode::vmZQ);
    }
    // The request is used up by the first own deletion, even when that concerns another category
    // than RSCatId.
    conn->ConnData->FReShow = false;
  }
}

// Reconciles the local category with the server's current state. Gone on the server means deleting
// it here; unknown here means adding it. Otherwise each property is compared separately, so
// clients hear only of those that differ: a new title alone causes one title notification and no
// icon or sort one.
void TOnServImpl::ChangedCat(int32_t CatId, bool isSelf) {
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetBaseIfHas(base)) return;
  std::unique_ptr<TJSONData> json = conn->ZQSrv->GetCat(CatId);
  if (!json) return DeletedCat(CatId, false);
  TCat* cat = base->FindCat(CatId);
  if (!cat) {
    cat = conn->BaseKeeper->AddCat(json.get());
    if (TConnClient* side = SideBar(); side && cat) {
      side->CopiedCat(cat, isSelf && conn->ConnData->FExpandSave);
    }
    return;
  }
  TConnClients& clients = *conn->ConnClients;
  const int32_t sort = json->GetInteger(u"sortBy");
  if (sort != cat->SortBy) {
    cat->SortBy = sort;
    clients.OnChangeCatSortBy(cat);
  }
  const std::u16string title = json->GetWideStr(u"title");
  // The fixed categories keep their localized titles.
  if (CatId > kFindCatId && title != cat->title) {
    cat->title = title;
    clients.OnChangeCatTitle(cat);
  }
  const std::string icon = json->GetStr(u"icon");
  if (icon != cat->icon()) {
    cat->SetIcon(icon);
    clients.OnChangeCatIco(cat);
  }
  const std::u16string comment = json->GetWideStr(u"comment");
  if (comment != cat->comment) {
    cat->comment = comment;
    clients.OnChangeCatComment(cat);
  }
  JSONGetItemId(*json, u"thumbItemId", cat->ThumbItemId);
}

// A copy is normally unknown here and gets added, while a move finds the existing category and
// compares its place. If it has parent 5 and next 8 here but the server says parent 5 and next 0,
// it is reinserted; if both agree, nothing is touched.
void TOnServImpl::CopiedOrMovedCat(int32_t CatId, bool isSelf) {
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetBaseIfHas(base)) return;
  std::unique_ptr<TJSONData> json = conn->ZQSrv->GetCat(CatId);
  if (!json) return DeletedCat(CatId, false);
  const bool expand = isSelf && conn->ConnData->FExpandCM;
  TCat* cat = base->FindCat(CatId);
  if (!cat) {
    cat = conn->BaseKeeper->AddCat(json.get());
    if (TConnClient* side = SideBar(); side && cat) side->CopiedCat(cat, expand);
    return;
  }
  const int32_t parent = json->GetInteger(u"parentId");
  const int32_t next = json->GetInteger(u"nextId");
  if (cat->ParentId() != parent || cat->NextId() != next) {
    // Saved before the reinsertion changes ParentCat, because the clients need both the old and
    // the new parent.
    TCat* old_parent = cat->ParentCat;
    base->ReInsertCat(cat, base->FindCat(parent), next, json->GetInteger(u"prevId"));
    conn->ConnClients->OnChangeCatPosition(cat, old_parent, expand);
  }
}

void TOnServImpl::SortApplied(int32_t CatId) {
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetBaseIfHas(base)) return;
  TCat* cat = base->FindCat(CatId);
  if (!cat) return;
  ApplySortOrder(*cat);
  // A change of the sort kind that came in the same batch was read after
  // the server had sorted (its kind then reads AscNone or DescNone), so the
  // local sort may have used the wrong key: take the server's order.
  TakeServerOrder(*cat);
}

// Rebuilds the server's order of child categories from their nextId links, then that of the loaded
// items. For children 4, 7 and 9 with links 7 to 4, 4 to 9 and 9 to 0, the one without a
// predecessor is 7 and the order becomes 7, 4, 9. If a child cannot be read, the method returns
// with the categories and items as they were.
void TOnServImpl::TakeServerOrder(TCat& cat) {
  TCatList& base = *cat.CatList;
  std::map<int32_t, int32_t> next_of;
  int32_t first = 0;
  for (TCat* c = cat.FirstChildCat; c; c = c->NextCat) {
    std::unique_ptr<TJSONData> json = conn->ZQSrv->GetCat(c->id);
    if (!json) return;
    next_of[c->id] = json->GetInteger(u"nextId");
    if (json->GetInteger(u"prevId") == 0) first = c->id;
  }
  std::vector<TCat*> order;
  // The size limit ends the walk even if the links, read one request at a time, form a loop.
  for (int32_t id = first; id != 0 && order.size() < next_of.size(); id = next_of[id]) {
    TCat* c = base.FindCat(id);
    if (!c || c->ParentCat != &cat) break;
    order.push_back(c);
  }
  // All or nothing: a chain that leads to an unknown category or ends early gives a shorter list,
  // and the local order then stays.
  if (order.size() == next_of.size()) {
    for (TCat* c : order) base.ReInsertCat(c, &cat, 0, 0);
  }
  // Items need no link walk: they are reinserted one by one in the sequence GetItems returns, and
  // those not known here are skipped.
  if (cat.Filled == CatFilled::cfFill && cat.FirstChildItem) {
    if (std::unique_ptr<TJSONData> items = conn->ZQSrv->GetItems(cat.id)) {
      for (int32_t i = 0; i < items->count(); ++i) {
        TItemId id;
        JSONGetItemId(*items->GetObject(i), u"itemId", id);
        if (TItem* item = cat.items().Find(id)) cat.items().ReInsertItem(item, {}, {});
      }
    }
  }
}

// In a category whose items are not loaded, only the count grows and the side bar gets a null
// item. An item already present is not added twice, but the selection step for own changes still
// runs. The copy flag chooses which expand option applies: FExpandCM for copies and moves,
// FExpandSave for saves.
void TOnServImpl::AddedItem(const TItemId& ItemId, bool copy, bool isSelf) {
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetBaseIfHas(base)) return;
  TCat* cat = base->FindCat(ItemId.CatId);
  if (!cat) return;
  TConnClient* side = SideBar();
  if (cat->Filled == CatFilled::cfFill) {
    if (!cat->items().Find(ItemId)) {
      std::unique_ptr<TJSONData> json = conn->ZQSrv->GetItem(ItemId);
      if (json) {
        TItem* item = cat->items().Add(*json);
        TItemId next, prev;
        JSONGetItemId(*json, u"nextId", next);
        JSONGetItemId(*json, u"prevId", prev);
        // An empty id stands for having no next item. The item is repositioned only if the place
        // Add gave it disagrees with the server's.
        if ((item->NextItem ? item->NextItem->id : TItemId{}) != next) {
          cat->items().ReInsertItem(item, next, prev);
        }
        if (side) side->AddItem(cat, item);
      }
    }
  } else {
    ++cat->CountItems;
    if (side) side->AddItem(cat, nullptr);
  }
  if (!isSelf) return;
  const bool expand = copy ? conn->ConnData->FExpandCM : conn->ConnData->FExpandSave;
  if (expand && side) {
    // Without expansion, or without a side bar, the item is just remembered as the last node.
    side->ExpandToItem(ItemId.CatId, ItemId);
  } else if (TLastNodeData* last = conn->BaseKeeper->LastNodeData()) {
    last->SetItemId(ItemId);
  }
}

// The counterpart of AddedItem: an unloaded category only has its count lowered, never below 0.
// For a loaded one, an item that is not found ends the call without telling the side bar.
void TOnServImpl::RemoveItemFromCat(const TItemId& ItemId) {
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetBaseIfHas(base)) return;
  TCat* cat = base->FindCat(ItemId.CatId);
  if (!cat) return;
  TConnClient* side = SideBar();
  if (cat->Filled != CatFilled::cfFill) {
    if (cat->CountItems > 0) --cat->CountItems;
    if (side) side->DeletedItemFromCat(cat);
    return;
  }
  TItem* item = cat->items().Find(ItemId);
  if (!item) return;
  // The node is removed first, since it is looked up through the item that the next line deletes.
  if (side) side->DeleteItemNode(item);
  cat->items().DeleteById(ItemId);
  if (side) side->DeletedItemFromCat(cat);
}

void TOnServImpl::DeletedItem(const TItemId& ItemId, bool isSelf) {
  if (!conn->BaseKeeper->HasBase()) return;
  RemoveItemFromCat(ItemId);
  // A search result of the item goes with it.
  if (TFind* finds = conn->BaseKeeper->finds()) finds->items().DeleteById(ItemId);
  TConnClient* side = SideBar();
  if (side) side->RemoveItem(ItemId);
  if (isSelf && conn->ConnData->FReShow) {
    if (side && ItemId == conn->ConnData->RSItemId) {
      conn->ConnClients->ShowCurrentItem(TViewMode::vmZQ);
    }
    // Cleared by any own item deletion, whether or not it was the item in RSItemId.
    conn->ConnData->FReShow = false;
  }
}

// A move that changes the category or id, such as from category 3 to 5, is done as a removal and
// an addition, and search results are then pointed at the new item. If both stay the same, only
// the position and title are updated. Nothing changes when the server no longer has the item.
void TOnServImpl::MovedItem(const TItemId& OldItemId, const TItemId& ItemId, bool isSelf) {
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetBaseIfHas(base)) return;
  std::unique_ptr<TJSONData> json = conn->ZQSrv->GetItem(ItemId);
  if (!json) return;
  TConnClient* side = SideBar();
  if (OldItemId.CatId != ItemId.CatId || OldItemId.id != ItemId.id) {
    RemoveItemFromCat(OldItemId);
    if (TFind* finds = conn->BaseKeeper->finds()) finds->items().DeleteById(OldItemId);
    // Passing true for copy makes the move follow the same expand option as a copy.
    AddedItem(ItemId, true, isSelf);
    TItem* moved = nullptr;
    if (side && base->FindItem(ItemId, moved)) side->MoveItemInSearch(OldItemId, moved);
    return;
  }
  TCat* cat = base->FindCat(ItemId.CatId);
  TItem* item = LoadedItem(cat, ItemId);
  if (!item) return;
  item->title = json->GetWideStr(u"title");
  TItemId next, prev;
  JSONGetItemId(*json, u"nextId", next);
  JSONGetItemId(*json, u"prevId", prev);
  cat->items().ReInsertItem(item, next, prev);
  if (side) side->MoveItem(item, isSelf && conn->ConnData->FExpandCM);
}

// The same item may be shown twice, in its loaded category and as a search result, and both are
// updated from one server reply. The reply is fetched on first use, so an item present in neither
// place costs no request for it.
void TOnServImpl::ServChangeItem(const TItemId& ItemId) {
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetBaseIfHas(base)) return;
  TConnClient* side = SideBar();
  std::unique_ptr<TJSONData> json;
  auto update = [&](TItem* item) {
    if (!json) json = conn->ZQSrv->GetItem(ItemId);
    if (!json) return false;
    const TDateTime date = json->GetDate(u"date");
    const std::u16string title = json->GetWideStr(u"title");
    // Has to be asked before the title and date are overwritten, because it weighs the item's
    // present values against the new ones.
    const bool move = side && side->NeedMoveItem(item, date, title);
    item->title = title;
    item->date = date;
    item->IconMark = json->GetInteger(u"iconMark");
    item->ImgHeight = json->GetInteger(u"imgH");
    item->ImgWidth = json->GetInteger(u"imgW");
    item->URL = json->GetWideStr(u"url");
    item->IcoIndex = base->icons().Add(json->GetStr(u"icon"), 0);
    if (side) {
      side->SetItemIcon(item);
      side->ChangedItem(item, move);
    }
    return true;
  };
  if (TItem* item = LoadedItem(base->FindCat(ItemId.CatId), ItemId)) {
    // A failed read ends the call here, so the search result is not tried with a second request.
    if (!update(item)) return;
  }
  if (TFind* finds = conn->BaseKeeper->finds()) {
    if (auto* link = dynamic_cast<TFindItem*>(finds->items().Find(ItemId))) {
      if (update(link)) link->IcoIndex = link->RealItem->IcoIndex;
    }
  }
}

}  // namespace sorvane::client

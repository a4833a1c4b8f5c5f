/*
 * Carries out the commands on selected folders and items: delete, copy, move, update, print and
 * sort. The folder or item a menu was opened for takes precedence over the side bar tree, which
 * counts only in tree mode. Delete, copy, update and print act on the real item behind a search
 * result, and top folders and search folders are dropped where a command cannot take them. The
 * work is then handed on, mainly as ids, to a dialog, the copy launcher, the separate zqls program
 * or the server connection, so little here changes the mirrored tree directly.
 */
#include "client/core/conn_items.h"

#include <algorithm>
#include <fstream>

#include "client/core/client_model.h"
#include "client/core/client_registry.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "client/core/sorting.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/copy_move_pick.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/spawn.h"

namespace sorvane::client {
namespace {

// These repeat the dialog codes described at TConnDialogs in conn.h and must stay equal to them.
constexpr int kWarning = 0;
constexpr int kButtonsOK = 4;
constexpr int kButtonsYesNo = 3;
constexpr int kYes = 6;

// Null gives false, since the cast of a null pointer yields null.
bool IsTopCat(const TCat* cat) {
  return dynamic_cast<const TTopCat*>(cat) != nullptr;
}

std::u16string Number(int32_t value) {
  return Utf8ToWide(std::to_string(value));
}

std::string Json(const TJSONData& data) {
  return data.stringify();
}

std::string Flag(bool value) {
  return value ? "1" : "0";
}

// The real item behind a search result.
TItem* RealOf(TItem* item) {
  // A null item comes back as null, so callers need not test before the call.
  if (auto* link = dynamic_cast<TFindItem*>(item)) return link->RealItem;
  return item;
}

}  // namespace

// Tags 1 to 4 choose the sort key and keep the direction; tag 5 keeps the key and flips the
// direction. Tag 3 on a descending mode gives 2 + DescNone, and tag 5 after that gives plain 2.
// The arithmetic needs the ascending modes to start at 0 and the descending ones to follow in the
// same key order from DescNone. Values out of range are clamped first.
int32_t NewSortMode(int32_t mode, int32_t tag) {
  mode = std::clamp(mode, static_cast<int32_t>(AscNone), static_cast<int32_t>(DescURL));
  tag = std::clamp(tag, 1, 5);
  const bool descending = mode >= DescNone;
  const int32_t key = mode % DescNone;
  if (tag == 5) return descending ? key : key + DescNone;
  return (tag - 1) + (descending ? DescNone : AscNone);
}

// Item 345 of folder 12 gives -p 12 345.
std::vector<std::u16string> PrintItemArgs(const TItemId& id) {
  return {u"-p", Number(id.CatId), Number(id.id)};
}

std::vector<std::u16string> UpdateItemArgs(const TItemId& id, int32_t width, int32_t height) {
  return {u"-r", Number(id.CatId), Number(id.id), Number(width), Number(height), u"1"};
}

std::vector<std::u16string> PrintListArgs(std::u16string_view file) {
  return {u"-pm", std::u16string(file)};
}

// The file holds the lines WriteItemLine makes, one item in each.
std::vector<std::u16string> UpdateListArgs(std::u16string_view file, int32_t width,
                                           int32_t height) {
  return {u"-rm", std::u16string(file), Number(width), Number(height), u"1"};
}

// Only folder nodes are dropped; an item node stays even when the folder paired with it is a top
// folder.
std::vector<std::pair<TCat*, TItem*>> WithoutTopCats(std::vector<std::pair<TCat*, TItem*>> nodes) {
  std::erase_if(nodes, [](const auto& node) { return !node.second && IsTopCat(node.first); });
  return nodes;
}

// --- the selection -------------------------------------------------------------------

TConnClient* TConnItemsImpl::Tree() const {
  // Null when there is no side bar or it is not in tree mode; callers take that as having no tree
  // selection.
  if (!conn->ConnClients || !conn->ConnClients->IsVBand()) return nullptr;
  TConnClient* tree = conn->ConnClients->VBand();
  return tree && tree->InTreeMode ? tree : nullptr;
}

bool TConnItemsImpl::HasContext() const {
  return conn->ConnMenu && (conn->ConnMenu->cmItem() || conn->ConnMenu->cmCat());
}

platform::WindowHandle TConnItemsImpl::Owner() const {
  return conn->ConnIE ? conn->ConnIE->phwnd() : 0;
}

TItem* TConnItemsImpl::GetSelectedItem() {
  if (conn->ConnMenu && conn->ConnMenu->cmItem()) return conn->ConnMenu->cmItem();
  TCat* cat = nullptr;
  TItem* item = nullptr;
  if (TConnClient* tree = Tree()) tree->GetFocused(cat, item);
  return item;
}

TCat* TConnItemsImpl::GetSelectedCat() {
  if (conn->ConnMenu && conn->ConnMenu->cmCat()) return conn->ConnMenu->cmCat();
  // Tree mode is not required here, because the folder comes from the base keeper and not from the
  // tree.
  if (conn->ConnClients && conn->ConnClients->VBand()) return conn->BaseKeeper->GetCurCat();
  return nullptr;
}

void TConnItemsImpl::GetSelectedCatAndItem(TCat*& cat, TItem*& item) {
  cat = nullptr;
  item = nullptr;
  if (conn->ConnMenu && conn->ConnMenu->cmItem()) {
    item = conn->ConnMenu->cmItem();
    return;
  }
  if (conn->ConnMenu && conn->ConnMenu->cmCat()) {
    cat = conn->ConnMenu->cmCat();
    return;
  }
  TConnClient* tree = Tree();
  if (!tree || !conn->BaseKeeper->HasBase()) return;
  if (tree->MultiSelected()) {
    const auto nodes = tree->SelectedNodes();
    if (nodes.empty()) return;
    const auto& [c, i] = nodes.front();
    // For several nodes the answer is the folder holding the first of them, and no item; a first
    // node without a parent gives null.
    cat = i ? i->ContainerCat() : (c ? c->ParentCat : nullptr);
    return;
  }
  tree->GetFocused(cat, item);
  if (item) cat = nullptr;
}

void TConnItemsImpl::GetFocusedCatAndItem(TCat*& cat, TItem*& item) {
  cat = nullptr;
  item = nullptr;
  // A menu's target ends the search, and its item hides its folder. From the tree both may come
  // back set, so callers test the item first.
  if (HasContext()) {
    item = conn->ConnMenu->cmItem();
    cat = item ? nullptr : conn->ConnMenu->cmCat();
    return;
  }
  if (TConnClient* tree = Tree()) tree->GetFocused(cat, item);
}

void TConnItemsImpl::AddCat(TCat* cat, TCatIdsList& CatIds, TItemIdsList& ItemIds,
                            bool& IsSubCats) const {
  if (!cat) return;
  // The flag is only ever raised here, so it adds up over several folders; the caller clears it
  // beforehand.
  if (cat->IsChildren()) IsSubCats = true;
  // A search folder is passed on as the real items it found, never as a folder id.
  if (dynamic_cast<TFind*>(cat)) {
    for (const auto& [id, item] : cat->items().ById()) ItemIds.push_back(RealOf(item.get())->id);
    return;
  }
  CatIds.push_back(cat->id);
}

void TConnItemsImpl::GetSelectedItems(int32_t& CatId, TItemId& ItemId, TCatIdsList& CatIds,
                                      TItemIdsList& ItemIds, bool& IsSubCats) {
  // Cleared before anything else, so a call that finds no selection leaves empty results and not
  // the caller's old values.
  CatId = 0;
  ItemId = {};
  IsSubCats = false;
  CatIds.clear();
  ItemIds.clear();
  if (conn->ConnMenu && conn->ConnMenu->cmItem()) {
    ItemId = conn->ConnMenu->cmItem()->id;
    ItemIds.push_back(ItemId);
    return;
  }
  if (conn->ConnMenu && conn->ConnMenu->cmCat()) {
    CatId = conn->ConnMenu->cmCat()->id;
    AddCat(conn->ConnMenu->cmCat(), CatIds, ItemIds, IsSubCats);
    return;
  }
  TConnClient* tree = Tree();
  if (!tree || !conn->BaseKeeper->HasBase()) return;
  if (tree->MultiSelected()) {
    const auto nodes = tree->SelectedNodes();
    for (const auto& [cat, item] : nodes) {
      if (item)
        ItemIds.push_back(RealOf(item)->id);
      else
        AddCat(cat, CatIds, ItemIds, IsSubCats);
    }
    // With several nodes CatId names the folder around the first one, and ItemId stays empty. Two
    // selected items contained in folder 7 give CatId 7, both ids in ItemIds and nothing in
    // CatIds.
    if (!nodes.empty()) {
      const auto& [cat, item] = nodes.front();
      const TCat* parent = item ? item->ContainerCat() : (cat ? cat->ParentCat : nullptr);
      CatId = parent ? parent->id : 0;
    }
    return;
  }
  TCat* cat = nullptr;
  TItem* item = nullptr;
  tree->GetFocused(cat, item);
  if (item) {
    ItemId = RealOf(item)->id;
    ItemIds.push_back(ItemId);
  } else if (cat) {
    CatId = cat->id;
    AddCat(cat, CatIds, ItemIds, IsSubCats);
  }
}

void TConnItemsImpl::GetSelectedItems(int32_t& CatId, TItemId& ItemId, TCatIdsList& CatIds,
                                      TItemIdsList& ItemIds) {
  bool IsSubCats = false;
  GetSelectedItems(CatId, ItemId, CatIds, ItemIds, IsSubCats);
}

// --- delete -------------------------------------------------------------------------

void TConnItemsImpl::Delete() {
  TConnClient* tree = Tree();
  // A menu's target goes the single way even while several nodes are selected in the tree.
  if (HasContext() || (tree && tree->SingleSelected())) {
    SingleDelete();
  } else if (tree && tree->MultiSelected()) {
    MultipleDelete();
  }
}

bool TConnItemsImpl::AskDelete(std::u16string_view text,
                               const std::vector<std::u16string>& inserted) {
  if (!conn->sets->GetBool(TAppSets::kDelConfirm)) return true;
  std::u16string question(text);
  for (const std::u16string& part : inserted) {
    // Each part fills the leftmost %s still present. With a single part, a %s inside an item's
    // title therefore stays as written.
    const size_t at = question.find(u"%s");
    if (at != std::u16string::npos) question.replace(at, 2, part);
  }
  const auto& ask = ConnDialogs().AskDlg;
  // Without a host dialog the answer is no, so nothing is deleted unasked while confirmation is
  // on.
  if (!ask) return false;
  bool ticked = false;
  const int answer = ask(Owner(), question, ticked);
  if (answer != 1) return false;
  // The tick counts only together with OK; a cancelled question leaves confirmation switched on.
  if (ticked) conn->sets->SetBool(TAppSets::kDelConfirm, false);
  return true;
}

bool TConnItemsImpl::ItemIsCurrent(TItem* item) {
  // The mirrored item is compared with the server's record by title, date and address. A missing
  // record counts as a difference, so an item already gone is reported too.
  std::unique_ptr<TJSONData> stored = conn->ZQSrv->GetItem(item->id);
  if (stored && stored->GetWideStr(u"title") == item->title &&
      stored->GetDate(u"date") == item->date && stored->GetWideStr(u"url") == item->URL)
    return true;
  ShowConnMessage(Owner(), InterfaceString(iDelProblem), kWarning, kButtonsOK);
  TCat* cat = item->cat;
  if (!cat) return false;
  // The folder is reloaded through the tree when there is one, otherwise emptied and filled
  // directly. The item may not survive this, so a caller must not touch it after getting false.
  if (TConnClient* tree = Tree()) {
    tree->RefillCat(cat);
  } else {
    cat->Clear();
    cat->Filled = CatFilled::cfPart;
    conn->BaseKeeper->FillCat(cat);
  }
  return false;
}

void TConnItemsImpl::SingleDelete() {
  TCat* cat = nullptr;
  TItem* item = nullptr;
  const bool context = HasContext();
  GetFocusedCatAndItem(cat, item);
  item = RealOf(item);
  if (!item && !cat) return;
  bool viewed = false;
  // Only a delete from the tree with FEnterKey off looks at the shown page. The page is remembered
  // in RSCatId and RSItemId, and viewed becomes true only when it shows the very folder or item
  // being deleted.
  if (!context && !conn->ConnData->FEnterKey && conn->ConnIE) {
    int32_t ShownCat = 0;
    TItemId ShownItem;
    bool IsCat = false;
    if (conn->ConnIE->GetViewedItem(ShownCat, ShownItem, IsCat)) {
      conn->ConnData->RSCatId = ShownCat;
      conn->ConnData->RSItemId = ShownItem;
      viewed = item ? (!IsCat && ShownItem == item->id) : (IsCat && ShownCat == cat->id);
    }
  }
  std::u16string text;
  TCatIdsList cats;
  TItemIdsList items;
  if (item) {
    if (!ItemIsCurrent(item)) return;
    text = item->title;
    items.push_back(item->id);
  } else {
    // Top folders and search folders cannot be deleted this way, and the user is not asked.
    if (IsTopCat(cat) || dynamic_cast<TFind*>(cat)) return;
    text = cat->title;
    cats.push_back(cat->id);
  }
  if (!AskDelete(InterfaceString(iDelAsk) + u"\r\r%s", {text})) return;
  // The arguments are the folder list, the item list and the viewed flag. The list that does not
  // apply is the word null: deleting a shown item sends null, its id list and 1.
  LaunchDialog(
      dialog_names::kDelete, conn,
      {item ? "null" : Json(*cats.ToJSON()), item ? Json(*items.ToJSON()) : "null", Flag(viewed)});
}

void TConnItemsImpl::MultipleDelete() {
  TConnClient* tree = Tree();
  if (!tree) return;
  // The top folders hold the whole collection: a multiple delete never
  // passes them on, whatever else is selected.
  const auto nodes = WithoutTopCats(tree->SelectedNodes());
  if (nodes.empty()) return;
  if (!AskDelete(InterfaceString(iDelItems), {Number(static_cast<int32_t>(nodes.size()))})) return;
  TCatIdsList cats;
  TItemIdsList items;
  // Unlike in GetSelectedItems, a search folder adds nothing here, not even its results.
  for (const auto& [cat, item] : nodes) {
    if (item)
      items.push_back(RealOf(item)->id);
    else if (cat && !dynamic_cast<TFind*>(cat))
      cats.push_back(cat->id);
  }
  LaunchDialog(dialog_names::kDelete, conn,
               {Json(*cats.ToJSON()), Json(*items.ToJSON()), Flag(false)});
}

// --- copy and move ------------------------------------------------------------------

void TConnItemsImpl::CopyTo(bool IsCopy) {
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetBaseIfHas(base) || !base) return;
  TCopyMovePick pick;
  pick.IsCopy = IsCopy;
  pick.cats = base;
  TConnClient* tree = Tree();
  // A menu's target overrides a multiple selection, as it does in Delete.
  const bool multi = !HasContext() && tree && tree->MultiSelected();
  TCopyMovePicked picked;
  if (!multi) {
    TCat* cat = nullptr;
    TItem* item = nullptr;
    GetFocusedCatAndItem(cat, item);
    item = RealOf(item);
    if (item) {
      pick.IsItem = true;
      pick.NewTitle = item->title;
    } else if (cat && !IsTopCat(cat) && !dynamic_cast<TFind*>(cat)) {
      pick.NewTitle = cat->BuildNewTitle();
      pick.cat = cat;
    } else {
      return;
    }
    if (!PickCopyMoveTarget(*conn, pick, picked)) return;
    // A picked folder id of 0 means the data folder.
    const int32_t target = picked.CatId ? picked.CatId : kDataCatId;
    if (item) {
      // The fourth argument tells the operation: 0 and 1 copy and move one item, 2 and 3 one
      // folder. The lists further down use 4 and 5, and CopyMove2Base uses 6 and 7.
      LaunchCopyMove(*conn, nullptr, nullptr, IsCopy ? 0 : 1, u"", picked.title, target, 0, {},
                     item->id, 0);
    } else if (target != cat->id) {
      // Reached only when the target is another folder: picking folder 7 for folder 7 itself
      // starts nothing.
      LaunchCopyMove(*conn, nullptr, nullptr, IsCopy ? 2 : 3, u"", picked.title, target, 0, {}, {},
                     cat->id);
    }
    return;
  }
  const auto nodes = WithoutTopCats(tree->SelectedNodes());
  if (nodes.empty()) return;
  pick.Multi = true;
  TCatIdsList cats;
  TItemIdsList items;
  // The picker gets the selected folders as objects, the launcher gets them as ids.
  for (const auto& [cat, item] : nodes) {
    if (item) {
      items.push_back(RealOf(item)->id);
    } else if (cat && !dynamic_cast<TFind*>(cat)) {
      pick.CatList.push_back(cat);
      cats.push_back(cat->id);
    }
  }
  if (!PickCopyMoveTarget(*conn, pick, picked)) return;
  LaunchCopyMove(*conn, &cats, &items, IsCopy ? 4 : 5, u"", u"",
                 picked.CatId ? picked.CatId : kDataCatId, 0, {}, {}, 0);
}

void TConnItemsImpl::CopyMove2Base(std::u16string_view folder, bool IsCopy) {
  const std::u16string BaseId = conn->CollsWorks->PathToBaseId(folder);
  if (BaseId.empty()) {
    ShowConnMessage(Owner(), InterfaceString(iNoCollectionHere), kWarning, kButtonsOK);
    return;
  }
  int32_t res = 0;
  // Results 5 and 6 are explained to the user; a failed call or another nonzero result ends the
  // command silently. The closer below is created only after a result of 0, so only a base opened
  // here is closed.
  if (!conn->ZQSrv->AnotherBaseOpen(BaseId, res)) return;
  if (res == 5) ShowConnMessage(Owner(), InterfaceString(iCollectionBusy), kWarning, kButtonsOK);
  if (res == 6) ShowConnMessage(Owner(), InterfaceString(iNoCollectionHere), kWarning, kButtonsOK);
  if (res != 0) return;
  // The other base stays open only for this command, whatever happens in it.
  struct TCloser {
    TSrvConn& srv;
    std::u16string id;
    ~TCloser() { srv.AnotherBaseClose(id); }
  } closer{*conn->ZQSrv, BaseId};
  if (!HasContext() && !Tree()) return;
  // A temporary folder tree of the other base, needed by the picker through pick.cats. Being
  // declared after the closer, it is destroyed before that base is closed.
  TCatList other(
      conn->ZQSrv, [this](TCat* cat) { conn->BaseKeeper->FillCat(cat); }, nullptr);
  std::u16string root;
  std::unique_ptr<TJSONData> list;
  if (conn->ZQSrv->AnotherBaseGetCats(BaseId, root, list) != "ok" || !list) return;
  other.IsBase = true;
  other.BaseId = BaseId;
  other.SaveRoot = root;
  other.icons().LoadSorvaneIcons();
  other.Fill(*list);
  // Looked up only after Fill, which puts the folders into the tree.
  other.SorvaneCat = other.FindCat(kRootCatId);
  other.DataCat = other.FindCat(kDataCatId);
  other.AutoCat = other.FindCat(kAutoCatId);
  TCopyMovePick pick;
  pick.IsCopy = IsCopy;
  pick.AnotherBase = true;
  pick.cats = &other;
  TCopyMovePicked picked;
  if (!PickCopyMoveTarget(*conn, pick, picked)) return;
  TCatIdsList cats;
  TItemIdsList items;
  if (HasContext()) {
    // Null when the menu was opened for a folder, which leads to the branch below.
    if (TItem* item = RealOf(conn->ConnMenu->cmItem()))
      items.push_back(item->id);
    else if (!IsTopCat(conn->ConnMenu->cmCat()))
      cats.push_back(conn->ConnMenu->cmCat()->id);
  } else {
    for (const auto& [cat, item] : WithoutTopCats(Tree()->SelectedNodes())) {
      if (item)
        items.push_back(RealOf(item)->id);
      else if (cat && !dynamic_cast<TFind*>(cat))
        cats.push_back(cat->id);
    }
  }
  if (cats.empty() && items.empty()) return;
  LaunchCopyMove(*conn, &cats, &items, IsCopy ? 6 : 7, BaseId, u"",
                 picked.CatId ? picked.CatId : kDataCatId, 0, {}, {}, 0);
}

// --- update and print -----------------------------------------------------------------

void TConnItemsImpl::StartZqls(const std::vector<std::u16string>& args) {
  // The program name is appended directly, so LibraryFolder has to end with a path separator.
  conn->ZQSrv->ShellExecute(u"open", Utf8ToWide(Host().LibraryFolder + "zqls"),
                            platform::JoinCommandLineArguments(args), u"", 1);
}

void TConnItemsImpl::WriteItemLine(TItem* item, bool isprint, std::string& lines, bool& https) {
  item = RealOf(item);
  if (!item) return;
  // Pages of this type can be printed but are left out of an update.
  if (!isprint && dynamic_cast<TAutoPage*>(item)) return;
  lines += std::to_string(item->id.CatId) + " " + std::to_string(item->id.id) + "\r\n";
  // Never set back to false, so one https item marks the whole list.
  if (GetUrlScheme(item->URL) == u"https:") https = true;
}

void TConnItemsImpl::WalkForList(TCat* cat, bool SubCats, bool isprint, std::string& lines,
                                 bool& https) {
  if (!cat) return;
  // Has to come before the sorting, so that items and subfolders are loaded when they are listed.
  conn->BaseKeeper->FillCat(cat);
  for (TItem* item : SortItemList(*cat, false)) WriteItemLine(item, isprint, lines, https);
  if (!SubCats) return;
  for (TCat* child : SortCatList(*cat, false)) WalkForList(child, SubCats, isprint, lines, https);
}

void TConnItemsImpl::UpdateOrPrint(bool isprint) {
  TCat* cat = nullptr;
  TItem* item = nullptr;
  GetFocusedCatAndItem(cat, item);
  item = RealOf(item);
  int32_t width = 0, height = 0;
  if (item) {
    if (isprint) {
      StartZqls(PrintItemArgs(item->id));
      return;
    }
    // Only an update asks about https; printing has already started above.
    if (GetUrlScheme(item->URL) == u"https:" &&
        ShowConnMessage(Owner(), InterfaceString(iHTTPSUpdateWarning), kWarning, kButtonsYesNo) !=
            kYes)
      return;
    conn->ConnClients->GetIERect(width, height);
    StartZqls(UpdateItemArgs(item->id, width, height));
    return;
  }
  if (!cat) return;
  TConnClient* tree = HasContext() ? nullptr : Tree();
  const bool multi = tree && tree->MultiSelected();
  // The subfolder question makes sense only if at least one chosen folder has a child folder.
  bool ask = false;
  if (multi) {
    for (const auto& [c, i] : tree->SelectedNodes())
      if (!i && c && c->FirstChildCat) ask = true;
  } else {
    ask = cat->FirstChildCat != nullptr;
  }
  bool SubCats = false;
  if (ask) {
    const int answer = LaunchDialog("PrintConfDlg", conn, {Flag(isprint)});
    // Answer 3 includes the subfolders; 2, 0 and negative answers stop the command; other answers
    // take only the chosen folders' own items.
    if (answer <= 0 || answer == 2) return;
    SubCats = answer == 3;
  }
  std::string lines;
  bool https = false;
  if (multi) {
    for (const auto& [c, i] : tree->SelectedNodes()) {
      if (i)
        WriteItemLine(i, isprint, lines, https);
      else
        WalkForList(c, SubCats, isprint, lines, https);
    }
  } else {
    WalkForList(cat, SubCats, isprint, lines, https);
  }
  // Empty folders, or an update that meets only skipped pages, start nothing.
  if (lines.empty()) return;
  const std::u16string file = MakeTempFileName();
  if (file.empty()) return;
  {
    // Binary mode writes the line ends exactly as built. The block closes the file before zqls is
    // started to read it, and the flush makes a failed write show up here.
    std::ofstream out(WideToUtf8(file), std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << lines;
    if (!out.flush()) return;
  }
  if (isprint) {
    StartZqls(PrintListArgs(file));
    return;
  }
  // Asked only now because the walk over all folders had to find out whether an https item is
  // among them.
  if (https && ShowConnMessage(Owner(), InterfaceString(iHTTPSUpdateWarning_s), kWarning,
                               kButtonsYesNo) != kYes)
    return;
  conn->ConnClients->GetIERect(width, height);
  StartZqls(UpdateListArgs(file, width, height));
}

// --- sort ---------------------------------------------------------------------------

void TConnItemsImpl::ChangeSort(int32_t tag) {
  std::vector<TCat*> cats;
  if (conn->ConnMenu && conn->ConnMenu->cmItem()) {
    cats.push_back(conn->ConnMenu->cmItem()->ContainerCat());
  } else if (conn->ConnMenu && conn->ConnMenu->cmCat()) {
    cats.push_back(conn->ConnMenu->cmCat());
  } else if (TConnClient* tree = Tree()) {
    if (tree->MultiSelected()) {
      const auto nodes = tree->SelectedNodes();
      // Selected items contribute one folder only: the container of the first item, placed ahead
      // of the selected folders.
      for (const auto& [cat, item] : nodes) {
        if (item) {
          cats.insert(cats.begin(), item->ContainerCat());
          break;
        }
      }
      for (const auto& [cat, item] : nodes)
        if (!item && cat) cats.push_back(cat);
      tree->SelectFocusedOnly();
    } else {
      TCat* cat = nullptr;
      TItem* item = nullptr;
      tree->GetFocused(cat, item);
      if (item) cat = item->ContainerCat();
      if (cat) cats.push_back(cat);
    }
  }
  for (TCat* cat : cats) {
    if (!cat) continue;
    // Worked out from each folder's own mode, so tag 5 turns an ascending folder descending and a
    // descending one ascending within the same command.
    const int32_t mode = NewSortMode(cat->SortBy, tag);
    // A search folder takes the new order at once, and it is kept in the settings. For an ordinary
    // folder only the sortBy change is sent to the server; SortBy is not touched here.
    if (dynamic_cast<TFind*>(cat)) {
      cat->SortBy = mode;
      conn->sets->SetInt(TAppSets::kSortSearch, mode);
      if (TConnClient* tree = Tree()) tree->UpdateFindsList();
      continue;
    }
    auto change = std::make_unique<TJSONData>();
    change->AddInteger(u"sortBy", mode);
    conn->ZQSrv->ChangeCatAsync(cat->id, std::move(change));
  }
}

}  // namespace sorvane::client

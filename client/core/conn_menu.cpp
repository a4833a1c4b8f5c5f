/*
 * Builds the popup menus of one connection and runs the command chosen from them. Each request
 * settles on a folder, an item or neither, has Facts copy the state the menu depends on into a
 * TMenuFacts, and passes this to a builder. The resulting menu goes to Show, which hands it to the
 * installed presenter together with a callback that runs the chosen entry's action. The presenter
 * is shared by the whole process, while the closing function and the remembered context target
 * belong to one service. Init must come first, because the requests work through conn.
 */
#include "client/core/conn_menu.h"

#include "client/browser/side_tree.h"
#include "client/core/client_model.h"
#include "client/core/client_registry.h"
#include "client/core/conn_parts.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "client/dialogs/dialog_launchers.h"
#include "common/logger.h"

namespace sorvane::client {

namespace {

// A function-local static is constructed on first use, so a presenter can be installed at any
// point of startup. The returned reference lets SetMenuPresenter replace it in place.
TMenuPresenter& Presenter() {
  static TMenuPresenter presenter;
  return presenter;
}

TMenuFolder FolderEntry(const TCat& cat) {
  return TMenuFolder{cat.id, cat.FullCategoryWithoutTopCat(u" > "), cat.IcoIndex};
}

// Unwraps a search result to the item it stands for. A result without a RealItem comes back
// itself, and null gives null, so a non-null item never turns into null.
const TItem* RealItem(const TItem* item) {
  const auto* found = dynamic_cast<const TFindItem*>(item);
  return found && found->RealItem ? found->RealItem : item;
}

TSideTree* SideTreeOf(TConn& conn) {
  return dynamic_cast<TSideTree*>(conn.ConnClients->VBand());
}

}  // namespace

void SetMenuPresenter(TMenuPresenter presenter) {
  Presenter() = std::move(presenter);
}

bool HasMenuPresenter() {
  return static_cast<bool>(Presenter());
}

const TMenuPresenter& MenuPresenter() {
  return Presenter();
}

TFolderKind FolderKind(const TCat& cat) {
  // A folder directly under the root counts as top, as does one without a parent. The year-month
  // and day types are therefore tested only for folders deeper down.
  const bool top = !cat.ParentCat || cat.ParentCat->id == kRootCatId ||
                   dynamic_cast<const TTopCat*>(&cat) || dynamic_cast<const TFind*>(&cat);
  if (cat.id == kRootCatId) return TFolderKind::Root;
  if (top) {
    if (cat.id == kDataCatId) return TFolderKind::Saved;
    if (cat.id == kAutoCatId) return TFolderKind::Auto;
    return TFolderKind::OtherTop;
  }
  if (dynamic_cast<const TAutoYMCat*>(&cat)) return TFolderKind::YearMonth;
  if (dynamic_cast<const TAutoDayCat*>(&cat)) return TFolderKind::Day;
  return TFolderKind::Normal;
}

int32_t SelectionSortBy(const TCat& cat) {
  const TFolderKind kind = FolderKind(cat);
  const bool top = kind == TFolderKind::Root || kind == TFolderKind::Saved ||
                   kind == TFolderKind::Auto || kind == TFolderKind::OtherTop;
  // For example, a normal folder with SortBy 2 inside a parent with SortBy 3 gives 3, while a top
  // folder with SortBy 2 gives 2.
  return top || !cat.ParentCat ? cat.SortBy : cat.ParentCat->SortBy;
}

TConnMenuImpl::~TConnMenuImpl() {
  FreeMenu();
}

void TConnMenuImpl::Init(TConn& c) {
  conn = &c;
}

void TConnMenuImpl::FreeMenu() {
  // The function is moved out and the member cleared before the call, so a nested FreeMenu or a
  // chosen callback that resets close_ cannot destroy the function while it runs, nor close the
  // menu twice.
  std::function<void()> close = std::move(close_);
  close_ = nullptr;
  if (close) close();
}

TMenuFacts TConnMenuImpl::Facts(const TCat* cat, const TItem* item) {
  TMenuFacts f;
  TConnClient* bar = conn->ConnClients->VBand();
  f.side_bar = bar && !bar->fHided;
  f.single = f.side_bar && bar->SingleSelected();
  f.multi = f.side_bar && bar->MultiSelected();
  f.main_program = Host().flags.IsMainProgramHost;
  f.tabs = Host().flags.IsIEHost;
  f.script_host = HasScriptHost();
  f.word = conn->ConnUtils->IsMSWordInstalled();
  f.auto_save = conn->ConnData->FAutoSaveOn;
  f.citation_panel = conn->ConnClients->IsHBand();
  f.tree_title = conn->ConnData->FTreeTitle;
  f.show_date = conn->ConnData->FShowDate;
  f.close_unused = conn->ConnData->FClsFold;
  if (conn->sets) f.gallery = conn->sets->GetInt(TAppSets::kThumb);
  for (const std::string& name : DialogLauncherNames()) f.dialogs.insert(name);
  conn->ConnData->CloneScriptsListBtn();
  if (conn->ConnData->FScriptsListBtnClone)
    for (const TScriptData& script : *conn->ConnData->FScriptsListBtnClone)
      f.scripts.push_back(script.ButtonCaption);

  TCatList* base = nullptr;
  // Both the result and the pointer must be good, since everything in the block below dereferences
  // base. Without a base those facts keep their defaults.
  f.has_base = conn->BaseKeeper->GetBaseIfHas(base) && base;
  if (f.has_base) {
    f.base_folder = conn->BaseKeeper->SaveRoot();
    conn->CollsWorks->ReadData();
    f.collections = conn->CollsWorks->paths();
    for (int32_t i = 0; i < 18; ++i) f.icon_labels.push_back(base->icons().GetLabel(i));
    if (TFavCats* favs = conn->BaseKeeper->Favs()) {
      favs->ReadData();
      // Ids that no longer lead to a folder are skipped, so this list can be shorter than the
      // stored one.
      for (int32_t id : *favs)
        if (const TCat* fav = base->FindCat(id)) f.favourites.push_back(FolderEntry(*fav));
    }
    if (conn->BaseKeeper->GetCurCat()) {
      f.has_current_folder = true;
      f.current_is_favourite = conn->BaseKeeper->IsCurCatFav();
    }
    if (TFind* finds = conn->BaseKeeper->finds()) f.finds_have_items = finds->items().count() > 0;
    std::u16string title;
    const int32_t def = conn->BaseKeeper->GetDefCatId(title);
    // A default id of 0 stands for the kDataCatId folder. The recent folders are gathered only if
    // the default folder is found, because it has to be left out of them.
    if (const TCat* folder = base->FindCat(def == 0 ? kDataCatId : def)) {
      f.default_folder = TMenuFolder{folder->id, folder->title, folder->IcoIndex};
      if (TCatsHistoryList* history = conn->BaseKeeper->CatsHistory()) {
        history->ReadData();
        for (int32_t id : *history) {
          const TCat* recent = base->FindCat(id);
          if (recent && recent->id != folder->id && base->DataCat &&
              base->DataCat->InParents(recent))
            f.recent.push_back(FolderEntry(*recent));
        }
      }
    }
  }
  f.clip_has_text = conn->ConnUtils->IsURLInClip() || conn->ConnUtils->IsTextInClip();
  f.paste_worker = true;

  if (item) {
    const TItem* real = RealItem(item);
    // From here on, facts about icon, thumbnail and kind of page come from the real item, while
    // the content test and the container use the item as selected.
    f.search_result = real != item;
    f.manual = !dynamic_cast<const TAutoPage*>(real);
    f.bookmark = !item->HasContent();
    f.own_icon = real->IcoIndex != 0;
    f.own_icon_image = real->IcoIndex;
    f.thumb_item = real->cat && real->id == real->cat->ThumbItemId;
    const TCat* lists = item->ContainerCat();
    // A search result is listed among the finds, so its sort order is taken from there and not
    // from its container.
    if (f.search_result && conn->BaseKeeper->finds()) lists = conn->BaseKeeper->finds();
    if (lists) f.item_sort = lists->SortBy;
  }
  if (cat) {
    f.kind = FolderKind(*cat);
    // A partly filled folder may have nothing loaded yet: with 0 loaded items and a CountItems of
    // 12 it still counts as having items.
    f.has_items =
        cat->items().count() > 0 || (cat->Filled == CatFilled::cfPart && cat->CountItems > 0);
    f.cat_sort = cat->SortBy;
    f.multi_sort = SelectionSortBy(*cat);
  }
  return f;
}

void TConnMenuImpl::Show(const TMenu& menu, int32_t x, int32_t y) {
  FreeMenu();
  if (!Presenter() || menu.entries.empty()) return;
  // The callback may arrive after this service is destroyed. The weak pointer expires with alive_,
  // so it has to be checked before any member is touched.
  std::weak_ptr<int> alive = alive_;
  TConn* c = conn;
  TMenu shown = menu;
  shown.icons = conn->ConnData->ilIcons();
  close_ = Presenter()(shown, x, y, [alive, c, this](const TMenuEntry& entry) {
    if (alive.expired()) return;
    // The menu is gone: only the copy of its entry is left.
    close_ = nullptr;
    // An exception from the command is logged and stopped here, so it does not travel back into
    // the presenter that made the call.
    try {
      if (entry.action != TActionKind::None && entry.enabled && c->actions)
        c->actions->Run(entry.action, entry.arg);
    } catch (...) {
      LogException("e110");
    }
  });
}

TMenu TConnMenuImpl::TreeMenu() {
  TSideTree* tree = SideTreeOf(*conn);
  TCat* cat = nullptr;
  TItem* item = nullptr;
  if (tree) {
    // Takes the first folder and the first item in the selection, wherever they stand in it. The
    // focused node counts only when the selection gives neither.
    for (const TTreeNode* node : tree->Selected()) {
      if (node->cat && !cat) cat = node->cat;
      if (node->item && !item) item = node->item;
    }
    if (!cat && !item) tree->GetFocused(cat, item);
  }
  if (cat && item) return BuildMultiMenu(Facts(cat, item));
  if (item) {
    // Only items, or only folders: the menu of the first selected node.
    if (tree) {
      const std::vector<TTreeNode*> selected = tree->Selected();
      if (!selected.empty() && selected.front()->item) item = selected.front()->item;
    }
    return BuildItemMenu(Facts(nullptr, item), mtContx);
  }
  if (cat) return BuildCatMenu(Facts(cat, nullptr), mtContx);
  return {};
}

void TConnMenuImpl::ShowContextPopup(int32_t MenuType, int32_t x, int32_t y, bool ToolbarLabels,
                                     int64_t ToolbarWindow) {
  ClearIEContMenuVars();
  if (MenuType == mtHelp || MenuType == mtTBHelp) {
    TMenuFacts f = Facts(nullptr, nullptr);
    f.toolbar_labels = ToolbarLabels;
    f.toolbar_window = ToolbarWindow;
    Show(BuildHelpMenu(f, static_cast<BuildMenuType>(MenuType)), x, y);
    return;
  }
  if (MenuType == mtContx) {
    Show(TreeMenu(), x, y);
    return;
  }
  TSideTree* tree = SideTreeOf(*conn);
  TCat* cat = nullptr;
  TItem* item = nullptr;
  if (!tree || !tree->GetFocused(cat, item)) return;
  // An item takes precedence over its folder, so the facts describe just one target and the
  // choices below can test item alone.
  if (item) cat = nullptr;
  const TMenuFacts f = Facts(cat, item);
  switch (MenuType) {
    case mtFile:
    case mtEdit:
      Show(item ? BuildItemMenu(f, static_cast<BuildMenuType>(MenuType))
                : BuildCatMenu(f, static_cast<BuildMenuType>(MenuType)),
           x, y);
      break;
    case mtView:
      Show(item ? BuildItemViewMenu(f) : BuildCatViewMenu(f), x, y);
      break;
    case mtTools:
      Show(item ? BuildItemToolsMenu(f) : BuildCatToolsMenu(f), x, y);
      break;
    default:
      break;
  }
}

void TConnMenuImpl::IEContextPopup(int32_t x, int32_t y, int32_t ct, const TItemId& ItemId,
                                   int32_t CatId) {
  ClearIEContMenuVars();
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetOrAskBase(base) || !base) return;
  if (ct == 0) {
    TCat* cat = base->FindCat(CatId);
    // An unknown folder id falls back to the root, whereas an item that can't be found leaves both
    // targets null and no menu is shown.
    FCmCat = cat ? cat : base->FindCat(kRootCatId);
  } else if (TCat* cat = base->FindCat(ItemId.CatId)) {
    TItem* item = nullptr;
    if (cat->FindItem(ItemId, item)) FCmItem = item;
  }
  // The target stays remembered after Show, as the chosen command runs later, once the menu has
  // closed.
  if (FCmItem)
    Show(BuildItemMenu(Facts(nullptr, FCmItem), mtHTML), x, y);
  else if (FCmCat)
    Show(BuildCatMenu(Facts(FCmCat, nullptr), mtHTML), x, y);
}

// True means that the base was available, not that a menu appeared: Show does nothing visible
// without a presenter or entries.
bool TConnMenuImpl::ShowSaveMenu(int32_t x, int32_t y) {
  TCatList* base = nullptr;
  if (!conn->BaseKeeper->GetBase(base) || !base) {
    conn->ConnUtils->ServerNotWork();
    return false;
  }
  Show(BuildSaveMenu(Facts(nullptr, nullptr), false), x, y);
  return true;
}

void TConnMenuImpl::ShowScriptsMenu(int32_t x, int32_t y) {
  Show(BuildScriptsMenu(Facts(nullptr, nullptr)), x, y);
}

}  // namespace sorvane::client

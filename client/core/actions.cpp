/*
 * Carries out the client's menu and toolbar commands. Run turns a TActionKind into a call of one
 * method, and the methods gather the selection or the current folder, then hand the work through
 * conn to a dialog, a launched program, the service, the saver or the browser. Init has to come
 * first, as conn is used without a null check. The command methods free the menu themselves, so a
 * caller need not, and several end with Refocus.
 */
#include "client/core/actions.h"

#include <optional>
#include <thread>

#include "client/browser/side_tree.h"
#include "client/browser/zq_url.h"
#include "client/capture/paste_worker.h"
#include "client/core/client_model.h"
#include "client/core/client_registry.h"
#include "client/core/help_topics.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/core/version_check.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/spawn.h"

namespace sorvane::client {

namespace {

namespace dn = dialog_names;

// The maker's pages.
constexpr char16_t kWebSite[] = u"https://sorvane.example/";
constexpr char16_t kForums[] = u"https://sorvane.example/forums/";
constexpr char16_t kRequestPage[] = u"https://sorvane.example/requests/";

std::u16string Number(int64_t value) {
  return Utf8ToWide(std::to_string(value));
}

// The folder comes before the item: item 45 in folder 3 gives [3,45]. ItemIdsJson nests these
// pairs, and an empty list gives [].
std::string ItemIdJson(const TItemId& id) {
  return "[" + std::to_string(id.CatId) + "," + std::to_string(id.id) + "]";
}

std::string CatIdsJson(const TCatIdsList& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
  return out + "]";
}

std::string ItemIdsJson(const TItemIdsList& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ItemIdJson(ids[i]);
  return out + "]";
}

// A found item can stand in for a real one, and commands that use an item's id, mark or address
// must work on the real one. Null comes back as null, since dynamic_cast of null is null; a found
// item without RealItem comes back itself.
TItem* RealOf(TItem* item) {
  auto* found = dynamic_cast<TFindItem*>(item);
  return found && found->RealItem ? found->RealItem : item;
}

// The open collection's folders; null when there is none.
TCatList* CurrentBase(TConn& conn) {
  TCatList* base = nullptr;
  return conn.BaseKeeper->GetBase(base) ? base : nullptr;
}

// Also false when no folder window has been set, so callers then act as if the user had cancelled.
bool PickFolder(const std::u16string& start, std::u16string& folder) {
  return ActionWindows().PickFolder && ActionWindows().PickFolder(start, folder);
}

// The selected folders and items, and whether subfolders go with them.
struct TSelection {
  int32_t CatId = 0;
  TItemId ItemId;
  TCatIdsList CatIds;
  TItemIdsList ItemIds;
  bool sub = false;
};

// The selection; none when nothing is selected. withSub: ask whether
// subfolders go with it.
std::optional<TSelection> Selection(TConn& conn, bool withSub) {
  TSelection s;
  if (withSub)
    conn.ConnItems->GetSelectedItems(s.CatId, s.ItemId, s.CatIds, s.ItemIds, s.sub);
  else
    conn.ConnItems->GetSelectedItems(s.CatId, s.ItemId, s.CatIds, s.ItemIds);
  // One folder or one item is enough; only when both lists are empty is there no selection,
  // whatever CatId and ItemId hold.
  if (s.CatIds.empty() && s.ItemIds.empty()) return std::nullopt;
  return s;
}

}  // namespace

// One set for the whole program, made on the first call and handed out by reference so that it can
// be filled in elsewhere. About and PickFolder do nothing while their entry is unset.
TActionWindows& ActionWindows() {
  static TActionWindows windows;
  return windows;
}

// The arguments go by position, with no switch in front. The window handle passes through a signed
// number, so one with the top bit set is written as a negative value.
std::u16string EditItemParameters(const TItemId& ItemId, std::u16string_view BaseId,
                                  uint64_t NotifyWindow) {
  return platform::JoinCommandLineArguments({Number(ItemId.CatId), Number(ItemId.id),
                                             std::u16string(BaseId),
                                             Number(static_cast<int64_t>(NotifyWindow))});
}

// zqls is also started for the import; the first argument, -m here and -i there, tells the two
// apart. Item 45 of folder 3 with type 2 gives -m 3 45 2.
std::u16string SendToParameters(const TItemId& ItemId, int32_t SendToType) {
  return platform::JoinCommandLineArguments(
      {u"-m", Number(ItemId.CatId), Number(ItemId.id), Number(SendToType)});
}

std::u16string ImportFromDiskParameters(int32_t CatId, std::u16string_view folder) {
  return platform::JoinCommandLineArguments(
      {u"-i", Number(CatId), std::u16string(folder), u"1024", u"768", u"1"});
}

// The scheme may be in either case but must stand at the very start, so a leading blank, a file
// address or a bare host name is refused.
bool IsWebAddressToOpen(std::u16string_view url) {
  const std::u16string lower = AsciiLower(std::u16string(url));
  return lower.starts_with(u"http://") || lower.starts_with(u"https://");
}

// Keeps a pointer to the connection, not a copy, so c must outlive this object.
void TActionsImpl::Init(TConn& c) {
  conn = &c;
}

void TActionsImpl::FreeMenu() {
  if (conn->ConnMenu) conn->ConnMenu->FreeMenu();
}

void TActionsImpl::Refocus() {
  conn->ConnClients->SetIgnoreEnter();
}

// Folder and program are joined as they stand, so LibraryFolder must end with its separator.
// parameters is one ready line, already joined by the caller.
void TActionsImpl::StartLauncher(const char* program, std::u16string_view parameters) {
  const std::u16string file = Utf8ToWide(Host().LibraryFolder + program);
  conn->ZQSrv->ShellExecute(u"open", file, parameters, u"", 1);
}

void TActionsImpl::Navigate(std::u16string_view url) {
  if (const TBrowserRef& ie = conn->ConnIE->ie()) ie->Navigate(url, 0, false);
}

// The tag is cut to 32 bits for folder ids, marks and modes; RunScript gets it whole for its range
// check. There is no default, so a new kind needs its own case, or the command does nothing and
// the menu is not freed.
void TActionsImpl::Run(TActionKind kind, const TActionArg& arg) {
  const auto tag = static_cast<int32_t>(arg.tag);
  using A = TActionKind;
  switch (kind) {
    case A::ShowHelp:
      return ShowHelp();
    case A::OpenWebSite:
      return OpenWebSite();
    case A::OpenForums:
      return OpenForums();
    case A::OpenRequestPage:
      return OpenRequestPage();
    case A::ShowToolbarLabels:
      return ShowToolbarLabels();
    case A::CheckUpdate:
      return CheckUpdate();
    case A::RunScript:
      return RunScript(arg.tag);
    case A::ShowAboutDlg:
      return ShowAboutDlg();
    case A::ShowOptionsDlg:
      return ShowOptionsDlg();
    case A::SaveToCat:
      return SaveToCat(tag);
    case A::SaveAsBookmark:
      return SaveAsBookmark(tag);
    case A::SaveToCurrentCat:
      return SaveToCurrentCat();
    case A::SaveBookmarkToCurrentCat:
      return SaveBookmarkToCurrentCat();
    case A::AppendToItem:
      return AppendToItem();
    case A::SaveWithDialog:
      return SaveWithDialog();
    case A::SaveFile:
      return SaveFile();
    case A::SaveImg:
      return SaveImg();
    case A::SaveFlash:
      return SaveFlash();
    case A::ExportIt:
      return ExportIt();
    case A::ExtractIt:
      return ExtractIt();
    case A::BackupIt:
      return BackupIt();
    case A::RestoreIt:
      return RestoreIt();
    case A::ImportFromDisk:
      return ImportFromDisk();
    case A::ImportItemFromDisk:
      return ImportItemFromDisk();
    case A::SendTo:
      return SendTo(tag);
    case A::PrintIt:
      return PrintIt();
    case A::UpdateIt:
      return UpdateIt();
    case A::MarkIt:
      return MarkIt(tag);
    case A::EditItem:
      return EditItem();
    case A::SortIt:
      return SortIt(tag);
    case A::AddCat:
      return AddCat();
    case A::DeleteIt:
      return DeleteIt();
    case A::MoveIt:
      return MoveIt();
    case A::CopyIt:
      return CopyIt();
    case A::RenameIt:
      return RenameIt();
    case A::CopyURL:
      return CopyURL();
    case A::ShowProperties:
      return ShowProperties();
    case A::Search:
      return Search();
    case A::JumpToCurrentItem:
      return JumpToCurrentItem();
    case A::JumpToCat:
      return JumpToCat(tag);
    case A::BrowseCurrent:
      return BrowseCurrent();
    case A::BrowseInTab:
      return BrowseInTab();
    case A::BrowseOriginal:
      return BrowseOriginal();
    case A::BrowseInBrowser:
      return BrowseInBrowser();
    case A::ClsFoldChange:
      return ClsFoldChange();
    case A::ShowDateChange:
      return ShowDateChange();
    case A::TreeTitleChange:
      return TreeTitleChange(tag);
    case A::ChangeFav:
      return ChangeFav();
    case A::ChangeCatThumb:
      return ChangeCatThumb(tag);
    case A::AutoSaveChange:
      return AutoSaveChange();
    case A::CitationPanelChange:
      return CitationPanelChange();
    case A::GalleryTypeChange:
      return GalleryTypeChange(tag);
    case A::NewCollection:
      return NewCollection();
    case A::OpenCollection:
      return OpenCollection();
    case A::ReOpenCollection:
      return ReOpenCollection(arg.text);
    case A::Move2Base:
      return Move2Base(arg.text);
    case A::Copy2Base:
      return Copy2Base(arg.text);
    case A::PasteFromClipboard:
      return PasteFromClipboard();
    case A::RemoveIt:
      return RemoveIt();
    case A::ClearFinds:
      return ClearFinds();
    case A::CustomizeToolbar:
      FreeMenu();
      conn->ConnClients->OnCustomizeToolbar();
      return;
    case A::None:
      FreeMenu();
      return;
  }
}

void TActionsImpl::ShowHelp() {
  FreeMenu();
  // Beside the user's page, never in its place.
  ShowHelpContents(conn);
}

void TActionsImpl::OpenWebSite() {
  FreeMenu();
  Navigate(kWebSite);
}

void TActionsImpl::OpenForums() {
  FreeMenu();
  Navigate(kForums);
}

void TActionsImpl::OpenRequestPage() {
  FreeMenu();
  Navigate(kRequestPage);
}

// The setting is flipped before the clients are told, so that they can read the new value.
void TActionsImpl::ShowToolbarLabels() {
  FreeMenu();
  conn->sets->SetBool(TAppSets::kTBLabels, !conn->sets->GetBool(TAppSets::kTBLabels));
  conn->ConnClients->OnShowTBLabelsChanged();
}

void TActionsImpl::CheckUpdate() {
  FreeMenu();
  // The check tells the user itself; nothing waits for it.
  RunVersionCheck(*conn).detach();
}

// The index counts into FScriptsListBtnClone, so the menu's numbers have to follow that list. When
// the list is missing or too short, nothing runs.
void TActionsImpl::RunScript(int64_t index) {
  FreeMenu();
  const auto& list = conn->ConnData->FScriptsListBtnClone;
  if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return;
  conn->ConnUtils->GoScript((*list)[static_cast<size_t>(index)]);
}

void TActionsImpl::ShowAboutDlg() {
  FreeMenu();
  if (ActionWindows().About) ActionWindows().About(conn);
}

void TActionsImpl::ShowOptionsDlg() {
  FreeMenu();
  LaunchDialog(dn::kOptions, conn, {"0", "0"});
  Refocus();
}

// CatId comes with the command and may name a folder the open collection does not have, so it is
// looked up first; an unknown id saves nothing. SaveAsBookmark keeps the same rule.
void TActionsImpl::SaveToCat(int32_t CatId) {
  FreeMenu();
  if (TCatList* base = CurrentBase(*conn); base && base->FindCat(CatId))
    conn->SaveFace->SaveToCat(CatId);
}

void TActionsImpl::SaveAsBookmark(int32_t CatId) {
  FreeMenu();
  if (TCatList* base = CurrentBase(*conn); base && base->FindCat(CatId))
    conn->SaveFace->SaveBookmark(CatId);
}

void TActionsImpl::SaveToCurrentCat() {
  FreeMenu();
  if (TCat* cat = conn->BaseKeeper->GetCurCat()) conn->SaveFace->SaveToCat(cat->id);
}

void TActionsImpl::SaveBookmarkToCurrentCat() {
  FreeMenu();
  if (TCat* cat = conn->BaseKeeper->GetCurCat()) conn->SaveFace->SaveBookmark(cat->id);
}

void TActionsImpl::AppendToItem() {
  FreeMenu();
  if (TItem* item = conn->ConnItems->GetSelectedItem()) conn->SaveFace->AppendSel(RealOf(item)->id);
}

void TActionsImpl::PasteFromClipboard() {
  FreeMenu();
  capture::TPasteWorker(*conn).work();
  Refocus();
}

void TActionsImpl::SaveWithDialog() {
  FreeMenu();
  conn->SaveFace->SaveWithDialog();
}

void TActionsImpl::SaveFile() {
  FreeMenu();
  conn->SaveFace->SaveAs(sdFile, false);
}

void TActionsImpl::SaveImg() {
  FreeMenu();
  conn->SaveFace->SaveAs(sdImg, false);
}

void TActionsImpl::SaveFlash() {
  FreeMenu();
  conn->SaveFace->SaveAs(sdRich, false);
}

// The values are told apart by position, and their order differs between export, extract and
// backup, so change it only together with the dialog that reads them. Refocus runs even with
// nothing selected.
void TActionsImpl::ExportIt() {
  FreeMenu();
  if (const auto s = Selection(*conn, false))
    LaunchDialog(dn::kExport, conn,
                 {ItemIdJson(s->ItemId), std::to_string(s->CatId), ItemIdsJson(s->ItemIds),
                  CatIdsJson(s->CatIds)});
  Refocus();
}

void TActionsImpl::ExtractIt() {
  FreeMenu();
  if (const auto s = Selection(*conn, true))
    LaunchDialog(dn::kExtract, conn,
                 {CatIdsJson(s->CatIds), ItemIdsJson(s->ItemIds), s->sub ? "1" : "0"});
  Refocus();
}

// The subfolder flag is third here as in ExtractIt, but the lists come after it, items before
// folders.
void TActionsImpl::BackupIt() {
  FreeMenu();
  if (const auto s = Selection(*conn, true))
    LaunchDialog(dn::kBackup, conn,
                 {ItemIdJson(s->ItemId), std::to_string(s->CatId), s->sub ? "1" : "0",
                  ItemIdsJson(s->ItemIds), CatIdsJson(s->CatIds)});
  Refocus();
}

// Works on the selected folder, not the current one; with no folder selected the dialog is not
// opened.
void TActionsImpl::RestoreIt() {
  FreeMenu();
  if (TCat* cat = conn->ConnItems->GetSelectedCat())
    LaunchDialog(dn::kRestore, conn, {std::to_string(cat->id)});
  Refocus();
}

// The collection is checked before the user is asked, so no choice is wasted. A cancelled choice
// leaves the remembered folder alone. Without a current folder the import goes to kDataCatId.
void TActionsImpl::ImportFromDisk() {
  FreeMenu();
  if (!CurrentBase(*conn)) return;
  std::u16string folder;
  if (!PickFolder(conn->sets->GetStr(TAppSets::kImportDir), folder)) return;
  // Only the separator goes: a backslash ending a name is part of it here.
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  // Stored after trimming and before the launch, so the next pick starts here however the import
  // ends; /home/a// is kept as /home/a, and a lone slash stays.
  conn->sets->SetStr(TAppSets::kImportDir, folder);
  TCat* cat = conn->BaseKeeper->GetCurCat();
  StartLauncher("zqls", ImportFromDiskParameters(cat ? cat->id : kDataCatId, folder));
}

void TActionsImpl::ImportItemFromDisk() {
  FreeMenu();
  if (!CurrentBase(*conn)) return;
  TCat* cat = conn->BaseKeeper->GetCurCat();
  LaunchDialog(dn::kImportItem, conn, {std::to_string(cat ? cat->id : kDataCatId)});
}

void TActionsImpl::SendTo(int32_t SendToType) {
  FreeMenu();
  if (TItem* item = conn->ConnItems->GetSelectedItem())
    StartLauncher("zqls", SendToParameters(RealOf(item)->id, SendToType));
  Refocus();
}

void TActionsImpl::PrintIt() {
  FreeMenu();
  conn->ConnItems->UpdateOrPrint(true);
}

void TActionsImpl::UpdateIt() {
  FreeMenu();
  conn->ConnItems->UpdateOrPrint(false);
}

// The mark is set on the item in memory and the whole item is then sent as JSON, so its other
// fields go along with the values they have here.
void TActionsImpl::MarkIt(int32_t mark) {
  FreeMenu();
  TItem* item = conn->ConnItems->GetSelectedItem();
  if (!item) return;
  TItem* real = RealOf(item);
  real->IconMark = mark;
  conn->ZQSrv->ChangeItem(real->id, real->ToJSON());
  Refocus();
}

void TActionsImpl::EditItem() {
  FreeMenu();
  TItem* item = conn->ConnItems->GetSelectedItem();
  if (!item) return;
  // The item's numbers do not say which collection they belong to, so BaseId goes with them;
  // OnServ's handle is the window to notify.
  StartLauncher("zqed", EditItemParameters(RealOf(item)->id, conn->ZQSrv->BaseId(),
                                           static_cast<uint64_t>(conn->OnServ->Handle())));
}

void TActionsImpl::SortIt(int32_t command) {
  conn->ConnItems->ChangeSort(command);
  FreeMenu();
  Refocus();
}

// Asks for the tree without checking IsVBand, unlike RemoveIt. If the bar holds something else the
// cast gives null and the click is skipped; RenameIt does the same.
void TActionsImpl::AddCat() {
  if (auto* tree = dynamic_cast<TSideTree*>(conn->ConnClients->VBand())) tree->NewCatClick();
  FreeMenu();
}

void TActionsImpl::DeleteIt() {
  FreeMenu();
  conn->ConnItems->Delete();
  Refocus();
}

void TActionsImpl::MoveIt() {
  FreeMenu();
  conn->ConnItems->CopyTo(false);
  Refocus();
}

void TActionsImpl::CopyIt() {
  FreeMenu();
  conn->ConnItems->CopyTo(true);
  Refocus();
}

void TActionsImpl::RenameIt() {
  if (auto* tree = dynamic_cast<TSideTree*>(conn->ConnClients->VBand())) tree->RenameClick();
  FreeMenu();
}

void TActionsImpl::CopyURL() {
  FreeMenu();
  if (TItem* item = conn->ConnItems->GetSelectedItem()) conn->ZQSrv->ToClipboard(RealOf(item)->URL);
  Refocus();
}

// An item takes precedence over a folder when both are reported, so the folder's dialog opens only
// if there is no item.
void TActionsImpl::ShowProperties() {
  FreeMenu();
  TCat* cat = nullptr;
  TItem* item = nullptr;
  conn->ConnItems->GetSelectedCatAndItem(cat, item);
  if (item)
    LaunchDialog(dn::kItemProp, conn, {ItemIdJson(RealOf(item)->id)});
  else if (cat)
    LaunchDialog(dn::kCatProp, conn, {std::to_string(cat->id)});
  Refocus();
}

void TActionsImpl::Search() {
  FreeMenu();
  conn->ConnClients->StartSearch();
}

// The bar is brought up before VBand is asked for the tree, as in JumpToCat. With no item selected
// the bar still opens, but nothing is jumped to.
void TActionsImpl::JumpToCurrentItem() {
  conn->ConnClients->ViewVBand();
  TItem* item = conn->ConnItems->GetSelectedItem();
  if (auto* tree = dynamic_cast<TSideTree*>(conn->ConnClients->VBand()); tree && item)
    tree->JumpToItemId(RealOf(item)->id);
  FreeMenu();
}

void TActionsImpl::RemoveIt() {
  if (TSideTree* tree = ShownSideTree()) tree->RemoveClick();
  FreeMenu();
}

void TActionsImpl::ClearFinds() {
  if (TSideTree* tree = ShownSideTree()) tree->ClearFindsClick();
  FreeMenu();
}

// Null when the bar is hidden or holds something other than the tree. RemoveIt and ClearFinds then
// only free the menu, so they do not act on a tree the user cannot see.
TSideTree* TActionsImpl::ShownSideTree() {
  return conn->ConnClients->IsVBand() ? dynamic_cast<TSideTree*>(conn->ConnClients->VBand())
                                      : nullptr;
}

void TActionsImpl::JumpToCat(int32_t CatId) {
  FreeMenu();
  conn->ConnClients->ViewVBand();
  if (auto* tree = dynamic_cast<TSideTree*>(conn->ConnClients->VBand())) tree->JumpToCatId(CatId);
}

void TActionsImpl::BrowseCurrent() {
  FreeMenu();
  conn->ConnClients->ShowCurrentItem(TViewMode::vmNormal);
}

void TActionsImpl::BrowseInTab() {
  FreeMenu();
  conn->ConnClients->ShowCurrentItem(TViewMode::vmInTab);
}

void TActionsImpl::BrowseOriginal() {
  FreeMenu();
  conn->ConnClients->ShowCurrentItem(TViewMode::vmOriginal);
}

void TActionsImpl::BrowseInBrowser() {
  FreeMenu();
  TCat* cat = nullptr;
  TItem* item = nullptr;
  conn->ConnItems->GetSelectedCatAndItem(cat, item);
  if (!item) return;
  // A stored source address may name a local file or a program's document:
  // only web pages go to the system's browser.
  const std::u16string url = RealOf(item)->URL;
  if (IsWebAddressToOpen(url)) conn->ZQSrv->ShellExecute(u"open", url, u"", u"", 1);
}

// The new value is the opposite of FClsFold in ConnData, not of the stored setting, and FClsFold
// is not changed here. ShowDateChange works the same way.
void TActionsImpl::ClsFoldChange() {
  FreeMenu();
  conn->sets->SetBool(TAppSets::kClsFold, !conn->ConnData->FClsFold);
  Refocus();
}

void TActionsImpl::ShowDateChange() {
  FreeMenu();
  conn->sets->SetBool(TAppSets::kShowDate, !conn->ConnData->FShowDate);
  Refocus();
}

void TActionsImpl::TreeTitleChange(int32_t value) {
  FreeMenu();
  conn->sets->SetIntIfNotChanged(TAppSets::kTreeTitle, value);
  Refocus();
}

// A toggle: the current folder leaves the favourites if it is among them and joins them otherwise.
// The list is read just before the change and written after it, so that the change is not made to
// an older copy.
void TActionsImpl::ChangeFav() {
  FreeMenu();
  TCat* cat = conn->BaseKeeper->GetCurCat();
  TFavCats* favs = conn->BaseKeeper->Favs();
  if (cat && favs) {
    favs->ReadData();
    if (std::find(favs->begin(), favs->end(), cat->id) != favs->end())
      favs->DeleteItem(cat->id);
    else
      favs->AddItem(cat->id);
    favs->WriteData();
  }
  Refocus();
}

// Sets the thumbnail of the folder that holds the real item, which for a found item need not be
// the selected folder. Only a remove of exactly 1 sends a default TItemId in place of the item's
// id.
void TActionsImpl::ChangeCatThumb(int32_t remove) {
  FreeMenu();
  TCat* cat = nullptr;
  TItem* item = nullptr;
  conn->ConnItems->GetSelectedCatAndItem(cat, item);
  if (!item) return;
  const TItem* real = RealOf(item);
  auto json = std::make_unique<TJSONData>();
  JSONAddItemId(*json, u"thumbItemId", remove == 1 ? TItemId{} : real->id);
  conn->ZQSrv->ChangeCatAsync(real->id.CatId, std::move(json));
}

void TActionsImpl::AutoSaveChange() {
  FreeMenu();
  conn->ConnClients->AutoSaveChange();
}

void TActionsImpl::CitationPanelChange() {
  FreeMenu();
  // The citation panel has no window here: its entry shows disabled.
}

// Choosing the kind already in use only frees the menu. The setting is stored before the page is
// loaded again, so that the reload can use it. Only a page whose address parses as mtCat is
// reloaded; other pages stay as they are.
void TActionsImpl::GalleryTypeChange(int32_t kind) {
  if (kind != conn->sets->GetInt(TAppSets::kThumb)) {
    conn->sets->SetInt(TAppSets::kThumb, kind);
    if (const TBrowserRef& ie = conn->ConnIE->ie()) {
      const std::u16string url = ie->DocumentURL();
      if (ParseZQURL(url).mtype == TQDZQType::mtCat) ie->Navigate(url, 0, false);
    }
  }
  FreeMenu();
}

void TActionsImpl::NewCollection() {
  FreeMenu();
  std::u16string folder;
  if (PickFolder(u"", folder)) conn->CollsWorks->NewBase(folder, conn->ConnIE->phwnd());
}

void TActionsImpl::OpenCollection() {
  FreeMenu();
  std::u16string folder;
  if (PickFolder(u"", folder)) conn->CollsWorks->OpenBase(folder, conn->ConnIE->phwnd());
}

// The folder comes with the command, so no picker is shown, and an empty one is ignored.
void TActionsImpl::ReOpenCollection(const std::u16string& folder) {
  FreeMenu();
  if (!folder.empty()) conn->CollsWorks->OpenBase(folder, conn->ConnIE->phwnd());
}

// The flag tells a copy from a move, as with CopyTo: false moves, true copies. The folder is
// passed on unchecked, even when empty.
void TActionsImpl::Move2Base(const std::u16string& folder) {
  FreeMenu();
  conn->ConnItems->CopyMove2Base(folder, false);
  Refocus();
}

void TActionsImpl::Copy2Base(const std::u16string& folder) {
  FreeMenu();
  conn->ConnItems->CopyMove2Base(folder, true);
  Refocus();
}

}  // namespace sorvane::client

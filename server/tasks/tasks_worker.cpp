/*
 * Does the work behind the requests, actions and internal jobs that the task thread hands over.
 * DoRequest looks up the method of a request id in a table built from names, notes the id in
 * current_request_ and calls the method, which reads InParams and answers through OutParams and
 * ResultStr. A request that changes the base generally changes memory first, then stores, then
 * notifies the clients; when storing fails it answers "error" and memory is brought back in line
 * with the disk. Lengthy work is only registered by its start request: long tasks are stepped
 * later from long_tasks_, while blocking tasks run whole in RestartBlockingTask after the reply.
 * The server-wide objects point at one another, so the order in which they are made and freed
 * matters.
 */
#include "server/tasks/tasks_worker.h"

#include <array>
#include <utility>
#include <vector>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/history_lists.h"
#include "common/logger.h"
#include "common/server_state.h"
#include "server/base/base.h"
#include "server/base/base_getters.h"
#include "server/base/base_manager.h"
#include "server/base/cat_list.h"
#include "server/base/cats_change.h"
#include "server/base/citation_styles.h"
#include "server/base/icon_marks.h"
#include "server/base/items_change.h"
#include "server/base/notifier.h"
#include "server/base/settings_manager.h"
#include "server/base/show_item.h"
#include "server/export/gallery_pages.h"
#include "server/tasks/backup_task.h"
#include "server/tasks/base_switching.h"
#include "server/tasks/cache_cleaner.h"
#include "server/tasks/check_task.h"
#include "server/tasks/copy_move_delete_tasks.h"
#include "server/tasks/export_task.h"
#include "server/tasks/extension_actions.h"
#include "server/tasks/extract_images_task.h"
#include "server/tasks/file_requests.h"
#include "server/tasks/find_task.h"
#include "server/tasks/listeners.h"
#include "server/tasks/long_tasks.h"
#include "server/tasks/move_base_task.h"
#include "server/tasks/params.h"
#include "server/tasks/restore_task.h"
#include "server/tasks/routing.h"
#include "server/tasks/saving_requests.h"
#include "server/tasks/scripts_and_icons.h"
#include "server/tasks/site_and_file_icons.h"

namespace sorvane {

namespace {

using TMethod = void (TTasksWorker::*)();

// Pairs a request name with the worker's method. Rows hold names, not ids, so their order is free;
// if a name stood here twice, the later row would win.
struct TMethodRow {
  std::string_view name;
  TMethod method;
};

// clang-format off
constexpr TMethodRow kRequestMethods[] = {
    {"addclient", &TTasksWorker::AddClient},
    {"delclient", &TTasksWorker::DelClient},
    {"getchanges", &TTasksWorker::GetChanges},
    {"getupdatesdata", &TTasksWorker::GetUpdatesData},
    {"getcollections", &TTasksWorker::GetCollections},
    {"getlangs", &TTasksWorker::GetLangStrings},
    {"getlanguages", &TTasksWorker::GetLanguagesList},
    {"getsettings", &TTasksWorker::GetSettings},
    {"setsettings", &TTasksWorker::SetSettings},
    {"gethistorylist", &TTasksWorker::GetHistoryList},
    {"addtohistorylist", &TTasksWorker::AddToHistoryList},
    {"getcats", &TTasksWorker::GetCats},
    {"getcat", &TTasksWorker::GetCat},
    {"addcat", &TTasksWorker::AddCat},
    {"changecat", &TTasksWorker::ChangeCat},
    {"savecatsort", &TTasksWorker::SaveCatSort},
    {"getcatthumbnail", &TTasksWorker::GetCatThumbnail},
    {"getcatgallery", &TTasksWorker::GetCatGallery},
    {"getcatdata", &TTasksWorker::GetCatData},
    {"getfavcats", &TTasksWorker::GetFavCats},
    {"savefavcats", &TTasksWorker::SaveFavCats},
    {"getcatshistory", &TTasksWorker::GetCatsHistory},
    {"savecurrentcatitemids", &TTasksWorker::SaveCurrentCatItemIds},
    {"copycat", &TTasksWorker::CopyCat},
    {"movecat", &TTasksWorker::MoveCat},
    {"getitems", &TTasksWorker::GetItems},
    {"getitem", &TTasksWorker::GetItem},
    {"getmarkicons", &TTasksWorker::GetMarkIcons},
    {"setmarkicons", &TTasksWorker::SetMarkIcons},
    {"changeitem", &TTasksWorker::ChangeItem},
    {"changeitemicon", &TTasksWorker::ChangeItemIcon},
    {"changeitemmetadata", &TTasksWorker::ChangeItemMetaData},
    {"isitem", &TTasksWorker::IsItem},
    {"getitemdata", &TTasksWorker::GetItemData},
    {"getitemcontent", &TTasksWorker::GetItemContent},
    {"getitemthumbnail", &TTasksWorker::GetItemThumbnailRequest},
    {"getitemmetadata", &TTasksWorker::GetItemMetaData},
    {"getitemsbyids", &TTasksWorker::GetItemsByIds},
    {"copyitem", &TTasksWorker::CopyItem},
    {"moveitem", &TTasksWorker::MoveItem},
    {"getcitstylenames", &TTasksWorker::GetCitStyleNames},
    {"getcitstyles", &TTasksWorker::GetCitStyles},
    {"changecitstyles", &TTasksWorker::ChangeCitStyles},
    {"gencit", &TTasksWorker::GenCit},
    {"getasblacklist", &TTasksWorker::GetASBlackList},
    {"setasblacklist", &TTasksWorker::SetASBlackList},
    {"getiescripts", &TTasksWorker::GetIEScripts},
    {"getalliescripts", &TTasksWorker::GetAllIEScripts},
    {"setalliescripts", &TTasksWorker::SetAllIEScripts},
    {"getsiteicon", &TTasksWorker::GetSiteIcon},
    {"getfileicons", &TTasksWorker::GetFileIcons},
    {"getfileicon", &TTasksWorker::GetFileIcon},
    {"isbase", &TTasksWorker::IsBaseInFolder},
    {"openbase", &TTasksWorker::OpenBase},
    {"newbase", &TTasksWorker::NewBase},
    {"removebase", &TTasksWorker::RemoveBase},
    {"anotheropenbase", &TTasksWorker::AnotherOpenBase},
    {"anotherclosebase", &TTasksWorker::AnotherCloseBase},
    {"anotherstartcopy", &TTasksWorker::AnotherStartCopyMove},
    {"anotherstartmove", &TTasksWorker::AnotherStartCopyMove},
    {"savepage", &TTasksWorker::SavingRequest},
    {"saveautopage", &TTasksWorker::SavingRequest},
    {"createcurrentautocat", &TTasksWorker::SavingRequest},
    {"saveappend", &TTasksWorker::SavingRequest},
    {"saveedit", &TTasksWorker::SavingRequest},
    {"refreshpage", &TTasksWorker::SavingRequest},
    {"savebookmark", &TTasksWorker::SavingRequest},
    {"refreshbookmark", &TTasksWorker::SavingRequest},
    {"saveelements", &TTasksWorker::SavingRequest},
    {"startcatsize", &TTasksWorker::StartCatSize},
    {"nextcatsize", &TTasksWorker::NextLongTask},
    {"nextdelete", &TTasksWorker::NextLongTask},
    {"nextcopy", &TTasksWorker::NextLongTask},
    {"nextmove", &TTasksWorker::NextLongTask},
    {"nextfind", &TTasksWorker::NextLongTask},
    {"nextextractimages", &TTasksWorker::NextLongTask},
    {"nextbackup", &TTasksWorker::NextLongTask},
    {"startcopy", &TTasksWorker::StartCopy},
    {"startmove", &TTasksWorker::StartMove},
    {"startdelete", &TTasksWorker::StartDelete},
    {"startfind", &TTasksWorker::StartFind},
    {"startbackup", &TTasksWorker::StartBackup},
    {"startextractimages", &TTasksWorker::StartExtractImages},
    {"checkbase", &TTasksWorker::StartCheckBase},
    {"movebase", &TTasksWorker::StartMoveBase},
    {"restore", &TTasksWorker::StartRestore},
    {"startexport", &TTasksWorker::StartExport},
};

using TFileMethod = void (TFileRequests::*)();

// Kept apart from TMethodRow because these methods belong to TFileRequests, an object that
// FileRequest makes for one call, and not to the worker itself.
struct TFileMethodRow {
  std::string_view name;
  TFileMethod method;
};

// Read twice: RequestMethods routes every name here to FileRequest, and FileRequest then picks the
// method from the same rows. A new file request therefore needs one row here and an id in the
// request-name table, but no row in kRequestMethods.
constexpr TFileMethodRow kFileRequestMethods[] = {
    {"checkfolderwriteble", &TFileRequests::CheckFolderWriteble},
    {"forcedirectories", &TFileRequests::ForceDirectories},
    {"copyfile", &TFileRequests::CopyFile},
    {"moveorcopy", &TFileRequests::MoveOrCopy},
    {"deletefile", &TFileRequests::DeleteFile},
    {"writefile", &TFileRequests::WriteDataFile},
    {"readfile", &TFileRequests::ReadDataFile},
    {"fileexists", &TFileRequests::CheckFileExists},
    {"folderexists", &TFileRequests::CheckFolderExists},
    {"notbusyfname", &TFileRequests::GetNotBusyFName},
    {"notbusyhtmlfname", &TFileRequests::GetNotBusyHTMLFName},
    {"getfileroots", &TFileRequests::GetFileRoots},
    {"getfolders", &TFileRequests::GetFolders},
    {"getfiles", &TFileRequests::GetFiles},
    {"createfolder", &TFileRequests::CreateFolder},
    {"newbackupfname", &TFileRequests::NewBackupFname},
    {"changeexportfname", &TFileRequests::ChangeExportFname},
    {"showexplorerroot", &TFileRequests::ShowExplorerRoot},
    {"shellexecute", &TFileRequests::ShellExecute},
    {"toclipboard", &TFileRequests::ToClipboard},
    {"fromclipboard", &TFileRequests::FromClipboard},
    {"isclipboardformat", &TFileRequests::IsClipboardFormat},
};
// clang-format on

// The method of each request id; null where the work is not here.
const std::array<TMethod, kRequestCount>& RequestMethods() {
  // Built once, on the first call; the language makes that initialisation thread-safe. The braces
  // start every entry as null, which DoRequest takes as "no method".
  static const std::array<TMethod, kRequestCount> table = [] {
    std::array<TMethod, kRequestCount> t{};
    for (const TMethodRow& row : kRequestMethods) {
      const int32_t id = FindRequestId(row.name);
      // A name without an id is skipped silently, so a misspelt row shows up only as a request
      // that gets the base class's default answer.
      if (id >= 0) t[id] = row.method;
    }
    for (const TFileMethodRow& row : kFileRequestMethods) {
      const int32_t id = FindRequestId(row.name);
      // All file requests share one entry; FileRequest tells them apart by current_request_. This
      // loop runs second, so a name present in both tables would go to FileRequest.
      if (id >= 0) t[id] = &TTasksWorker::FileRequest;
    }
    return t;
  }();
  return table;
}

// Both ends count, which makes eleven lists: 0 and 10 pass, -1 and 11 are refused.
bool ValidHistoryListId(int32_t id) {
  return id >= 0 && id <= 10;
}

// What changecat may set on a category, kept to put back when the change
// can't be stored.
struct TCatFields {
  // Copies the values, so the snapshot stays as it was while the category itself is changed. It
  // must be taken before the change.
  explicit TCatFields(const TCat& cat)
      : title(cat.Title()),
        comment(cat.comment()),
        icon(cat.Icon()),
        thumb(cat.ThumbItemId()),
        sortBy(cat.SortBy()) {}
  // Puts back all five fields, changed or not, and only through the setters: it asks for no write,
  // since the disk still has the old values when this is needed.
  void Restore(TCat& cat) const {
    cat.SetTitle(title);
    cat.SetComment(comment);
    cat.SetIcon(icon);
    cat.SetThumbItemId(thumb);
    cat.SetSortBy(sortBy);
  }
  std::u16string title;
  std::u16string comment;
  std::string icon;
  TItemId thumb;
  int32_t sortBy;
};

// The order of a category's children and items, kept to put back when a
// frozen sort order can't be stored.
struct TCatOrder {
  // Keeps ids and no pointers, because items may be dropped and read again from the disk before
  // Restore runs, and the old pointers would then lead nowhere.
  explicit TCatOrder(const TCat& cat) : sortBy(cat.SortBy()) {
    for (TCat* child = cat.FirstChildCat(); child != nullptr; child = child->NextCat())
      children.push_back(child->id());
    for (TItem* item = cat.FirstChildItem(); item != nullptr; item = item->NextItem())
      items.push_back(item->id());
  }
  // Appending each in turn at the end gives the old chains again. Items
  // that were read again from the disk meanwhile are already in it.
  void Restore(TBase& base, TCat& cat) const {
    // With the old order 3, 1, 2 and the present order 1, 2, 3: moving 3 to the end gives 1, 2, 3,
    // moving 1 gives 2, 3, 1, and moving 2 gives 3, 1, 2. The ids must be taken in their old order
    // for this to work.
    for (const int32_t id : children) {
      TCat* child = nullptr;
      // An id that is no longer found is passed over and the rest still get their order. The 0 as
      // next id stands for "at the end".
      if (base.FindCat(id, child) && child != nullptr) base.ReinsertCatId(*child, cat, 0);
    }
    // Items are put in order only when the category is marked as filled; the child categories
    // above do not depend on that.
    if (cat.Filled) {
      for (const TItemId& id : items) {
        TItem* item = nullptr;
        // The empty item id plays the part that 0 plays for categories: no next item, so the item
        // goes to the end.
        if (cat.FindItem(id, item) && item != nullptr) cat.items().ReinsertItemId(*item, TItemId{});
      }
    }
    // The sort mode was changed together with the order, so it has to go back as well, or the
    // restored chains would stand under the wrong mode.
    cat.SetSortBy(sortBy);
  }
  int32_t sortBy;
  std::vector<int32_t> children;
  std::vector<TItemId> items;
};

}  // namespace

TTasksWorker::TTasksWorker() = default;

TTasksWorker::~TTasksWorker() {
  // In a destructor this virtual call runs this class's own version. It does no harm after an
  // earlier call, because resetting empty pointers does nothing.
  FreeServerSingletons();
}

// --- server-wide objects ---

void TTasksWorker::CreateServerSingletons() {
  // notifier_ doubles as the sign that the whole set exists: a second call ends here, and
  // DoRequest and DoAction test the same pointer before they let any method use the others.
  if (notifier_) return;
  long_tasks_ = std::make_unique<TLongTasks>();
  notifier_ = std::make_unique<TNotifier>();
  // From here on the objects receive plain pointers to the ones made before them, so this order
  // can't be changed freely, and FreeServerSingletons has to free a user before what it uses.
  collections_ = std::make_unique<TCollectionsList>(notifier_.get());
  another_bases_ = std::make_unique<TAnotherBases>(collections_.get());
  styles_ = std::make_unique<TStylesList>();
  styles_->LoadStyles();
  base_manager_ = std::make_unique<TBaseManager>(notifier_.get(), collections_.get(),
                                                 another_bases_.get(), [this] {
                                                   // Lets the base manager stop the long tasks, which
                                                   // hold plain pointers to a base. long_tasks_ is
                                                   // freed after the manager, so it is still there if
                                                   // this is called while the manager goes.
                                                   if (long_tasks_) long_tasks_->StopTasks();
                                                 });
  settings_manager_ = std::make_unique<TSettingsManager>(notifier_.get());
  // The notifier asks for the current base each time instead of keeping a copy, so switching bases
  // needs no update here. Without an open base the answer is false and baseId is left untouched.
  notifier_->SetCurrentBase([this](std::u16string& baseId) {
    if (!base_manager_ || !base_manager_->IsBase()) return false;
    baseId = base_manager_->BaseId();
    return true;
  });
  // Whatever a client leaves behind goes with it: its long tasks and its deletion locks. Only the
  // current base is asked to drop locks, and only when there is one.
  notifier_->SetReleaseClient([this](const std::u16string& clientId) {
    if (long_tasks_) long_tasks_->RemoveForClient(clientId);
    if (base_manager_ && base_manager_->base() != nullptr) {
      base_manager_->base()->RemoveDeletingLockedForClient(clientId);
    }
  });
}

void TTasksWorker::FreeServerSingletons() {
  if (notifier_) {
    // Both callbacks capture this and read members that are reset below, so they are taken out
    // before anything is freed.
    notifier_->SetCurrentBase({});
    notifier_->SetReleaseClient({});
  }
  // Users go before what they use: the two managers hold the notifier, the base manager also the
  // collections and the other bases, and the other bases hold the collections.
  settings_manager_.reset();
  base_manager_.reset();
  styles_.reset();
  another_bases_.reset();
  collections_.reset();
  notifier_.reset();
  // Comes last because the callback given to the base manager reaches for the long tasks.
  long_tasks_.reset();
}

// --- dispatch ---

void TTasksWorker::DoRequest(int32_t reqId) {
  // Guards the table index and also catches a request that arrives before CreateServerSingletons
  // or after the objects were freed. The methods below rely on this and use notifier_ without
  // testing it.
  if (reqId < 0 || reqId >= kRequestCount || !notifier_) {
    TTaskWorker::DoRequest(reqId);
    return;
  }
  const TMethod method = RequestMethods()[reqId];
  if (method == nullptr) {
    TTaskWorker::DoRequest(reqId);
    return;
  }
  // Must be set before the call: SavingRequest, FileRequest and AnotherStartCopyMove each serve
  // several ids and read it to learn which one they are running.
  current_request_ = reqId;
  (this->*method)();
}

void TTasksWorker::DoAction(int32_t actId) {
  // Without a notifier Run is not called at all; when Run gives false, the action falls through to
  // the base class's default answer.
  if (!notifier_ || !TExtensionActions(*this).Run(actId)) TTaskWorker::DoAction(actId);
}

void TTasksWorker::ZQClosing() {
  if (notifier_) notifier_->SendServerClosed();
}

void TTasksWorker::AddItemToShowCache() {
  if (base == nullptr) {
    ResultStr = "error";
    return;
  }
  // The item is prepared in one of two ways, but either way it ends up in the cache under the same
  // key, the base id together with the item id.
  const TItemId itemId = InParams->ItemId();
  TItem* item = nullptr;
  if (!base->FindItem(itemId, item) || item == nullptr) {
    ResultStr = "error";
    return;
  }
  // Built before the two ways part, since both hand it over to the cache by move.
  std::unique_ptr<TShowItemsList> list = base->GetShowItems(itemId.CatId);
  if (item->HasContent() && !item->ZQAFullName().empty()) {
    // A page's archive may be large: the connection thread that shows it
    // reads it, so that no other request waits for that.
    ShowItemsCache().AddItem(base->BaseId(), itemId, StoredPageReader(item->ZQAFullName()),
                             std::move(list));
    return;
  }
  std::unique_ptr<TItemData> data;
  // Reached by items without an archive, such as bookmarks: their data is loaded right here on the
  // task thread. Both the result and the pointer are tested, so nothing empty enters the cache.
  if (!base->GetItemData(itemId, data) || !data) {
    ResultStr = "error";
    return;
  }
  ShowItemsCache().AddItem(base->BaseId(), itemId, std::move(data), std::move(list));
}

void TTasksWorker::GetItemThumbnail() {
  // The internal job and the request of the same kind share one method, so the two give the same
  // answers for the same item.
  GetItemThumbnailRequest();
}

// --- base manager ---

void TTasksWorker::DefferedLoading() {
  if (base_manager_) base_manager_->DefferedLoading();
}

TBase* TTasksWorker::CurrentBase() {
  // Gives a null pointer unless a base is really open, so callers must test the result;
  // GetAnotherBase, CheckBase and GetSiteIcon do.
  if (!base_manager_ || !base_manager_->IsBase()) return nullptr;
  return base_manager_->base();
}

std::u16string TTasksWorker::CurrentBaseId() {
  return base_manager_ ? base_manager_->BaseId() : std::u16string();
}

TBase* TTasksWorker::GetAnotherBase(std::u16string_view clientId, std::u16string_view baseId,
                                    TBaseStatus& status) {
  // Set first so that the early return below leaves a meaningful status beside its null pointer.
  status = bsNone;
  if (!another_bases_ || baseId.empty()) return nullptr;
  // The current base is never opened a second time (its lock is ours).
  if (TBase* current = CurrentBase(); current != nullptr && baseId == CurrentBaseId()) {
    status = bsOk;
    return current;
  }
  // The arguments change places here: this method takes the client first, the list of bases takes
  // the base first. Both are strings, so a mix-up would compile.
  status = another_bases_->OpenBase(baseId, clientId);
  if (status != bsOk) return nullptr;
  TBase* other = another_bases_->GetBase(baseId, clientId);
  // Keeps the rule that bsOk comes with a usable pointer: a base reported as open but not found
  // counts as none.
  if (other == nullptr) status = bsNone;
  return other;
}

void TTasksWorker::CloseAnotherBase(std::u16string_view clientId, std::u16string_view baseId) {
  if (another_bases_) another_bases_->CloseBase(baseId, clientId);
}

// Callers need only undo their own change and return when this gives false, since the answer
// "error" is set here. They pass category 0 when the change does not belong to a single category,
// and withCats is false only for changes inside an item.
bool TTasksWorker::StoreChanges(int32_t catId, bool withCats) {
  if (StoreBaseChanges(*base, catId, withCats)) return true;
  ResultStr = "error";
  return false;
}

bool TTasksWorker::SaveChanges(TBase* onBase) {
  // No base counts as saved, because there is nothing that could be lost.
  if (onBase == nullptr || onBase->SaveChanges()) return true;
  // Items that could not be written are read again as stored.
  onBase->DropUnsavedItems();
  return false;
}

int TTasksWorker::UnsavedChanges(TBase* onBase) {
  if (onBase == nullptr) return 0;
  // The two flags are separate bits: unsaved categories alone give 1, items alone 2, both together
  // 3.
  return (onBase->HasUnsavedCats() ? kUnsavedCats : 0) |
         (onBase->HasUnsavedItems() ? kUnsavedItems : 0);
}

void TTasksWorker::BaseToLowMode() {
  if (base_manager_) base_manager_->BaseToLowMode();
}

void TTasksWorker::CloseOldBases() {
  if (another_bases_) another_bases_->CloseOld();
}

void TTasksWorker::CloseAllBases() {
  if (another_bases_) another_bases_->CloseAllBases();
}

bool TTasksWorker::CheckBase() {
  if (CurrentBase() != nullptr) {
    // A request that names no base accepts whichever is open. One that names another base than the
    // open one gets "otherBase" and is not run on the wrong data.
    const std::u16string wanted = InParams->BaseId();
    if (wanted.empty() || wanted == CurrentBaseId()) return true;
    ResultStr = "otherBase";
    return false;
  }
  // With no base open the answer tells a busy base from none at all; a missing manager counts as
  // none.
  ResultStr = base_manager_ && base_manager_->status() == bsBusy ? "busyBase" : "noneBase";
  return false;
}

// --- notifier ---

void TTasksWorker::AddClientIfMissing(int32_t clientWnd, std::u16string_view clientId) {
  if (notifier_)
    notifier_->AddClientIfMissing(static_cast<platform::WindowHandle>(clientWnd), clientId);
}

void TTasksWorker::CheckClients() {
  if (notifier_) notifier_->CheckClients();
}

void TTasksWorker::SendIsChanges() {
  if (notifier_) notifier_->SendIsChanges();
}

// --- long and blocking tasks ---

bool TTasksWorker::HasWaitedLongTask() {
  return long_tasks_ && long_tasks_->GetWaitedTask() != nullptr;
}

void TTasksWorker::StepLongTask() {
  if (long_tasks_) long_tasks_->StepWaitedTask();
}

void TTasksWorker::EndFailedLongTask() {
  if (long_tasks_) long_tasks_->EndFailedTask();
}

void TTasksWorker::GetBlockingResults(const TInParams& inParams, TOutParams& outParams) {
  // Runs on connection threads, so it uses only the list of blocking tasks and its arguments and
  // stays away from the worker's members, which belong to the task thread.
  BlockingTasks().GetResults(inParams, outParams);
}

void TTasksWorker::StartExport() {
  // Only registers the export. The reply carries the task id, the list keeps the task findable,
  // and the export itself runs in ReStartExport.
  auto task = std::make_shared<TExportTask>(BlockingTasks(), InParams->ClientId(), base);
  OutParams->SetTaskId(task->Id());
  BlockingTasks().AddTask(task);
  // Asks the task thread to call RestartBlockingTask with this value once the reply is out.
  // Without it the task would stay in the list and never run.
  Restart = ri2Export;
}

void TTasksWorker::ReStartExport() {
  TBlockingTaskPtr found = BlockingTasks().GetTask(InParams->ClientId(), InParams->TaskId());
  // The cast gives null both for a task that is gone and for an id that belongs to another kind of
  // task; either way there is nothing to run.
  auto task = std::dynamic_pointer_cast<TExportTask>(found);
  if (!task) return;
  try {
    task->DoExport(*InParams);
  } catch (...) {
    // A failed export has to be ended too, or a client polling it would never see it finish. The
    // exception then goes on to the caller.
    BlockingTasks().EndTask(*task);
    throw;
  }
  BlockingTasks().EndTask(*task);
}

void TTasksWorker::CreateLongTask(std::unique_ptr<TLongTask> task) {
  // The id is read before the move below, after which task is empty.
  OutParams->SetTaskId(task->Id());
  long_tasks_->AddTask(std::move(task));
}

void TTasksWorker::StartCatSize() {
  // The constructor fills CatIds, the category itself included. Four ids therefore answer a count
  // of 3, a category without children answers 0, and an empty list sends no count.
  auto task = std::make_unique<TCatSizeTask>(base, *InParams, InParams->ClientId());
  // The category itself is not counted as one to visit.
  if (!task->CatIds.empty()) OutParams->SetCatsCount(static_cast<int32_t>(task->CatIds.size()) - 1);
  CreateLongTask(std::move(task));
}

void TTasksWorker::NextLongTask() {
  // Serves every "next..." request alike: the task is found from the parameters, not from the
  // request's name.
  if (!long_tasks_->GetResults(*InParams, *OutParams)) ResultStr = "error";
}

// --- saving ---

void TTasksWorker::SavingRequest() {
  // Made for this one call and working on references, so base must be set by the time a saving
  // request gets here.
  TSavingRequests saving(*base, *InParams, *OutParams, *notifier_, ResultStr);
  // A saving request needs a row here as well as one in kRequestMethods that leads to
  // SavingRequest; with only the latter it ends in the "error" below.
  static const std::pair<std::string_view, void (TSavingRequests::*)()> kSaves[] = {
      {"savepage", &TSavingRequests::SavePage},
      {"saveautopage", &TSavingRequests::SaveAutoPage},
      {"createcurrentautocat", &TSavingRequests::CreateCurrentAutoCat},
      {"saveappend", &TSavingRequests::SaveAppend},
      {"saveedit", &TSavingRequests::SaveEdit},
      {"refreshpage", &TSavingRequests::RefreshPage},
      {"savebookmark", &TSavingRequests::SaveBookmark},
      {"refreshbookmark", &TSavingRequests::RefreshBookmark},
      {"saveelements", &TSavingRequests::SaveElements},
  };
  for (const auto& [request, method] : kSaves) {
    // Names are turned into ids for the comparison because current_request_ keeps only the id.
    if (FindRequestId(request) == current_request_) {
      (saving.*method)();
      return;
    }
  }
  ResultStr = "error";
}

// --- files, folders, shell and clipboard ---

void TTasksWorker::FileRequest() {
  // Takes neither the base nor the notifier, so file requests can work without an open base.
  TFileRequests files(*InParams, *OutParams, ResultStr);
  for (const TFileMethodRow& row : kFileRequestMethods) {
    if (FindRequestId(row.name) == current_request_) {
      (files.*row.method)();
      return;
    }
  }
  ResultStr = "error";
}

// --- clients, changes and server state ---

void TTasksWorker::AddClient() {
  const platform::WindowHandle wnd = InParams->ClientWnd();
  // The second argument tells whether the client has a window at all. The reply carries the id
  // that NewClient gives back, which clients must use from then on.
  OutParams->SetClientId(notifier_->NewClient(wnd, wnd != 0, InParams->ClientId()));
  // Clients find the server through these two settings.
  if (const int port = WebServerPort(); port > 0) SetAppSetInt(TAppSets::kServerPort, port);
  // A handle of 0 means there is no window; the setting then keeps its earlier value, just as the
  // port does.
  if (const auto hwnd = GetServerWnd(); hwnd != 0) {
    SetAppSetInt(TAppSets::kServerHwnd, static_cast<int32_t>(hwnd));
  }
}

void TTasksWorker::DelClient() {
  notifier_->RemoveClient(InParams->ClientId());
  StartDustMan(false);
}

void TTasksWorker::GetChanges() {
  OutParams->SetChanges(notifier_->GetChanges(InParams->ClientId()));
}

void TTasksWorker::GetUpdatesData() {
  OutParams->SetSettingsDate(settings_manager_->LastChanged());
  OutParams->SetCollectionsDate(collections_->LastChanged());
  // Without an open base the reply holds only the two dates above, and the answer is still "ok".
  if (base != nullptr) {
    OutParams->SetServerBaseId(base->BaseId());
    OutParams->SetServerBasePath(base->BasePath());
    OutParams->SetFavoritesDate(base->FavCatsLastChanged());
  }
}

void TTasksWorker::GetCollections() {
  collections_->GetList(*OutParams, u"");
  OutParams->SetLastChanged(collections_->LastChanged());
}

// --- settings, languages and history lists ---

void TTasksWorker::GetLangStrings() {
  WriteLangStrings(*OutParams);
}

void TTasksWorker::GetLanguagesList() {
  WriteLanguagesList(*OutParams);
}

void TTasksWorker::GetSettings() {
  settings_manager_->GetSettings(*OutParams);
}

void TTasksWorker::SetSettings() {
  // A request without settings changes nothing and is answered "ok".
  if (const TJSONData* settings = InParams->settings(); settings != nullptr) {
    if (!settings_manager_->SetSettings(*settings)) ResultStr = "error";
  }
}

void TTasksWorker::GetHistoryList() {
  const int32_t id = InParams->HistoryListId();
  if (!ValidHistoryListId(id)) {
    ResultStr = "errorInputData";
    return;
  }
  OutParams->SetHistoryList(GetHistoryListJSON(id));
}

void TTasksWorker::AddToHistoryList() {
  const int32_t id = InParams->HistoryListId();
  if (!ValidHistoryListId(id)) {
    ResultStr = "errorInputData";
    return;
  }
  // The namespace is spelt out because the plain name would find this member function, which takes
  // no arguments, and not the free function.
  if (!sorvane::AddToHistoryList(id, InParams->NewItem())) {
    ResultStr = "error";
    return;
  }
  // The reply is the whole list as it stands after the addition, so the client needs no second
  // request.
  OutParams->SetHistoryList(GetHistoryListJSON(id));
}

// --- categories ---

void TTasksWorker::GetCats() {
  OutParams->SetCats(base->GetCats());
  OutParams->SetBaseId(base->BaseId());
  OutParams->SetBasePath(base->BasePath());
  // These starting values, a category with id 0, go out as they are if GetLastNodeIds fills in
  // nothing.
  TNodeType type = ntCat;
  int32_t catId = 0;
  TItemId itemId;
  base->GetLastNodeIds(type, catId, itemId);
  OutParams->SetLastNode(type, catId, itemId);
  OutParams->SetPluginsAppData(GetCommonDataFolder() + u"Plugins/");
}

void TTasksWorker::GetCat() {
  // A category that is not there leaves the reply without one, while the answer stays "ok".
  if (auto cat = base->GetCat(InParams->CatId())) {
    OutParams->SetCat(std::move(cat));
  }
}

void TTasksWorker::AddCat() {
  std::u16string title = InParams->name();
  int32_t catId = 0;
  // Id 0 stands for no category, so success needs a valid id as well.
  if (!base->NewNormalCat(InParams->ParentId(), title, catId) || catId == 0) {
    ResultStr = "error";
    return;
  }
  if (!base->SaveChanges()) {
    // Not in cats.dat: it would be gone after a restart.
    base->DeleteCat(catId);
    ResultStr = "error";
    return;
  }
  OutParams->SetCatId(catId);
  // Sent from the variable that NewNormalCat was given, not from the request's parameters.
  OutParams->SetName(title);
  notifier_->NotifyAddCat(InParams->ClientId(), catId);
}

void TTasksWorker::ChangeCat() {
  TChangeCatRecord data;
  if (!InParams->ChangeCatData(data)) {
    ResultStr = "errorInputData";
    return;
  }
  TCat* cat = nullptr;
  if (!base->FindCat(data.CatId, cat)) {
    ResultStr = "notFound";
    return;
  }
  // Has to be taken before ChangeCat, which works on this same category.
  const TCatFields before(*cat);
  bool renamed = false;
  // Nothing to change (a title a sibling has, the same values): no notice.
  if (!base->ChangeCat(data, renamed)) return;
  if (!StoreChanges(data.CatId, true)) {
    // StoreChanges has set the answer already; what is left is to make memory agree with the disk
    // again, and no client is told of the change.
    before.Restore(*cat);
    return;
  }
  // Sent only when true, so a reply without "renamed" means the title is the one asked for.
  if (renamed) OutParams->AddBoolean(u"renamed", true);
  notifier_->NotifyChangeCat(InParams->ClientId(), InParams->CatId());
}

void TTasksWorker::SaveCatSort() {
  const int32_t catId = InParams->CatId();
  TCat* cat = nullptr;
  if (!base->FindCat(catId, cat)) {
    ResultStr = "notFound";
    return;
  }
  // Must come before the snapshot: TCatOrder walks the items in memory, and for a category not yet
  // loaded it would find none to remember.
  base->LoadCatById(catId);
  // SaveCatSort turns the sorted view into the stored order, so the earlier order can be read only
  // now.
  const TCatOrder before(*cat);
  base->SaveCatSort(catId);
  if (!StoreChanges(catId, true)) {
    before.Restore(*base, *cat);
    return;
  }
  notifier_->NotifyChangeCatSort(InParams->ClientId(), catId);
}

void TTasksWorker::GetCatThumbnail() {
  // A folder without a picture answers none; a folder that is not there is
  // not found.
  if (!base->CatExists(InParams->CatId())) {
    ResultStr = "notFound";
    return;
  }
  const std::string thumb = base->GetCatThumbnail(InParams->CatId());
  if (!thumb.empty()) OutParams->SetStringData(thumb);
}

void TTasksWorker::GetCatGallery() {
  const std::string page = base->GetCatGallery(InParams->CatId(), InParams->KeyWords(),
                                               InParams->ItemIds(), MakeCatGallery);
  // An empty page is the only sign of failure the base gives here, and it is answered as a missing
  // category.
  if (page.empty()) {
    ResultStr = "notFound";
    return;
  }
  OutParams->SetStringData(page);
}

void TTasksWorker::GetCatData() {
  std::unique_ptr<TJSONData> cats;
  std::unique_ptr<TJSONData> items;
  TItemIdsList itemIds;
  if (!base->GetCatForChrome(InParams->CatId(), cats, items, itemIds)) {
    ResultStr = "notFound";
    return;
  }
  OutParams->SetCats(std::move(cats));
  OutParams->SetItems(std::move(items));
  OutParams->SetItemIds(itemIds);
}

void TTasksWorker::GetFavCats() {
  OutParams->SetCats(base->GetFavCats());
  OutParams->SetLastChanged(base->FavCatsLastChanged());
}

void TTasksWorker::SaveFavCats() {
  const TJSONData* cats = InParams->cats();
  if (cats == nullptr) return;
  // Taken as JSON before the change, because that is the form SaveFavCats accepts, so the same
  // call can undo it below.
  const std::unique_ptr<TJSONData> before = base->GetFavCats();
  base->SaveFavCats(*cats);
  if (!StoreChanges(0, true)) base->SaveFavCats(*before);
}

void TTasksWorker::GetCatsHistory() {
  OutParams->SetHistoryList(base->GetCatsHistory());
}

void TTasksWorker::SaveCurrentCatItemIds() {
  base->SaveLastNodeIds(InParams->ItemType(), InParams->CatId(), InParams->ItemId());
}

void TTasksWorker::CopyCat() {
  const int32_t catId = InParams->CatId();
  const int32_t newParentId = InParams->NewParentId();
  const std::u16string title = InParams->title();
  // Filled with the categories that the copy creates, so that the clients can be told about them
  // after the copy is stored.
  TCatIdsList newCats;
  // An empty title means "keep the title", which is a different call of the base; both give 0 when
  // no copy was made.
  const int32_t copyId =
      title.empty()
          ? base->CopyCatWithSameTitle(catId, newParentId, InParams->NextCatId(), &newCats)
          : base->CopyCat(catId, newParentId, InParams->NextCatId(), title, &newCats);
  if (copyId == 0) {
    // When source and target both exist, something else went wrong and the answer is "error"; if
    // either is missing it is "notFound".
    ResultStr = base->CatExists(catId) && base->CatExists(newParentId) ? "error" : "notFound";
    return;
  }
  if (!StoreChanges(0, true)) {
    // Neither records nor files of a copy that is not in cats.dat stay.
    base->DeleteCat(copyId);
    return;
  }
  // Only a copy that is there makes its target a recent category.
  base->UpdateCatsHistoryList(newParentId);
  OutParams->SetCatId(copyId);
  notifier_->NotifyCopyCat(InParams->ClientId(), copyId);
  notifier_->NotifyAddCats(newCats);
}

void TTasksWorker::MoveCat() {
  const int32_t catId = InParams->CatId();
  const int32_t newParentId = InParams->NewParentId();
  const int32_t nextCatId = InParams->NextCatId();
  const std::u16string title = InParams->title();
  TCat* cat = nullptr;
  // The old place and title are noted before the move for two uses: to tell "already there" from a
  // failure, and to move the category back if storing fails.
  const bool found = base->FindCat(catId, cat);
  const int32_t oldParentId = found ? cat->ParentCatId() : 0;
  const int32_t oldNextId = found ? cat->NextCatId() : 0;
  const std::u16string oldTitle = found ? cat->Title() : std::u16string();
  const int32_t movedId = title.empty() ? base->MoveCatWithSameTitle(catId, newParentId, nextCatId)
                                        : base->MoveCat(catId, newParentId, nextCatId, title);
  // The base gives 0 both for a failed move and for one that changes nothing, so the cases are
  // told apart here.
  if (movedId == 0) {
    // Already in that place is nothing to do; anything else was not moved.
    if (!found || !base->CatExists(newParentId)) {
      ResultStr = "notFound";
    } else if (newParentId != oldParentId || nextCatId != oldNextId) {
      // Take category 7 in parent 2 before 9. Asked for parent 2 and next 9, it is in place
      // already and the answer stays "ok"; asked for parent 3, or for next 4, a result of 0 means
      // the move failed.
      ResultStr = "error";
    }
    return;
  }
  // The folder has moved already: when cats.dat can't say so, it goes back
  // to where cats.dat has it, or the category's pages would be lost with
  // the next start. (A day category is moved as a copy, which the base
  // stores before the day goes.)
  if (!StoreChanges(0, true)) {
    // Only a category that kept its id is moved back. The old title goes along because the move
    // may have changed it.
    if (movedId == catId) base->MoveCat(catId, oldParentId, oldNextId, oldTitle);
    return;
  }
  base->UpdateCatsHistoryList(newParentId);
  OutParams->SetCatId(movedId);
  notifier_->NotifyMoveCat(InParams->ClientId(), movedId);
  // A new id means that a copy took the old category's place, so the clients must also be told to
  // drop the old id.
  if (movedId != catId) notifier_->NotifyDeleteCat(InParams->ClientId(), catId);
}

// --- items ---

// The largest reply of all: written as text straight into the buffer that
// is sent.
void TTasksWorker::GetItems() {
  TReplyText text = TReplyText::WithRoom();
  base->WriteItems(InParams->CatId(), text.bytes);
  // Moved, not copied: the text can be large and is not needed here again.
  OutParams->SetItemsText(std::move(text));
}

void TTasksWorker::GetItem() {
  if (auto item = base->GetItem(InParams->ItemId())) {
    OutParams->SetItem(std::move(item));
  }
}

void TTasksWorker::GetMarkIcons() {
  base->GetMarkIcons(*OutParams);
}

void TTasksWorker::SetMarkIcons() {
  TSetMarksParams params;
  params.DeleteCustomSet1 = InParams->DeleteCustomSet1();
  params.MarksSet1 = InParams->MarksSet1();
  params.labels = InParams->MarksLabels();
  // The two results are separate: the return value decides whether clients are notified, and
  // stored decides the answer. It starts as true, so the answer becomes "error" only when
  // SetMarkIcons reports a failed write.
  bool stored = true;
  if (base->SetMarkIcons(params, &stored)) notifier_->NotifyChangeSets(coMarks);
  if (!stored) ResultStr = "error";
}

// The second half of an item change. Callers make the change in the argument itself, so it is done
// before this body runs: false there becomes "notFound", true goes on to be stored. The caller
// notifies only when this gives true.
bool TTasksWorker::StoreItemChange(const TItemId& itemId, bool changed) {
  if (!changed) {
    ResultStr = "notFound";
    return false;
  }
  return StoreChanges(itemId.CatId, false);
}

void TTasksWorker::ChangeItem() {
  TChangeItemRecord data;
  // A request without change data does nothing and is answered "ok".
  if (!InParams->GetChangeItemData(data)) return;
  const TItemId itemId = InParams->ItemId();
  if (StoreItemChange(itemId, base->ChangeItem(itemId, data))) {
    notifier_->NotifyChangeItem(u"", itemId);
  }
}

void TTasksWorker::ChangeItemIcon() {
  const TItemId itemId = InParams->ItemId();
  if (StoreItemChange(itemId, base->ChangeItemIcon(itemId, InParams->icon()))) {
    notifier_->NotifyChangeItemIcon(u"", itemId);
  }
}

void TTasksWorker::ChangeItemMetaData() {
  std::unique_ptr<TItemMetaData> meta = InParams->MetaData();
  std::unique_ptr<TItemCitation> citation = InParams->CitationData();
  // ChangeItemMetaData takes both records by reference, so a part the request leaves out is passed
  // as an empty record.
  if (!meta) meta = std::make_unique<TItemMetaData>();
  if (!citation) citation = std::make_unique<TItemCitation>();
  const TItemId itemId = InParams->ItemId();
  if (StoreItemChange(itemId, base->ChangeItemMetaData(itemId, *meta, *citation))) {
    notifier_->NotifyChangeItem(u"", itemId);
  }
}

void TTasksWorker::IsItem() {
  OutParams->SetBooleanResult(base->ItemExists(InParams->ItemId()));
}

void TTasksWorker::GetItemData() {
  std::unique_ptr<TItemData> data;
  // An item without data leaves the reply empty and the answer "ok".
  if (base->GetItemData(InParams->ItemId(), data) && data) {
    OutParams->SetItemData(*data);
  }
}

void TTasksWorker::GetItemContent() {
  std::unique_ptr<TItemContent> content;
  TItem* item = nullptr;
  // Looked up first so that a missing item can be told from one whose content can't be read.
  if (!base->FindItem(InParams->ItemId(), item)) {
    ResultStr = "notFound";
    return;
  }
  // An item without stored files (a bookmark) or an unreadable archive.
  if (!base->GetItemContent(*item, content) || !content) {
    ResultStr = "error";
    return;
  }
  OutParams->SetItemContent(*content);
}

void TTasksWorker::GetItemThumbnailRequest() {
  bool modified = false;
  std::string data;
  TDateTime lastModified = 0;
  // The null test has to stand first, since the rest of the condition uses base. It is needed here
  // because GetItemThumbnail calls this method directly too.
  if (base == nullptr || !base->GetItemThumbnail(InParams->ItemId(), InParams->since(), modified,
                                                 data, lastModified)) {
    ResultStr = "error";
    return;
  }
  OutParams->SetModified(modified);
  // The picture goes out only when it is newer than the client's and not empty. The flag and the
  // date are sent in any case, so a client can learn that its copy is still good.
  if (modified && !data.empty()) OutParams->SetBase64Data(data);
  OutParams->SetLastModified(lastModified);
}

void TTasksWorker::GetItemMetaData() {
  std::unique_ptr<TItemMetaData> meta;
  std::unique_ptr<TItemCitation> citation;
  if (!base->GetAllItemMetaData(InParams->ItemId(), meta, citation)) {
    return;
  }
  // Each part is sent on its own; an item may have one without the other.
  if (meta) OutParams->SetMetaData(*meta);
  if (citation) OutParams->SetCitationData(*citation);
}

void TTasksWorker::GetItemsByIds() {
  OutParams->SetItems(base->GetItemsByIdsForChrome(InParams->ItemIds()));
}

void TTasksWorker::CopyItem() {
  const TItemId itemId = InParams->ItemId();
  const int32_t newCatId = InParams->NewCatId();
  const std::u16string title = InParams->title();
  const TItemId copyId = title.empty()
                             ? base->CopyItemWithSameTitle(itemId, newCatId, InParams->NextItemId())
                             : base->CopyItem(itemId, newCatId, InParams->NextItemId(), title);
  // The empty id means that no copy was made, and NoCopyMade works out which answer fits.
  if (copyId.IsEmpty()) {
    NoCopyMade(itemId, newCatId);
    return;
  }
  // A copy whose records could not be written is read away again; its
  // files are left to the next load, which removes what no record names.
  if (!StoreChanges(newCatId, true)) return;
  // A copy inside its own category does not make that category a recent target, and a copy that
  // was not stored never gets this far.
  if (itemId.CatId != newCatId) base->UpdateCatsHistoryList(newCatId);
  OutParams->AddItemId(u"itemId", copyId);
  notifier_->NotifyCopyItem(InParams->ClientId(), copyId);
}

void TTasksWorker::MoveItem() {
  const TItemId itemId = InParams->ItemId();
  const int32_t newCatId = InParams->NewCatId();
  // Within one category a move only changes the place in the order. Into another category it
  // becomes a copy and a delete, which need two stores and their own handling of failures.
  if (itemId.CatId != newCatId) {
    MoveItemToOtherCat(itemId, newCatId);
    return;
  }
  const std::u16string title = InParams->title();
  const TItemId movedId =
      title.empty() ? base->MoveItemWithSameTitle(itemId, newCatId, InParams->NextItemId())
                    : base->MoveItem(itemId, newCatId, InParams->NextItemId(), title);
  if (movedId.IsEmpty()) return;
  // Not written: the category is read again in its stored order.
  if (!StoreChanges(newCatId, true)) return;
  OutParams->AddItemId(u"itemId", movedId);
  notifier_->NotifyMoveItem(InParams->ClientId(), itemId, movedId);
}

void TTasksWorker::NoCopyMade(const TItemId& itemId, int32_t newCatId) {
  // The two pointers serve only as targets for the lookups, whose results decide the answer.
  TItem* item = nullptr;
  TCat* cat = nullptr;
  // Otherwise the target keeps no items, or the files could not be copied.
  ResultStr = base->FindItem(itemId, item) && base->FindCat(newCatId, cat) ? "error" : "notFound";
}

void TTasksWorker::MoveItemToOtherCat(const TItemId& itemId, int32_t newCatId) {
  // A move is a copy and a delete. The copy is stored before the item leaves
  // its category, so a disk that fills up meanwhile loses neither.
  const std::u16string title = InParams->title();
  // The item is copied even though the request says move; until the copy is stored the original is
  // not touched.
  const TItemId movedId =
      title.empty() ? base->CopyItemWithSameTitle(itemId, newCatId, InParams->NextItemId())
                    : base->CopyItem(itemId, newCatId, InParams->NextItemId(), title);
  if (movedId.IsEmpty()) {
    NoCopyMade(itemId, newCatId);
    return;
  }
  // On failure the item is still whole in its old category and nothing has to be undone there.
  if (!StoreChanges(newCatId, true)) return;
  base->UpdateCatsHistoryList(newCatId);
  // The old record goes first; its files only once that is stored.
  TItem* item = nullptr;
  // The paths are gathered now because they come from the item, which must not be used once its
  // record is deleted below.
  std::vector<std::u16string> files;
  if (base->FindItem(itemId, item)) {
    item->CheckIco();
    if (item->HasContent()) files.push_back(item->ZQAFullName());
    files.push_back(item->ThumbFullName());
    // The cached page is kept under the old id, which stops being valid with this move.
    ShowItemsCache().DeleteItem(base->BaseId(), itemId);
    // Removes the record only. The files stay until the category is stored without it, so that a
    // failure can bring the item back complete.
    item->Cat().items().DeleteId(itemId);
  }
  if (!StoreChanges(itemId.CatId, true)) {
    // The old record is read back with its files: the item is in both
    // places. The clients learn of the copy; the answer is the failure.
    notifier_->NotifyCopyItem(InParams->ClientId(), movedId);
    return;
  }
  // Reached only after both categories are stored. Ending before this point leaves files that no
  // record names, but never a record without its files.
  for (const std::u16string& file : files) {
    if (!file.empty()) ForceDeleteFile(file);
  }
  OutParams->AddItemId(u"itemId", movedId);
  notifier_->NotifyMoveItem(InParams->ClientId(), itemId, movedId);
}

// --- citation styles ---

void TTasksWorker::GetCitStyleNames() {
  styles_->GetStyleNames(*OutParams);
}

void TTasksWorker::GetCitStyles() {
  styles_->GetStyles(*OutParams);
}

void TTasksWorker::ChangeCitStyles() {
  // The style list reads "styles" out of the object that holds it.
  if (InParams->styles() == nullptr) {
    ResultStr = "errorInputData";
    return;
  }
  if (!styles_->ChangeStyles(*InParams)) {
    ResultStr = "error";
    return;
  }
  notifier_->NotifyChangeStyles();
}

void TTasksWorker::GenCit() {
  const TJSONData* data = InParams->CitData();
  if (data == nullptr) {
    ResultStr = "errorInputData";
    return;
  }
  // Everything other than ctHTML is treated as ctRTF, so an unknown type still gives a citation.
  const auto type = InParams->CitType() == ctHTML ? ctHTML : ctRTF;
  // The page's citation is made from its stored record.
  if (type == ctHTML) {
    TItemId itemId;
    TItem* item = nullptr;
    // The HTML citation needs its item to exist; the RTF kind goes straight to GenCit without this
    // lookup.
    JSONGetItemId(*data, u"itemId", itemId);
    if (!base->FindItem(itemId, item)) {
      ResultStr = "notFound";
      return;
    }
  }
  OutParams->SetCitation(base->GenCit(*styles_, type, *data));
}

// --- scripts, black list and icons ---

void TTasksWorker::GetASBlackList() {
  OutParams->SetBlackListAS(ReadASBlackList());
}

void TTasksWorker::SetASBlackList() {
  if (!WriteASBlackList(InParams->BlackListAS())) {
    ResultStr = "error";
    return;
  }
  // Sent only after the list was written, so clients that read it again get the new one.
  notifier_->NotifyChangeSets(coASBL);
}

void TTasksWorker::GetIEScripts() {
  OutParams->SetIEScripts(EnabledScripts());
}

void TTasksWorker::GetAllIEScripts() {
  OutParams->SetIEScripts(AllScripts());
}

void TTasksWorker::SetAllIEScripts() {
  const TJSONData* scripts = InParams->IEScripts();
  if (scripts == nullptr) return;
  // Storing and changing are two results: scripts equal to the stored ones can succeed without a
  // notice to the clients.
  bool changed = false;
  if (!StoreScripts(*scripts, changed)) {
    ResultStr = "error";
    return;
  }
  if (changed) notifier_->NotifyChangeSets(coScripts);
}

void TTasksWorker::GetSiteIcon() {
  // Browsers here keep no URL cache the server can read; a site's icon is
  // the one stored with a page saved from it.
  const std::u16string url = InParams->url();
  if (url.empty()) {
    ResultStr = "errorInputData";
    return;
  }
  // A general request: the base a start left to load is loaded here.
  DefferedLoading();
  TBase* current = CurrentBase();
  // Without a base there are no stored pages to take an icon from; the reply is then empty but
  // "ok", the same as for a site with no icon.
  if (current == nullptr) return;
  const std::string icon = StoredSiteIcon(*current, url);
  // A "data:" address: the clients read it with GetStrFromBase64.
  if (!icon.empty()) OutParams->AddStrAsBase64(u"data", icon);
}

void TTasksWorker::GetFileIcons() {
  // Program files carry no icon resources here: the strip holds the desktop
  // theme's icon of the file's type.
  const std::u16string name = InParams->FileName();
  if (name.empty()) {
    ResultStr = "errorInputData";
    return;
  }
  const std::string strip = FileTypeIconStrip(name);
  // A type without an icon is not an error: the reply just has no "data".
  if (!strip.empty()) OutParams->AddStrAsBase64(u"data", strip, u"image/bmp");
}

void TTasksWorker::GetFileIcon() {
  // As GetFileIcons: the type's icon is the file's only one, index 0.
  const std::u16string name = InParams->FileName();
  // A negative index is bad input, while an index of 1 or more is valid and merely finds nothing:
  // -1 gives "errorInputData", 0 the icon, 1 an "ok" without data.
  if (name.empty() || InParams->IconIndex() < 0) {
    ResultStr = "errorInputData";
    return;
  }
  if (InParams->IconIndex() != 0) return;
  const std::string icon = FileTypeIcon16(name);
  if (!icon.empty()) OutParams->AddStrAsBase64(u"data", icon, u"image/x-icon");
}

// --- bases ---

void TTasksWorker::IsBaseInFolder() {
  std::u16string folder;
  // folder is meaningful only when a base was found, so the path is sent only then.
  const bool found = FindBaseFolder(InParams->path(), folder);
  OutParams->SetBooleanResult(found);
  if (found) OutParams->SetPath(folder);
}

void TTasksWorker::OpenBase() {
  TBaseSwitcher switcher{*base_manager_, *collections_, *another_bases_, *notifier_};
  std::u16string baseId;
  const int32_t res = switcher.OpenBase(InParams->path(), baseId);
  // The outcome travels as a number beside an "ok" answer, so clients must look at the result
  // code; the base id comes only with mbrOk.
  OutParams->SetIntegerResult(res);
  if (res == mbrOk) OutParams->SetBaseId(baseId);
}

void TTasksWorker::NewBase() {
  TBaseSwitcher switcher{*base_manager_, *collections_, *another_bases_, *notifier_};
  std::u16string folder;
  std::u16string baseId;
  const int32_t res = switcher.NewBase(InParams->path(), folder, baseId);
  OutParams->SetIntegerResult(res);
  // Sent whenever a folder was settled on, even if making the base then failed; the id below needs
  // success.
  if (!folder.empty()) OutParams->SetPath(folder);
  if (res == mbrOk) OutParams->SetBaseId(baseId);
}

void TTasksWorker::RemoveBase() {
  TBaseSwitcher switcher{*base_manager_, *collections_, *another_bases_, *notifier_};
  // Unlike opening and making a base, this has no result code and reports failure through the
  // answer itself.
  if (!switcher.RemoveBase(InParams->path(), InParams->DeleteFromDisk())) ResultStr = "error";
}

void TTasksWorker::AnotherOpenBase() {
  const TBaseStatus status =
      another_bases_->OpenBase(InParams->AnotherBaseId(), InParams->ClientId());
  // Three outcomes: open, busy, and everything else, which counts as no base.
  OutParams->SetIntegerResult(status == bsOk ? mbrOk : status == bsBusy ? mbrBusy : mbrNone);
}

void TTasksWorker::AnotherCloseBase() {
  another_bases_->CloseBase(InParams->AnotherBaseId(), InParams->ClientId());
}

void TTasksWorker::AnotherStartCopyMove() {
  // Only looks the base up and does not open it, so the same client must have sent
  // "anotheropenbase" before.
  TBase* target = another_bases_->GetBase(InParams->AnotherBaseId(), InParams->ClientId());
  // Never into the source itself.
  if (target == nullptr || target == base) return;
  auto task = std::make_unique<TB2BCopyMoveTask>(base, *InParams, InParams->ClientId());
  task->ToBase = target;
  // Two requests lead here and differ only in this flag, so anything that is not the copy request
  // is a move.
  task->IsCopy = current_request_ == FindRequestId("anotherstartcopy");
  task->notifier = notifier_.get();
  // Comes last: the task is handed over here, so its fields have to be set before.
  CreateLongTask(std::move(task));
}

// --- data tasks ---

void TTasksWorker::StartCopy() {
  // As with the other start requests below, this only builds the task and replies its id. The work
  // is done piece by piece in StepLongTask, and the client follows it with the matching "next..."
  // request.
  CreateLongTask(
      std::make_unique<TCopyTask>(base, notifier_.get(), *InParams, InParams->ClientId()));
}

void TTasksWorker::StartMove() {
  CreateLongTask(
      std::make_unique<TMoveTask>(base, notifier_.get(), *InParams, InParams->ClientId()));
}

void TTasksWorker::StartDelete() {
  CreateLongTask(
      std::make_unique<TDeleteTask>(base, notifier_.get(), *InParams, InParams->ClientId()));
}

void TTasksWorker::StartFind() {
  CreateLongTask(std::make_unique<TFindTask>(base, *InParams, InParams->ClientId()));
}

void TTasksWorker::StartBackup() {
  CreateLongTask(std::make_unique<TBackupTask>(base, *InParams, InParams->ClientId()));
}

void TTasksWorker::StartExtractImages() {
  CreateLongTask(std::make_unique<TExtractImagesTask>(base, *InParams, InParams->ClientId()));
}

namespace {

// A blocking task of the worker: added to the list, "taskId" replied and
// the restart after the reply asked for.
template <typename Task>
void StartBlocking(TTaskWorker& worker, RequestIds2 restart) {
  auto task = std::make_shared<Task>(BlockingTasks(), worker.InParams->ClientId(), worker.base);
  worker.OutParams->SetTaskId(task->Id());
  BlockingTasks().AddTask(task);
  // This value and the Task type must belong together: RestartBlockingTask picks its method by the
  // value, and FindBlocking there gives null for a task of another type, so a wrong pair would
  // start nothing.
  worker.Restart = restart;
}

// Gives null when the task is gone or of another type. The shared pointer keeps the task alive
// during its run even if the list lets go of it meanwhile.
template <typename Task>
std::shared_ptr<Task> FindBlocking(const TInParams& params) {
  return std::dynamic_pointer_cast<Task>(
      BlockingTasks().GetTask(params.ClientId(), params.TaskId()));
}

}  // namespace

void TTasksWorker::StartCheckBase() {
  StartBlocking<TCheckBaseTask>(*this, ri2CheckBase);
}

void TTasksWorker::StartMoveBase() {
  // Only the move insists on an open base; the check and the restore are started without this
  // test.
  if (base == nullptr) {
    ResultStr = "forbidden";
    return;
  }
  StartBlocking<TMoveBase>(*this, ri2MoveBase);
}

void TTasksWorker::StartRestore() {
  StartBlocking<TRestoreTask>(*this, ri2Restore);
}

void TTasksWorker::RestartBlockingTask(RequestIds2 id) {
  switch (id) {
    case ri2CheckBase:
      ReStartCheckBase();
      break;
    case ri2MoveBase:
      ReStartMoveBase();
      break;
    case ri2Restore:
      ReStartRestore();
      break;
    case ri2Export:
      ReStartExport();
      break;
    default:
      // Also takes ri2None and values added later without a case here.
      TTaskWorker::RestartBlockingTask(id);
  }
}

void TTasksWorker::ReStartCheckBase() {
  auto task = FindBlocking<TCheckBaseTask>(*InParams);
  if (!task) return;
  // Runs to its end on the task thread, so queued requests wait meanwhile; only the polls, which
  // connection threads answer, still get through.
  task->CheckBase();
  notifier_->NotifyChangeCollection();
}

void TTasksWorker::ReStartRestore() {
  auto task = FindBlocking<TRestoreTask>(*InParams);
  if (!task) return;
  task->DoRestore(*InParams);
  notifier_->NotifyChangeCollection();
}

void TTasksWorker::ReStartMoveBase() {
  auto task = FindBlocking<TMoveBase>(*InParams);
  if (!task) return;
  // Ends the task on every way out, early returns and exceptions included. It is declared after
  // the shared pointer and so destroyed before it, which keeps the reference good.
  struct TEnd {
    TMoveBase& task;
    ~TEnd() { task.tasks.EndTask(task); }
  } end{*task};
  if (task->base == nullptr) return;
  // Read before the base is closed, because the collection entry and the clean-up below still need
  // the old place.
  const std::u16string oldRoot = base_manager_->BasePath();
  task->base->SaveChanges();
  // The files move now: nothing may wait to be written into the old folder.
  task->base->SaveCounts();
  task->MoveBase(InParams->path());
  // On failure the old base simply stays open and listed; the caller learns the result from the
  // task's own code.
  if (task->fres.load() != mbrOk) return;
  // Cleared before CloseBase, which would leave this pointer hanging; it is set again only if the
  // base opens in its new place.
  base = nullptr;
  base_manager_->CloseBase();
  collections_->Delete(oldRoot);
  // Comes after CloseBase, so the old folder is cleaned only when the manager no longer works in
  // it.
  CleanUpOldBaseRoot(oldRoot);
  // If the moved base can't be opened, base stays null and the collection is not added again, but
  // the clients are still told that the list has changed.
  if (base_manager_->TryOpenBase() == bsOk) {
    base = base_manager_->base();
    collections_->Add(u"", u"");
  }
  notifier_->NotifyChangeCollection();
}

}  // namespace sorvane

/*
 * Keeps the list of known base folders and opens and closes bases under a lock file, so that a
 * folder is held by one opener at a time. One base is the current one, owned by TBaseManager.
 * Others are opened on demand by TAnotherBases, which finds their folder by id in TCollectionsList
 * and shares each between clients. Opening the current base has two stages: PrepareOpen takes the
 * lock into the pre_ members, then Open moves them over and loads. That order lets a switch fail
 * without disturbing the base in use. Wherever a base is dropped, the object goes first and its
 * lock after it.
 */
#include "server/base/base_manager.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <exception>
#include <utility>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/file_iter.h"
#include "common/history_lists.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "common/system_functions.h"
#include "server/base/base.h"
#include "server/base/base_io.h"
#include "server/base/cat_list.h"
#include "server/base/notifier.h"
#include "server/base/record_stream.h"
#include "server/base/show_item.h"

namespace sorvane {

namespace {

// The history list that holds the known bases.
constexpr int32_t kCollectionsHistoryId = 9;
// Counted from the last OpenBase or GetBase call for the base; CloseOld closes it after that.
constexpr int64_t kIdleMinutes = 10;

// An empty path comes back as "/", the root folder, so ReadBaseIdFromFolder, DoAdd and ChangeBase
// return on an empty path before they get here.
std::u16string WithSlash(std::u16string_view path) {
  std::u16string out(path);
  if (out.empty() || out.back() != u'/') out += u'/';
  return out;
}

// ASCII letters are folded by hand and don't depend on the locale. Surrogates stay as they are,
// since half a pair is no character that towlower could map. One unit always gives one unit, so
// callers may compare lengths before folding.
char16_t FoldCase(char16_t ch) {
  if (ch < 0x80) return (ch >= u'A' && ch <= u'Z') ? char16_t(ch + 32) : ch;
  if (ch >= 0xD800 && ch <= 0xDFFF) return ch;
  return static_cast<char16_t>(std::towlower(static_cast<wint_t>(ch)));
}

// Folders compare without regard to letter case, as the known-bases list
// always has.
bool SameFolder(std::u16string_view a, std::u16string_view b) {
  // Adding the slash to both sides makes "/data/Base" and "/data/base/" the same folder.
  std::u16string left = WithSlash(a);
  std::u16string right = WithSlash(b);
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (FoldCase(left[i]) != FoldCase(right[i])) return false;
  }
  return true;
}

// The mask is appended directly, so the folder must end in a slash. A directory whose name matches
// doesn't count.
bool FolderHasFile(const std::u16string& folder, std::u16string_view mask) {
  TFileIter iter(folder + std::u16string(mask));
  if (!iter.IsValid()) return false;
  do {
    if (!iter.IsDirectory()) return true;
  } while (iter.FindNextFile());
  return false;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// Takes the group's and others' bits from one of our own files or folders
// (never a link, never another user's); true when it changed.
bool MakeOwnersOnly(const std::string& path) {
  // lstat looks at a link itself rather than its target, and the type test below then turns the
  // link away. Following it could change a file outside the base.
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || info.st_uid != geteuid()) return false;
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return false;
  // Already private: false here means no change, so nothing is logged for it.
  if ((info.st_mode & 077) == 0) return false;
  // Only the owner's three bits survive: 0755 becomes 0700 and 0644 becomes 0600.
  return chmod(path.c_str(), info.st_mode & 0700) == 0;
}

// A base is the owner's alone: new files and folders are made so, and a
// base written before that (folders 0755, files 0644) is tightened when it
// opens. Only the base's own names in its folder are touched, so that a
// folder the user shares with other things keeps the rest as it was; with
// them the owner's only, nothing below them is reachable by another user.
// The folder itself is tightened when it carries the product's folder name.
void KeepBasePrivate(const std::u16string& folder) {
  const std::string root = WideToUtf8(folder);
  std::u16string own = folder;
  while (!own.empty() && own.back() == u'/') own.pop_back();
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  // "/home/u/Sorvane/" gives "Sorvane".
  own = own.substr(own.rfind(u'/') + 1);
  std::vector<std::string> changed;
  if (SameName(own, u"sorvane") && MakeOwnersOnly(root)) changed.push_back(root);
  DIR* dir = opendir(root.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::u16string name = Utf8ToWide(entry->d_name);
    const bool ours = SameName(name, u"Data") || SameName(name, u"Auto") ||
                      SameName(name, u"AppData") || SameName(name, u"Desktop.ini") ||
                      SameName(name, kBaseLockName) || SameName(name, u"CommonAppData") ||
                      MatchesFileMask(name, u"cats*.dat");
    // The path is built from the raw directory entry, not from the converted name, so it names
    // exactly the file that was listed. The folder has to end in a slash.
    const std::string path = root + entry->d_name;
    if (ours && MakeOwnersOnly(path)) changed.push_back(path);
  }
  closedir(dir);
  for (const std::string& path : changed)
    LogTextA("base: made readable by its owner only: " + path);
}

// The raw "LineN" values of the known-bases key, written as given (no
// trimming: folder names may end in blanks).
class TCollectionLines : public TRegistryHistoryList {
 public:
  using TRegistryHistoryList::TRegistryHistoryList;
  void SetLines(std::vector<std::u16string> lines) { items_ = std::move(lines); }
};

}  // namespace

// Reads the newest cats file record by record and stops at the first base record, without loading
// the base or taking its lock. The result is empty when the folder has no such file, the file
// can't be opened, an exception interrupts the reading or no base record is in it.
std::u16string ReadBaseIdFromFolder(const std::u16string& folder) {
  if (folder.empty()) return {};
  std::u16string file = FindNewestDatFile(WithSlash(folder), u"cats*.dat");
  if (file.empty()) return {};
  try {
    TBaseStream stream(scRead, file);
    if (!stream.okcreate()) return {};
    while (!stream.Eof()) {
      std::unique_ptr<TClass> record = stream.LoadClass();
      if (auto* base = dynamic_cast<TBaseCont*>(record.get())) return base->id;
    }
  } catch (const std::exception& error) {
    LogException(error, "ReadBaseIdFromFolder");
  }
  return {};
}

// --- TCollectionsList ---------------------------------------------------------------

TCollectionsList::TCollectionsList(TNotifier* notifier) : notifier_(notifier) {
  THistoryListData row = GetHistoryListData(kCollectionsHistoryId);
  Name_ = std::u16string(row.name);
  MaxHistory_ = row.max;
  FLastChanged = NowLocal();
  ReadList();
}

int32_t TCollectionsList::IndexOfPath(std::u16string_view path) const {
  for (size_t i = 0; i < list_.size(); ++i) {
    if (SameFolder(list_[i].path, path)) return static_cast<int32_t>(i);
  }
  return -1;
}

// An empty id matches nothing, so several folders whose id is unknown can stand in the list side
// by side without being taken for copies.
int32_t TCollectionsList::IndexOfId(std::u16string_view BaseId) const {
  if (BaseId.empty()) return -1;
  for (size_t i = 0; i < list_.size(); ++i) {
    if (list_[i].BaseId == BaseId) return static_cast<int32_t>(i);
  }
  return -1;
}

// Rebuilds the list from the stored lines so that no folder and no known id is listed twice. When
// two folders claim one id, the id on disk of the earlier one decides. The list is written back
// only when something was filled in, dropped or corrected.
void TCollectionsList::ReadList() {
  list_.clear();
  TCollectionLines lines(MaxHistory_, Name_);
  lines.ReadData();
  bool rewrite = false;
  for (const std::u16string& value : lines.Items()) {
    TCollection entry;
    // The id is a GUID; the folder may itself hold "|" here.
    size_t bar = value.rfind(u'|');
    // The last bar separates the id: "/a|b/|X" gives the folder "/a|b/" and the id "X". A line
    // with no bar is a folder alone, and its id is looked up on disk.
    if (bar != std::u16string::npos) {
      entry.path = WithSlash(value.substr(0, bar));
      entry.BaseId = value.substr(bar + 1);
    } else {
      entry.path = WithSlash(value);
      entry.BaseId = ReadBaseIdFromFolder(entry.path);
      if (!entry.BaseId.empty()) rewrite = true;
    }
    // The earlier line wins, and since DoAdd inserts at the front, that is the one added more
    // recently.
    if (IndexOfPath(entry.path) >= 0) {
      rewrite = true;
      continue;
    }
    int32_t other = IndexOfId(entry.BaseId);
    if (other < 0) {
      list_.push_back(std::move(entry));
      continue;
    }
    rewrite = true;
    TCollection& claimed = list_[size_t(other)];
    std::u16string real_id = ReadBaseIdFromFolder(claimed.path);
    // The earlier folder no longer yields an id, so its entry gives way to this one.
    if (real_id.empty()) {
      list_.erase(list_.begin() + other);
      list_.push_back(std::move(entry));
    } else if (real_id != claimed.BaseId) {
      // The earlier folder now holds another base: its entry takes the real id and both stay. The
      // id must be set before push_back, which can move the elements and leave the reference
      // dangling. If the disk confirms the claimed id instead, neither branch runs and the new
      // entry is dropped.
      claimed.BaseId = real_id;
      list_.push_back(std::move(entry));
    }
  }
  if (rewrite) WriteList();
}

void TCollectionsList::WriteList() const {
  std::vector<std::u16string> values;
  for (const TCollection& entry : list_) {
    if (static_cast<int32_t>(values.size()) >= MaxHistory_) break;
    // The bar is written even when the id is empty. Otherwise ReadList would split a folder such
    // as "/a|b/" at its own bar.
    values.push_back(entry.path + u"|" + entry.BaseId);
  }
  TCollectionLines lines(MaxHistory_, Name_);
  lines.SetLines(std::move(values));
  lines.WriteData();
}

// Puts the folder at the front of the list and returns true when a different folder already has
// the same id, which Add takes as a sign of a copied base. The stored list is read again first, so
// that entries added there meanwhile aren't overwritten.
bool TCollectionsList::DoAdd(const std::u16string& path, std::u16string BaseId) {
  if (path.empty()) return false;
  ReadList();
  std::u16string folder = WithSlash(path);
  if (BaseId.empty()) BaseId = ReadBaseIdFromFolder(folder);
  // Entries of this folder go before the id is searched for, or the folder would be reported as a
  // copy of itself. If no id could be read from disk, the one listed for it so far is kept.
  for (int32_t i = IndexOfPath(folder); i >= 0; i = IndexOfPath(folder)) {
    if (BaseId.empty()) BaseId = list_[size_t(i)].BaseId;
    list_.erase(list_.begin() + i);
  }
  bool found = IndexOfId(BaseId) >= 0;
  list_.insert(list_.begin(), TCollection{folder, BaseId});
  // New entries come in at the front, so the cut removes those added longest ago.
  if (static_cast<int32_t>(list_.size()) > MaxHistory_) list_.resize(size_t(MaxHistory_));
  WriteList();
  return found;
}

// The previous base is added first and the open one second, which leaves the open one at the top.
void TCollectionsList::Add(const std::u16string& PrevPath, const std::u16string& PrevBaseId) {
  if (!PrevPath.empty()) DoAdd(PrevPath, PrevBaseId);
  if (base_manager_ != nullptr && base_manager_->IsBase()) {
    TBase* base = base_manager_->base();
    if (DoAdd(base_manager_->BasePath(), base->BaseId())) {
      // A copied base folder: the copy takes a new id. It is saved at once:
      // reading the list back checks the ids on disk, and the old id there
      // would make the other folder's entry look like a duplicate.
      base->CorrectBaseId(NewGuidId());
      // SaveChanges writes cats.dat, where the id is stored, only when the categories are marked
      // as changed.
      base->cats().MarkCatsChanged();
      base->SaveChanges();
      SetBaseStatus(bsOk, base->BaseId());
      // The first DoAdd left both folders stored with the old id, the copy in front. Reading that
      // back, ReadList finds the new id on disk for the copy, corrects its entry and keeps the
      // other folder. The copy is then put in front again under its new id.
      DoAdd(base_manager_->BasePath(), base->BaseId());
    }
  }
  Changed();
}

void TCollectionsList::Delete(const std::u16string& path) {
  ReadList();
  std::erase_if(list_, [&](const TCollection& entry) { return SameFolder(entry.path, path); });
  WriteList();
  Changed();
}

void TCollectionsList::Changed() {
  FLastChanged = NowLocal();
  if (notifier_ != nullptr) notifier_->NotifyChangeSets(coCollections);
}

std::u16string TCollectionsList::BaseId2path(std::u16string_view BaseId) const {
  int32_t i = IndexOfId(BaseId);
  return i < 0 ? std::u16string() : list_[size_t(i)].path;
}

// The open base is reported on its own and left out of the array. With no base open, current stays
// empty and GetList leaves nothing out.
void TCollectionsList::GetCurrentAndList(TJSONData& OutParams) {
  std::u16string current;
  if (base_manager_ != nullptr && base_manager_->IsBase()) {
    current = base_manager_->BasePath();
    OutParams.AddWideStr(u"openCollection", current);
  }
  GetList(OutParams, current);
}

void TCollectionsList::GetList(TJSONData& OutParams, std::u16string_view WithOutPath) const {
  TJSONData* array = OutParams.NewArray(u"collections");
  for (const TCollection& entry : list_) {
    if (!WithOutPath.empty() && SameFolder(entry.path, WithOutPath)) continue;
    TJSONData* item = array->NewObject(u"");
    item->AddWideStr(u"path", entry.path);
    item->AddWideStr(u"baseId", entry.BaseId);
  }
}

// --- TAnotherBases ------------------------------------------------------------------

TAnotherBases::TBaseData::TBaseData(const std::u16string& folder, const std::u16string& BaseId) {
  // The result is in status: bsNone when the folder is missing or loading throws, bsBusy when the
  // lock is held elsewhere, bsOk when the base is loaded and locked. The lock is taken before any
  // base data is read.
  if (!IsExistingFolder(folder)) {
    status = bsNone;
    return;
  }
  LocFile = WithSlash(folder) + kBaseLockName;
  if (!lock.TryLock(WideToUtf8(LocFile))) {
    LocFile.clear();
    status = bsBusy;
    return;
  }
  this->BaseId = BaseId;
  BaseRoot = WithSlash(folder);
  try {
    base = std::make_unique<TBase>();
    // Set before LoadBase, so that loading already sees it.
    base->AnotherBase = true;
    base->LoadBase(BaseRoot);
  } catch (const std::exception& error) {
    LogException(error, "TAnotherBases.Open");
    base.reset();
    lock.Unlock();
    LocFile.clear();
    status = bsNone;
    return;
  }
  last = NowLocal();
  status = bsOk;
}

TAnotherBases::TBaseData::~TBaseData() {
  if (status != bsOk) return;
  // The base is destroyed while the lock is still held, so anything it writes on closing is done
  // before another opener can get in. With any other status there is neither a base nor a lock to
  // release.
  base.reset();
  lock.Unlock();
}

// A client is listed once however often it opens the base, so a single CloseBase call releases it.
void TAnotherBases::TBaseData::AddClient(std::u16string_view ClientId) {
  if (std::find(clients.begin(), clients.end(), ClientId) == clients.end()) {
    clients.emplace_back(ClientId);
  }
}

void TAnotherBases::TBaseData::RemoveClient(std::u16string_view ClientId) {
  std::erase(clients, ClientId);
}

TAnotherBases::TAnotherBases(const TCollectionsList* collections, TClock clock)
    : collections_(collections), clock_(std::move(clock)) {}

TAnotherBases::~TAnotherBases() {
  CloseAllBases();
}

TDateTime TAnotherBases::Now() const {
  return clock_ ? clock_() : NowLocal();
}

TAnotherBases::TBaseData* TAnotherBases::Find(std::u16string_view BaseId) const {
  for (const std::unique_ptr<TBaseData>& entry : list_) {
    if (entry->BaseId == BaseId) return entry.get();
  }
  return nullptr;
}

// The base stays owned by the list. The pointer is good only until the entry goes, through
// CloseBase, DeleteBase, CloseOld or CloseAllBases, so callers should ask again rather than keep
// it.
TBase* TAnotherBases::GetBase(std::u16string_view BaseId, std::u16string_view ClientId) {
  if (OpenBase(BaseId, ClientId) != bsOk) return nullptr;
  TBaseData* entry = Find(BaseId);
  return entry != nullptr ? entry->base.get() : nullptr;
}

// Opens the base on first use; later calls only renew its time and add the client. A failed open
// isn't listed, so the next call tries again.
TBaseStatus TAnotherBases::OpenBase(std::u16string_view BaseId, std::u16string_view ClientId) {
  TBaseData* entry = Find(BaseId);
  if (entry == nullptr) {
    if (BaseId.empty() || collections_ == nullptr) return bsNone;
    std::u16string folder = collections_->BaseId2path(BaseId);
    if (folder.empty()) return bsNone;
    auto opened = std::make_unique<TBaseData>(WithSlash(folder), std::u16string(BaseId));
    if (opened->status != bsOk) return opened->status;
    // The raw pointer stays valid after the move, because the list takes over the unique_ptr and
    // the object itself doesn't move.
    entry = opened.get();
    list_.push_back(std::move(opened));
  }
  entry->last = Now();
  entry->AddClient(ClientId);
  return bsOk;
}

void TAnotherBases::CloseBase(std::u16string_view BaseId, std::u16string_view ClientId) {
  TBaseData* entry = Find(BaseId);
  if (entry == nullptr) return;
  entry->RemoveClient(ClientId);
  // The base closes with its last client; while others remain, only this client's entry is
  // removed.
  if (entry->clients.empty()) {
    std::erase_if(list_, [entry](const std::unique_ptr<TBaseData>& e) { return e.get() == entry; });
  }
}

void TAnotherBases::DeleteBase(std::u16string_view folder) {
  std::u16string root = WithSlash(folder);
  // Closes the base even if clients still use it. PrepareOpen relies on this to free the lock
  // before it tries to take it for the current base.
  std::erase_if(
      list_, [&root](const std::unique_ptr<TBaseData>& entry) { return entry->BaseRoot == root; });
}

void TAnotherBases::CloseAllBases() {
  // One at a time, so that a base being saved is still listed.
  while (!list_.empty()) list_.pop_back();
}

// Goes by idle time alone: a base that still has clients is closed too, and their next OpenBase
// loads it again.
void TAnotherBases::CloseOld() {
  TDateTime now = Now();
  std::erase_if(list_, [now](const std::unique_ptr<TBaseData>& entry) {
    return MinutesElapsed(kIdleMinutes, entry->last, now);
  });
}

// --- TBaseManager -------------------------------------------------------------------

TBaseManager::TBaseManager(TNotifier* notifier, TCollectionsList* collections,
                           TAnotherBases* another_bases, TStopTasks stop_tasks)
    : notifier_(notifier),
      collections_(collections),
      another_bases_(another_bases),
      stop_tasks_(std::move(stop_tasks)) {
  // This pointer lets the list ask for the open base in Add and GetCurrentAndList. The destructor
  // takes it back, so that the list never calls a destroyed manager.
  if (collections_ != nullptr) collections_->SetBaseManager(this);
  SetBaseStatus(bsNotStarted, u"");
  std::u16string common = GetCommonDataFolder();
  if (common.empty()) common = CommonDataFolderPath();
  // Older data moves into the common folder when the base first opens.
  if (!FolderHasFile(WithSlash(common), u"sorvane*.dat")) DefferedLoading();
}

TBaseManager::~TBaseManager() {
  CloseBase();
  if (collections_ != nullptr) collections_->SetBaseManager(nullptr);
}

// The result always ends in a slash, which PrepareOpen needs to append the lock file's name.
std::u16string TBaseManager::GetBaseFolder() {
  std::u16string folder = GetAppSetStr(TAppSets::kbase);
  if (folder.empty()) folder = GetAppDataFolder() + u"Varnholt/Sorvane/";
  return WithSlash(folder);
}

void TBaseManager::DefferedLoading() {
  // Each attempt leaves the status at something other than bsNotStarted, even a failed one, so
  // this opens at most once.
  if (BaseStatus == bsNotStarted) TryOpenBase();
}

TBaseStatus TBaseManager::TryOpenBase() {
  TBaseStatus prepared = PrepareOpen(GetBaseFolder());
  if (prepared == bsOk) {
    Open();
  } else {
    BaseStatus = prepared;
    SetBaseStatus(prepared, u"");
  }
  return BaseStatus;
}

// The first stage of opening: creates the folder if needed and takes its lock into the pre_
// members. The current base, its lock and BaseRoot aren't touched, so ChangeBase can give up here
// and go on with the base it has. The folder must end in a slash.
TBaseStatus TBaseManager::PrepareOpen(const std::u16string& folder) {
  // No folder may be open twice in this server.
  if (another_bases_ != nullptr) another_bases_->DeleteBase(folder);
  pre_BaseRoot = folder;
  pre_locFile.clear();
  ForceFolders(folder);
  if (!IsExistingFolder(folder)) return bsNone;
  pre_locFile = folder + kBaseLockName;
  if (pre_lock.TryLock(WideToUtf8(pre_locFile))) {
    // Done only once the lock is held, so a base that is busy elsewhere keeps its modes.
    KeepBasePrivate(folder);
    return bsOk;
  }
  pre_locFile.clear();
  return bsBusy;
}

// The second stage, valid only after PrepareOpen returned bsOk. If loading throws, ForgetBase
// drops the half-loaded base and frees the lock, and the status ends as bsNone.
void TBaseManager::Open() {
  BaseRoot = std::move(pre_BaseRoot);
  locFile = std::move(pre_locFile);
  lock = std::move(pre_lock);
  pre_BaseRoot.clear();
  pre_locFile.clear();
  try {
    base_ = std::make_unique<TBase>();
    base_->LoadBase(BaseRoot);
  } catch (const std::exception& error) {
    LogException(error, "TBaseManager.Open");
    ForgetBase();
    return;
  }
  BaseStatus = bsOk;
  SetBaseStatus(bsOk, base_->BaseId());
}

TBaseStatus TBaseManager::ChangeBase(const std::u16string& folder, std::u16string& PrevDir,
                                     std::u16string& PrevBaseId) {
  PrevDir.clear();
  PrevBaseId.clear();
  if (folder.empty()) return bsNone;
  std::u16string target = WithSlash(folder);
  // The target is locked before the current base is closed: if it is busy or can't be created, the
  // current base stays open and the setting is unchanged.
  TBaseStatus prepared = PrepareOpen(target);
  if (prepared != bsOk) return prepared == bsBusy ? bsBusy : bsNone;
  if (IsBase()) {
    // Taken before CloseBase, which clears both. They stay empty when no base was open.
    PrevDir = BaseRoot;
    PrevBaseId = BaseId();
  }
  CloseBase();
  // Stored before loading, so the setting names the new folder even when Open fails. The
  // notification below is sent in that case too.
  SetAppSetStr(TAppSets::kbase, target);
  Open();
  if (notifier_ != nullptr) notifier_->NotifyChangeCollection();
  return BaseStatus;
}

void TBaseManager::CloseBase() {
  if (!IsBase()) return;
  if (stop_tasks_) {
    // Tasks are stopped while the base still exists, since they may be using it. An exception from
    // them is logged and doesn't keep the base from closing.
    try {
      stop_tasks_();
    } catch (const std::exception& error) {
      LogException(error, "TBaseManager.StopTasks");
    }
  }
  ForgetBase();
}

// Drops the base, its lock and folder, and publishes that none is open.
void TBaseManager::ForgetBase() {
  // The base must go before the lock, so that its last writes happen while the folder is still
  // held.
  base_.reset();
  lock.Unlock();
  locFile.clear();
  BaseRoot.clear();
  BaseStatus = bsNone;
  SetBaseStatus(bsNone, u"");
}

std::u16string TBaseManager::BaseId() const {
  return base_ ? base_->BaseId() : std::u16string();
}

void TBaseManager::BaseToLowMode() {
  if (!base_) return;
  base_->BaseToLowMode();
  // Removes the cached show items of this base as well, by its id; other bases' entries stay.
  ShowItemsCache().DeleteBaseItems(base_->BaseId());
}

}  // namespace sorvane

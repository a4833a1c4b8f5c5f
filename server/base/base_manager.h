// The bases the server holds open: the current base with its lock file
// (opened on first need, switched, closed, put into low mode), the list of
// known bases kept in the registry, and the other bases opened for a while
// for clients that address them by id. Task thread only; the one value other
// threads see is the published base status (common/server_state.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_helpers.h"
#include "common/server_state.h"
#include "platform/file_lock.h"

namespace sorvane {

class TBase;
class TJSONData;
class TNotifier;
class TAnotherBases;
class TBaseManager;

// The name of the lock file every open base holds in its folder.
inline constexpr char16_t kBaseLockName[] = u"base.lock";

// The base id stored in the newest cats*.dat of the folder (ending in "/");
// empty when the folder holds no readable base.
std::u16string ReadBaseIdFromFolder(const std::u16string& folder);

// One known base: its folder (ending in "/") and its id.
struct TCollection {
  std::u16string path;
  std::u16string BaseId;
};

// The known bases, most recent first, kept under HKCU
// "Software\Varnholt\Sorvane\Parameters\History\Collections" as values
// "Line0", "Line1", ... holding "<folder>|<base id>".
class TCollectionsList {
 public:
  // Reads the list from the registry. Changes are announced through the
  // notifier when there is one.
  explicit TCollectionsList(TNotifier* notifier = nullptr);
  TCollectionsList(const TCollectionsList&) = delete;
  TCollectionsList& operator=(const TCollectionsList&) = delete;

  // The base manager registers itself here while it lives: Add and
  // GetCurrentAndList need the current base.
  void SetBaseManager(TBaseManager* manager) { base_manager_ = manager; }

  // Records a previous base (when PrevPath is not empty) and then the current
  // base at the top. When another folder already uses the current base's id
  // (a copied base folder), the current base gets a new id first.
  void Add(const std::u16string& PrevPath, const std::u16string& PrevBaseId);
  // Removes the entries of that folder (letter case ignored).
  void Delete(const std::u16string& path);
  // The folder of the entry with that id (exact comparison); empty when none.
  std::u16string BaseId2path(std::u16string_view BaseId) const;
  // "openCollection" = the current folder when a base is open, then GetList
  // without the current folder.
  void GetCurrentAndList(TJSONData& OutParams);
  // "collections": [{"path", "baseId"}, ...] in list order, without the entry
  // whose folder equals WithOutPath (letter case ignored).
  void GetList(TJSONData& OutParams, std::u16string_view WithOutPath) const;

  // Re-reads the list from the registry (and rewrites it when it needed
  // repair).
  void ReadList();

  const std::vector<TCollection>& list() const { return list_; }
  TDateTime LastChanged() const { return FLastChanged; }
  const std::u16string& Name() const { return Name_; }
  int32_t MaxHistory() const { return MaxHistory_; }

 private:
  void WriteList() const;
  bool DoAdd(const std::u16string& path, std::u16string BaseId);
  void Changed();
  // Index of the entry of that folder (letter case ignored); -1 when none.
  int32_t IndexOfPath(std::u16string_view path) const;
  int32_t IndexOfId(std::u16string_view BaseId) const;

  std::u16string Name_;
  int32_t MaxHistory_ = 50;
  std::vector<TCollection> list_;
  TDateTime FLastChanged = 0;
  TNotifier* notifier_;
  TBaseManager* base_manager_ = nullptr;
};

// The other bases opened for clients besides the current one, each with its
// lock file and the clients that use it; closed after ten idle minutes.
class TAnotherBases {
 public:
  // One other open base.
  class TBaseData {
   public:
    // Opens the base of that folder: bsNone when the folder does not exist,
    // bsBusy when its lock is held, else bsOk.
    TBaseData(const std::u16string& folder, const std::u16string& BaseId);
    // Saves and frees the base, then removes and releases its lock.
    ~TBaseData();
    TBaseData(const TBaseData&) = delete;
    TBaseData& operator=(const TBaseData&) = delete;

    void AddClient(std::u16string_view ClientId);
    void RemoveClient(std::u16string_view ClientId);

    std::unique_ptr<TBase> base;
    std::u16string BaseRoot;
    std::u16string BaseId;
    std::u16string LocFile;
    platform::FileLock lock;
    TBaseStatus status = bsNone;
    TDateTime last = 0;
    std::vector<std::u16string> clients;
  };

  // The clock of the idle test; the local time by default (tests move it).
  using TClock = std::function<TDateTime()>;

  // Folders come from the known bases.
  explicit TAnotherBases(const TCollectionsList* collections, TClock clock = {});
  ~TAnotherBases();
  TAnotherBases(const TAnotherBases&) = delete;
  TAnotherBases& operator=(const TAnotherBases&) = delete;

  // The open base of that id for the client, opened when needed; nullptr
  // when it cannot be opened.
  TBase* GetBase(std::u16string_view BaseId, std::u16string_view ClientId);
  // Opens the base of that id for the client: bsOk, bsBusy, or bsNone for an
  // id that is not among the known bases.
  TBaseStatus OpenBase(std::u16string_view BaseId, std::u16string_view ClientId);
  // The client lets go; a base without clients is closed.
  void CloseBase(std::u16string_view BaseId, std::u16string_view ClientId);
  // Closes the base open on that folder (exact comparison).
  void DeleteBase(std::u16string_view folder);
  void CloseAllBases();
  // Closes every base last used more than ten minutes ago.
  void CloseOld();

  const std::vector<std::unique_ptr<TBaseData>>& list() const { return list_; }

 private:
  TBaseData* Find(std::u16string_view BaseId) const;
  TDateTime Now() const;

  const TCollectionsList* collections_;
  TClock clock_;
  std::vector<std::unique_ptr<TBaseData>> list_;
};

// The current base: which folder, whether it is open, busy or missing, its
// lock file, opening on first need, switching, closing and low mode.
class TBaseManager {
 public:
  // Stops every long task (before the base they work on is closed).
  using TStopTasks = std::function<void()>;

  // Publishes bsNotStarted; registers with the known bases. When the common
  // data folder holds no "sorvane*.dat" yet (older data still to migrate),
  // the base is opened at once.
  TBaseManager(TNotifier* notifier, TCollectionsList* collections, TAnotherBases* another_bases,
               TStopTasks stop_tasks = {});
  // Closes the base.
  ~TBaseManager();
  TBaseManager(const TBaseManager&) = delete;
  TBaseManager& operator=(const TBaseManager&) = delete;

  // Opens the base when nothing was tried yet (called before every task).
  void DefferedLoading();
  // Opens the default base folder; any status but bsOk is published with an
  // empty id.
  TBaseStatus TryOpenBase();
  // Switches the current base to folder. bsBusy or bsNone leave the current
  // base as it was; on bsOk PrevDir and PrevBaseId name the base closed.
  TBaseStatus ChangeBase(const std::u16string& folder, std::u16string& PrevDir,
                         std::u16string& PrevBaseId);
  // Stops the long tasks, saves and frees the base, removes its lock;
  // publishes bsNone. Nothing when no base is open.
  void CloseBase();
  bool IsBase() const { return BaseStatus == bsOk; }
  // The open base's id; empty when none.
  std::u16string BaseId() const;
  // Saves the base and drops what can be reloaded.
  void BaseToLowMode();

  // The setting "base" with a trailing "/"; when empty, the roaming
  // application data + "Varnholt/Sorvane/".
  static std::u16string GetBaseFolder();

  TBaseStatus status() const { return BaseStatus; }
  // The open base's folder, ending in "/"; empty when none.
  const std::u16string& BasePath() const { return BaseRoot; }
  // The open base; nullptr when none.
  TBase* base() const { return base_.get(); }

 private:
  TBaseStatus PrepareOpen(const std::u16string& folder);
  void Open();
  void ForgetBase();

  TNotifier* notifier_;
  TCollectionsList* collections_;
  TAnotherBases* another_bases_;
  TStopTasks stop_tasks_;

  TBaseStatus BaseStatus = bsNotStarted;
  std::u16string BaseRoot;
  std::u16string locFile;
  platform::FileLock lock;
  std::unique_ptr<TBase> base_;
  std::u16string pre_BaseRoot;
  std::u16string pre_locFile;
  platform::FileLock pre_lock;
};

}  // namespace sorvane

// The request worker: the one object on the task thread that carries out
// every request, action and internal job against the base. It owns the
// server-wide objects (notifier, known and other bases, citation styles,
// base manager, settings manager) from the task thread's start to its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/item_id.h"
#include "server/tasks/task_thread.h"

namespace sorvane {

class TNotifier;
class TCollectionsList;
class TAnotherBases;
class TStylesList;
class TBaseManager;
class TSettingsManager;
class TLongTasks;
class TLongTask;

// Result numbers of base switching and moving ("data.result").
enum MoveBaseRes : int32_t {
  mbrOk = 0,
  mbrFolder = 1,
  mbrMove = 2,
  mbrPath = 3,
  mbrSize = 4,
  mbrBusy = 5,
  mbrNone = 6,
  mbrExists = 7,
};

// Carries out the request catalogue on the task thread.
class TTasksWorker : public TTaskWorker {
 public:
  TTasksWorker();
  ~TTasksWorker() override;

  void CreateServerSingletons() override;
  void FreeServerSingletons() override;

  void DoRequest(int32_t reqId) override;
  void DoAction(int32_t actId) override;
  void ZQClosing() override;
  void AddItemToShowCache() override;
  void GetItemThumbnail() override;

  void DefferedLoading() override;
  TBase* CurrentBase() override;
  std::u16string CurrentBaseId() override;
  TBase* GetAnotherBase(std::u16string_view clientId, std::u16string_view baseId,
                        TBaseStatus& status) override;
  void CloseAnotherBase(std::u16string_view clientId, std::u16string_view baseId) override;
  bool SaveChanges(TBase* onBase) override;
  int UnsavedChanges(TBase* onBase) override;
  void BaseToLowMode() override;
  void CloseOldBases() override;
  void CloseAllBases() override;

  void AddClientIfMissing(int32_t clientWnd, std::u16string_view clientId) override;
  void CheckClients() override;
  void SendIsChanges() override;

  bool HasWaitedLongTask() override;
  void StepLongTask() override;
  void EndFailedLongTask() override;
  void GetBlockingResults(const TInParams& inParams, TOutParams& outParams) override;
  void RestartBlockingTask(RequestIds2 id) override;

  // Writes "taskId" and hands the task to the long-task list.
  void CreateLongTask(std::unique_ptr<TLongTask> task);

  // The server-wide objects; null outside CreateServerSingletons ..
  // FreeServerSingletons.
  TLongTasks* LongTasks() const { return long_tasks_.get(); }
  TNotifier* Notifier() const { return notifier_.get(); }
  TCollectionsList* Collections() const { return collections_.get(); }
  TAnotherBases* AnotherBases() const { return another_bases_.get(); }
  TStylesList* Styles() const { return styles_.get(); }
  TBaseManager* BaseManager() const { return base_manager_.get(); }
  TSettingsManager* SettingsManager() const { return settings_manager_.get(); }

  // The current base's checks as the routing applies them: true when the
  // request's "baseId" is empty or the current one; else sets ResultStr.
  bool CheckBase();

  // --- Clients, changes and server state ---
  void AddClient();
  void DelClient();
  void GetChanges();
  void GetUpdatesData();
  void GetCollections();
  // --- Settings, languages and history lists ---
  void GetLangStrings();
  void GetLanguagesList();
  void GetSettings();
  void SetSettings();
  void GetHistoryList();
  void AddToHistoryList();
  // --- Categories ---
  void GetCats();
  void GetCat();
  void AddCat();
  void ChangeCat();
  void SaveCatSort();
  void GetCatThumbnail();
  void GetCatGallery();
  void GetCatData();
  void GetFavCats();
  void SaveFavCats();
  void GetCatsHistory();
  void SaveCurrentCatItemIds();
  void CopyCat();
  void MoveCat();
  // --- Items ---
  void GetItems();
  void GetItem();
  void GetMarkIcons();
  void SetMarkIcons();
  void ChangeItem();
  void ChangeItemIcon();
  void ChangeItemMetaData();
  void IsItem();
  void GetItemData();
  void GetItemContent();
  void GetItemThumbnailRequest();
  void GetItemMetaData();
  void GetItemsByIds();
  void CopyItem();
  void MoveItem();
  // --- Citation styles ---
  void GetCitStyleNames();
  void GetCitStyles();
  void ChangeCitStyles();
  void GenCit();
  // --- Scripts, black list, icons ---
  void GetASBlackList();
  void SetASBlackList();
  void GetIEScripts();
  void GetAllIEScripts();
  void SetAllIEScripts();
  void GetSiteIcon();
  void GetFileIcons();
  void GetFileIcon();
  // --- Bases ---
  void IsBaseInFolder();
  void OpenBase();
  void NewBase();
  void RemoveBase();
  void AnotherOpenBase();
  void AnotherCloseBase();
  void AnotherStartCopyMove();
  // --- Data tasks: long tasks and blocking tasks with their restarts ---
  void StartCopy();
  void StartMove();
  void StartDelete();
  void StartFind();
  void StartBackup();
  void StartExtractImages();
  void StartCheckBase();
  void StartMoveBase();
  void StartRestore();
  void ReStartCheckBase();
  void ReStartMoveBase();
  void ReStartRestore();
  void ReStartExport();
  // --- Saving (the saving-requests unit) and polls of long tasks ---
  void SavingRequest();
  void StartCatSize();
  void NextLongTask();
  // --- Exports (a blocking task) ---
  void StartExport();
  // --- Files, folders, shell and clipboard (the file-requests unit) ---
  void FileRequest();

 private:
  // Writes the base's changes now, so that a change is answered and
  // announced only once it is stored: true when the items of catId (0:
  // none) and, with withCats, the category list are written. Otherwise the
  // result is "error" and items that were not written are read again as
  // stored; the caller puts back what else it changed.
  bool StoreChanges(int32_t catId, bool withCats);
  // StoreChanges for a change of one item; "notFound" when the base made
  // none (no such item).
  bool StoreItemChange(const TItemId& itemId, bool changed);
  void MoveItemToOtherCat(const TItemId& itemId, int32_t newCatId);
  // The result of a copy of an item that was not made: "notFound" when the
  // item or the target is missing, else "error".
  void NoCopyMade(const TItemId& itemId, int32_t newCatId);

  int32_t current_request_ = -1;
  std::unique_ptr<TLongTasks> long_tasks_;
  std::unique_ptr<TNotifier> notifier_;
  std::unique_ptr<TCollectionsList> collections_;
  std::unique_ptr<TAnotherBases> another_bases_;
  std::unique_ptr<TStylesList> styles_;
  std::unique_ptr<TBaseManager> base_manager_;
  std::unique_ptr<TSettingsManager> settings_manager_;
};

}  // namespace sorvane

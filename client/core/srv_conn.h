// The typed proxy of the server's requests, one per connection: each method
// builds the request's parameters, sends it through the connection's
// request thread (fire-and-forget, or waiting for the reply) and turns the
// reply into its results. Only the result "ok" counts as success; every
// failure shows as the method's failure value (false, 0, none, empty).
// Nodes and records handed back belong to the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client/core/library_export.h"
#include "client/core/request_names.h"
#include "client/core/srv_conn_tasks.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/json_data.h"
#include "platform/window_endpoint.h"

namespace sorvane::client {

class TConnector;
class TServerHandler;

// What getcats answered.
struct SORVANE_EXPORT TCatsReply {
  std::string result;  // the result text itself
  std::u16string BaseId;
  std::u16string SaveRoot;
  std::u16string PluginsPath;
  std::unique_ptr<TJSONData> cats;
  TNodeType NodeType = TNodeType::ntCat;
  int32_t CatId = 0;
  TItemId ItemId;
};

// The icon marks of the base.
struct SORVANE_EXPORT TMarkIcons {
  std::string MarksSet1Def;
  std::string MarksSet1;
  std::string MarksSet2;
  std::unique_ptr<TJSONData> jsLabels;
};

class SORVANE_EXPORT TSrvConn {
 public:
  // handle: the change receiver's window, sent as "clientWnd". handler:
  // the transport to use instead of the one the request thread chooses.
  TSrvConn(platform::WindowHandle handle, std::u16string base_id,
           TServerHandler* handler = nullptr);
  ~TSrvConn();
  TSrvConn(const TSrvConn&) = delete;
  TSrvConn& operator=(const TSrvConn&) = delete;

  std::u16string BaseId() const;
  platform::WindowHandle Handle() const { return Handle_; }
  // The client id the server gave this connection; empty before.
  std::string ClientId() const;

  // --- core ---
  void CloseServ();
  void StartServerAsync();
  bool StartServerSync();
  // Fire-and-forget: route "asyncrequest", nothing comes back.
  void PostRequest(TRequestId id, std::unique_ptr<TJSONData> params);
  // Waits for the reply: its "result" and "data" (both cleared first).
  void SendRequest(TRequestId id, std::unique_ptr<TJSONData> params, std::string& result,
                   std::unique_ptr<TJSONData>& data);

  // --- categories and the tree ---
  TCatsReply GetCats();
  std::unique_ptr<TJSONData> GetItems(int32_t CatId);
  // The same reply as its whole text, for ReadItemsReply (items_reply.h);
  // empty when none came.
  std::string GetItemsText(int32_t CatId);
  std::unique_ptr<TJSONData> GetCat(int32_t CatId);
  std::unique_ptr<TJSONData> GetItem(const TItemId& ItemId);
  bool AddCat(int32_t ParCatId, std::u16string_view name, int32_t& CatId);
  void ChangeCat(int32_t CatId, std::unique_ptr<TJSONData> jsCatData, bool& renamed);
  void ChangeCatAsync(int32_t CatId, std::unique_ptr<TJSONData> jsCatData);
  void SaveCatSort(int32_t CatId);
  std::string GetCatThumbnail(int32_t CatId);
  std::string GetCatGallery(int32_t CatId, std::u16string_view KeyWords,
                            const TItemIdsList& ItemIds);
  void CopyCat(int32_t CatId, int32_t NewParentId, std::u16string_view title, int32_t NextId);
  void MoveCat(int32_t CatId, int32_t NewParentId, std::u16string_view title, int32_t NextId);
  void CopyItem(const TItemId& ItemId, int32_t NewCatId, std::u16string_view title,
                const TItemId& NextId);
  void MoveItem(const TItemId& ItemId, int32_t NewCatId, std::u16string_view title,
                const TItemId& NextId);
  void SaveCurrentCatItemIds(TNodeType NodeType, int32_t CatId, const TItemId& ItemId);
  std::unique_ptr<TJSONData> GetFavCats();
  void SaveFavCats(std::unique_ptr<TJSONData> cats);
  std::unique_ptr<TJSONData> GetCatsHistory();

  // --- items ---
  bool IsItem(const TItemId& ItemId);
  std::unique_ptr<TItemData> GetItemData(const TItemId& ItemId);
  std::unique_ptr<TItemContent> GetItemContent(const TItemId& ItemId);
  std::string GetItemThumbnail(const TItemId& ItemId);
  bool GetItemMetaData(const TItemId& ItemId, std::unique_ptr<TItemMetaData>& MetaData,
                       std::unique_ptr<TItemCitation>& citation);
  void ChangeItemMetaData(const TItemId& ItemId, const TItemMetaData& MetaData,
                          const TItemCitation& citation);
  void ChangeItem(const TItemId& ItemId, std::unique_ptr<TJSONData> jsItemData);
  void ChangeItemIcon(const TItemId& ItemId, std::string_view data);

  // --- saving (the outcome comes as change notifications) ---
  void SavePage(int32_t CatId, const TItemData& ItemData, bool FromPlugin);
  void SaveAutoPage(const TItemData& ItemData, std::u16string_view CRCs);
  void SaveAppend(const TItemId& ItemId, const TItemData& ItemData);
  void SaveEdit(const TItemId& ItemId, const TItemData& ItemData);
  void RefreshPage(const TItemId& ItemId, const TItemData& ItemData, bool FromPlugin);
  void SaveBookmark(int32_t CatId, const TItemData& ItemData, bool FromPlugin);
  void RefreshBookmark(const TItemId& ItemId, const TItemData& ItemData, bool FromPlugin);
  int32_t CreateCurrentAutoCat();
  std::string GenCit(int32_t ctype, std::unique_ptr<TJSONData> jsData);

  // --- settings, lists and notifications ---
  std::unique_ptr<TJSONData> GetSettings();
  void SetSettings(std::unique_ptr<TJSONData> settings);
  // As SetSettings, but returns once the server has taken them (false when
  // it did not): for a store the process may be ended right after.
  bool StoreSettings(std::unique_ptr<TJSONData> settings);
  TMarkIcons GetMarkIcons();
  void SetMarkIcons(bool DeleteCustomSet1, std::string_view MarksSet1,
                    std::unique_ptr<TJSONData> jsLabels);
  std::unique_ptr<TJSONData> GetHistoryList(int32_t HistoryId);
  std::unique_ptr<TJSONData> AddToHistoryList(int32_t HistoryId, std::u16string_view NewItem);
  std::unique_ptr<TJSONData> GetCitStyleNames();
  std::unique_ptr<TJSONData> GetCitStyles();
  void ChangeCitStyles(std::unique_ptr<TJSONData> styles);
  std::unique_ptr<TJSONData> GetASBlackList();
  void SetASBlackList(std::unique_ptr<TJSONData> list);
  std::unique_ptr<TJSONData> GetIEScripts();
  std::unique_ptr<TJSONData> GetAllIEScripts();
  void SetAllIEScripts(std::unique_ptr<TJSONData> list);
  std::unique_ptr<TJSONData> GetCollections();
  std::unique_ptr<TJSONData> GetLanguages();
  std::unique_ptr<TJSONData> GetChanges();

  // --- long tasks (srv_conn_tasks.cpp) ---
  int32_t StartFind(std::unique_ptr<TJSONData> jsData);
  void NextFind(int32_t TaskId, bool cancel, std::unique_ptr<TJSONData>& items, bool& ended,
                int32_t& found, int32_t& progress);
  int32_t StartDelete(std::unique_ptr<TJSONData> cats, std::unique_ptr<TJSONData> items);
  void NextDelete(int32_t TaskId, bool cancel, bool& ended, int32_t& progress);
  int32_t StartCopy(std::unique_ptr<TJSONData> cats, std::unique_ptr<TJSONData> items,
                    int32_t NewParentId, int32_t NextCatId, const TItemId& NextItemId);
  int32_t StartMove(std::unique_ptr<TJSONData> cats, std::unique_ptr<TJSONData> items,
                    int32_t NewParentId, int32_t NextCatId, const TItemId& NextItemId);
  void NextCopy(int32_t TaskId, bool cancel, bool& ended, int32_t& progress);
  void NextMove(int32_t TaskId, bool cancel, bool& ended, int32_t& progress);
  int32_t StartCatSize(int32_t CatId, const TItemIdsList& items, int32_t& CatsContain);
  void NextCatSize(int32_t TaskId, bool cancel, bool& ended, int64_t& CatSizeOnDisk,
                   int64_t& CatSize, int32_t& ItemsCount, int32_t& progress);
  int32_t DoExport(TExportType etype, bool SingleFile, int32_t TopCatId, const TItemId& TopItemId,
                   const TCatIdsList* CatIds, const TItemIdsList* ItemIds,
                   const TItemData* ItemData, std::u16string_view ExportFName,
                   std::u16string_view ExportDir, ArchType AType);
  bool NextExport(int32_t TaskId, bool cancel, bool& IsSomethingExported, bool& ended, int32_t& res,
                  int32_t& CurProgress, std::u16string& CurLabel);
  int32_t StartExtractImages(const TCatIdsList& CatIds, const TItemIdsList& ItemIds,
                             std::u16string_view path, bool extractImages, bool extractFlashes,
                             bool extractVideos, bool extractSubFolders);
  bool NextExtractImages(int32_t TaskId, bool cancel, bool& ended, int32_t& progress, int32_t& res);
  int32_t StartBackup(std::u16string_view BackupFName, bool WithSubCats, int32_t TopCatId,
                      const TItemId& TopItemId, const TCatIdsList& CatIds,
                      const TItemIdsList& ItemIds);
  bool NextBackup(int32_t TaskId, bool cancel, bool& ended, int32_t& res, int32_t& CurProgress,
                  bool& AskForSize);
  void CancelBackup(int32_t TaskId);
  void MoveOnBackup(int32_t TaskId);
  int32_t StartRestore(std::u16string_view ZipFName, int32_t ParentCatId);
  bool NextRestore(int32_t TaskId, bool cancel, bool& ended, int32_t& NewCatId, int32_t& res,
                   std::u16string& CurLabel);
  int32_t CheckBase();
  void NextCheck(int32_t TaskId, bool cancel, bool& ended, std::u16string& CurLabel);
  int32_t MoveBase(std::u16string_view NewLocation);
  void NextMoveBase(int32_t TaskId, int32_t& CurProgress, bool& ended, int32_t& res);
  ExportResult SaveElements(std::unique_ptr<TJSONData> items, std::u16string_view ExportDir,
                            int32_t& exported);

  // --- bases ---
  bool IsBase(std::u16string_view folder, bool& res, std::u16string& correctedFolder);
  bool OpenBase(std::u16string_view folder, int32_t& res);
  bool NewBase(std::u16string_view folder, int32_t& res, std::u16string& correctedFolder);
  // Waits for the answer: false when the server refused (a folder in use
  // or without a base is never deleted) or did not answer.
  bool RemoveBase(std::u16string_view folder, bool deleteFromDisk);

  // --- another base ---
  bool AnotherBaseOpen(std::u16string_view BaseId, int32_t& res);
  void AnotherBaseClose(std::u16string_view BaseId);
  int32_t AnotherBaseStartCopy(std::u16string_view BaseId, std::unique_ptr<TJSONData> cats,
                               std::unique_ptr<TJSONData> items, int32_t NewParentId,
                               int32_t NextCatId, const TItemId& NextItemId);
  int32_t AnotherBaseStartMove(std::u16string_view BaseId, std::unique_ptr<TJSONData> cats,
                               std::unique_ptr<TJSONData> items, int32_t NewParentId,
                               int32_t NextCatId, const TItemId& NextItemId);
  std::string AnotherBaseGetCats(std::u16string_view BaseId, std::u16string& SaveRoot,
                                 std::unique_ptr<TJSONData>& cats);
  std::unique_ptr<TJSONData> AnotherBaseGetCatsHistory(std::u16string_view BaseId);
  std::unique_ptr<TJSONData> AnotherBaseGetFavCats(std::u16string_view BaseId);
  void AnotherBaseSaveFavCats(std::u16string_view BaseId, std::unique_ptr<TJSONData> cats);
  bool AnotherBaseAddCat(std::u16string_view BaseId, int32_t ParCatId, int32_t& CatId,
                         std::u16string& name);
  std::unique_ptr<TJSONData> AnotherBaseGetCat(std::u16string_view BaseId, int32_t CatId);

  // --- files, folders and names ---
  bool ForceDirectories(std::u16string_view dir);
  bool CheckFolderWriteble(std::u16string_view dir);
  bool CopyFile(std::u16string_view fsour, std::u16string_view ftarg, bool FailIfExists);
  bool MoveOrCopyFile(std::u16string_view fsour, std::u16string_view ftarg);
  bool DeleteFile(std::u16string_view fname);
  bool FileExists(std::u16string_view fname);
  bool FolderExists(std::u16string_view fname);
  // The server's result code; 3 on failure.
  int32_t WriteFile(std::u16string_view fname, std::string_view data);
  std::string ReadFile(std::u16string_view fname);
  std::u16string NotBusyFName(std::u16string_view fname);
  std::u16string NotBusyHTMLFName(std::u16string_view path, std::u16string_view fname);
  bool GetFileRoots(std::u16string& fname, std::unique_ptr<TJSONData>& roots);
  bool GetFolders(std::u16string_view fname, std::unique_ptr<TJSONData>& files);
  bool GetFiles(std::u16string_view fname, std::u16string_view exts,
                std::unique_ptr<TJSONData>& files);
  bool CreateFolder(std::u16string_view path, std::u16string_view fname, std::u16string& FileName);
  std::u16string NewBackupFname(std::u16string_view title);
  std::u16string ChangeExportFname(std::u16string_view fname, ArchType ArcType);

  // --- shell, clipboard and icons ---
  void ShowExplorerRoot(std::u16string_view folder);
  void ShellExecute(std::u16string_view operation, std::u16string_view FileName,
                    std::u16string_view parameters, std::u16string_view directory, int32_t ShowCmd);
  void ToClipboard(std::u16string_view text);
  std::u16string FromClipboard(int32_t format);
  bool IsClipboardFormat(int32_t format);
  std::string GetSiteIcon(std::u16string_view url);
  std::string GetFileIcons(std::u16string_view fname);
  std::string GetFileIcon(std::u16string_view fname, int32_t index);

 private:
  // The request thread, created on the first request; null when it could
  // not be made.
  std::shared_ptr<TConnector> Connector();
  // The parameters every waited-for request carries besides its own.
  std::unique_ptr<TJSONData> Prepared(TRequestId id, std::unique_ptr<TJSONData> params) const;
  // Sends and waits; the reply's data when the result is "ok" (an empty
  // object when the reply had none), else null.
  std::unique_ptr<TJSONData> Ask(TRequestId id, std::unique_ptr<TJSONData> params);
  // Fire-and-forget with a whole item: the members of before, "itemData",
  // the members of after, written straight into the text that is sent.
  void PostItemRequest(TRequestId id, const TJSONData& before, const TItemData& ItemData,
                       std::unique_ptr<TJSONData> after);
  // The parameters of a request to another base.
  static std::unique_ptr<TJSONData> AnotherBaseParams(std::u16string_view BaseId);
  void NextEnded(TRequestId id, int32_t TaskId, bool cancel, bool& ended, int32_t& progress);

  const platform::WindowHandle Handle_;
  TServerHandler* const handler_;
  mutable std::mutex mutex_;
  std::u16string FBaseId;
  std::shared_ptr<TConnector> SrvConn;
};

// Whether a poll of the end-flag kind reports the task as ended: "ended",
// or the task is no longer known to the server.
bool PollEnded(const TJSONData& data);

}  // namespace sorvane::client

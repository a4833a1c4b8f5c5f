// The connection's copy of the server's settings groups, with typed reads
// that fall back to the settings table's defaults and writes that update
// the copy and send the change to the server (several writes batched into
// one request while paused); and the small server-backed lists of the
// connection: history lists, recent and favourite categories, the last
// selected node and the citation-panel record.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/core/srv_conn_tasks.h"
#include "common/app_settings.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/json_data.h"

namespace sorvane::client {

class TSrvConn;
class TCatList;

// Published by every Update for the browser integration.
extern std::atomic<bool> AutoSaveOn;
extern std::atomic<int32_t> HideHintSeconds;

// The user's default locale id (used where a help language of 0 is stored).
int32_t UserDefaultLocaleId();

class TSettings {
 public:
  // Reads the settings from the server at once.
  explicit TSettings(TSrvConn* ZQSrv);
  TSettings(const TSettings&) = delete;
  TSettings& operator=(const TSettings&) = delete;

  // Reads every group again. A failed request keeps the groups as they
  // were (a first read that fails leaves them empty) and switches the
  // first-run actions off locally.
  void Update();

  std::u16string GetStr(TAppSets setting) const;
  std::string GetAnsiStr(TAppSets setting) const;
  int32_t GetInt(TAppSets setting) const;
  int32_t GetInt(TAppSets setting, int32_t DefVal) const;
  bool GetBool(TAppSets setting) const;
  std::u16string GetStateStr(std::u16string_view name) const;
  int32_t GetStateInt(std::u16string_view name) const;
  bool GetStateBool(std::u16string_view name) const;
  TDateTime GetStateDate(std::u16string_view name) const;

  void SetStr(TAppSets setting, std::u16string_view value);
  void SetAnsiStr(TAppSets setting, std::string_view value);
  void SetInt(TAppSets setting, int32_t value);
  void SetBool(TAppSets setting, bool value);
  void SetStrIfNotChanged(TAppSets setting, std::u16string_view value);
  void SetIntIfNotChanged(TAppSets setting, int32_t value);
  void SetBoolIfNotChanged(TAppSets setting, bool value);

  // Between the two, writes collect and go in one request.
  void PauseSets();
  void UnpauseSets();
  // UnpauseSets that returns once the server has the writes: a request
  // sent in the background is lost when the process ends first.
  bool UnpauseSetsAndWait();

  // kPageBreak with %URL%, %DATE% and %TIME% replaced.
  std::u16string GetPageBreak(std::u16string_view URL) const;

  // The local group of a setting's root; null when the root has none.
  const TJSONData* GroupOf(TAppSets setting) const;

 private:
  TJSONData* Group(std::u16string_view root) const;
  // Adds the member to the local group and sends (or collects) it.
  template <typename Add>
  void Write(TAppSets setting, Add add);

  TSrvConn* ZQSrv;
  std::unique_ptr<TJSONData> jsDataSettings;
  std::unique_ptr<TJSONData> jsDataBrowser;
  std::unique_ptr<TJSONData> jsDataEditor;
  std::unique_ptr<TJSONData> jsDataLinkSaver;
  std::unique_ptr<TJSONData> jsDataPrinter;
  std::unique_ptr<TJSONData> jsDataJsZQ;
  std::unique_ptr<TJSONData> jsDataState;
  std::unique_ptr<TJSONData> sets;
  bool pause = false;
};

enum THistoryLists : int32_t {
  hlBackupPath,
  hlExtractImagesPath,
  hlFilter,
  hlSearchWords,
  hlMoveBasePath,
  hlDelimiters,
  hlItemTitle,
  hlExportPath,
  hlSave,
  hlCollections,
  hlGoogleSearch,
};

class TStrHistoryList : public std::vector<std::u16string> {
 public:
  TStrHistoryList(THistoryLists id, TSrvConn* srv) : HistoryId(id), ZQSrv(srv) {}
  void ReadData();
  void AddItem(std::u16string_view AItem);

  const THistoryLists HistoryId;

 private:
  void Take(const TJSONData* list);
  TSrvConn* ZQSrv;
};

// Recently used categories of the saved-items tree.
class TCatsHistoryList : public std::vector<int32_t> {
 public:
  TCatsHistoryList(TCatList* cats, std::u16string AnotherBaseId, TSrvConn* srv)
      : cats_(cats), AnotherBaseId(std::move(AnotherBaseId)), ZQSrv(srv) {}
  virtual ~TCatsHistoryList() = default;
  virtual void ReadData();

 protected:
  // Refills the list with the ids inside the saved-items tree.
  void Take(const TJSONData* list);
  bool Acceptable(int32_t CatId) const;

  TCatList* cats_;
  std::u16string AnotherBaseId;
  TSrvConn* ZQSrv;
};

class TFavCats : public TCatsHistoryList {
 public:
  using TCatsHistoryList::TCatsHistoryList;
  void BlockRepeatReadData() { InBlockRepeatReadData = true; }
  void UnBlockRepeatReadData() {
    InBlockRepeatReadData = false;
    IsDataReaded = false;
  }
  void ReadData() override;
  void WriteData();
  void AddItem(int32_t CatId);
  void DeleteItem(int32_t CatId);

  bool InBlockRepeatReadData = false;
  bool IsDataReaded = false;
};

class TLastNodeData {
 public:
  explicit TLastNodeData(TSrvConn* srv) : ZQSrv(srv) {}
  void SetInitialData(TNodeType NodeType, int32_t CatId, const TItemId& ItemId);
  void SetCatId(int32_t value);
  void SetItemId(const TItemId& value);
  TNodeType NodeType() const { return FNodeType; }
  int32_t CatId() const { return FCatId; }
  const TItemId& ItemId() const { return FItemId; }

 private:
  TSrvConn* ZQSrv;
  TNodeType FNodeType = TNodeType::ntCat;
  int32_t FCatId = 0;
  TItemId FItemId;
};

class TCitStyleData {
 public:
  virtual ~TCitStyleData() = default;
  TItemMetaData MetaData;
  TItemCitation citation;
};

class TCitStyleForEditor : public TCitStyleData {
 public:
  int32_t CatId = 0;
  TItemId ItemId;
  bool TitleReadOnly = false;
  bool CommentReadOnly = false;
  bool IsCat = false;
};

}  // namespace sorvane::client

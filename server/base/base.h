// One open base: the categories and items of one base folder in memory with
// every operation the server performs on them. TBase is a facade: each
// operation goes to the part that owns it, and the parts reach each other
// only through the base interface that TBase implements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/date_helpers.h"
#include "common/item_id.h"
#include "server/base/base_data.h"
#include "server/base/base_getters.h"
#include "server/base/base_interface.h"
#include "server/base/cats_change.h"
#include "server/base/items_change.h"
#include "server/base/items_new.h"

namespace sorvane {

class TCat;
class TCatList;
class TItem;
class TItemData;
class TItemMetaData;
class TItemCitation;
class TJSONData;
class TItemContent;
class TShowItemsList;
class TStylesList;
struct TSetMarksParams;

class TBaseIdsUtils;
class TBaseGetters;
class TBaseGettersContent;
class TBaseIO;
class TItemsNew;
class TItemsMCD;
class TItemsChange;
class TItemsMetaData;
class TCatsNew;
class TCatsMCD;
class TCatsChange;
class TDeletingLocked;

// One open base.
class TBase final : public TBaseInterface {
 public:
  // Creates the shared state and the parts; nothing is read before LoadBase.
  TBase();
  // Saves pending changes first, then drops the base's pages from the show
  // items cache and frees the parts.
  ~TBase() override;
  TBase(const TBase&) = delete;
  TBase& operator=(const TBase&) = delete;

  // --- The base interface -------------------------------------------------------
  std::u16string BasePath() const override;
  std::u16string BaseId() const override;
  void LoadCatById(int32_t CatId) override;
  void LoadBase(const std::u16string& PathName) override;
  void LoadCat(TCat& cat) override;
  bool SaveChanges() override;
  // Also writes cats.dat when item counts wait for it: before the base's
  // files are copied (a backup), so that the copy holds the counts.
  bool SaveCounts();
  void DropUnsavedItems();
  // Whether changes of the category tree, or of items, wait to be written.
  bool HasUnsavedCats() const;
  bool HasUnsavedItems() const;
  void BaseToLowMode() override;
  void CorrectBaseId(const std::u16string& BaseId) override;
  bool NewNormalCat(int32_t ParentId, std::u16string& title, int32_t& CatId) override;
  int32_t CreateCurrentAutoCat(TCatIdsList& NewCats, TDateTime date) override;
  void UndoNewAutoCats(const TCatIdsList& NewCats);
  TItem* CreateItemFromExisting(TItem& item, TCat& cat, const std::u16string& title) override;
  bool DeleteItem(const TItemId& ItemId) override;
  bool FindCat(int32_t CatId, TCat*& cat) override;
  bool FindItem(const TItemId& ItemId, TItem*& item) override;
  void ItemIdsFromCatIds(const TCatIdsList& CatIds, bool WithSubCats, bool WithContentOnly,
                         TItemIdsList& ItemIds) override;
  TListEx<TItem*> ItemIdsToItemObjects(const TItemIdsList& ItemIds) override;
  void AllParentsForCatIds(const TCatIdsList& CatIds, TCatIdsList& ParentCatIds) override;
  void AllChildrenForCatIds(const TCatIdsList& CatIds, TCatIdsList& ChildrenCatIds) override;
  std::unique_ptr<TItemMetaData> GetItemMetaData(TItem& item) override;
  std::unique_ptr<TItemCitation> GetItemCitation(TItem& item) override;
  void SetItemMetaData(TItem& item, const TItemData& ItemData) override;
  void SetItemMetaData(TItem& item, const TItemMetaData& MetaData,
                       const TItemCitation& citation) override;

  // --- Loading and saving -----------------------------------------------------------
  // The text of a pages.dat for some items of a category (the backup
  // writes it); empty when the category does not exist.
  std::string GetItemsDat(int32_t CatId, const TItemIdsList& items);

  // --- New items and categories (TItemsNew, TCatsNew) ------------------------------
  bool PreSave(int32_t CatId, const std::u16string& NewUrl, std::u16string& folder,
               std::u16string& title, std::u16string& url, TDateTime& date, std::string& thumb);
  bool StartSaveOrReplace(int32_t CatId, TItemData& ItemData, TSaveAs& SaveAs, TItemId& ItemId);
  TItemId SavePage(int32_t CatId, const TItemData& ItemData);
  TItemId SaveAutoPage(const TItemData& ItemData, const std::string& CRCs, TCatIdsList& NewCats,
                       TItemIdsList& DelItems, bool* skipped = nullptr);
  TItemId RefreshOrSaveItem(const TItemId& ItemId, const TItemData& ItemData, bool& refreshed);
  bool RefreshItem(TItem& item, const TItemData& ItemData);
  TItemId SaveBookmark(int32_t CatId, const TItemData& ItemData);
  TItemId RefreshOrSaveBookmark(const TItemId& ItemId, const TItemData& ItemData, bool& refreshed);
  bool NewAutoYMCat(const std::u16string& title, const std::u16string& fname, bool restore,
                    int32_t& CatId);
  bool NewAutoCat(int32_t ParentId, const std::u16string& name, bool restore, int32_t& CatId);

  // --- Getters (TBaseGetters, TBaseGettersContent) --------------------------------
  std::unique_ptr<TJSONData> GetCats();
  std::unique_ptr<TJSONData> GetCatsForChromeAddon();
  std::unique_ptr<TJSONData> GetCat(int32_t CatId);
  bool GetCatForChrome(int32_t CatId, std::unique_ptr<TJSONData>& jsCats,
                       std::unique_ptr<TJSONData>& jsItems, TItemIdsList& ItemIds);
  std::unique_ptr<TJSONData> GetItems(int32_t CatId);
  void WriteItems(int32_t CatId, std::string& out);
  std::unique_ptr<TShowItemsList> GetShowItems(int32_t CatId);
  std::unique_ptr<TJSONData> GetItemsByIdsForChrome(const TItemIdsList& ItemIds);
  std::unique_ptr<TJSONData> GetItem(const TItemId& ItemId);
  bool GetCatFullFName(int32_t CatId, std::u16string& fname);
  bool GetCatItemsCount(int32_t CatId, int32_t& ItemCount);
  std::string GetCatGallery(int32_t CatId, const std::u16string& KeyWords,
                            const TItemIdsList& ItemIds, const TCatGalleryWriter& writer);
  std::string GetCatThumbnail(int32_t CatId);
  bool GetCatSize(int32_t CatId, int64_t ClusterSize, int64_t& size, int64_t& SizeOnDisk);
  bool GetItemThumbnail(const TItemId& ItemId, TDateTime since, bool& modified, std::string& data,
                        TDateTime& LastModified);
  std::u16string GenCit(const TStylesList& styles, CitationType CitType, const TJSONData& CitData);
  bool GetItemSize(const TItemId& ItemId, int64_t ClusterSize, int64_t& size, int64_t& SizeOnDisk);
  bool GetItemContent(TItem& item, std::unique_ptr<TItemContent>& ItemContent);
  bool GetItemContent(const TItemId& ItemId, std::unique_ptr<TItemContent>& ItemContent);
  bool GetAllItemMetaData(const TItemId& ItemId, std::unique_ptr<TItemMetaData>& MetaData,
                          std::unique_ptr<TItemCitation>& citation);
  std::unique_ptr<TItemData> GetItemData(TItem& item);
  bool GetItemData(const TItemId& ItemId, std::unique_ptr<TItemData>& ItemData);
  bool GetItemFiles(const TItemId& ItemId, std::string& ZipData, std::string& ThumbnailData,
                    std::u16string& ZipFName, std::u16string& ThumbnailZipFName);
  bool GetMainFileData(TItem& item, std::u16string& url, std::u16string& fname,
                       std::u16string& mime, std::u16string& chset);

  // --- Move, copy, delete and change (TItemsMCD, TCatsMCD, TItemsChange, TCatsChange)
  TItemId MoveItem(const TItemId& ItemId, int32_t NewCatId, const TItemId& NextId,
                   const std::u16string& title);
  TItemId MoveItemWithSameTitle(const TItemId& ItemId, int32_t NewCatId, const TItemId& NextId);
  TItemId CopyItem(const TItemId& ItemId, int32_t NewCatId, const TItemId& NextId,
                   const std::u16string& title);
  TItemId CopyItemWithSameTitle(const TItemId& ItemId, int32_t NewCatId, const TItemId& NextId);
  int32_t MoveCat(int32_t CatId, int32_t NewParentId, int32_t NewNextId,
                  const std::u16string& title);
  int32_t MoveCatWithSameTitle(int32_t CatId, int32_t NewParentId, int32_t NewNextId);
  int32_t CopyCat(int32_t CatId, int32_t NewParentId, int32_t NewNextId,
                  const std::u16string& title, TCatIdsList* NewCats);
  int32_t CopyCatWithSameTitle(int32_t CatId, int32_t NewParentId, int32_t NewNextId,
                               TCatIdsList* NewCats);
  void DeleteCat(int32_t CatId);
  bool ChangeItem(const TItemId& ItemId, const TChangeItemRecord& data);
  bool ChangeItemIcon(const TItemId& ItemId, const std::string& icon);
  bool ChangeItemMetaData(const TItemId& ItemId, const TItemMetaData& MetaData,
                          const TItemCitation& citation);
  bool ChangeCat(const TChangeCatRecord& data, bool& renamed);
  void SaveCatSort(int32_t CatId);

  // --- Delete locks (TDeletingLocked) -------------------------------------------------
  void AddDeletingLocked(int32_t TaskId, const std::u16string& ClientId, const TCatIdsList* CatIds,
                         const TItemIdsList* ItemIds);
  void AddDeletingLockedCatId(int32_t TaskId, const std::u16string& ClientId, int32_t CatId);
  void RemoveDeletingLocked(int32_t TaskId);
  void RemoveDeletingLockedForClient(const std::u16string& ClientId);
  bool CheckItemInDeletingLocked(const TItemId& ItemId) const;
  bool CheckCatInDeletingLocked(int32_t CatId) const;

  // --- Carried out by the base itself -----------------------------------------------
  bool CatExists(int32_t CatId);
  bool ItemExists(const TItemId& ItemId);
  // Category 1.
  TCat* SorvaneCat();
  void ReinsertCatId(TCat& cat, TCat& ParentCat, int32_t NextId);
  void GetLastNodeIds(TNodeType& LastNodeType, int32_t& LastNodeCatId,
                      TItemId& LastNodeItemId) const;
  // For an item node only the item id changes, for a category node only
  // the category id; cats.dat is rewritten at the next save.
  void SaveLastNodeIds(TNodeType LastNodeType, int32_t CatId, const TItemId& ItemId);
  std::unique_ptr<TJSONData> GetCatsHistory() const;
  void UpdateCatsHistoryList(int32_t NewCatId);
  TDateTime FavCatsLastChanged() const;
  std::unique_ptr<TJSONData> GetFavCats() const;
  void SaveFavCats(const TJSONData& jsCats);
  // The icon marks as the result data of the marks request.
  void GetMarkIcons(TJSONData& OutData) const;
  // True when anything changed.
  bool SetMarkIcons(const TSetMarksParams& params, bool* stored = nullptr);
  // The category that receives a new save.
  int32_t GetDefCatId(int32_t CatId);

  // The category list and the shared state, for the tasks that walk them.
  TCatList& cats() const;
  const TBaseData& Data() const { return *BaseData; }

  // True for a base opened besides the current one for a client.
  bool AnotherBase = false;

 private:
  std::unique_ptr<TBaseData> BaseData;
  std::unique_ptr<TBaseIdsUtils> BaseIdsUtils;
  std::unique_ptr<TBaseGetters> BaseGetters;
  std::unique_ptr<TBaseGettersContent> BaseGettersContent;
  std::unique_ptr<TBaseIO> BaseIO;
  std::unique_ptr<TItemsNew> ItemsNew;
  std::unique_ptr<TItemsMCD> ItemsMCD;
  std::unique_ptr<TItemsChange> ItemsChange;
  std::unique_ptr<TItemsMetaData> ItemsMetaData;
  std::unique_ptr<TCatsNew> CatsNew;
  std::unique_ptr<TCatsMCD> CatsMCD;
  std::unique_ptr<TCatsChange> CatsChange;
  std::unique_ptr<TDeletingLocked> DeletingLocked;
};

}  // namespace sorvane

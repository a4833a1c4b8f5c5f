/*
 * Ties one open base together: it creates the shared state and the parts that work on it, forwards
 * operations to the part that owns them, and tears everything down again. Most calls pass straight
 * through, so their checks and side effects lie in the part. The parts hold references to one
 * TBaseData and call back into this object as their TBaseInterface. Lookups, the last selected
 * node, the history and favourite lists, the icon marks and the default category are handled here
 * directly on the shared state. LoadBase has to run before there are categories to work on, and
 * the destructor makes the last save.
 */
#include "server/base/base.h"

#include <exception>

#include "common/app_settings.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "server/base/base_getters.h"
#include "server/base/base_getters_content.h"
#include "server/base/base_io.h"
#include "server/base/cat_list.h"
#include "server/base/cats_change.h"
#include "server/base/cats_move_copy_delete.h"
#include "server/base/cats_new.h"
#include "server/base/delete_locked.h"
#include "server/base/icon_marks.h"
#include "server/base/id_utils.h"
#include "server/base/items_change.h"
#include "server/base/items_meta_data.h"
#include "server/base/items_move_copy_delete.h"
#include "server/base/items_new.h"
#include "server/base/recent_cats.h"
#include "server/base/show_item.h"

namespace sorvane {

// Members are initialized in the order the header declares them, BaseData before BaseIdsUtils, so
// *BaseData already exists when the second initializer uses it; swapping the declarations would
// break that. The parts receive *this while the object is still being built: their constructors
// may keep the reference but must not call an operation whose part does not exist yet.
TBase::TBase()
    : BaseData(std::make_unique<TBaseData>(*this)),
      BaseIdsUtils(std::make_unique<TBaseIdsUtils>(*this, *BaseData)) {
  // A part added to this list also needs its reset in the destructor, which frees the parts in the
  // exact reverse of this order.
  BaseIO = std::make_unique<TBaseIO>(*this, *BaseData);
  BaseGetters = std::make_unique<TBaseGetters>(*this, *BaseData);
  BaseGettersContent = std::make_unique<TBaseGettersContent>(*this, *BaseData);
  ItemsNew = std::make_unique<TItemsNew>(*this, *BaseData);
  ItemsMCD = std::make_unique<TItemsMCD>(*this, *BaseData);
  ItemsChange = std::make_unique<TItemsChange>(*this, *BaseData);
  ItemsMetaData = std::make_unique<TItemsMetaData>(*this, *BaseData);
  CatsNew = std::make_unique<TCatsNew>(*this, *BaseData);
  CatsMCD = std::make_unique<TCatsMCD>(*this, *BaseData);
  CatsChange = std::make_unique<TCatsChange>(*this, *BaseData);
  DeletingLocked = std::make_unique<TDeletingLocked>(*this, *BaseData);
}

// Defined here because unique_ptr needs the complete type of a part to delete it, and the class
// header only forward-declares several of them. Destructors are noexcept by default, so an
// exception leaving this one would end the program; both blocks therefore log it and go on.
TBase::~TBase() {
  try {
    // Saving needs BaseIO and the categories, so it has to come before the resets. When
    // SaveChanges throws, SaveCounts is skipped; when it returns false, SaveCounts still runs, as
    // neither result is looked at.
    SaveChanges();
    SaveCounts();
  } catch (const std::exception& error) {
    LogException(error, "TBase.Destroy");
  }
  // A block of its own, so that an exception from saving does not keep the base's pages in the
  // cache. It reads BaseId from the shared state and so must run before BaseData is freed.
  try {
    ShowItemsCache().DeleteBaseItems(BaseData->BaseId);
  } catch (const std::exception& error) {
    LogException(error, "TBase.Destroy");
  }
  // Last created, first freed: a part goes while the shared state and the parts created before it
  // are still there.
  DeletingLocked.reset();
  CatsChange.reset();
  CatsMCD.reset();
  CatsNew.reset();
  ItemsMetaData.reset();
  ItemsChange.reset();
  ItemsMCD.reset();
  ItemsNew.reset();
  BaseGettersContent.reset();
  BaseGetters.reset();
  BaseIO.reset();
  BaseIdsUtils.reset();
  // The shared state goes last because the parts hold plain references to it. reset() clears the
  // pointer before it deletes the object, so nothing destroyed along with TBaseData may call back
  // into methods here that read BaseData, such as BaseId() or FindCat().
  BaseData.reset();
}

// --- The base interface -----------------------------------------------------------

std::u16string TBase::BasePath() const {
  return BaseData->BasePath;
}

// Returns a copy, so a caller's id stays as it was when CorrectBaseId later replaces the one in
// the shared state.
std::u16string TBase::BaseId() const {
  return BaseData->BaseId;
}

void TBase::LoadCatById(int32_t CatId) {
  BaseIO->LoadCatById(CatId);
}

void TBase::LoadBase(const std::u16string& PathName) {
  BaseIO->LoadBase(PathName);
}

void TBase::LoadCat(TCat& cat) {
  BaseIO->LoadCat(cat);
}

bool TBase::SaveChanges() {
  return BaseIO->SaveChanges();
}

bool TBase::SaveCounts() {
  return BaseIO->SaveCounts();
}

void TBase::DropUnsavedItems() {
  BaseIO->DropUnsavedItems();
}

bool TBase::HasUnsavedCats() const {
  return BaseData->cats->HasCatsChanged();
}

bool TBase::HasUnsavedItems() const {
  return BaseData->cats->HasItemsChanged();
}

void TBase::BaseToLowMode() {
  BaseIO->BaseToLowMode();
}

// The parameter hides the method of the same name. Only the id in memory is replaced here, and the
// destructor clears the show items cache under whatever id is held at that time.
void TBase::CorrectBaseId(const std::u16string& BaseId) {
  BaseData->BaseId = BaseId;
}

// title is a non-const reference like CatId, so a caller should read it back after the call
// instead of relying on the text it passed in.
bool TBase::NewNormalCat(int32_t ParentId, std::u16string& title, int32_t& CatId) {
  return CatsNew->NewNormalCat(ParentId, title, CatId);
}

int32_t TBase::CreateCurrentAutoCat(TCatIdsList& NewCats, TDateTime date) {
  return CatsNew->CreateCurrentAutoCat(NewCats, date);
}

// Takes the same kind of list that CreateCurrentAutoCat and SaveAutoPage receive by non-const
// reference, so a caller can keep that list and hand it back here to undo.
void TBase::UndoNewAutoCats(const TCatIdsList& NewCats) {
  CatsNew->UndoNewAutoCats(NewCats);
}

TItem* TBase::CreateItemFromExisting(TItem& item, TCat& cat, const std::u16string& title) {
  return ItemsMCD->CreateItemFromExisting(item, cat, title);
}

// The item's files can outlast this call: PendingFileRemovals in the shared state holds them back
// until the category's item file is written without the record.
bool TBase::DeleteItem(const TItemId& ItemId) {
  return ItemsMCD->DeleteItem(ItemId);
}

// Asks the category list directly, with no part in between. CatExists, SorvaneCat and GetDefCatId
// below are all built on this lookup, so a change in what it finds reaches them too.
bool TBase::FindCat(int32_t CatId, TCat*& cat) {
  return BaseData->cats->FindCat(CatId, cat);
}

bool TBase::FindItem(const TItemId& ItemId, TItem*& item) {
  return BaseData->cats->FindItem(ItemId, item);
}

void TBase::ItemIdsFromCatIds(const TCatIdsList& CatIds, bool WithSubCats, bool WithContentOnly,
                              TItemIdsList& ItemIds) {
  BaseIdsUtils->ItemIdsFromCatIds(CatIds, WithSubCats, WithContentOnly, ItemIds);
}

TListEx<TItem*> TBase::ItemIdsToItemObjects(const TItemIdsList& ItemIds) {
  return BaseIdsUtils->ItemIdsToItemObjects(ItemIds);
}

void TBase::AllParentsForCatIds(const TCatIdsList& CatIds, TCatIdsList& ParentCatIds) {
  BaseIdsUtils->AllParentsForCatIds(CatIds, ParentCatIds);
}

void TBase::AllChildrenForCatIds(const TCatIdsList& CatIds, TCatIdsList& ChildrenCatIds) {
  BaseIdsUtils->AllChildrenForCatIds(CatIds, ChildrenCatIds);
}

std::unique_ptr<TItemMetaData> TBase::GetItemMetaData(TItem& item) {
  return BaseGettersContent->GetItemMetaData(item);
}

std::unique_ptr<TItemCitation> TBase::GetItemCitation(TItem& item) {
  return BaseGettersContent->GetItemCitation(item);
}

// Both overloads work on an item object the caller already holds and go to ItemsMetaData.
// ChangeItemMetaData below starts from an item id instead and goes to ItemsChange.
void TBase::SetItemMetaData(TItem& item, const TItemData& ItemData) {
  ItemsMetaData->SetItemMetaData(item, ItemData);
}

void TBase::SetItemMetaData(TItem& item, const TItemMetaData& MetaData,
                            const TItemCitation& citation) {
  ItemsMetaData->SetItemMetaData(item, MetaData, citation);
}

// --- Loading and saving -------------------------------------------------------------

std::string TBase::GetItemsDat(int32_t CatId, const TItemIdsList& items) {
  return BaseIO->GetItemsDat(CatId, items);
}

// --- New items and categories -----------------------------------------------------

bool TBase::PreSave(int32_t CatId, const std::u16string& NewUrl, std::u16string& folder,
                    std::u16string& title, std::u16string& url, TDateTime& date,
                    std::string& thumb) {
  return ItemsNew->PreSave(CatId, NewUrl, folder, title, url, date, thumb);
}

// ItemData, SaveAs and ItemId are non-const references, so ItemData may come back altered, while
// SavePage takes it as const.
bool TBase::StartSaveOrReplace(int32_t CatId, TItemData& ItemData, TSaveAs& SaveAs,
                               TItemId& ItemId) {
  return ItemsNew->StartSaveOrReplace(CatId, ItemData, SaveAs, ItemId);
}

TItemId TBase::SavePage(int32_t CatId, const TItemData& ItemData) {
  return ItemsNew->SavePage(CatId, ItemData);
}

// skipped is null unless the caller supplies it, and it is forwarded unchecked, so the part has to
// allow for null.
TItemId TBase::SaveAutoPage(const TItemData& ItemData, const std::string& CRCs,
                            TCatIdsList& NewCats, TItemIdsList& DelItems, bool* skipped) {
  return ItemsNew->SaveAutoPage(ItemData, CRCs, NewCats, DelItems, skipped);
}

TItemId TBase::RefreshOrSaveItem(const TItemId& ItemId, const TItemData& ItemData,
                                 bool& refreshed) {
  return ItemsNew->RefreshOrSaveItem(ItemId, ItemData, refreshed);
}

bool TBase::RefreshItem(TItem& item, const TItemData& ItemData) {
  return ItemsNew->RefreshItem(item, ItemData);
}

TItemId TBase::SaveBookmark(int32_t CatId, const TItemData& ItemData) {
  return ItemsNew->SaveBookmark(CatId, ItemData);
}

TItemId TBase::RefreshOrSaveBookmark(const TItemId& ItemId, const TItemData& ItemData,
                                     bool& refreshed) {
  return ItemsNew->RefreshOrSaveBookmark(ItemId, ItemData, refreshed);
}

bool TBase::NewAutoYMCat(const std::u16string& title, const std::u16string& fname, bool restore,
                         int32_t& CatId) {
  return CatsNew->NewAutoYMCat(title, fname, restore, CatId);
}

bool TBase::NewAutoCat(int32_t ParentId, const std::u16string& name, bool restore, int32_t& CatId) {
  return CatsNew->NewAutoCat(ParentId, name, restore, CatId);
}

// --- Getters -------------------------------------------------------------------------

std::unique_ptr<TJSONData> TBase::GetCats() {
  return BaseGetters->GetCats();
}
std::unique_ptr<TJSONData> TBase::GetCatsForChromeAddon() {
  return BaseGetters->GetCatsForChromeAddon();
}
std::unique_ptr<TJSONData> TBase::GetCat(int32_t CatId) {
  return BaseGetters->GetCat(CatId);
}
bool TBase::GetCatForChrome(int32_t CatId, std::unique_ptr<TJSONData>& jsCats,
                            std::unique_ptr<TJSONData>& jsItems, TItemIdsList& ItemIds) {
  return BaseGetters->GetCatForChrome(CatId, jsCats, jsItems, ItemIds);
}
std::unique_ptr<TJSONData> TBase::GetItems(int32_t CatId) {
  return BaseGetters->GetItems(CatId);
}
void TBase::WriteItems(int32_t CatId, std::string& out) {
  BaseGetters->WriteItems(CatId, out);
}
std::unique_ptr<TShowItemsList> TBase::GetShowItems(int32_t CatId) {
  return BaseGetters->GetShowItems(CatId);
}
std::unique_ptr<TJSONData> TBase::GetItemsByIdsForChrome(const TItemIdsList& ItemIds) {
  return BaseGetters->GetItemsByIdsForChrome(ItemIds);
}
std::unique_ptr<TJSONData> TBase::GetItem(const TItemId& ItemId) {
  return BaseGetters->GetItem(ItemId);
}
bool TBase::GetCatFullFName(int32_t CatId, std::u16string& fname) {
  return BaseGetters->GetCatFullFName(CatId, fname);
}
bool TBase::GetCatItemsCount(int32_t CatId, int32_t& ItemCount) {
  return BaseGetters->GetCatItemsCount(CatId, ItemCount);
}
std::string TBase::GetCatGallery(int32_t CatId, const std::u16string& KeyWords,
                                 const TItemIdsList& ItemIds, const TCatGalleryWriter& writer) {
  return BaseGetters->GetCatGallery(CatId, KeyWords, ItemIds, writer);
}
std::string TBase::GetCatThumbnail(int32_t CatId) {
  return BaseGetters->GetCatThumbnail(CatId);
}
bool TBase::GetCatSize(int32_t CatId, int64_t ClusterSize, int64_t& size, int64_t& SizeOnDisk) {
  return BaseGetters->GetCatSize(CatId, ClusterSize, size, SizeOnDisk);
}
bool TBase::GetItemThumbnail(const TItemId& ItemId, TDateTime since, bool& modified,
                             std::string& data, TDateTime& LastModified) {
  return BaseGetters->GetItemThumbnail(ItemId, since, modified, data, LastModified);
}
std::u16string TBase::GenCit(const TStylesList& styles, CitationType CitType,
                             const TJSONData& CitData) {
  return BaseGetters->GenCit(styles, CitType, CitData);
}
bool TBase::GetItemSize(const TItemId& ItemId, int64_t ClusterSize, int64_t& size,
                        int64_t& SizeOnDisk) {
  return BaseGetters->GetItemSize(ItemId, ClusterSize, size, SizeOnDisk);
}
bool TBase::GetItemContent(TItem& item, std::unique_ptr<TItemContent>& ItemContent) {
  return BaseGettersContent->GetItemContent(item, ItemContent);
}
bool TBase::GetItemContent(const TItemId& ItemId, std::unique_ptr<TItemContent>& ItemContent) {
  return BaseGettersContent->GetItemContent(ItemId, ItemContent);
}
bool TBase::GetAllItemMetaData(const TItemId& ItemId, std::unique_ptr<TItemMetaData>& MetaData,
                               std::unique_ptr<TItemCitation>& citation) {
  return BaseGettersContent->GetAllItemMetaData(ItemId, MetaData, citation);
}
std::unique_ptr<TItemData> TBase::GetItemData(TItem& item) {
  return BaseGettersContent->GetItemData(item);
}
// An id may name no item, so this form reports success separately and hands the data over through
// ItemData, while the overload above starts from an existing item and returns the data itself. In
// both the caller owns the result.
bool TBase::GetItemData(const TItemId& ItemId, std::unique_ptr<TItemData>& ItemData) {
  return BaseGettersContent->GetItemData(ItemId, ItemData);
}
bool TBase::GetItemFiles(const TItemId& ItemId, std::string& ZipData, std::string& ThumbnailData,
                         std::u16string& ZipFName, std::u16string& ThumbnailZipFName) {
  return BaseGettersContent->GetItemFiles(ItemId, ZipData, ThumbnailData, ZipFName,
                                          ThumbnailZipFName);
}
bool TBase::GetMainFileData(TItem& item, std::u16string& url, std::u16string& fname,
                            std::u16string& mime, std::u16string& chset) {
  return BaseGettersContent->GetMainFileData(item, url, fname, mime, chset);
}

// --- Move, copy, delete and change ----------------------------------------------------

TItemId TBase::MoveItem(const TItemId& ItemId, int32_t NewCatId, const TItemId& NextId,
                        const std::u16string& title) {
  return ItemsMCD->MoveItem(ItemId, NewCatId, NextId, title);
}
TItemId TBase::MoveItemWithSameTitle(const TItemId& ItemId, int32_t NewCatId,
                                     const TItemId& NextId) {
  return ItemsMCD->MoveItemWithSameTitle(ItemId, NewCatId, NextId);
}
TItemId TBase::CopyItem(const TItemId& ItemId, int32_t NewCatId, const TItemId& NextId,
                        const std::u16string& title) {
  return ItemsMCD->CopyItem(ItemId, NewCatId, NextId, title);
}
TItemId TBase::CopyItemWithSameTitle(const TItemId& ItemId, int32_t NewCatId,
                                     const TItemId& NextId) {
  return ItemsMCD->CopyItemWithSameTitle(ItemId, NewCatId, NextId);
}
int32_t TBase::MoveCat(int32_t CatId, int32_t NewParentId, int32_t NewNextId,
                       const std::u16string& title) {
  return CatsMCD->MoveCat(CatId, NewParentId, NewNextId, title);
}
int32_t TBase::MoveCatWithSameTitle(int32_t CatId, int32_t NewParentId, int32_t NewNextId) {
  return CatsMCD->MoveCatWithSameTitle(CatId, NewParentId, NewNextId);
}
int32_t TBase::CopyCat(int32_t CatId, int32_t NewParentId, int32_t NewNextId,
                       const std::u16string& title, TCatIdsList* NewCats) {
  return CatsMCD->CopyCat(CatId, NewParentId, NewNextId, title, NewCats);
}
int32_t TBase::CopyCatWithSameTitle(int32_t CatId, int32_t NewParentId, int32_t NewNextId,
                                    TCatIdsList* NewCats) {
  return CatsMCD->CopyCatWithSameTitle(CatId, NewParentId, NewNextId, NewCats);
}
// The category's folder can stay on the disk after this returns: it waits in PendingFolderRemovals
// until cats.dat is written without the category.
void TBase::DeleteCat(int32_t CatId) {
  CatsMCD->DeleteCat(CatId);
}
bool TBase::ChangeItem(const TItemId& ItemId, const TChangeItemRecord& data) {
  return ItemsChange->ChangeItem(ItemId, data);
}
bool TBase::ChangeItemIcon(const TItemId& ItemId, const std::string& icon) {
  return ItemsChange->ChangeItemIcon(ItemId, icon);
}
bool TBase::ChangeItemMetaData(const TItemId& ItemId, const TItemMetaData& MetaData,
                               const TItemCitation& citation) {
  return ItemsChange->ChangeItemMetaData(ItemId, MetaData, citation);
}
bool TBase::ChangeCat(const TChangeCatRecord& data, bool& renamed) {
  return CatsChange->ChangeCat(data, renamed);
}
void TBase::SaveCatSort(int32_t CatId) {
  CatsChange->SaveCatSort(CatId);
}

// --- Delete locks -------------------------------------------------------------------

void TBase::AddDeletingLocked(int32_t TaskId, const std::u16string& ClientId,
                              const TCatIdsList* CatIds, const TItemIdsList* ItemIds) {
  DeletingLocked->AddDeletingLocked(TaskId, ClientId, CatIds, ItemIds);
}

void TBase::AddDeletingLockedCatId(int32_t TaskId, const std::u16string& ClientId, int32_t CatId) {
  DeletingLocked->AddDeletingLockedCatId(TaskId, ClientId, CatId);
}

void TBase::RemoveDeletingLocked(int32_t TaskId) {
  DeletingLocked->RemoveDeletingLocked(TaskId);
}

void TBase::RemoveDeletingLockedForClient(const std::u16string& ClientId) {
  DeletingLocked->RemoveDeletingLockedForClient(ClientId);
}

// MoveItem, DeleteItem and DeleteCat in this class delegate without consulting the locks
// themselves; this query and CheckCatInDeletingLocked are how a caller of TBase learns of them.
bool TBase::CheckItemInDeletingLocked(const TItemId& ItemId) const {
  return DeletingLocked->CheckItemInDeletingLocked(ItemId);
}

bool TBase::CheckCatInDeletingLocked(int32_t CatId) const {
  return DeletingLocked->CheckCatInDeletingLocked(CatId);
}

// --- Carried out by the base itself -------------------------------------------------

bool TBase::CatExists(int32_t CatId) {
  TCat* cat = nullptr;
  return FindCat(CatId, cat);
}

bool TBase::ItemExists(const TItemId& ItemId) {
  TItem* item = nullptr;
  return FindItem(ItemId, item);
}

// The result of FindCat is ignored because cat starts as null: unless the lookup sets it, the
// caller gets null and has to check for that.
TCat* TBase::SorvaneCat() {
  TCat* cat = nullptr;
  FindCat(kSorvaneCatId, cat);
  return cat;
}

// Works on the category list directly, whereas MoveCat goes through CatsMCD.
void TBase::ReinsertCatId(TCat& cat, TCat& ParentCat, int32_t NextId) {
  BaseData->cats->ReinsertCatId(cat, ParentCat, NextId);
}

// Copies both ids whatever the type is, so the caller must pick by LastNodeType. The other id is
// left from an earlier selection or is still the initial value: after item A and then category 5
// were selected, this gives ntCat, 5 and still A.
void TBase::GetLastNodeIds(TNodeType& LastNodeType, int32_t& LastNodeCatId,
                           TItemId& LastNodeItemId) const {
  LastNodeType = BaseData->LastNodeType;
  LastNodeCatId = BaseData->LastNodeCatId;
  LastNodeItemId = BaseData->LastNodeItemId;
}

// The argument that does not fit the type is ignored. With ntItem, CatId has no effect and the
// stored category id stays; the item's category is still known, because GetDefCatId takes it from
// the item id.
void TBase::SaveLastNodeIds(TNodeType LastNodeType, int32_t CatId, const TItemId& ItemId) {
  BaseData->LastNodeType = LastNodeType;
  if (LastNodeType == ntItem) {
    BaseData->LastNodeItemId = ItemId;
  } else {
    BaseData->LastNodeCatId = CatId;
  }
  // The last node is kept in cats.dat, so the category list is marked to get it written. This
  // happens even when the same node is selected again.
  BaseData->cats->MarkCatsChanged();
}

std::unique_ptr<TJSONData> TBase::GetCatsHistory() const {
  return BaseData->HistoryCats->ToJSON();
}

void TBase::UpdateCatsHistoryList(int32_t NewCatId) {
  // Held by value, because Update changes the list in place and the comparison below needs the
  // state from before it.
  const std::u16string before = BaseData->HistoryCats->GetData();
  BaseData->HistoryCats->Update(NewCatId);
  // A save into the category at the head of the list leaves it as it was.
  if (BaseData->HistoryCats->GetData() != before) BaseData->cats->MarkCatsChanged();
}

TDateTime TBase::FavCatsLastChanged() const {
  return BaseData->FavCats->LastChanged;
}

std::unique_ptr<TJSONData> TBase::GetFavCats() const {
  return BaseData->FavCats->ToJSON();
}

void TBase::SaveFavCats(const TJSONData& jsCats) {
  BaseData->FavCats->Update(jsCats);
  // Marked without comparing old and new, unlike in UpdateCatsHistoryList, so storing an identical
  // list also leads to a save.
  BaseData->cats->MarkCatsChanged();
}

void TBase::GetMarkIcons(TJSONData& OutData) const {
  BaseData->IconMarks->GetMarks(OutData);
}

// stored defaults to null and is passed on unchecked. The category list is not marked as changed
// here; the caller learns of a change from the result.
bool TBase::SetMarkIcons(const TSetMarksParams& params, bool* stored) {
  return BaseData->IconMarks->SetMarks(params, stored);
}

// With the setting at 0, CatId is ignored and the saved items category is the answer. Otherwise
// CatId is tried, or the last selected node when CatId is 0. For example, with CatId 0 and an item
// of category 12 selected last, id becomes 12, which is returned if that category exists and is a
// savable folder. A nonzero CatId that fails the test falls back to the saved items category, not
// to the last node.
int32_t TBase::GetDefCatId(int32_t CatId) {
  if (GetAppSetInt(TAppSets::kDefSave) == 0) return kSavedItemsCatId;
  int32_t id = CatId;
  if (id == 0) {
    // An item node has its category inside the item id; LastNodeCatId may still name a category
    // selected earlier, so it is used for category nodes only. In a base where nothing was
    // selected yet the type is ntCat and the id stays 0.
    id =
        BaseData->LastNodeType == ntItem ? BaseData->LastNodeItemId.CatId : BaseData->LastNodeCatId;
  }
  TCat* cat = nullptr;
  // The order counts: the lookup fills cat, and the null test guards the call on it. The fallback
  // below is returned without a lookup of its own.
  if (FindCat(id, cat) && cat && cat->IsSavableFolder()) return id;
  return kSavedItemsCatId;
}

// Gives a modifiable list even from a const base, since unique_ptr does not pass constness on to
// its object. The reference is valid only as long as this TBase exists.
TCatList& TBase::cats() const {
  return *BaseData->cats;
}

}  // namespace sorvane

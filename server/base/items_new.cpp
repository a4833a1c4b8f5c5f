/*
 * Turns page data into items of a category and brings existing items up to date. A new page's
 * archive is written before its item is added, so a failed write adds no item; SaveBookmark has no
 * such step. FillNewItem then sets the metadata, date and thumbnail, and needs the archive name
 * set beforehand, because the thumbnail's path comes from it. The RefreshOrSave methods choose
 * between refreshing, saving anew and exchanging a page for a bookmark or the reverse.
 */
#include "server/base/items_new.h"

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/item_data.h"
#include "server/base/base_interface.h"
#include "server/base/base_io.h"
#include "server/base/cat_list.h"
#include "server/base/item_archive.h"
#include "server/base/recent_cats.h"
#include "server/base/show_item.h"

namespace sorvane {

namespace {

// The auto-save modes of the setting "ASMode".
constexpr int32_t kASModeOncePerContent = 1;
constexpr int32_t kASModeLatestOnly = 2;

bool IsPage(const TItem& item) {
  return dynamic_cast<const TPage*>(&item) != nullptr;
}

bool IsBookmark(const TItem& item) {
  return dynamic_cast<const TBookmark*>(&item) != nullptr;
}

// A new page's archive, marked as unsaved first: until its record is stored,
// loading can tell it from an archive that a record names or that someone
// put there (base_io).
bool WriteMarkedArchive(const std::u16string& archive, const TItemData& ItemData) {
  // Without a mark no archive is written, and a failed write takes its mark back. After a success
  // the mark stays, since the record is not stored yet.
  if (!MarkArchiveUnsaved(archive)) return false;
  if (WriteNewItemArchive(archive, ItemData)) return true;
  ClearUnsavedMark(archive);
  return false;
}

}  // namespace

bool TItemsNew::PreSave(int32_t CatId, const std::u16string& NewUrl, std::u16string& folder,
                        std::u16string& title, std::u16string& url, TDateTime& date,
                        std::string& thumb) {
  folder.clear();
  title.clear();
  url.clear();
  date = 0;
  thumb.clear();
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat) || !cat) return false;
  base.LoadCat(*cat);
  // The first item in list order with exactly this address wins; later duplicates are not looked
  // at.
  for (TItem* item : cat->items()) {
    if (item->URL() != NewUrl) continue;
    folder = item->Cat().FullCategory(u" > ");
    title = item->Title();
    url = item->URL();
    date = item->Date();
    thumb = item->ThumbnailAsDataUrl();
    return true;
  }
  return false;
}

bool TItemsNew::StartSaveOrReplace(int32_t CatId, TItemData& ItemData, TSaveAs& SaveAs,
                                   TItemId& ItemId) {
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat) || !cat) return false;
  // Only a replacement needs the items, so the other modes just check that the category exists.
  if (SaveAs != saReplace) return true;
  base.LoadCat(*cat);
  for (TItem* item : cat->items()) {
    if (item->URL() != ItemData.MetaData.url) continue;
    ItemId = item->id();
    // The stored title, comment, key words, icon mark and citation override those of the incoming
    // page, so what the user sees after a replacement is the old item's description with new
    // content.
    ItemData.MetaData.title = item->Title();
    ItemData.MetaData.comment = item->Comment();
    ItemData.MetaData.KeyWords = item->KeyWords();
    ItemData.MetaData.IconMark = item->IconMark();
    ItemData.citation.ReplaceFromAdVars(item->AdF(), item->AdD(), item->AdF2(), item->AdD2());
    return true;
  }
  SaveAs = saSave;
  return true;
}

TCat* TItemsNew::PrepareCat(int32_t CatId) {
  TCat* cat = nullptr;
  if (!base.FindCat(DefaultCatId(CatId), cat) || !cat) return nullptr;
  base.LoadCat(*cat);
  ForceFolders(cat->FullName());
  return cat;
}

// Shared by new pages, new bookmarks and refreshed bookmarks. CheckThumb comes last, after the
// thumbnail file may have been written.
void TItemsNew::FillNewItem(TItem& item, const TItemData& ItemData, TDateTime date) {
  base.SetItemMetaData(item, ItemData);
  item.SetDate(date);
  item.SetIsImg(3);
  // Without an archive name there is no thumbnail name either.
  std::u16string thumb = item.ThumbFullName();
  if (!thumb.empty()) WriteItemThumbnail(thumb, ItemData);
  item.CheckThumb();
}

TItemId TItemsNew::SavePage(int32_t CatId, const TItemData& ItemData) {
  TCat* cat = PrepareCat(CatId);
  if (!cat) return {};
  std::u16string name = NewArchiveName();
  if (!WriteMarkedArchive(cat->FullName() + name, ItemData)) return {};
  TItem* item = cat->items().AddNewPage();
  item->SetZQAFName(name);
  FillNewItem(*item, ItemData, NowLocal());
  return item->id();
}

TItemId TItemsNew::SaveBookmark(int32_t CatId, const TItemData& ItemData) {
  TCat* cat = PrepareCat(CatId);
  if (!cat) return {};
  TItem* item = cat->items().AddNewBookmark();
  // The name only gives the thumbnail its name; a bookmark has no archive.
  item->SetZQAFName(NewArchiveName());
  FillNewItem(*item, ItemData, NowLocal());
  return item->id();
}

TItemId TItemsNew::SaveAutoPage(const TItemData& ItemData, const std::string& CRCs,
                                TCatIdsList& NewCats, TItemIdsList& DelItems, bool* skipped) {
  if (skipped != nullptr) *skipped = false;
  // This one reading of the clock picks the day category, the archive's folder and the item's
  // date. Separate readings could fall on both sides of an hour, and the date would no longer lead
  // to the folder.
  TDateTime now = NowLocal();
  TCat* cat = nullptr;
  if (!base.FindCat(base.CreateCurrentAutoCat(NewCats, now), cat) || !cat) return {};
  auto* day = dynamic_cast<TAutoDayCat*>(cat);
  if (!day) return {};
  base.LoadCat(*day);
  const std::u16string& url = ItemData.MetaData.url;
  int32_t mode = GetAppSetInt(TAppSets::kASMode);

  // A page counts as unchanged only when both address and CRCs match. The same address with other
  // CRCs is saved as a further item.
  if (mode == kASModeOncePerContent) {
    for (TItem* item : day->items()) {
      const auto* page = dynamic_cast<const TAutoPage*>(item);
      if (page && page->URL() == url && page->CRCs() == CRCs) {
        if (skipped != nullptr) *skipped = true;
        return {};
      }
    }
  }

  std::u16string folder = day->AutoItemPath(now);
  ForceFolders(folder);
  std::u16string name = NewArchiveName();
  if (!WriteMarkedArchive(folder + name, ItemData)) return {};

  // Earlier saves go only after the new archive is on disk, so a failed write costs none of them.
  // The ids are gathered first because DeleteItem removes entries from the list that the loop
  // walks.
  if (mode == kASModeLatestOnly) {
    TItemIdsList same;
    for (TItem* item : day->items()) {
      if (item->URL() == url) same.push_back(item->id());
    }
    for (const TItemId& id : same) {
      DelItems.push_back(id);
      base.DeleteItem(id);
    }
  }

  TItem* item = day->items().AddNewPage();
  item->SetZQAFName(name);
  if (auto* page = dynamic_cast<TAutoPage*>(item)) page->SetCRCs(CRCs);
  FillNewItem(*item, ItemData, now);
  return item->id();
}

bool TItemsNew::RefreshItem(TItem& item, const TItemData& ItemData) {
  TDateTime now = NowLocal();
  TCat& cat = item.Cat();
  // Both old paths must be read before the name and date are set, because for an auto-saved page
  // they may change with the date.
  std::u16string old_archive = item.ZQAFullName();
  std::u16string old_thumb = item.ThumbFullName();
  std::u16string name = item.ZQAFName().empty() ? NewArchiveName() : FileNameOf(old_archive);
  // An auto-saved page lies in the hour folder of its date, and the new date
  // may fall into another hour.
  auto* day = dynamic_cast<TAutoDayCat*>(&cat);
  bool auto_page = day && dynamic_cast<TAutoPage*>(&item);
  std::u16string folder = auto_page ? day->AutoItemPath(now) : cat.FullName();
  ForceFolders(folder);
  std::u16string archive = folder + name;
  // Up to here the item is untouched, so a failed write can simply return.
  if (!WriteItemArchive(archive, ItemData)) return false;

  base.SetItemMetaData(item, ItemData);
  if (item.ZQAFName().empty()) item.SetZQAFName(name);
  item.SetDate(now);
  item.SetIsImg(3);
  std::u16string thumb = item.ThumbFullName();
  // Reached when the archive's path changed: a page saved at 14:50 and refreshed at 15:10 moves to
  // another hour folder under the same file name. The old files are then removed. With an
  // unchanged path the archive was replaced in place, and deleting the old path would delete the
  // new archive.
  if (!old_archive.empty() && old_archive != archive) {
    // New data without a thumbnail keeps the old picture, which has to follow the archive to its
    // new folder.
    if (ItemData.thumbnail.empty() && IsExistingFile(old_thumb)) ForceMoveFile(old_thumb, thumb);
    ForceDeleteFile(old_thumb);
    ForceDeleteFile(old_archive);
  }
  if (!thumb.empty()) WriteItemThumbnail(thumb, ItemData);
  item.CheckThumb();
  cat.MarkItemsChanged();
  // The next show prepares the files just written.
  ShowItemsCache().DeleteItem(base.BaseId(), item.id());
  return true;
}

bool TItemsNew::RefreshBookmark(TItem& item, const TItemData& ItemData) {
  FillNewItem(item, ItemData, NowLocal());
  item.Cat().MarkItemsChanged();
  ShowItemsCache().DeleteItem(base.BaseId(), item.id());
  return true;
}

TItemId TItemsNew::ReplaceByOtherKind(TItem& item, const TItemData& ItemData, bool AsPage,
                                      bool& refreshed) {
  TCat& cat = item.Cat();
  TItemId old_id = item.id();
  // The neighbour's id is needed later, when the old item is gone. With A, B, C and B replaced by
  // X, the list becomes A, B, C, X, then A, C, X, and X is put back before C: A, X, C. After
  // DeleteItem the reference item must not be used.
  TItemId next_id = item.NextItemId();
  // The new item comes first: when it can't be made, the old one stays.
  TItemId new_id = AsPage ? SavePage(cat.id(), ItemData) : SaveBookmark(cat.id(), ItemData);
  if (new_id.IsEmpty()) return {};
  base.DeleteItem(old_id);
  TItem* created = nullptr;
  if (cat.FindItem(new_id, created) && created) cat.items().ReinsertItemId(*created, next_id);
  refreshed = true;
  return new_id;
}

TItemId TItemsNew::RefreshOrSaveItem(const TItemId& ItemId, const TItemData& ItemData,
                                     bool& refreshed) {
  refreshed = false;
  if (ItemId.IsEmpty()) return {};
  TItem* item = nullptr;
  // The id still names a category when its item is gone, so the page is saved there as new, and
  // refreshed stays false.
  if (!base.FindItem(ItemId, item) || !item) return SavePage(ItemId.CatId, ItemData);
  if (IsPage(*item)) {
    if (!RefreshItem(*item, ItemData)) return {};
    refreshed = true;
    return item->id();
  }
  return ReplaceByOtherKind(*item, ItemData, true, refreshed);
}

TItemId TItemsNew::RefreshOrSaveBookmark(const TItemId& ItemId, const TItemData& ItemData,
                                         bool& refreshed) {
  refreshed = false;
  if (ItemId.IsEmpty()) return {};
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item) || !item) return SaveBookmark(ItemId.CatId, ItemData);
  // A bookmark is updated in place and keeps its id; a page is exchanged for a bookmark, which has
  // a new one.
  if (IsBookmark(*item)) {
    RefreshBookmark(*item, ItemData);
    refreshed = true;
    return item->id();
  }
  return ReplaceByOtherKind(*item, ItemData, false, refreshed);
}

}  // namespace sorvane

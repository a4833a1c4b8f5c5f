// The open base in memory: the tree of categories, each with its chain of
// items. Categories and items know their folders and files on disk, their
// change marks (what must be saved) and how they map to the records of the
// category and item files. Two orders live side by side: the id lists are
// for lookup; the chains (first child / next) are the user's order, in which
// files are written and clients are served.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/date_helpers.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "server/base/id_lists.h"

namespace sorvane {

class TBaseBaseInterface;
class TCatCont;
class TItemCont;
class TCat;
class TCatList;

// The sort setting of a category; stored as its ordinal.
enum SortType : int32_t {
  AscNone = 0,
  AscName = 1,
  AscDate = 2,
  AscURL = 3,
  DescNone = 4,
  DescName = 5,
  DescDate = 6,
  DescURL = 7,
};

// The kind of a category (its CType).
enum TCatType : int32_t {
  ctTopCat = 0,  // TTopCat, TAutoCat
  ctNormal = 1,
  ctAutoYM = 2,
  ctAutoDay = 3,
};

// The ids of the fixed top categories with a role.
constexpr int32_t kSorvaneCatId = 1;
constexpr int32_t kSavedItemsCatId = 2;
constexpr int32_t kAutoSavedCatId = 3;
constexpr int32_t kSearchResultsCatId = 5;
// The highest id of a top category; user categories lie above it.
constexpr int32_t kLastTopCatId = 10;
// The ten top categories in the order a base creates them.
constexpr std::array<int32_t, 10> kTopCatIds = {1, 3, 5, 2, 4, 6, 7, 8, 9, 10};

// The fixed title and folder name of a top category (empty for the reserved ones).
std::u16string TopCatTitle(int32_t id);
std::u16string TopCatFolderName(int32_t id);

// One stored item of a category: a page, an auto-saved page or a bookmark.
class TItem {
 public:
  // Appended at the end of cat's item chain; not added to the id list.
  TItem(TCat& cat, int32_t IdId);
  virtual ~TItem() = default;
  TItem(const TItem&) = delete;
  TItem& operator=(const TItem&) = delete;

  // Everything but the id and the archive name.
  virtual void Assign(const TItem& source);
  virtual void ToContainer(TItemCont& cont) const;
  virtual void FromContainer(const TItemCont& cont);
  // The archive's full path; empty for a bookmark.
  virtual std::u16string ZQAFullName() const;
  // The thumbnail's full path (the archive path with ".jpg"); empty without
  // an archive name.
  virtual std::u16string ThumbFullName() const;
  virtual bool HasContent() const = 0;

  const TItemId& id() const { return FId; }
  TCat& Cat() const { return *cat_; }
  TItem* NextItem() const { return next_; }
  TItem* PrevItem() const { return prev_; }
  // Empty ids for none.
  TItemId NextItemId() const;
  TItemId PrevItemId() const;

  TDateTime Date() const { return FDate; }
  const std::u16string& Title() const { return FTitle; }
  const std::u16string& Comment() const { return FComment; }
  const std::u16string& KeyWords() const { return FKeyWords; }
  const std::string& AdF() const { return FAdF; }
  const std::u16string& AdD() const { return FAdD; }
  const std::string& AdF2() const { return FAdF2; }
  const std::string& AdD2() const { return FAdD2; }
  const std::string& Icon() const { return FIcon; }
  const std::u16string& URL() const { return FURL; }
  TIconMark IconMark() const { return FIconMark; }
  int32_t ImgHeight() const { return FImgHeight; }
  int32_t ImgWidth() const { return FImgWidth; }
  uint8_t IsImg() const { return FIsImg; }
  const std::u16string& ZQAFName() const { return FFName; }

  // Each setter stores a different value and marks the category's items changed.
  void SetDate(TDateTime value);
  void SetTitle(const std::u16string& value);
  void SetComment(const std::u16string& value);
  void SetKeyWords(const std::u16string& value);
  void SetAdF(const std::string& value);
  void SetAdD(const std::u16string& value);
  void SetAdF2(const std::string& value);
  void SetAdD2(const std::string& value);
  void SetIcon(const std::string& value);
  void SetURL(const std::u16string& value);
  void SetIconMark(TIconMark value);
  void SetImgHeight(int32_t value);
  void SetImgWidth(int32_t value);
  void SetIsImg(uint8_t value);
  void SetZQAFName(const std::u16string& value);

  bool HasThumbnail() const { return FImgHeight > 0; }
  // "<archive name>.jpg"
  std::u16string ThumbFName() const;
  // The thumbnail file's bytes; empty when missing.
  std::string Thumbnail() const;
  // "data:image/jpeg;base64,..." of the thumbnail; empty when there is none.
  std::string ThumbnailAsDataUrl() const;
  // Takes the thumbnail's picture size, or 0 x 0 when it cannot be read.
  void CheckThumb();
  // The one-time check of a loaded item: the legacy icon file, the standard
  // mark, the thumbnail size.
  void CheckIco();

  // The item's record text as the item file last got it; empty once a field
  // changed, so that a save serialises only the items that changed.
  const std::string& RecordText() const { return FRecordText; }
  void KeepRecordText(std::string text) const { FRecordText = std::move(text); }
  // True once the item file holds this item's record (read from it or
  // written to it); a change to such an item needs the file written whole.
  bool InItemFile() const { return FInItemFile; }
  void SetInItemFile() const { FInItemFile = true; }

 protected:
  template <typename T>
  void SetField(T& field, const T& value);

 private:
  friend class TItemList;
  friend class TCat;

  TItemId FId;
  mutable std::string FRecordText;
  mutable bool FInItemFile = false;
  TDateTime FDate = 0;
  std::u16string FTitle;
  std::u16string FComment;
  std::u16string FKeyWords;
  std::string FAdF;
  std::u16string FAdD;
  std::string FAdF2;
  std::string FAdD2;
  std::string FIcon;
  std::u16string FURL;
  TIconMark FIconMark = mkCustom;
  int32_t FImgHeight = 0;
  int32_t FImgWidth = 0;
  uint8_t FIsImg = 0;
  std::u16string FFName;
  TCat* cat_;
  TItem* next_ = nullptr;
  TItem* prev_ = nullptr;
};

// A stored page with its archive.
class TPage : public TItem {
 public:
  using TItem::TItem;
  bool HasContent() const override { return true; }
};

// A page saved automatically; its archive lies in the hour folder of its day
// category.
class TAutoPage : public TPage {
 public:
  using TPage::TPage;
  void Assign(const TItem& source) override;
  void ToContainer(TItemCont& cont) const override;
  void FromContainer(const TItemCont& cont) override;
  std::u16string ZQAFullName() const override;
  std::u16string ThumbFullName() const override;

  const std::string& CRCs() const { return FCRCs; }
  void SetCRCs(const std::string& value);

 private:
  std::u16string ArchivePath() const;
  std::string FCRCs;
};

// An address without stored content.
class TBookmark : public TItem {
 public:
  using TItem::TItem;
  std::u16string ZQAFullName() const override { return {}; }
  bool HasContent() const override { return false; }
};

// A category's items by id; the chain order lives in the items themselves.
class TItemList : public TDataIdList<TItem> {
 public:
  explicit TItemList(TCat& owner) : cat(&owner) {}

  // A new id and a new page (an auto page in a day category), appended;
  // marks the category and its items changed.
  TItem* AddNewPage();
  TItem* AddNewBookmark();
  // Loading: the given item id, appended, no change marks. Null for id 0.
  TItem* AddExistsPage(int32_t id);
  TItem* AddExistsBookmark(int32_t id);
  // Moves item before the item NextId of this category (to the end when
  // NextId is empty or unknown); marks the items changed.
  void ReinsertItemId(TItem& item, const TItemId& NextId);
  // Unlinks and frees the item; marks the category and its items changed.
  void DeleteId(const TItemId& id);

  TCat* cat;

 private:
  TItem* Add(std::unique_ptr<TItem> item);
  std::unique_ptr<TItem> MakePage(int32_t id);
  // An item came or went: the category's records carry a new count.
  void MarkCountChanged();
  void Unlink(TItem& item);
  void LinkBefore(TItem& item, TItem* next);
};

// A category of the tree.
class TCat {
 public:
  // Linked as the last child of parent (as the last top category without
  // one); not added to the list's ids. CreateNew marks it changed.
  TCat(TCatList& CatList, TCat* parent, int32_t id, bool CreateNew);
  virtual ~TCat();
  TCat(const TCat&) = delete;
  TCat& operator=(const TCat&) = delete;

  virtual void ToContainer(TCatCont& cont);
  virtual void FromContainer(const TCatCont& cont);
  virtual std::u16string MakeTitleForCopy() const;
  virtual TCatType CType() const = 0;

  int32_t id() const { return FId; }
  TDateTime Date() const { return FDate; }
  const std::u16string& Title() const { return FTitle; }
  const std::u16string& comment() const { return FComment; }
  const std::u16string& FName() const { return FFName; }
  const TItemId& ThumbItemId() const { return FThumbItemId; }
  const std::string& Icon() const { return FIcon; }
  int32_t SortBy() const { return FSortBy; }
  // The stored item count (-1 unknown); meaningful only while not Filled.
  int32_t StoredItemCount() const { return FItemCount; }

  void SetTitle(const std::u16string& value);
  void SetComment(const std::u16string& value);
  void SetFName(const std::u16string& value);
  void SetThumbItemId(const TItemId& value);
  void SetIcon(const std::string& value);
  // A different value marks the category and its items changed.
  void SetSortBy(int32_t value);
  // Loading only: the creation date as stored.
  void SetDate(TDateTime value) { FDate = value; }

  TCatList& cats() const { return *cats_; }
  TCat* ParentCat() const { return parent_; }
  TCat* FirstChildCat() const { return first_child_; }
  TCat* NextCat() const { return next_; }
  TCat* PrevCat() const { return prev_; }
  TCat* LastChildCat() const;
  // 0 for none.
  int32_t ParentCatId() const;
  int32_t NextCatId() const;
  int32_t PrevCatId() const;
  int32_t LastChildCatId() const;
  TItem* FirstChildItem() const { return first_item_; }
  TItem* LastChildItem() const { return last_item_; }
  // Empty id for none.
  TItemId LastChildItemId() const;

  TItemList& items() const { return *items_; }
  // True once the items have been read from the category's item file.
  bool Filled = false;

  // Frees the items and starts an empty list (not Filled).
  void ClearItems();
  // True when this category is cat or one of cat's ancestors.
  bool InParents(const TCat& cat) const;
  // The titles from the top category down, joined by delim.
  std::u16string FullCategory(std::u16string_view delim) const;
  // The same without the top category (a top category gives its own title).
  std::u16string FullCategoryWithoutTopParent(std::u16string_view delim) const;
  // Loads the items when needed; only the item part of ItemId is compared.
  bool FindItem(const TItemId& ItemId, TItem*& item);
  // Loads the items; the first item in id order with the same address.
  TItem* FindItemWithURL(const std::u16string& url);
  // Loads the items; the one the fuzzy address finder picks.
  TItem* FuzzyFindItemWithURL(const std::u16string& url);
  // The fixed title of categories 1, 2, 3 and 5, else the title.
  std::u16string PermanentTitle() const;
  // Takes a "cat.ico" of the folder as the icon and deletes the file.
  void CheckCatIco();
  // Chooses the free folder name "cat<id>" in the parent's folder, sets it
  // and creates the folder.
  void MakeFname();
  // name (or "new folder"), else name1, name2, ... free among the children.
  std::u16string UnusedChildCatTitle(const std::u16string& name) const;
  bool HasChildCatWithTitle(const std::u16string& name, int32_t& id) const;
  // Whether a new save may go into this category.
  bool IsSavableFolder() const;
  TCat* LastSiblingCat() const;
  // The stored count while not loaded (loading when unknown), else the
  // list's count.
  int32_t GetItemCount();
  // Makes the stored count unknown, so that it is counted on next use.
  void ForgetStoredItemCount() { FItemCount = -1; }

  // The category's folder: parent's folder + folder name + "/".
  std::u16string FullName() const;

  void MarkCatChanged();
  void MarkItemsChanged();
  void MarkCatAndItemsChanged();
  void MarkAsSaved();
  bool HasChanges() const { return FCatChanged || FItemsChanged; }
  bool CatChanged() const { return FCatChanged; }
  bool ItemsChanged() const { return FItemsChanged; }

  // The item file as this base last wrote or read it, so that new items can
  // be appended to it instead of writing it whole: its size in bytes (-1
  // when the next save must write it whole) and how many of the first items
  // of the chain it holds.
  int64_t ItemFileSize() const { return FItemFileSize; }
  int32_t ItemsInFile() const { return FItemsInFile; }
  // The file now holds every item of the chain (each marked InItemFile by
  // the writer) and is size bytes long.
  void SetItemFileWritten(int64_t size);
  // The next save writes the item file whole.
  void ForgetItemFile() { FItemFileSize = -1; }
  // Items are about to be read from the item file: any change to one after
  // this makes the file take a whole write.
  void StartItemFileRead() { FOnlyItemsAdded = true; }
  // True while every change since the item file was written is an item
  // added at the end of the chain (with the fields it was given).
  bool OnlyItemsAdded() const { return FOnlyItemsAdded; }

 protected:
  // Loads the items through the base when they are not loaded.
  void EnsureLoaded();

 private:
  friend class TCatList;
  friend class TItemList;
  friend class TItem;

  // A new item at the end of the chain, or a field of one not yet in the
  // item file, changed: the file can take it as an appended record.
  void MarkItemAdded();

  int32_t FId;
  int32_t FItemCount = -1;
  bool FCatChanged = false;
  bool FItemsChanged = false;
  bool FOnlyItemsAdded = false;
  int32_t FItemsInFile = 0;
  int64_t FItemFileSize = -1;
  TDateTime FDate = 0;
  std::u16string FTitle;
  std::u16string FComment;
  std::u16string FFName;
  TItemId FThumbItemId;
  std::string FIcon;
  int32_t FSortBy = AscNone;
  TCatList* cats_;
  TCat* first_child_ = nullptr;
  TCat* next_ = nullptr;
  TCat* prev_ = nullptr;
  TCat* parent_ = nullptr;
  TItem* first_item_ = nullptr;
  TItem* last_item_ = nullptr;
  std::unique_ptr<TItemList> items_;
};

// A top category (also the reserved ones).
class TTopCat : public TCat {
 public:
  using TCat::TCat;
  TCatType CType() const override { return ctTopCat; }
};

// The top category of auto-saved pages; its children are year-month categories.
class TAutoCat : public TTopCat {
 public:
  using TTopCat::TTopCat;
  // The child of that year-month name (exact comparison).
  bool HasYM(const std::u16string& AutoYMName, int32_t& id) const;
};

// A category the user made.
class TNormalCat : public TCat {
 public:
  using TCat::TCat;
  TCatType CType() const override { return ctNormal; }
};

// A year-month category below the auto category; its children are days.
class TAutoYMCat : public TCat {
 public:
  using TCat::TCat;
  void ToContainer(TCatCont& cont) override;
  void FromContainer(const TCatCont& cont) override;
  TCatType CType() const override { return ctAutoYM; }

  const std::u16string& AutoYMName() const { return FAutoYMName; }
  void SetAutoYMName(const std::u16string& value) { FAutoYMName = value; }
  bool HasDay(const std::u16string& AutoDayName, int32_t& id) const;

 private:
  std::u16string FAutoYMName;
};

// A day category below a year-month category; its pages lie in hour folders.
class TAutoDayCat : public TCat {
 public:
  using TCat::TCat;
  void ToContainer(TCatCont& cont) override;
  void FromContainer(const TCatCont& cont) override;
  // The parent's title, a blank and the own title.
  std::u16string MakeTitleForCopy() const override;
  TCatType CType() const override { return ctAutoDay; }

  const std::u16string& AutoDayName() const { return FAutoDayName; }
  void SetAutoDayName(const std::u16string& value) { FAutoDayName = value; }
  // The folder of the auto-saved pages of that date's hour: FullName + "hh/".
  std::u16string AutoItemPath(TDateTime date) const;

 private:
  std::u16string FAutoDayName;
};

// Every category of a base by id, with the first top category and the
// list's change marks.
class TCatList : public TDataIdList<TCat> {
 public:
  explicit TCatList(TBaseBaseInterface& base) : FBase(&base) {}
  ~TCatList() override;

  TBaseBaseInterface& Base() const { return *FBase; }
  TCat* FirstChild() const { return FFirstChild; }

  // A top category with its fixed title and folder name (a TAutoCat for 3).
  TCat* AddTopCat(int32_t id);
  // A loaded category of kind ctNormal, ctAutoYM or ctAutoDay, not marked
  // changed. Null for id 0 or another kind.
  TCat* AddExists(TCat* parent, int32_t id, TCatType ACType);
  // New ids and new categories, marked changed.
  TCat* NewNormal(TCat* parent);
  TAutoYMCat* NewAutoYM(TCat* parent, const std::u16string& AutoYMName);
  TAutoDayCat* NewAuto(TCat* parent, const std::u16string& AutoDayName);

  bool FindCat(int32_t CatId, TCat*& cat) const;
  bool FindItem(const TItemId& ItemId, TItem*& item) const;

  // Unlinks a category below the top from its parent's chain.
  void CutCat(TCat& cat);
  // Links cat into ParentCat's chain before NextCat (last when null).
  void InsertCat(TCat* NextCat, TCat& ParentCat, TCat& cat);
  void InsertCatId(TCat& cat, TCat& ParentCat, int32_t NextId);
  void ReinsertCatId(TCat& cat, TCat& ParentCat, int32_t NextId);
  // Unlinks and frees that one category and its items.
  void DeleteId(int32_t id);
  void Clear() override;

  void MarkCatsChanged() { FCatsChanged = true; }
  void MarkItemsChanged() { FItemsChanged = true; }
  // Only the item count of a category changed: the category file takes it
  // with its next write, and it is counted again after a crash.
  void MarkCountsChanged() { FCountsChanged = true; }
  void MarkAsSaved();
  bool HasCatsChanged() const { return FCatsChanged; }
  bool HasItemsChanged() const { return FItemsChanged; }
  bool HasCountsChanged() const { return FCountsChanged; }

 private:
  friend class TCat;
  template <typename T>
  T* Add(std::unique_ptr<T> cat);
  void Unlink(TCat& cat);

  TBaseBaseInterface* FBase;
  TCat* FFirstChild = nullptr;
  bool FCatsChanged = false;
  bool FItemsChanged = false;
  bool FCountsChanged = false;
};

}  // namespace sorvane

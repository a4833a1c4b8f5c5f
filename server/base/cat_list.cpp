/*
 * Holds the category tree of a base and the items in each category, and tracks what must be
 * written back to disk. Two structures run side by side: the id lists own and index the objects,
 * while plain parent, sibling and item pointers keep the order shown to the user, so an object has
 * to be unlinked from its chain before its list frees it. A category's items are read only on
 * first need, through EnsureLoaded. Loading copies container values straight into the fields,
 * whereas ordinary setters compare first and then raise change marks on the category and the
 * category list. Paths on disk are not stored whole but built by walking up the parents.
 */
#include "server/base/cat_list.h"

#include <utility>

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/fuzzy_find.h"
#include "common/picture_sizes.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "server/base/base_interface.h"
#include "server/base/record_stream.h"

namespace sorvane {

namespace {

constexpr char kIconDataPrefix[] = "data:image/x-icon;base64,";

// Only the blanks go here, not the other characters <= 32 that TrimRightBlanks takes.
std::u16string TrimRightSpaces(std::u16string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == u' ') --end;
  return std::u16string(text.substr(0, end));
}

// A stored folder or file name made one plain component of a path: a name
// read from a damaged or foreign file must not climb out of its folder.
std::u16string PathComponent(std::u16string_view name) {
  // Separators and zero characters become "_" first, so "a/b" gives "a_b" and "..\x" gives ".._x".
  // After that only a name that is exactly "." or ".." could still leave the folder, and the last
  // test turns it into "_".
  std::u16string result(name);
  for (char16_t& ch : result) {
    if (ch == u'/' || ch == u'\\' || ch == 0) ch = u'_';
  }
  if (result == u"." || result == u"..") result = u"_";
  return result;
}

// The name with its extension (from the last "." of the last component)
// replaced by ext; ext appended when there is none.
std::u16string ChangeFileExt(std::u16string_view path, std::u16string_view ext) {
  size_t slash = path.find_last_of(u'/');
  size_t dot = path.find_last_of(u'.');
  // A dot before the last slash belongs to a folder: "d.1/page" has no extension and becomes
  // "d.1/page.jpg", while "d/p1.zqa" becomes "d/p1.jpg".
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) {
    dot = path.size();
  }
  return std::u16string(path.substr(0, dot)) + std::u16string(ext);
}

}  // namespace

std::u16string TopCatTitle(int32_t id) {
  switch (id) {
    case kSorvaneCatId:
      return u"Varnholt Sorvane";
    case kSavedItemsCatId:
      return u"Saved Items";
    case kAutoSavedCatId:
      return u"Auto Saved";
    case kSearchResultsCatId:
      return u"Search Results";
    default:
      return {};
  }
}

// An empty name means the category has no folder of its own: TCat::FullName then returns the
// folder above it, which for a top category is the base folder.
std::u16string TopCatFolderName(int32_t id) {
  switch (id) {
    case kSavedItemsCatId:
      return u"Data";
    case kAutoSavedCatId:
      return u"Auto";
    default:
      return {};
  }
}

// --- TItem -------------------------------------------------------------------------

TItem::TItem(TCat& cat, int32_t IdId) : FId{cat.id(), IdId}, cat_(&cat) {
  // The item hangs itself at the end of the category's chain here, before any list owns it, so the
  // order of creation is the order of the chain. The ids must therefore be checked before an item
  // is constructed.
  prev_ = cat.last_item_;
  if (prev_) {
    prev_->next_ = this;
  } else {
    cat.first_item_ = this;
  }
  cat.last_item_ = this;
}

template <typename T>
void TItem::SetField(T& field, const T& value) {
  // An equal value leaves all marks alone, so storing the same data again causes no write.
  if (field == value) return;
  field = value;
  FRecordText.clear();
  // An item already in the item file makes its stored record outdated, and MarkItemsChanged
  // withdraws FOnlyItemsAdded. An item not yet in the file is still a pure addition, however often
  // it is edited, so MarkItemAdded leaves that flag as it is.
  if (FInItemFile) {
    cat_->MarkItemsChanged();
  } else {
    cat_->MarkItemAdded();
  }
}

TItemId TItem::NextItemId() const {
  return next_ ? next_->id() : TItemId{};
}

TItemId TItem::PrevItemId() const {
  return prev_ ? prev_->id() : TItemId{};
}

void TItem::SetDate(TDateTime value) {
  SetField(FDate, value);
}
void TItem::SetTitle(const std::u16string& value) {
  SetField(FTitle, value);
}
void TItem::SetComment(const std::u16string& value) {
  SetField(FComment, value);
}
void TItem::SetKeyWords(const std::u16string& value) {
  SetField(FKeyWords, value);
}
void TItem::SetAdF(const std::string& value) {
  SetField(FAdF, value);
}
void TItem::SetAdD(const std::u16string& value) {
  SetField(FAdD, value);
}
void TItem::SetAdF2(const std::string& value) {
  SetField(FAdF2, value);
}
void TItem::SetAdD2(const std::string& value) {
  SetField(FAdD2, value);
}
void TItem::SetIcon(const std::string& value) {
  SetField(FIcon, value);
}
void TItem::SetURL(const std::u16string& value) {
  SetField(FURL, value);
}
void TItem::SetIconMark(TIconMark value) {
  SetField(FIconMark, value);
}
void TItem::SetImgHeight(int32_t value) {
  SetField(FImgHeight, value);
}
void TItem::SetImgWidth(int32_t value) {
  SetField(FImgWidth, value);
}
void TItem::SetIsImg(uint8_t value) {
  SetField(FIsImg, value);
}
void TItem::SetZQAFName(const std::u16string& value) {
  SetField(FFName, value);
}

// Goes through the setters, so the target is marked changed where values differ. The id and the
// archive name FFName are not copied: the target keeps its own identity and its own file.
void TItem::Assign(const TItem& source) {
  SetURL(source.FURL);
  SetTitle(source.FTitle);
  SetDate(source.FDate);
  SetIconMark(source.FIconMark);
  SetComment(source.FComment);
  SetKeyWords(source.FKeyWords);
  SetAdF(source.FAdF);
  SetAdD(source.FAdD);
  SetAdF2(source.FAdF2);
  SetAdD2(source.FAdD2);
  SetIcon(source.FIcon);
  SetIsImg(source.FIsImg);
  SetImgHeight(source.FImgHeight);
  SetImgWidth(source.FImgWidth);
}

void TItem::ToContainer(TItemCont& cont) const {
  cont.Title = FTitle;
  cont.Comment = FComment;
  cont.KeyWords = FKeyWords;
  cont.AdF = FAdF;
  cont.AdD = FAdD;
  cont.AdF2 = FAdF2;
  cont.AdD2 = FAdD2;
  cont.FName = FFName;
  cont.URL = FURL;
  cont.Date = FDate;
  cont.IconMark = FIconMark;
  cont.Icon = FIcon;
  cont.IsImg = FIsImg;
  cont.ImgHeight = FImgHeight;
  cont.ImgWidth = FImgWidth;
  // Only the number within the category goes out; the category half of the id is left to the
  // context of the record.
  cont.id = FId.id;
}

// Loading: the stored values as they stand, without change marks.
void TItem::FromContainer(const TItemCont& cont) {
  // The id is not taken from the container, because the constructor has already fixed it.
  FRecordText.clear();
  FTitle = cont.Title;
  FComment = cont.Comment;
  FKeyWords = cont.KeyWords;
  FAdF = cont.AdF;
  FAdD = cont.AdD;
  FAdF2 = cont.AdF2;
  FAdD2 = cont.AdD2;
  FFName = cont.FName;
  FURL = cont.URL;
  FDate = cont.Date;
  FIconMark = cont.IconMark;
  FIcon = cont.Icon;
  FIsImg = cont.IsImg;
  FImgHeight = cont.ImgHeight;
  FImgWidth = cont.ImgWidth;
}

std::u16string TItem::ZQAFullName() const {
  // Without an archive name there is no archive: never the folder itself.
  if (FFName.empty()) return {};
  return cat_->FullName() + PathComponent(FFName);
}

std::u16string TItem::ThumbFullName() const {
  if (FFName.empty()) return {};
  return ChangeFileExt(cat_->FullName() + PathComponent(FFName), u".jpg");
}

// The bare stored name with ".jpg", without folder and without PathComponent. TCat::FromContainer
// compares it with the legacy thumbnail name.
std::u16string TItem::ThumbFName() const {
  if (FFName.empty()) return {};
  return ChangeFileExt(FFName, u".jpg");
}

std::string TItem::Thumbnail() const {
  std::u16string path = ThumbFullName();
  if (path.empty()) return {};
  return LoadFileToAnsiStr(path);
}

std::string TItem::ThumbnailAsDataUrl() const {
  std::string bytes = Thumbnail();
  if (bytes.empty()) return {};
  return "data:image/jpeg;base64," + Base64Encode(bytes);
}

// Brings the stored picture size in line with the thumbnail on disk; a missing or unreadable
// thumbnail gives 0 by 0. The setters compare first, so an unchanged size marks nothing.
void TItem::CheckThumb() {
  std::u16string path = ThumbFullName();
  std::u16string mime;
  TMediaSize size;
  if (!path.empty() && IsExistingFile(path) && GetFileMediaSize(path, mime, size)) {
    SetImgHeight(size.Height);
    SetImgWidth(size.Width);
  } else {
    SetImgHeight(0);
    SetImgWidth(0);
  }
}

void TItem::CheckIco() {
  // The value 3 is set at the end of this method, so the work is done once per item and later
  // calls return here.
  if (FIsImg == 3) return;
  std::u16string archive = ZQAFullName();
  if (archive.size() >= 3) {
    // Swaps the last three characters, which counts on an extension of three letters: ".../p1.zqa"
    // gives ".../p1.ico".
    std::u16string ico = archive.substr(0, archive.size() - 3) + u"ico";
    if (IsExistingFile(ico)) {
      // An icon already held in the record wins over the one in the file. The file goes in either
      // case, since the icon lives in the record from now on.
      if (FIcon.empty()) {
        std::string bytes = LoadFileToAnsiStr(ico);
        if (!bytes.empty()) SetIcon(kIconDataPrefix + Base64Encode(bytes));
      }
      ForceDeleteFile(ico);
    }
  }
  // A custom mark without icon data would have nothing to show, so it falls back to the standard
  // mark.
  if (FIcon.empty() && FIconMark == mkCustom) SetIconMark(mkStandard);
  SetIsImg(3);
  CheckThumb();
}

// --- TAutoPage ---------------------------------------------------------------------

void TAutoPage::Assign(const TItem& source) {
  TPage::Assign(source);
  // The source may be an ordinary page or a bookmark, which has no CRCs; the target then keeps the
  // ones it had.
  if (const auto* page = dynamic_cast<const TAutoPage*>(&source)) SetCRCs(page->FCRCs);
}

void TAutoPage::ToContainer(TItemCont& cont) const {
  TPage::ToContainer(cont);
  if (auto* page = dynamic_cast<TPageCont*>(&cont)) page->CRCs = FCRCs;
}

void TAutoPage::FromContainer(const TItemCont& cont) {
  TPage::FromContainer(cont);
  if (const auto* page = dynamic_cast<const TPageCont*>(&cont)) FCRCs = page->CRCs;
}

void TAutoPage::SetCRCs(const std::string& value) {
  SetField(FCRCs, value);
}

std::u16string TAutoPage::ArchivePath() const {
  if (ZQAFName().empty()) return {};
  // Pages of a day category lie one level deeper, in a folder for the hour of their date. The path
  // thus follows Date(): moving the date to another hour makes the same item point to another
  // file.
  if (const auto* day = dynamic_cast<const TAutoDayCat*>(&Cat())) {
    return day->AutoItemPath(Date()) + PathComponent(ZQAFName());
  }
  return Cat().FullName() + PathComponent(ZQAFName());
}

std::u16string TAutoPage::ZQAFullName() const {
  return ArchivePath();
}

std::u16string TAutoPage::ThumbFullName() const {
  std::u16string path = ArchivePath();
  return path.empty() ? path : ChangeFileExt(path, u".jpg");
}

// --- TItemList ---------------------------------------------------------------------

std::unique_ptr<TItem> TItemList::MakePage(int32_t id) {
  // The kind of page follows from the category: day categories get TAutoPage, whose paths include
  // the hour folder.
  if (dynamic_cast<TAutoDayCat*>(cat)) return std::make_unique<TAutoPage>(*cat, id);
  return std::make_unique<TPage>(*cat, id);
}

TItem* TItemList::Add(std::unique_ptr<TItem> item) {
  // The plain pointer is taken before the move, which leaves item empty. The constructor has
  // already put the object in the chain; this step only gives it an owner and an entry under its
  // id.
  TItem* raw = item.get();
  AddObject(static_cast<uint32_t>(raw->id().id), std::move(item));
  return raw;
}

TItem* TItemList::AddNewPage() {
  TItem* item = Add(MakePage(static_cast<int32_t>(NewId())));
  MarkCountChanged();
  return item;
}

TItem* TItemList::AddNewBookmark() {
  TItem* item = Add(std::make_unique<TBookmark>(*cat, static_cast<int32_t>(NewId())));
  MarkCountChanged();
  return item;
}

void TItemList::MarkCountChanged() {
  // The count is part of the category's record in both files: the item
  // file, written now, has it at once.
  cat->FCatChanged = true;
  cat->MarkItemAdded();
  cat->cats_->MarkCountsChanged();
}

// For records read from the item file: the id is given, nothing is marked changed, and the item is
// flagged as present in the file so that a later edit counts as a change to an existing record.
// The id test comes first because constructing the item would already link it.
TItem* TItemList::AddExistsPage(int32_t id) {
  if (id <= 0) return nullptr;
  TItem* item = Add(MakePage(id));
  item->SetInItemFile();
  return item;
}

TItem* TItemList::AddExistsBookmark(int32_t id) {
  if (id <= 0) return nullptr;
  TItem* item = Add(std::make_unique<TBookmark>(*cat, id));
  item->SetInItemFile();
  return item;
}

void TItemList::Unlink(TItem& item) {
  if (item.prev_) {
    item.prev_->next_ = item.next_;
  } else {
    cat->first_item_ = item.next_;
  }
  if (item.next_) {
    item.next_->prev_ = item.prev_;
  } else {
    cat->last_item_ = item.prev_;
  }
  item.prev_ = nullptr;
  item.next_ = nullptr;
}

// Expects an item that is in no chain; a null next means the end. With A, B, C and C unlinked,
// placing C before B takes A from B's prev_, then sets A's next_ and B's prev_ to C, giving A, C,
// B.
void TItemList::LinkBefore(TItem& item, TItem* next) {
  item.next_ = next;
  item.prev_ = next ? next->prev_ : cat->last_item_;
  if (item.prev_) {
    item.prev_->next_ = &item;
  } else {
    cat->first_item_ = &item;
  }
  if (next) {
    next->prev_ = &item;
  } else {
    cat->last_item_ = &item;
  }
}

void TItemList::ReinsertItemId(TItem& item, const TItemId& NextId) {
  // Taken out first, so that the neighbours read by LinkBefore are those without the item. An
  // empty or unknown NextId, or the item's own id, moves it to the end.
  Unlink(item);
  TItem* next = nullptr;
  if (!NextId.IsEmpty() && NextId.id > 0) {
    GetById(static_cast<uint32_t>(NextId.id), next);
    if (next == &item) next = nullptr;
  }
  LinkBefore(item, next);
  cat->MarkItemsChanged();
}

void TItemList::DeleteId(const TItemId& id) {
  int index = 0;
  if (id.id <= 0 || !Find(static_cast<uint32_t>(id.id), index)) return;
  // Unlinking needs the item's neighbours, so it must come before Delete frees the item.
  Unlink(*GetObject(index));
  Delete(index);
  MarkCountChanged();
  // A record that goes needs the file written whole.
  cat->MarkItemsChanged();
}

// --- TCat --------------------------------------------------------------------------

TCat::TCat(TCatList& CatList, TCat* parent, int32_t id, bool CreateNew)
    : FId(id), FDate(NowLocal()), cats_(&CatList), items_(std::make_unique<TItemList>(*this)) {
  parent_ = parent;
  TCat* last = parent ? parent->LastChildCat() : nullptr;
  // Top categories have no parent and form a chain of their own that starts at FFirstChild. A new
  // category goes to the end of whichever chain it belongs to.
  if (!parent) {
    last = CatList.FFirstChild;
    while (last && last->next_) last = last->next_;
  }
  prev_ = last;
  if (last) {
    last->next_ = this;
  } else if (parent) {
    parent->first_child_ = this;
  } else {
    CatList.FFirstChild = this;
  }
  // Categories restored from a file pass false and stay unmarked; otherwise merely opening a base
  // would cause a write.
  if (CreateNew) MarkCatChanged();
}

TCat::~TCat() = default;

TCat* TCat::LastChildCat() const {
  TCat* cat = first_child_;
  while (cat && cat->next_) cat = cat->next_;
  return cat;
}

int32_t TCat::ParentCatId() const {
  return parent_ ? parent_->FId : 0;
}
int32_t TCat::NextCatId() const {
  return next_ ? next_->FId : 0;
}
int32_t TCat::PrevCatId() const {
  return prev_ ? prev_->FId : 0;
}
int32_t TCat::LastChildCatId() const {
  TCat* last = LastChildCat();
  return last ? last->FId : 0;
}
TItemId TCat::LastChildItemId() const {
  return last_item_ ? last_item_->id() : TItemId{};
}

void TCat::SetTitle(const std::u16string& value) {
  if (FTitle == value) return;
  FTitle = value;
  MarkCatChanged();
}
void TCat::SetComment(const std::u16string& value) {
  if (FComment == value) return;
  FComment = value;
  MarkCatChanged();
}
void TCat::SetFName(const std::u16string& value) {
  if (FFName == value) return;
  FFName = value;
  MarkCatChanged();
}
void TCat::SetThumbItemId(const TItemId& value) {
  if (FThumbItemId == value) return;
  FThumbItemId = value;
  MarkCatChanged();
}
void TCat::SetIcon(const std::string& value) {
  if (FIcon == value) return;
  FIcon = value;
  MarkCatChanged();
}
void TCat::SetSortBy(int32_t value) {
  if (FSortBy == value) return;
  FSortBy = value;
  // The other setters here mark only the category; a new sort order marks its items as well.
  MarkCatAndItemsChanged();
}

void TCat::ToContainer(TCatCont& cont) {
  cont.Title = FTitle;
  cont.comment = FComment;
  cont.ThumbItemId = FThumbItemId;
  cont.FName = FFName;
  cont.Icon = FIcon;
  cont.Date = FDate;
  cont.SortBy = FSortBy;
  cont.id = FId;
  // May read the item file when the count is not known yet, which is why this method is not const.
  cont.ItemCount = GetItemCount();
}

void TCat::FromContainer(const TCatCont& cont) {
  FDate = cont.Date;
  FSortBy = cont.SortBy;
  // These two take only the date and the sort order from the file. Saved Items below also takes
  // comment, icon, count and thumbnail, but keeps the title and folder name given by AddTopCat, on
  // which the paths of everything beneath it depend.
  if (FId == kSorvaneCatId || FId == kAutoSavedCatId) return;
  if (FId != kSavedItemsCatId) {
    FTitle = cont.Title;
    FFName = cont.FName;
  }
  FComment = cont.comment;
  FIcon = cont.Icon;
  FItemCount = cont.ItemCount;
  FThumbItemId = cont.ThumbItemId;
  if (!cont.Thumb.empty()) {
    // The legacy key named the thumbnail file; it becomes the item's id once.
    EnsureLoaded();
    for (TItem* item : *items_) {
      if (item->ThumbFName() == cont.Thumb) {
        FThumbItemId = item->id();
        MarkCatChanged();
        break;
      }
    }
  }
}

std::u16string TCat::MakeTitleForCopy() const {
  return FTitle;
}

void TCat::ClearItems() {
  // The chain ends point into the list replaced below, so they are cleared along with it. With
  // Filled false, the next EnsureLoaded asks the base to load the items again.
  first_item_ = nullptr;
  last_item_ = nullptr;
  items_ = std::make_unique<TItemList>(*this);
  Filled = false;
  FOnlyItemsAdded = false;
  FItemsInFile = 0;
  FItemFileSize = -1;
}

void TCat::SetItemFileWritten(int64_t size) {
  FItemFileSize = size;
  FItemsInFile = items_->Count();
  // From here on memory and file agree. The flag holds while items are merely added, and is
  // dropped by MarkCatChanged or MarkItemsChanged.
  FOnlyItemsAdded = true;
}

// Asks whether this category is cat itself or one of its ancestors, not the reverse. For category
// 5 with child 9, InParents(9) called on 5 is true, and InParents(5) called on 9 is false.
bool TCat::InParents(const TCat& cat) const {
  for (const TCat* walk = &cat; walk; walk = walk->parent_) {
    if (walk->FId == FId) return true;
  }
  return false;
}

std::u16string TCat::FullCategory(std::u16string_view delim) const {
  std::u16string result = FTitle;
  for (const TCat* walk = parent_; walk; walk = walk->parent_) {
    result = walk->FTitle + std::u16string(delim) + result;
  }
  return result;
}

std::u16string TCat::FullCategoryWithoutTopParent(std::u16string_view delim) const {
  if (!parent_) return FTitle;
  std::u16string result = FTitle;
  // Stops at the ancestor that has no parent, so its title is left out: "Saved Items" > "Work" >
  // "Taxes" gives "Work/Taxes" with "/" as delimiter. A top category itself returns its own title.
  for (const TCat* walk = parent_; walk && walk->parent_; walk = walk->parent_) {
    result = walk->FTitle + std::u16string(delim) + result;
  }
  return result;
}

void TCat::EnsureLoaded() {
  if (!Filled) cats_->Base().LoadCatById(FId);
}

bool TCat::FindItem(const TItemId& ItemId, TItem*& item) {
  item = nullptr;
  EnsureLoaded();
  // Only the item number is looked up; the category half of the id is not compared, so the caller
  // must already have the right category, as TCatList::FindItem does.
  if (ItemId.id <= 0) return false;
  return items_->GetById(static_cast<uint32_t>(ItemId.id), item);
}

TItem* TCat::FindItemWithURL(const std::u16string& url) {
  EnsureLoaded();
  for (TItem* item : *items_) {
    if (SameUrl(item->URL(), url)) return item;
  }
  return nullptr;
}

TItem* TCat::FuzzyFindItemWithURL(const std::u16string& url) {
  EnsureLoaded();
  TItemList& list = *items_;
  // The search sees the items as positions in the id list, not in chain order, and the index it
  // returns is read back the same way. A negative index means nothing was close enough.
  TFFDataItems data(list.Count(),
                    [&list](int position) { return list.GetObject(position)->URL(); });
  data.IsFiles = true;
  double score = 0;
  int index = FuzzyFindUrl(url, data, score, false);
  return index < 0 ? nullptr : list.GetObject(index);
}

std::u16string TCat::PermanentTitle() const {
  std::u16string fixed = TopCatTitle(FId);
  return fixed.empty() ? FTitle : fixed;
}

void TCat::CheckCatIco() {
  std::u16string path = FullName() + u"cat.ico";
  if (!IsExistingFile(path)) return;
  std::string bytes = LoadFileToAnsiStr(path);
  // Unlike TItem::CheckIco, an icon file found here replaces an icon already set.
  if (!bytes.empty()) SetIcon(kIconDataPrefix + Base64Encode(bytes));
  ForceDeleteFile(path);
}

void TCat::MakeFname() {
  std::u16string folder = parent_ ? parent_->FullName() : cats_->Base().BasePath();
  // The name comes from the id, "cat12" for id 12, made unique within the parent's folder, so the
  // category must already have its final parent. It is set before the folder is created because
  // FullName is built from it.
  SetFName(UniqueFileNameIn(folder, u"cat" + Utf8ToWide(std::to_string(FId))));
  ForceFolders(FullName());
}

std::u16string TCat::UnusedChildCatTitle(const std::u16string& name) const {
  std::u16string base = name.empty() ? u"new folder" : name;
  std::u16string candidate = base;
  int32_t id = 0;
  // The plain name is tried first, then numbers from 1: with "new folder" and "new folder1" taken,
  // the result is "new folder2". Titles are compared exactly, so a different letter case counts as
  // free.
  for (int n = 1; HasChildCatWithTitle(candidate, id); ++n) {
    candidate = base + Utf8ToWide(std::to_string(n));
  }
  return candidate;
}

// Looks at direct children only; id is left untouched when none matches.
bool TCat::HasChildCatWithTitle(const std::u16string& name, int32_t& id) const {
  for (TCat* child = first_child_; child; child = child->next_) {
    if (child->FTitle == name) {
      id = child->FId;
      return true;
    }
  }
  return false;
}

bool TCat::IsSavableFolder() const {
  if (FId == kSorvaneCatId || FId == kAutoSavedCatId || FId == kSearchResultsCatId) return false;
  return CType() != ctAutoYM && CType() != ctAutoDay;
}

TCat* TCat::LastSiblingCat() const {
  const TCat* cat = this;
  while (cat->next_) cat = cat->next_;
  return const_cast<TCat*>(cat);
}

// A loaded category counts its items. An unloaded one answers with the stored count, which spares
// reading its file, and only the value -1, for unknown, forces a load.
int32_t TCat::GetItemCount() {
  if (!Filled) {
    if (FItemCount != -1) return FItemCount;
    EnsureLoaded();
    // A top category without an item file of its own stays unread: it holds
    // none, and that changes nothing that is stored.
    if (!Filled) {
      FItemCount = 0;
      return 0;
    }
    // Only cats.dat lacks the count: it takes it with its next write. The
    // item file is as it was read and is not written again for it.
    cats_->MarkCountsChanged();
  }
  return items_->Count();
}

std::u16string TCat::FullName() const {
  std::u16string parent = parent_ ? parent_->FullName() : cats_->Base().BasePath();
  // Windows drops blanks at the end of a folder name, so they are removed here to match the folder
  // on disk. A name of nothing but blanks counts as no folder.
  std::u16string name = TrimRightSpaces(FFName);
  if (name.empty()) return parent;
  return parent + PathComponent(name) + u"/";
}

void TCat::MarkCatChanged() {
  FCatChanged = true;
  // The category's own record heads the item file.
  FOnlyItemsAdded = false;
  cats_->MarkCatsChanged();
}

// For a changed, moved or deleted record that the file already holds: an addition at the end would
// not bring the file up to date.
void TCat::MarkItemsChanged() {
  FItemsChanged = true;
  FOnlyItemsAdded = false;
  cats_->MarkItemsChanged();
}

// Differs from MarkItemsChanged only in leaving FOnlyItemsAdded alone; it never sets that flag, so
// an earlier full change stays in force.
void TCat::MarkItemAdded() {
  FItemsChanged = true;
  cats_->MarkItemsChanged();
}

void TCat::MarkCatAndItemsChanged() {
  MarkCatChanged();
  MarkItemsChanged();
}

// Clears this category's marks only; the list has its own in TCatList::MarkAsSaved.
void TCat::MarkAsSaved() {
  FCatChanged = false;
  FItemsChanged = false;
}

bool TAutoCat::HasYM(const std::u16string& AutoYMName, int32_t& id) const {
  for (TCat* child = FirstChildCat(); child; child = child->NextCat()) {
    auto* ym = dynamic_cast<TAutoYMCat*>(child);
    if (ym && ym->AutoYMName() == AutoYMName) {
      id = ym->id();
      return true;
    }
  }
  return false;
}

void TAutoYMCat::ToContainer(TCatCont& cont) {
  TCat::ToContainer(cont);
  cont.AutoYMName = FAutoYMName;
}

void TAutoYMCat::FromContainer(const TCatCont& cont) {
  TCat::FromContainer(cont);
  // The base class runs first because it sets FName, which stands in when the record has no
  // separate name.
  FAutoYMName = cont.AutoYMName.empty() ? FName() : cont.AutoYMName;
}

bool TAutoYMCat::HasDay(const std::u16string& AutoDayName, int32_t& id) const {
  for (TCat* child = FirstChildCat(); child; child = child->NextCat()) {
    auto* day = dynamic_cast<TAutoDayCat*>(child);
    if (day && day->AutoDayName() == AutoDayName) {
      id = day->id();
      return true;
    }
  }
  return false;
}

void TAutoDayCat::ToContainer(TCatCont& cont) {
  TCat::ToContainer(cont);
  cont.AutoDayName = FAutoDayName;
}

void TAutoDayCat::FromContainer(const TCatCont& cont) {
  TCat::FromContainer(cont);
  FAutoDayName = cont.AutoDayName.empty() ? FName() : cont.AutoDayName;
}

// A day's title says little away from its month, so the parent's title goes in front: "May" and
// "17" give "May 17".
std::u16string TAutoDayCat::MakeTitleForCopy() const {
  std::u16string parent = ParentCat() ? ParentCat()->Title() : std::u16string();
  return parent + u" " + Title();
}

std::u16string TAutoDayCat::AutoItemPath(TDateTime date) const {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDateTime(date, year, month, day, hour, minute, second, msec);
  // The hour always takes two digits: 7 gives "07" and 15 gives "15".
  char16_t hh[3] = {static_cast<char16_t>(u'0' + hour / 10),
                    static_cast<char16_t>(u'0' + hour % 10), 0};
  return FullName() + hh + u"/";
}

// --- TCatList ----------------------------------------------------------------------

TCatList::~TCatList() {
  // The chains are plain pointers and own nothing; the categories are freed by the id list.
  FFirstChild = nullptr;
}

template <typename T>
T* TCatList::Add(std::unique_ptr<T> cat) {
  T* raw = cat.get();
  AddObject(static_cast<uint32_t>(raw->id()), std::move(cat));
  return raw;
}

TCat* TCatList::AddTopCat(int32_t id) {
  if (id <= 0) return nullptr;
  std::unique_ptr<TCat> cat;
  if (id == kAutoSavedCatId) {
    cat = std::make_unique<TAutoCat>(*this, nullptr, id, false);
  } else {
    cat = std::make_unique<TTopCat>(*this, nullptr, id, false);
  }
  // Written to the fields directly, since these fixed names are no change to be saved.
  cat->FTitle = TopCatTitle(id);
  cat->FFName = TopCatFolderName(id);
  return Add(std::move(cat));
}

// Restores a category from a file under its stored id, without change marks. Types other than
// these three yield nullptr, and no object is built for them, so the tree stays as it was.
TCat* TCatList::AddExists(TCat* parent, int32_t id, TCatType ACType) {
  if (id <= 0) return nullptr;
  switch (ACType) {
    case ctNormal:
      return Add(std::make_unique<TNormalCat>(*this, parent, id, false));
    case ctAutoYM:
      return Add(std::make_unique<TAutoYMCat>(*this, parent, id, false));
    case ctAutoDay:
      return Add(std::make_unique<TAutoDayCat>(*this, parent, id, false));
    default:
      return nullptr;
  }
}

TCat* TCatList::NewNormal(TCat* parent) {
  return Add(std::make_unique<TNormalCat>(*this, parent, static_cast<int32_t>(NewId()), true));
}

TAutoYMCat* TCatList::NewAutoYM(TCat* parent, const std::u16string& AutoYMName) {
  auto cat = std::make_unique<TAutoYMCat>(*this, parent, static_cast<int32_t>(NewId()), true);
  cat->SetAutoYMName(AutoYMName);
  return Add(std::move(cat));
}

TAutoDayCat* TCatList::NewAuto(TCat* parent, const std::u16string& AutoDayName) {
  auto cat = std::make_unique<TAutoDayCat>(*this, parent, static_cast<int32_t>(NewId()), true);
  cat->SetAutoDayName(AutoDayName);
  return Add(std::move(cat));
}

bool TCatList::FindCat(int32_t CatId, TCat*& cat) const {
  cat = nullptr;
  if (CatId <= 0) return false;
  return GetById(static_cast<uint32_t>(CatId), cat);
}

// Can read a file: TCat::FindItem loads the category's items when they are not in memory yet.
bool TCatList::FindItem(const TItemId& ItemId, TItem*& item) const {
  item = nullptr;
  TCat* cat = nullptr;
  if (!FindCat(ItemId.CatId, cat)) return false;
  return cat->FindItem(ItemId, item);
}

void TCatList::Unlink(TCat& cat) {
  if (cat.prev_) {
    cat.prev_->next_ = cat.next_;
  } else if (cat.parent_) {
    cat.parent_->first_child_ = cat.next_;
  } else if (FFirstChild == &cat) {
    FFirstChild = cat.next_;
  }
  if (cat.next_) cat.next_->prev_ = cat.prev_;
  cat.prev_ = nullptr;
  cat.next_ = nullptr;
}

void TCatList::CutCat(TCat& cat) {
  // Top categories stay where they are. A category that is cut takes its subtree along, since its
  // child pointers are not touched.
  if (!cat.parent_) return;
  Unlink(cat);
  cat.parent_ = nullptr;
}

void TCatList::InsertCat(TCat* NextCat, TCat& ParentCat, TCat& cat) {
  // A next sibling that is the category itself or sits under another parent is no usable position,
  // so the category goes to the end instead. The category must be unlinked already, and ParentCat
  // must not lie inside its subtree, or the parent links would form a loop.
  if (NextCat && (NextCat == &cat || NextCat->parent_ != &ParentCat)) NextCat = nullptr;
  cat.parent_ = &ParentCat;
  cat.next_ = NextCat;
  cat.prev_ = NextCat ? NextCat->prev_ : ParentCat.LastChildCat();
  if (cat.prev_) {
    cat.prev_->next_ = &cat;
  } else {
    ParentCat.first_child_ = &cat;
  }
  if (NextCat) NextCat->prev_ = &cat;
}

void TCatList::InsertCatId(TCat& cat, TCat& ParentCat, int32_t NextId) {
  TCat* next = nullptr;
  // FindCat sets next to null for an unknown id, which puts the category last, as 0 does.
  if (NextId != 0) FindCat(NextId, next);
  InsertCat(next, ParentCat, cat);
}

void TCatList::ReinsertCatId(TCat& cat, TCat& ParentCat, int32_t NextId) {
  // Cutting comes first: if the category were still the last child of the same parent,
  // LastChildCat would return it and it would become its own previous sibling.
  CutCat(cat);
  InsertCatId(cat, ParentCat, NextId);
  MarkCatsChanged();
}

void TCatList::DeleteId(int32_t id) {
  int index = 0;
  if (id <= 0 || !Find(static_cast<uint32_t>(id), index)) return;
  TCat& cat = *GetObject(index);
  // Must precede Delete, which frees the category. No change mark is set here.
  Unlink(cat);
  // Children left to the caller must not point at freed memory.
  for (TCat* child = cat.first_child_; child; child = child->next_) child->parent_ = nullptr;
  Delete(index);
}

void TCatList::Clear() {
  FFirstChild = nullptr;
  TDataIdList<TCat>::Clear();
}

// Resets the marks of the list as a whole; those of the single categories are cleared by
// TCat::MarkAsSaved.
void TCatList::MarkAsSaved() {
  FCatsChanged = false;
  FItemsChanged = false;
  FCountsChanged = false;
}

}  // namespace sorvane

/*
 * Keeps the client's copy of the base in memory: categories in a map by id, each with a map of its
 * items, while neighbour links hold the display order. Server JSON enters through TCatList::Fill
 * and Add for categories and through TItemList::Add for items. A constructor links its node at the
 * end of a chain before a map takes ownership, and removing a single node cuts its links before
 * the map destroys it. Item lookups on a category run the FFillCat hook first, and new folders
 * come from FGetOrCreateFolder. Categories and items store icon indexes handed out by one shared
 * TIconsHolder.
 */
#include "client/core/client_model.h"

#include <algorithm>
#include <cstdio>

#include "client/core/srv_conn.h"
#include "common/fuzzy_find.h"
#include "common/interface_language.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::client {

namespace {

std::u16string Num(int32_t value) {
  return Utf8ToWide(std::to_string(value));
}

// These indexes lie inside the built-in strips (below 78), so they stay valid whatever marks or
// added icons are loaded.
int32_t CatDefaultIcon(int32_t id) {
  switch (id) {
    case kRootCatId:
      return 72;
    case kAutoCatId:
      return 74;
    case kFindCatId:
      return 75;
    default:
      return 73;
  }
}

// An icon file, or a picture of a kind the windows draw.
bool IsIconPicture(const std::string& bytes) {
  // The signature begins with a zero byte, so the string is built with an explicit length of 4;
  // without it the text would end at once and match anything.
  if (bytes.size() >= 6 && bytes.compare(0, 4, std::string("\0\0\1\0", 4)) == 0) return true;
  const std::u16string mime = MimeFromSignature(bytes);
  return mime == u"image/png" || mime == u"image/gif" || mime == u"image/jpeg" ||
         mime == u"image/bmp";
}

std::u16string ShortDate(TDateTime date) {
  int y, m, d, h, n, s, z;
  // A date that cannot be decoded gives empty text.
  if (!DecodeDateTime(date, y, m, d, h, n, s, z)) return {};
  char text[32];
  std::snprintf(text, sizeof(text), "%02d.%02d.%04d %02d:%02d:%02d", d, m, y, h, n, s);
  return Utf8ToWide(text);
}

}  // namespace

// --- icons -------------------------------------------------------------------

int32_t TIconsHolder::StripIconCount(const std::string& png) {
  // The width stands big-endian in the IHDR chunk right after the signature.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png.compare(12, 4, "IHDR") != 0)
    return 0;
  // The step through uint8_t matters where char is signed: a byte of 0x80 or more would otherwise
  // extend its sign and spoil the bits it is joined with.
  const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(png[at])); };
  const uint32_t width = byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
  // A remainder is dropped: a strip 40 pixels wide counts as 2 icons. The cap of 4096 keeps a
  // damaged width from inflating every index that follows the strip.
  return static_cast<int32_t>(std::min<uint32_t>(width / 16, 4096));
}

// The added icons survive a reload but are renumbered: if the new strips hold two more icons than
// the old ones, an icon at 100 moves to 102. An index stored earlier holds only while FixedCount
// stays the same.
void TIconsHolder::LoadSorvaneIcons() {
  FMarksSet1Def.clear();
  FMarksSet1.clear();
  FMarksSet2.clear();
  if (ZQSrv_) {
    TMarkIcons marks = ZQSrv_->GetMarkIcons();
    FMarksSet1Def = std::move(marks.MarksSet1Def);
    FMarksSet1 = std::move(marks.MarksSet1);
    FMarksSet2 = std::move(marks.MarksSet2);
    // Without labels in the answer the previous ones stay, so labels_ is never null here; GetLabel
    // and GetLabels use it unchecked.
    if (marks.jsLabels) labels_ = std::move(marks.jsLabels);
  }
  // The added icons follow the fixed part.
  LoadedIcons.clear();
  for (size_t i = 0; i < added_.size(); ++i)
    LoadedIcons[added_[i]] = FixedCount() + static_cast<int32_t>(i);
  ++generation_;
}

void TIconsHolder::ReloadIcons() {
  LoadSorvaneIcons();
}

// The bytes themselves are the key, so known icons are found before the picture check and are not
// examined again.
int32_t TIconsHolder::Add(const std::string& icon, int32_t def) {
  if (icon.empty()) return def;
  const auto found = LoadedIcons.find(icon);
  if (found != LoadedIcons.end()) return found->second;
  // Only pictures become icons.
  if (!IsIconPicture(icon)) return def;
  // The count before the push is the new icon's index. With no marks loaded, the first added icon
  // gets 78.
  const int32_t index = count();
  added_.push_back(icon);
  LoadedIcons.emplace(icon, index);
  return index;
}

void TIconsHolder::DeleteAllIcons() {
  added_.clear();
  LoadedIcons.clear();
  FMarksSet1Def.clear();
  FMarksSet1.clear();
  FMarksSet2.clear();
  // An empty object rather than null, because the label methods dereference it.
  labels_ = std::make_unique<TJSONData>();
  ++generation_;
}

std::string TIconsHolder::IconBytes(int32_t index) const {
  // Added icons start after the fixed part: with FixedCount at 100, index 103 is added_[3].
  // Built-in and mark indexes turn negative and are refused below.
  const int32_t at = index - FixedCount();
  if (at < 0 || at >= static_cast<int32_t>(added_.size())) return {};
  return added_[static_cast<size_t>(at)];
}

std::u16string TIconsHolder::GetLabel(int32_t ind) const {
  // Marks count from 0 here but from 1 in the JSON: ind 0 reads "mark1" and falls back to string
  // 70. The user's labels are read before the range check, which guards only the built-in strings.
  std::u16string label = labels_->GetWideStr(u"mark" + Num(ind + 1));
  if (!label.empty()) return label;
  if (ind < 0 || ind >= kMarkCount) return {};
  label = InterfaceString(70 + ind);
  return label.empty() ? EnglishString(70 + ind) : label;
}

std::unique_ptr<TJSONData> TIconsHolder::GetLabels() const {
  auto labels = std::make_unique<TJSONData>();
  for (int32_t i = 1; i <= kMarkCount; ++i) {
    const std::u16string name = u"mark" + Num(i);
    const std::u16string label = labels_->GetWideStr(name);
    if (!label.empty()) labels->AddWideStr(name, label);
  }
  return labels;
}

// --- items -------------------------------------------------------------------

TItem::TItem(TCat* c, TCat* pcat, const TItemId& item_id) : id(item_id), cat(c) {
  // The container's chain gets the item at its end.
  PrevItem = pcat->LastChildItem;
  // The item is now reachable through the chain although no map owns it yet; TItemList::Enter must
  // take it next. The chain belongs to pcat, which for a search result differs from the item's own
  // category c.
  if (PrevItem) PrevItem->NextItem = this;
  pcat->LastChildItem = this;
  if (!pcat->FirstChildItem) pcat->FirstChildItem = this;
}

std::u16string TItem::ShowUrl(std::u16string_view kind, int32_t container) const {
  std::u16string url = u"qdzq://show/";
  url += kind;
  url += u"/" + (cat ? cat->BaseId() : std::u16string()) + u"/";
  if (container != 0) url += u"container/" + Num(container) + u"/";
  url += Num(id.CatId) + u"/" + Num(id.id) + u"/";
  return url;
}

std::unique_ptr<TJSONData> TItem::ToJSON() const {
  auto json = std::make_unique<TJSONData>();
  JSONAddItemId(*json, u"itemId", id);
  json->AddWideStr(u"title", title);
  json->AddDate(u"date", date);
  json->AddWideStr(u"url", URL);
  json->AddInteger(u"imgH", ImgHeight);
  json->AddInteger(u"imgW", ImgWidth);
  json->AddInteger(u"iconMark", IconMark);
  // At either end of the chain the missing neighbour is written as an empty id.
  JSONAddItemId(*json, u"nextId", NextItem ? NextItem->id : TItemId{});
  JSONAddItemId(*json, u"prevId", PrevItem ? PrevItem->id : TItemId{});
  return json;
}

std::u16string TItem::NodeTitle(int32_t tttype, bool ShowDate) const {
  std::u16string text = tttype == 1 ? URL : title;
  // The date is added after the cut, so a long title never loses it. A text of exactly 140 units
  // stays whole; one of 141 becomes 140 plus the dots.
  if (text.size() > 140) text = text.substr(0, 140) + u"...";
  if (ShowDate) text += u"  -  " + ShortDate(date);
  return text;
}

TFindItem::TFindItem(TCat* container, TItem* real)
    : TItem(real->cat, container, real->id), FContainerCat(container), RealItem(real) {
  // These values are a snapshot of the real item. HasContent, however, still reads through
  // RealItem, so the real item must outlive the link.
  title = real->title;
  date = real->date;
  URL = real->URL;
  ImgHeight = real->ImgHeight;
  ImgWidth = real->ImgWidth;
  IcoIndex = real->IcoIndex;
  IconMark = real->IconMark;
}

std::u16string TFindItem::ZQURL() const {
  return ShowUrl(RealItem->HasContent() ? u"page" : u"bookmark",
                 FContainerCat ? FContainerCat->id : kFindCatId);
}

// --- item lists --------------------------------------------------------------

TItemList::~TItemList() {
  Clear();
}

void TItemList::Clear() {
  // No item is cut from the chain first: item destructors do not touch their neighbours, and
  // resetting both ends afterwards drops the whole chain.
  items_.clear();
  cat->FirstChildItem = nullptr;
  cat->LastChildItem = nullptr;
}

// Expects an item whose constructor has just linked it at the end of this category's chain; only
// the map entry is missing.
TItem* TItemList::Enter(std::unique_ptr<TItem> item) {
  // Taken before the move, which leaves the unique pointer empty.
  TItem* raw = item.get();
  // A folder's items mostly come in the order of their ids: each goes
  // after the last one without a search.
  if (!items_.empty() && items_.rbegin()->first < raw->id) {
    items_.emplace_hint(items_.end(), raw->id, std::move(item));
    return raw;
  }
  auto it = items_.find(raw->id);
  if (it != items_.end()) {
    // A second item under one id replaces the first.
    CutItem(it->second.get());
    // The old item is destroyed here, so pointers to it die. The new one keeps its place at the
    // end of the chain instead of taking the old position.
    it->second = std::move(item);
  } else {
    items_.emplace(raw->id, std::move(item));
  }
  return raw;
}

TItemFields TItemFields::FromJSON(const TJSONData& jsData) {
  TItemFields fields;
  JSONGetItemId(jsData, u"itemId", fields.id);
  fields.title = jsData.GetWideStr(u"title");
  fields.date = jsData.GetDate(u"date");
  fields.URL = jsData.GetWideStr(u"url");
  fields.ImgHeight = jsData.GetInteger(u"imgH");
  fields.ImgWidth = jsData.GetInteger(u"imgW");
  fields.IconMark = jsData.GetInteger(u"iconMark");
  fields.icon = jsData.GetStr(u"icon");
  fields.ItemType = jsData.GetInteger(u"itemType");
  return fields;
}

TItem* TItemList::Add(const TJSONData& jsData) {
  return Add(TItemFields::FromJSON(jsData));
}

// The bookmark test comes first, so a bookmark in a day category is still a TBookmark. Any other
// item type becomes a page.
TItem* TItemList::Add(TItemFields&& fields) {
  std::unique_ptr<TItem> item;
  if (fields.ItemType == itBookmark) {
    item = std::make_unique<TBookmark>(cat, cat, fields.id);
  } else if (dynamic_cast<TAutoDayCat*>(cat)) {
    item = std::make_unique<TAutoPage>(cat, cat, fields.id);
  } else {
    item = std::make_unique<TPage>(cat, cat, fields.id);
  }
  item->title = std::move(fields.title);
  item->date = fields.date;
  item->URL = std::move(fields.URL);
  item->ImgHeight = fields.ImgHeight;
  item->ImgWidth = fields.ImgWidth;
  item->IconMark = fields.IconMark;
  // Icons are shared across the whole category list; an empty or unusable one gives index 0.
  item->IcoIndex = cat->CatList->icons().Add(fields.icon, 0);
  return Enter(std::move(item));
}

TItem* TItemList::AddLink(TItem* item) {
  // The link is stored under the real item's id, so adding the same item twice leaves one link,
  // placed last.
  return Enter(std::make_unique<TFindItem>(cat, item));
}

TItem* TItemList::Find(const TItemId& ItemId) const {
  if (ItemId.IsEmpty()) return nullptr;
  auto it = items_.find(ItemId);
  return it == items_.end() ? nullptr : it->second.get();
}

void TItemList::DeleteById(const TItemId& ItemId) {
  auto it = items_.find(ItemId);
  if (it == items_.end()) return;
  // Must come before the erase: the destructor does not unlink, and the neighbours would keep
  // pointers to freed memory.
  CutItem(it->second.get());
  items_.erase(it);
}

// Touches only the links; the map still owns the item. Cutting an item that is already out of the
// chain changes nothing, since the ends are moved only when they point to it.
void TItemList::CutItem(TItem* item) {
  if (item->PrevItem) {
    item->PrevItem->NextItem = item->NextItem;
  } else if (cat->FirstChildItem == item) {
    cat->FirstChildItem = item->NextItem;
  }
  if (item->NextItem) {
    item->NextItem->PrevItem = item->PrevItem;
  } else if (cat->LastChildItem == item) {
    cat->LastChildItem = item->PrevItem;
  }
  item->NextItem = item->PrevItem = nullptr;
}

// Puts the item before NextItem, or at the end for null. The item must be out of the chain
// already, and NextItem must be in this one.
void TItemList::InsertItem(TItem* NextItem, TItem* item) {
  if (!NextItem) {
    item->PrevItem = cat->LastChildItem;
    item->NextItem = nullptr;
    if (cat->LastChildItem) cat->LastChildItem->NextItem = item;
    cat->LastChildItem = item;
    if (!cat->FirstChildItem) cat->FirstChildItem = item;
    return;
  }
  item->NextItem = NextItem;
  item->PrevItem = NextItem->PrevItem;
  if (NextItem->PrevItem) {
    NextItem->PrevItem->NextItem = item;
  } else {
    cat->FirstChildItem = item;
  }
  NextItem->PrevItem = item;
}

void TItemList::ReInsertItem(TItem* item, const TItemId& NextId, const TItemId& PrevId) {
  // Cut first, so that the chain's first item or a neighbour's NextItem cannot be the item itself,
  // which would then be linked to itself.
  CutItem(item);
  TItem* before = nullptr;
  if (NextId.IsEmpty()) {
    before = nullptr;
  } else if (PrevId.IsEmpty()) {
    before = cat->FirstChildItem;
  } else if (TItem* prev = Find(PrevId); prev && prev != item) {
    // The previous neighbour is preferred to the next one. In a chain 1, 2, 3, moving 1 with
    // PrevId 2 and NextId 3 finds 3 after 2 and gives 2, 1, 3. If neither neighbour is found, the
    // item goes to the end.
    before = prev->NextItem;
  } else if (TItem* next = Find(NextId); next && next != item) {
    before = next;
  }
  InsertItem(before, item);
}

// --- categories --------------------------------------------------------------

TCat::TCat(TCatList* list, TCat* parent, int32_t cat_id)
    : id(cat_id), CatList(list), FItems(std::make_unique<TItemList>(this)) {
  // The category is in the tree from here on, before TCatList::Add stores it in the map.
  list->AppendChild(parent, this);
}

TCat::~TCat() {
  // Clearing the items writes to this category's chain ends, so it is done while the category is
  // still whole.
  FItems.reset();
}

bool TCat::FindItem(const TItemId& ItemId, TItem*& item) {
  item = nullptr;
  if (ItemId.IsEmpty()) return false;
  // The hook may load the items now; the search then sees whatever the list holds.
  if (CatList->FFillCat) CatList->FFillCat(this);
  item = FItems->Find(ItemId);
  return item != nullptr;
}

void TCat::Clear() {
  FItems->Clear();
}

// Walks up from other, so it is true when this category is other itself or one of its ancestors; a
// null other gives false.
bool TCat::InParents(const TCat* other) const {
  for (const TCat* c = other; c; c = c->ParentCat) {
    if (c->id == id) return true;
  }
  return false;
}

bool TCat::IsChildren() const {
  if (FirstChildCat || FirstChildItem) return true;
  // Items not loaded yet still count, going by the number the server gave.
  return Filled == CatFilled::cfPart && CountItems >= 1;
}

std::u16string TCat::FullCategory(std::u16string_view delim) const {
  std::u16string text = title;
  for (const TCat* c = ParentCat; c; c = c->ParentCat)
    text = c->title + std::u16string(delim) + text;
  return text;
}

// For A, its child B and B's child C, with "/" as delim, C gives "B/C" where FullCategory gives
// "A/B/C". A top category gives its own title.
std::u16string TCat::FullCategoryWithoutTopCat(std::u16string_view delim) const {
  if (!ParentCat) return title;
  std::u16string text = title;
  for (const TCat* c = ParentCat; c && c->ParentCat; c = c->ParentCat) {
    text = c->title + std::u16string(delim) + text;
  }
  return text;
}

std::u16string TCat::FullTitle() const {
  std::u16string text;
  for (const TCat* c = this; c && c->ParentCat; c = c->ParentCat) {
    // Each title ends with a backslash and its own backslashes are doubled, so ForceFolder can
    // split the path again: B with a child C\D gives B\C\\D\. The top category is left out.
    text = ReplaceAll(c->title, u"\\", u"\\\\") + u"\\" + text;
  }
  return text;
}

// Once filled, the loaded items are counted, otherwise the server's number is shown; zero shows
// nothing.
std::u16string TCat::StaticText() const {
  if (Filled == CatFilled::cfFill) {
    const int32_t loaded = FItems->count();
    return loaded != 0 ? u"(" + Num(loaded) + u")" : std::u16string();
  }
  return CountItems != 0 ? u"(" + Num(CountItems) + u")" : std::u16string();
}

TCat* TCat::GetLastChildCat() const {
  TCat* c = FirstChildCat;
  while (c && c->NextCat) c = c->NextCat;
  return c;
}

TCat* TCat::CreateFolder(std::u16string_view name, bool ForceCreate) {
  int32_t child = 0;
  if (ForceCreate) {
    if (CatList->FGetOrCreateFolder) child = CatList->FGetOrCreateFolder(id, name);
  } else {
    // Without ForceCreate only an existing child is looked up. A miss leaves child at 0, which
    // gives null below.
    CatList->IsInChilds(id, name, child);
  }
  return child > 0 ? CatList->FindCat(child) : nullptr;
}

// Walks a path below this category, creating folders as needed. A single backslash ends a name and
// a doubled one stands for itself: B\C\\D means B, then C\D inside it.
TCat* TCat::ForceFolder(std::u16string_view titles) {
  int32_t current = id;
  std::u16string segment;
  auto resolve = [&]() -> bool {
    // An empty name, as after a trailing backslash, is skipped and stays at the current level.
    if (segment.empty()) return true;
    const int32_t next =
        CatList->FGetOrCreateFolder ? CatList->FGetOrCreateFolder(current, segment) : 0;
    segment.clear();
    if (next == 0) return false;
    current = next;
    return true;
  };
  for (size_t i = 0; i < titles.size(); ++i) {
    if (titles[i] != u'\\') {
      segment += titles[i];
    } else if (i + 1 < titles.size() && titles[i + 1] == u'\\') {
      segment += u'\\';
      ++i;
    } else if (!resolve()) {
      // When a folder cannot be had, the deepest one reached is returned, not null.
      return CatList->FindCat(current);
    }
  }
  // Handles a last name without a closing backslash. Its result is not needed, as current already
  // holds the level reached.
  resolve();
  return CatList->FindCat(current);
}

TItem* TCat::FindWithURL(std::u16string_view url, bool OnlyPages) {
  if (CatList->FFillCat) CatList->FFillCat(this);
  // Goes by id, not by display order: of several items with the same address, the one with the
  // lowest id is returned.
  for (const auto& [item_id, item] : FItems->ById()) {
    if (OnlyPages && !item->HasContent()) continue;
    if (SameUrl(item->URL, url)) return item.get();
  }
  return nullptr;
}

TItem* TCat::FindItemWithURL(std::u16string_view url) {
  return FindWithURL(url, false);
}

TItem* TCat::FindPageWithURL(std::u16string_view url) {
  return FindWithURL(url, true);
}

TItem* TCat::FuzzyFindWithURL(std::u16string_view url, bool OnlyPages) {
  if (CatList->FFillCat) CatList->FFillCat(this);
  std::vector<TItem*> candidates;
  // The finder answers with a position in this vector, so the vector must stay unchanged until the
  // result is turned back into an item.
  for (const auto& [item_id, item] : FItems->ById())
    if (!OnlyPages || item->HasContent()) candidates.push_back(item.get());
  TFFDataItems data(static_cast<int>(candidates.size()),
                    [&candidates](int position) { return candidates[position]->URL; });
  double score = 0;
  const int found = FuzzyFindUrl(std::u16string(url), data, score, false);
  return found >= 0 && found < static_cast<int>(candidates.size()) ? candidates[found] : nullptr;
}

TItem* TCat::FuzzyFindItemWithURL(std::u16string_view url) {
  return FuzzyFindWithURL(url, false);
}

TItem* TCat::FuzzyFindPageWithURL(std::u16string_view url) {
  return FuzzyFindWithURL(url, true);
}

std::u16string TCat::PermanentTitle() const {
  switch (id) {
    case kRootCatId:
      return u"Varnholt Sorvane";
    case kDataCatId:
      return u"Saved Items";
    case kAutoCatId:
      return u"Auto Saved";
    case kFindCatId:
      return u"Search Results";
    default:
      return title;
  }
}

// The bytes are kept even when they are no usable picture; the index then falls back to the
// category's default.
void TCat::SetIcon(const std::string& icon) {
  FIcon = icon;
  IcoIndex = CatList->icons().Add(icon, CatDefaultIcon(id));
}

int32_t TCat::RealCatSelectedIndex() const {
  if (id == kRootCatId || id == kAutoCatId || id == kFindCatId) return CatDefaultIcon(id);
  // Only the default folder icon has a separate selected image, 73 becoming 76; an icon of the
  // category's own is drawn the same either way.
  return IcoIndex == 73 ? 76 : IcoIndex;
}

std::u16string TCat::BaseId() const {
  return CatList->BaseId;
}

std::u16string TCat::ZQURL() const {
  if (id == kRootCatId) return u"qdzq://show/doc/index.html";
  return u"qdzq://show/cat/" + BaseId() + u"/" + Num(id) + u"/index.html";
}

TItemIdsList TFind::ItemIds() const {
  TItemIdsList ids;
  // Follows the chain, not the map, because the map is sorted by id.
  for (const TItem* i = FirstChildItem; i; i = i->NextItem) ids.push_back(i->id);
  return ids;
}

int32_t TAutoYMCat::Month() const {
  // The month starts at 0 so that a failed decode does not leave it unset.
  int y, m = 0, d, h, n, s, z;
  DecodeDateTime(date, y, m, d, h, n, s, z);
  return m;
}

std::u16string TAutoDayCat::BuildNewTitle() const {
  return (ParentCat ? ParentCat->title : std::u16string()) + u" " + title;
}

// --- the category list ---------------------------------------------------------

TCatList::TCatList(TSrvConn* ZQSrv, TFillCat FillCat, TGetOrCreateFolder GetOrCreateFolder)
    : FFillCat(std::move(FillCat)),
      FGetOrCreateFolder(std::move(GetOrCreateFolder)),
      icons_(std::make_unique<TIconsHolder>(ZQSrv)) {}

TCatList::~TCatList() {
  Clear();
}

// Category destructors touch only their own items, so the order of destruction does not matter.
// The icons, the hooks and BaseId are kept.
void TCatList::Clear() {
  cats_.clear();
  FirstChild = SorvaneCat = DataCat = AutoCat = nullptr;
}

void TCatList::AppendChild(TCat* parent, TCat* cat) {
  cat->ParentCat = parent;
  cat->NextCat = nullptr;
  // No last child is stored, so the siblings are walked each time; appending costs time in
  // proportion to their number.
  TCat* last = parent ? parent->GetLastChildCat() : FirstChild;
  if (!parent) {
    while (last && last->NextCat) last = last->NextCat;
  }
  cat->PrevCat = last;
  if (last) {
    last->NextCat = cat;
  } else if (parent) {
    parent->FirstChildCat = cat;
  } else {
    FirstChild = cat;
  }
}

void TCatList::Fill(const TJSONData& jsData) {
  for (int32_t i = 0; i < jsData.count(); ++i) {
    const TJSONData* element = jsData.GetObject(i);
    if (!element) continue;
    Add(*element);
    // The parent is added before its children, so each child finds it by its parentId. Nothing is
    // cleared beforehand: ids not in the JSON stay.
    if (const TJSONData* children = element->GetObject(u"children")) Fill(*children);
  }
}

TCat* TCatList::Add(const TJSONData& jsData) {
  const int32_t id = jsData.GetInteger(u"catId");
  const int32_t ctype = jsData.GetInteger(u"cType");
  TCat* parent = FindCat(jsData.GetInteger(u"parentId"));
  // This also takes the old category's items and its whole subtree, so an id sent again starts
  // empty.
  if (TCat* old = FindCat(id)) Remove(old);
  std::unique_ptr<TCat> cat;
  // A kind outside the known ones is an ordinary category.
  if (ctype == ctTopCat && id == kFindCatId) {
    cat = std::make_unique<TFind>(this, parent, id);
  } else if (ctype == ctTopCat) {
    cat = std::make_unique<TTopCat>(this, parent, id);
  } else if (ctype == ctAutoYM) {
    cat = std::make_unique<TAutoYMCat>(this, parent, id);
  } else if (ctype == ctAutoDay) {
    cat = std::make_unique<TAutoDayCat>(this, parent, id);
  } else {
    cat = std::make_unique<TCat>(this, parent, id);
  }
  cat->title = jsData.GetWideStr(u"title");
  cat->comment = jsData.GetWideStr(u"comment");
  cat->date = jsData.GetDate(u"date");
  cat->SortBy = jsData.GetInteger(u"sortBy");
  cat->SetIcon(jsData.GetStr(u"icon"));
  JSONGetItemId(jsData, u"thumbItemId", cat->ThumbItemId);
  if (id == kRootCatId || id == kAutoCatId || id == kFindCatId || ctype == ctAutoYM) {
    // These take no count from the server: CountItems stays 0, and StaticText shows only items
    // really loaded.
    cat->Filled = CatFilled::cfFill;
  } else {
    cat->CountItems = jsData.GetInteger(u"itemCount");
  }
  TCat* raw = cat.get();
  cats_[id] = std::move(cat);
  return raw;
}

// A category already in the tree is returned as it is; the JSON does not update it.
TCat* TCatList::AddCatIfNotExist(const TJSONData& jsData, bool& isNew) {
  if (TCat* cat = FindCat(jsData.GetInteger(u"catId"))) {
    isNew = false;
    return cat;
  }
  isNew = true;
  TCat* cat = Add(jsData);
  const int32_t parent_id = jsData.GetInteger(u"parentId");
  // A parent the tree does not hold leaves the category at the top level.
  if (TCat* parent = parent_id != 0 ? FindCat(parent_id) : nullptr) {
    // Add put the category last among its siblings; the neighbour ids now move it to its proper
    // place.
    ReInsertCat(cat, parent, jsData.GetInteger(u"nextId"), jsData.GetInteger(u"prevId"));
  }
  return cat;
}

bool TCatList::FindCat(int32_t CatId, TCat*& cat) const {
  cat = FindCat(CatId);
  return cat != nullptr;
}

TCat* TCatList::FindCat(int32_t CatId) const {
  auto it = cats_.find(CatId);
  return it == cats_.end() ? nullptr : it->second.get();
}

bool TCatList::FindItem(const TItemId& ItemId, TItem*& item) {
  item = nullptr;
  TCat* cat = FindCat(ItemId.CatId);
  // This can run the fill hook for the category, so even a lookup may load items.
  return cat && cat->FindItem(ItemId, item);
}

// The category's own children stay attached, so a whole branch moves with it. The map still owns
// it, and ParentCat is null until it is inserted again.
void TCatList::CutCat(TCat* cat) {
  if (cat->PrevCat) {
    cat->PrevCat->NextCat = cat->NextCat;
  } else if (cat->ParentCat) {
    if (cat->ParentCat->FirstChildCat == cat) cat->ParentCat->FirstChildCat = cat->NextCat;
  } else if (FirstChild == cat) {
    FirstChild = cat->NextCat;
  }
  if (cat->NextCat) cat->NextCat->PrevCat = cat->PrevCat;
  cat->NextCat = cat->PrevCat = nullptr;
  cat->ParentCat = nullptr;
}

// NextCat must be a child of ParentCat, or a top-level category when ParentCat is null; a null
// NextCat appends.
void TCatList::InsertCat(TCat* NextCat, TCat* ParentCat, TCat* cat) {
  if (!NextCat) {
    AppendChild(ParentCat, cat);
    return;
  }
  cat->ParentCat = ParentCat;
  cat->NextCat = NextCat;
  cat->PrevCat = NextCat->PrevCat;
  if (NextCat->PrevCat) {
    NextCat->PrevCat->NextCat = cat;
  } else if (ParentCat) {
    ParentCat->FirstChildCat = cat;
  } else {
    FirstChild = cat;
  }
  NextCat->PrevCat = cat;
}

void TCatList::ReInsertCat(TCat* cat, TCat* ParentCat, int32_t NextId, int32_t PrevId) {
  CutCat(cat);
  auto sibling = [&](int32_t id) -> TCat* {
    TCat* c = FindCat(id);
    // A named neighbour counts only if it is under the new parent; linking to one elsewhere would
    // join two sibling chains.
    return c && c != cat && c->ParentCat == ParentCat ? c : nullptr;
  };
  TCat* before = nullptr;
  if (NextId == 0) {
    before = nullptr;
  } else if (PrevId == 0) {
    // Under a parent without children this is null, and the category is simply appended.
    before = ParentCat ? ParentCat->FirstChildCat : FirstChild;
  } else if (TCat* prev = sibling(PrevId)) {
    // With children 10, 11, 12, moving 12 with PrevId 10 and NextId 11 finds 11 after 10 and gives
    // 10, 12, 11.
    before = prev->NextCat;
  } else if (TCat* next = sibling(NextId)) {
    before = next;
  }
  InsertCat(before, ParentCat, cat);
}

void TCatList::Remove(TCat* cat) {
  while (cat->FirstChildCat) Remove(cat->FirstChildCat);
  CutCat(cat);
  // The shortcuts are cleared before the category is destroyed, so none is left pointing to it.
  if (SorvaneCat == cat) SorvaneCat = nullptr;
  if (DataCat == cat) DataCat = nullptr;
  if (AutoCat == cat) AutoCat = nullptr;
  // Destroys the category together with its items; cat must not be used after this.
  cats_.erase(cat->id);
}

void TCatList::DeleteById(int32_t CatId) {
  if (TCat* cat = FindCat(CatId)) Remove(cat);
}

bool TCatList::IsInChilds(int32_t ParentId, std::u16string_view name, int32_t& id) const {
  TCat* parent = FindCat(ParentId);
  // A parent the tree does not hold means a search of the top level. Titles must match exactly,
  // the first match in display order wins, and id is left untouched when there is none.
  for (TCat* c = parent ? parent->FirstChildCat : FirstChild; c; c = c->NextCat) {
    if (c->title == name) {
      id = c->id;
      return true;
    }
  }
  return false;
}

}  // namespace sorvane::client

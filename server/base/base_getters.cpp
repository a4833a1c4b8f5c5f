#include "server/base/base_getters.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "common/file_functions.h"
#include "common/file_iter.h"
#include "common/fuzzy_find.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "server/base/base_interface.h"
#include "server/base/cat_list.h"
#include "server/base/citation_styles.h"
#include "server/base/id_utils.h"
#include "server/base/recent_cats.h"
#include "server/base/work_pool.h"

namespace sorvane {

namespace {

// The extension shows at most this many items at once; above it only the
// first page of them comes with the category, the rest by id.
constexpr size_t kChromeItemsAtOnce = 20;
constexpr size_t kChromeFirstItems = 10;

// A folder's items are written on up to this many threads, each with at
// least this many of them, in parts of kItemsPerPart items; no more than
// kPartsAhead parts wait to be joined, so that the text beside the answer
// stays small whatever the folder's size.
constexpr size_t kWriterThreads = 8;
constexpr size_t kItemsPerThread = 2048;
constexpr size_t kItemsPerPart = 512;
constexpr size_t kPartsAhead = 2 * kWriterThreads;

// Half a millisecond as a date-time: file times and request times are
// compared in whole seconds, the doubles may differ in the last bits.
constexpr double kHalfMsec = 0.5 / 86400000.0;

int64_t RoundUpToCluster(int64_t length, int64_t ClusterSize) {
  if (ClusterSize <= 0) return length;
  return (length + ClusterSize - 1) / ClusterSize * ClusterSize;
}

// The date-time with its milliseconds set to 0.
TDateTime WithoutMsecs(TDateTime value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  if (!DecodeDateTime(value, year, month, day, hour, minute, second, msec)) return value;
  TDateTime result = value;
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, 0, result)) return value;
  return result;
}

// The last write time of a file in local time; false when it is missing.
bool FileLastWriteTime(const std::u16string& path, TDateTime& time) {
  if (path.empty()) return false;
  TFileIter iter(path);
  if (!iter.IsValid() || iter.IsDirectory()) return false;
  time = FileTimeToLocalDateTime(iter.ftLastWriteTime());
  return true;
}

// The item object of PageToJSON written as its stringify writes it (the
// caller brings the item's icon state up to date first): members
// separated by ",\r\n", a pair [catId, id] the same way, numbers of 32 bits
// in plain decimals. Wide texts are turned into UTF-8 through scratch.
class TItemWriter {
 public:
  explicit TItemWriter(std::string& out) : out_(out) {}

  void Write(TItem& item) {
    // Literals of known length: no strlen for each of them, item after item.
    using namespace std::string_view_literals;
    out_ += "{\"itemId\":"sv;
    Pair(item.id());
    out_ += ",\r\n\"title\":"sv;
    Wide(item.Title());
    out_ += ",\r\n\"date\":"sv;
    AppendJSONString(out_, DateTimeToIsoUtc(item.Date()));
    out_ += ",\r\n\"url\":"sv;
    Wide(item.URL());
    out_ += ",\r\n\"imgH\":"sv;
    Number(item.ImgHeight());
    out_ += ",\r\n\"imgW\":"sv;
    Number(item.ImgWidth());
    out_ += ",\r\n\"iconMark\":"sv;
    Number(item.IconMark());
    out_ += ",\r\n\"icon\":"sv;
    AppendJSONString(out_, item.Icon());
    out_ += ",\r\n\"nextId\":"sv;
    Pair(item.NextItemId());
    out_ += ",\r\n\"prevId\":"sv;
    Pair(item.PrevItemId());
    out_ += ",\r\n\"itemType\":"sv;
    Number(item.HasContent() ? itPage : itBookmark);
    out_ += '}';
  }

  // The items of a list, separated as the array's stringify separates them.
  void WriteAll(TItem* const* items, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (i != 0) out_.append(",\r\n", 3);
      Write(*items[i]);
    }
  }

  // Room for what Write appends for item, but for escapes.
  static size_t Estimate(const TItem& item) {
    return 240 + 3 * (item.Title().size() + item.URL().size()) + item.Icon().size();
  }

 private:
  void Number(int32_t value) {
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out_.append(buf, static_cast<size_t>(end - buf));
  }
  void Pair(const TItemId& id) {
    out_ += '[';
    Number(id.CatId);
    out_.append(",\r\n", 3);
    Number(id.id);
    out_ += ']';
  }
  // Plain ASCII needs no conversion, only the copy into bytes.
  void Wide(std::u16string_view text) {
    scratch_.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] >= 0x80) {
        AppendJSONString(out_, WideToUtf8(text));
        return;
      }
      scratch_[i] = static_cast<char>(text[i]);
    }
    AppendJSONString(out_, scratch_);
  }

  std::string& out_;
  std::string scratch_;
};

// The items' text appended to out as the one writer would write it, the
// parts written on threads and joined in order by one of them while the
// others go on; false, out left as it is, when a thread ran out of memory.
// A writer waits while kPartsAhead parts wait to be joined: the text beside
// out stays a few parts, not a copy of the answer.
bool WriteInParts(const std::vector<TItem*>& items, size_t threads, std::string& out) {
  const size_t parts = (items.size() + kItemsPerPart - 1) / kItemsPerPart;
  std::vector<std::string> texts(parts);
  std::vector<char> ready(parts, 0);
  std::mutex lock;
  std::condition_variable changed;
  size_t joined = 0;
  bool failed = false;
  std::atomic<size_t> next{0};
  const size_t begin = out.size();
  auto fail = [&] {
    std::lock_guard hold(lock);
    failed = true;
    changed.notify_all();
  };
  auto join = [&] {
    try {
      for (size_t part = 0; part < parts; ++part) {
        std::string text;
        {
          std::unique_lock hold(lock);
          changed.wait(hold, [&] { return failed || ready[part] != 0; });
          if (failed) return;
          text.swap(texts[part]);
        }
        if (part != 0) out.append(",\r\n", 3);
        out += text;
        std::lock_guard hold(lock);
        joined = part + 1;
        changed.notify_all();
      }
    } catch (...) {
      fail();
    }
  };
  auto write = [&] {
    try {
      for (size_t part = next.fetch_add(1); part < parts; part = next.fetch_add(1)) {
        {
          std::unique_lock hold(lock);
          changed.wait(hold, [&] { return failed || part < joined + kPartsAhead; });
          if (failed) return;
        }
        const size_t from = part * kItemsPerPart;
        const size_t to = std::min(items.size(), from + kItemsPerPart);
        std::string text;
        size_t size = 0;
        for (size_t i = from; i < to; ++i) size += TItemWriter::Estimate(*items[i]);
        text.reserve(size);
        TItemWriter(text).WriteAll(items.data() + from, to - from);
        std::lock_guard hold(lock);
        texts[part] = std::move(text);
        ready[part] = 1;
        changed.notify_all();
      }
    } catch (...) {
      fail();
    }
  };
  // One call joins, the others write: every call runs on a thread of its
  // own, so the joiner never waits for a part that only it could write.
  TWorkPool pool(static_cast<unsigned>(threads));
  pool.Run(threads + 1, [&](size_t call) { call == 0 ? join() : write(); });
  if (!failed) return true;
  out.resize(begin);
  return false;
}

}  // namespace

std::unique_ptr<TJSONData> CatToJSON(TCat& cat) {
  auto json = std::make_unique<TJSONData>(jsObject);
  json->AddInteger(u"catId", cat.id());
  json->AddWideStr(u"title", cat.Title());
  json->AddInteger(u"parentId", cat.ParentCatId());
  json->AddInteger(u"nextId", cat.NextCatId());
  json->AddInteger(u"prevId", cat.PrevCatId());
  json->AddDate(u"date", cat.Date());
  json->AddInteger(u"sortBy", cat.SortBy());
  json->AddInteger(u"cType", cat.CType());
  json->AddInteger(u"itemCount", cat.GetItemCount());
  json->AddStr(u"icon", cat.Icon());
  json->AddWideStr(u"comment", cat.comment());
  JSONAddItemId(*json, u"thumbItemId", cat.ThumbItemId());
  return json;
}

std::unique_ptr<TJSONData> PageToJSON(TItem& item) {
  item.CheckIco();
  auto json = std::make_unique<TJSONData>(jsObject);
  json->Reserve(11);
  JSONAddItemId(*json, u"itemId", item.id());
  json->AddWideStr(u"title", item.Title());
  json->AddDate(u"date", item.Date());
  json->AddWideStr(u"url", item.URL());
  json->AddInteger(u"imgH", item.ImgHeight());
  json->AddInteger(u"imgW", item.ImgWidth());
  json->AddInteger(u"iconMark", item.IconMark());
  json->AddStr(u"icon", item.Icon());
  JSONAddItemId(*json, u"nextId", item.NextItemId());
  JSONAddItemId(*json, u"prevId", item.PrevItemId());
  json->AddInteger(u"itemType", item.HasContent() ? itPage : itBookmark);
  return json;
}

std::unique_ptr<TJSONData> PageToJSONForChrome(TItem& item) {
  item.CheckIco();
  auto json = std::make_unique<TJSONData>(jsObject);
  json->Reserve(11);
  JSONAddItemId(*json, u"itemId", item.id());
  json->AddWideStr(u"title", item.Title());
  json->AddWideStr(u"comment", item.Comment());
  json->AddDate(u"date", item.Date());
  json->AddWideStr(u"url", item.URL());
  json->AddInteger(u"imgH", item.ImgHeight());
  json->AddInteger(u"imgW", item.ImgWidth());
  json->AddBoolean(u"autoSaved", item.Cat().CType() == ctAutoDay);
  json->AddStr(u"thumbnail", item.ThumbnailAsDataUrl());
  json->AddInteger(u"itemType", item.HasContent() ? itPage : itBookmark);
  return json;
}

// --- The category tree ---------------------------------------------------------------

void TBaseGetters::AddCatTree(TJSONData& array, TCat* cat) {
  for (; cat; cat = cat->NextCat()) {
    if (!IsListedCatId(cat->id())) continue;
    std::unique_ptr<TJSONData> json = CatToJSON(*cat);
    if (cat->FirstChildCat()) AddCatTree(*json->NewArray(u"children"), cat->FirstChildCat());
    array.AddObject(u"", std::move(json));
  }
}

std::unique_ptr<TJSONData> TBaseGetters::GetCats() {
  auto array = std::make_unique<TJSONData>(jsArray);
  TCat* top = nullptr;
  if (base.FindCat(kSorvaneCatId, top)) AddCatTree(*array, top);
  return array;
}

std::unique_ptr<TJSONData> TBaseGetters::GetCat(int32_t CatId) {
  TCat* cat = nullptr;
  if (!IsListedCatId(CatId) || !base.FindCat(CatId, cat)) return nullptr;
  return CatToJSON(*cat);
}

std::unique_ptr<TJSONData> TBaseGetters::GetItems(int32_t CatId) {
  auto array = std::make_unique<TJSONData>(jsArray);
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) return array;
  base.LoadCatById(CatId);
  array->Reserve(cat->items().Count());
  for (TItem* item = cat->FirstChildItem(); item; item = item->NextItem()) {
    array->AddObject(u"", PageToJSON(*item));
  }
  return array;
}

void TBaseGetters::WriteItems(int32_t CatId, std::string& out) {
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) {
    out += "[]";
    return;
  }
  base.LoadCatById(CatId);
  // The icon check may change an item and touches its files: done here, in
  // order, so that the writers only read.
  std::vector<TItem*> items;
  items.reserve(static_cast<size_t>(cat->items().Count()));
  size_t room = 2;
  for (TItem* item = cat->FirstChildItem(); item; item = item->NextItem()) {
    item->CheckIco();
    items.push_back(item);
    room += TItemWriter::Estimate(*item);
  }
  // The whole text in one block: no copy while it grows, and no second
  // block beside it at its largest.
  out.reserve(out.size() + room);
  out += '[';
  // A large folder is written in parts on several threads, joined in
  // order: each part is the text the one writer would give for its items.
  const size_t threads = std::min<size_t>(kWriterThreads, items.size() / kItemsPerThread);
  if (threads < 2) {
    TItemWriter(out).WriteAll(items.data(), items.size());
    out += ']';
    return;
  }
  const size_t begin = out.size();
  if (!WriteInParts(items, threads, out)) {
    // Out of memory on a thread: the one writer here throws where it
    // throws for any folder.
    out.resize(begin);
    TItemWriter(out).WriteAll(items.data(), items.size());
  }
  out += ']';
  // The parts lay in the heaps of the writers' threads, which keep the
  // pages of what was freed: those go back now.
  malloc_trim(0);
}

std::unique_ptr<TJSONData> TBaseGetters::GetItem(const TItemId& ItemId) {
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return nullptr;
  return PageToJSON(*item);
}

// --- The browser extension -------------------------------------------------------------

std::unique_ptr<TJSONData> TBaseGetters::CatTreeToJSON(TCat& cat) {
  auto json = std::make_unique<TJSONData>(jsObject);
  json->AddWideStr(u"title", cat.Title());
  json->AddWideStr(u"key", Utf8ToWide(std::to_string(cat.id())));
  if (cat.FirstChildCat()) {
    TJSONData* children = json->NewArray(u"children");
    for (TCat* child : SortCatChildren(cat, true)) {
      if (IsListedCatId(child->id())) children->AddObject(u"", CatTreeToJSON(*child));
    }
  }
  return json;
}

std::unique_ptr<TJSONData> TBaseGetters::GetCatsForChromeAddon() {
  auto array = std::make_unique<TJSONData>(jsArray);
  TCat* cat = nullptr;
  if (base.FindCat(kSavedItemsCatId, cat)) array->AddObject(u"", CatTreeToJSON(*cat));
  return array;
}

bool TBaseGetters::GetCatForChrome(int32_t CatId, std::unique_ptr<TJSONData>& jsCats,
                                   std::unique_ptr<TJSONData>& jsItems, TItemIdsList& ItemIds) {
  TCat* cat = nullptr;
  if (!IsListedCatId(CatId) || !base.FindCat(CatId, cat)) return false;
  jsCats = GetCats();
  base.LoadCatById(CatId);
  TListEx<TItem*> items = SortCatItems(*cat, true);
  size_t first = items.size() > kChromeItemsAtOnce ? kChromeFirstItems : items.size();
  jsItems = std::make_unique<TJSONData>(jsArray);
  ItemIds.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    if (i < first) {
      jsItems->AddObject(u"", PageToJSONForChrome(*items[i]));
    } else {
      ItemIds.push_back(items[i]->id());
    }
  }
  return true;
}

std::unique_ptr<TJSONData> TBaseGetters::GetItemsByIdsForChrome(const TItemIdsList& ItemIds) {
  auto array = std::make_unique<TJSONData>(jsArray);
  for (TItem* item : base.ItemIdsToItemObjects(ItemIds)) {
    array->AddObject(u"", PageToJSONForChrome(*item));
  }
  return array;
}

// --- Pages, folders, counts and sizes -------------------------------------------------------

std::unique_ptr<TShowItemsList> TBaseGetters::GetShowItems(int32_t CatId) {
  auto list = std::make_unique<TShowItemsList>(base.BaseId());
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) return list;
  base.LoadCatById(CatId);
  for (TItem* item = cat->FirstChildItem(); item; item = item->NextItem()) {
    if (item->HasContent()) list->AddItem(item->id(), item->URL());
  }
  return list;
}

bool TBaseGetters::GetCatFullFName(int32_t CatId, std::u16string& fname) {
  fname.clear();
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) return false;
  fname = cat->FullName();
  return true;
}

bool TBaseGetters::GetCatItemsCount(int32_t CatId, int32_t& ItemCount) {
  ItemCount = 0;
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) return false;
  base.LoadCatById(CatId);
  ItemCount = cat->GetItemCount();
  return true;
}

std::string TBaseGetters::GetCatThumbnail(int32_t CatId) {
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) return {};
  base.LoadCatById(CatId);
  TItem* item = nullptr;
  if (!cat->ThumbItemId().IsEmpty() && base.FindItem(cat->ThumbItemId(), item)) {
    return item->ThumbnailAsDataUrl();
  }
  item = cat->FirstChildItem();
  return item ? item->ThumbnailAsDataUrl() : std::string();
}

bool TBaseGetters::GetCatSize(int32_t CatId, int64_t ClusterSize, int64_t& size,
                              int64_t& SizeOnDisk) {
  size = 0;
  SizeOnDisk = 0;
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat)) return false;
  // Only a day category keeps files in folders below its own: the hour folders.
  GetFolderSize(cat->FullName(), ClusterSize, size, cat->CType() == ctAutoDay, SizeOnDisk);
  return true;
}

bool TBaseGetters::GetItemSize(const TItemId& ItemId, int64_t ClusterSize, int64_t& size,
                               int64_t& SizeOnDisk) {
  size = 0;
  SizeOnDisk = 0;
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return false;
  if (item->HasContent()) {
    int64_t length = GetFileSizeOf(item->ZQAFullName());
    if (length > 0) {
      size = length;
      SizeOnDisk = RoundUpToCluster(length, ClusterSize);
    }
  }
  return true;
}

std::string TBaseGetters::GetCatGallery(int32_t CatId, const std::u16string& KeyWords,
                                        const TItemIdsList& ItemIds,
                                        const TCatGalleryWriter& writer) {
  TCat* cat = nullptr;
  if (!writer || !base.FindCat(CatId, cat)) return {};
  TListEx<TCat*> children = SortCatChildren(*cat, true);
  TListEx<TItem*> items;
  if (CatId == kSearchResultsCatId) {
    items = base.ItemIdsToItemObjects(ItemIds);
  } else {
    base.LoadCatById(CatId);
    items = SortCatItems(*cat, true);
  }
  return writer(base.BaseId(), *cat, KeyWords, items, children);
}

bool TBaseGetters::GetItemThumbnail(const TItemId& ItemId, TDateTime since, bool& modified,
                                    std::string& data, TDateTime& LastModified) {
  modified = false;
  data.clear();
  LastModified = 0;
  TItem* item = nullptr;
  if (!base.FindItem(ItemId, item)) return false;
  std::u16string path = item->ThumbFullName();
  TDateTime written = 0;
  if (!FileLastWriteTime(path, written)) return false;
  LastModified = WithoutMsecs(written);
  if (since > 0 && LastModified <= since + kHalfMsec) return true;
  data = LoadFileToAnsiStr(path);
  if (data.empty()) return false;
  modified = true;
  return true;
}

// --- Citations --------------------------------------------------------------------------------

std::u16string TBaseGetters::GenCit(const TStylesList& styles, CitationType CitType,
                                    const TJSONData& CitData) {
  int32_t style = CitData.GetInteger(u"citStyle", 0);
  if (CitType == ctHTML) {
    TItemId ItemId;
    JSONGetItemId(CitData, u"itemId", ItemId);
    TItem* item = nullptr;
    if (!base.FindItem(ItemId, item)) return {};
    std::unique_ptr<TItemMetaData> MetaData = base.GetItemMetaData(*item);
    std::unique_ptr<TItemCitation> citation = base.GetItemCitation(*item);
    if (!MetaData || !citation) return {};
    return styles.GenCitHTML(*MetaData, *citation, style);
  }
  std::unique_ptr<TItemMetaData> MetaData = TItemMetaData::Create(CitData.GetObject(u"metaData"));
  std::unique_ptr<TItemCitation> citation = TItemCitation::Create(CitData.GetObject(u"citation"));
  return Utf8ToWide(styles.GenCitRTF(*MetaData, *citation, style));
}

}  // namespace sorvane

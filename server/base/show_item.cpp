#include "server/base/show_item.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/html_helpers.h"
#include "common/html_parser.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "server/base/item_archive.h"

namespace sorvane {

namespace {

std::string HtmlEscape(std::u16string_view text) {
  return EscapeHtml(WideToUtf8(text));
}

// The prepared files by address, looked up as SameUrl over the main file
// and then each file in order, else by the fuzzy finder; a lookup compares
// only the files whose address shares a key with the sought one.
class TFileIndex {
 public:
  explicit TFileIndex(const TShowItemContentFiles& files) : files_(files) {
    const int count = static_cast<int>(files_.files.size());
    for (int i = 0; i <= count; ++i) {
      for (std::u16string& key : SameUrlKeys(At(i).url)) {
        std::vector<int>& list = same_[std::move(key)];
        if (list.empty() || list.back() != i) list.push_back(i);
      }
    }
  }

  const TShowItemContentFile* Find(const std::u16string& url) {
    std::vector<int> candidates;
    for (const std::u16string& key : SameUrlKeys(url)) {
      auto it = same_.find(key);
      if (it != same_.end())
        candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    }
    std::sort(candidates.begin(), candidates.end());
    for (int i : candidates)
      if (SameUrl(At(i).url, url)) return &At(i);
    if (!fuzzy_) {
      std::vector<std::u16string> urls;
      urls.reserve(files_.files.size() + 1);
      urls.push_back(files_.MainFile.url);
      for (const auto& file : files_.files) urls.push_back(file.url);
      fuzzy_ = std::make_unique<TFuzzyUrlIndex>(std::move(urls), true);
    }
    double score = 0;
    const int found = fuzzy_->Find(url, score);
    if (found < 0 || found > static_cast<int>(files_.files.size())) return nullptr;
    return &At(found);
  }

 private:
  // 0 is the main file, n the n-th file.
  const TShowItemContentFile& At(int i) const {
    return i == 0 ? files_.MainFile : files_.files[static_cast<size_t>(i) - 1];
  }

  const TShowItemContentFiles& files_;
  std::unordered_map<std::u16string, std::vector<int>> same_;
  std::unique_ptr<TFuzzyUrlIndex> fuzzy_;
};

// Fills the prepared files of one item.
class TPrepare {
 public:
  TPrepare(TShowItemContentFiles& content_files, TShowItemsList* items_list)
      : ContentFiles(content_files), ItemsList(items_list) {}

  void prepare(const TItemData& item_data) {
    if (item_data.ItemType != itPage)
      PrepareBookmark(item_data);
    else
      PreparePage(item_data.content);
  }

 private:
  void PreparePage(const TItemContent& content) {
    TShowItemContentFile& main = ContentFiles.MainFile;
    static_cast<TItemContentFile&>(main) = content.MainFile;
    FillMime(main);
    main.rurl = main.mime == u"text/html" ? Take(u"index.html") : LocalName(main.url);
    ContentFiles.files.reserve(content.files.size());
    for (const auto& file : content.files) {
      TShowItemContentFile& copy = ContentFiles.files.emplace_back();
      static_cast<TItemContentFile&>(copy) = file;
      FillMime(copy);
      copy.rurl = LocalName(copy.url);
    }
    for (auto& file : ContentFiles.files)
      if (StartsWith(file.mime, u"text/")) Rewrite(file);
    if (StartsWith(main.mime, u"text/")) Rewrite(main);
  }

  void PrepareBookmark(const TItemData& item_data) {
    TShowItemContentFile& main = ContentFiles.MainFile;
    main.mime = u"text/html";
    main.chset = u"utf-8";
    main.rurl = Take(u"index.html");
    const std::string title = HtmlEscape(item_data.MetaData.title);
    const std::string url = HtmlEscape(item_data.MetaData.url);
    std::string page = "<!DOCTYPE html><html><head><title>" + title + "</title>";
    page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
    page += "<style>img{border: 1px solid #888;}";
    page += " .bm{font-family: Wingdings; color: #ffcc00; font-size: 120%;}";
    page += "</style></head><body>";
    page += "<p><span class=\"bm\">&#x00ab;</span> " + title + "</p>";
    if (!item_data.thumbnail.empty()) {
      page += "<a href=\"" + url + "\"><img src=\"data:image/jpeg;base64," +
              Base64Encode(item_data.thumbnail) + "\"></a>";
    }
    page += "<p><a href=\"" + url + "\">" + url + "</a></p>";
    page += "</body></html>";
    main.data = std::move(page);
  }

  static void FillMime(TShowItemContentFile& file) {
    if (file.mime.empty()) file.mime = MimeFromExt(GetUrlFileExt(file.url));
  }

  // Marks a name as given and returns it.
  std::u16string Take(std::u16string name) {
    taken_.insert(name);
    return name;
  }

  // A file name made from the address, unique within the item: the last
  // path segment with its query kept ("page.php?id=5"), "index.htm" for a
  // folder, a number put before the extension when the name is taken.
  std::u16string LocalName(const std::u16string& url) {
    size_t cut = url.find_first_of(u"?=");
    std::u16string head = UnescapeUrlText(std::u16string_view(url).substr(0, cut));
    std::u16string tail =
        cut == std::u16string::npos ? std::u16string() : UnescapeUrlText(url.substr(cut));
    size_t slash = head.find_last_of(u"/\\");
    if (slash != std::u16string::npos) head.erase(0, slash + 1);
    if (head.empty()) {
      head = u"index";
      tail = u".htm" + tail;
    } else if (taken_.count(head + tail)) {
      size_t dot = head.rfind(u'.');
      if (dot != std::u16string::npos) {
        tail = head.substr(dot) + tail;
        head.erase(dot);
      }
    }
    std::u16string name = head + tail;
    if (taken_.count(name)) {
      // Every number up to the last one given to this head and tail is taken.
      int& last = last_number_[{head, tail}];
      do {
        name = head + IntToStr(++last) + tail;
      } while (taken_.count(name));
    }
    return Take(std::move(name));
  }

  // Points the links of an HTML or CSS file at the item's local files and
  // other stored pages' show addresses; every other link becomes absolute.
  void Rewrite(TShowItemContentFile& file) {
    auto doc = ParseHTML(file.data, WideToUtf8(file.url), false);
    RemoveBaseHref(*doc);
    std::string title = GetHTMLTitle(*doc);
    if (title.rfind("zq: ", 0) == 0) SetHTMLTitle(*doc, title.substr(4));
    doc->WalkOverLinks([this](THTMLItems& sender, std::string_view, TLinkType lt,
                              std::string& url) { url = WideToUtf8(ResolveLink(sender, lt, url)); },
                       true, true, true);
    file.data = doc->FormatHTML();
  }

  std::u16string ResolveLink(const THTMLItems& doc, TLinkType lt, const std::string& link) {
    std::u16string absolute = Utf8ToWide(AbsoluteUrl(doc.BaseUrl(), link));
    // Without a usable base address the link stays as written; an empty
    // address would pass for the main file's and point every link at it.
    if (absolute.empty()) absolute = Utf8ToWide(link);
    std::u16string key = FixUrlAmpersands(absolute);
    if (lt == TLinkType::ltOuter) {
      std::u16string show_url;
      if (ItemsList && ItemsList->GetShowUrl(key, show_url)) return show_url;
      return absolute;
    }
    if (const TShowItemContentFile* found = FindResource(key)) return found->rurl;
    return absolute;
  }

  // Pages link the same resource many times; each address is looked up once.
  const TShowItemContentFile* FindResource(const std::u16string& key) {
    auto [it, fresh] = found_.try_emplace(key, nullptr);
    if (fresh) {
      if (!index_) index_ = std::make_unique<TFileIndex>(ContentFiles);
      it->second = index_->Find(key);
    }
    return it->second;
  }

  TShowItemContentFiles& ContentFiles;
  TShowItemsList* ItemsList;
  std::unordered_set<std::u16string> taken_;
  std::map<std::pair<std::u16string, std::u16string>, int> last_number_;
  std::unique_ptr<TFileIndex> index_;
  std::unordered_map<std::u16string, const TShowItemContentFile*> found_;
};

}  // namespace

const TShowItemContentFile* TShowItemContentFiles::FindItemWithRURL(
    const std::u16string& rurl) const {
  if (MainFile.rurl == rurl) return &MainFile;
  for (const auto& file : files)
    if (file.rurl == rurl) return &file;
  return nullptr;
}

TFFDataShowFiles::TFFDataShowFiles(const TShowItemContentFiles& files) : files_(files) {
  IsFiles = true;
}

bool TFFDataShowFiles::NextURL(std::u16string& url, int& index) {
  if (ListIter > static_cast<int>(files_.files.size())) return false;
  index = ListIter;
  url = ListIter == 0 ? files_.MainFile.url : files_.files[static_cast<size_t>(ListIter) - 1].url;
  ++ListIter;
  return true;
}

bool TFFDataShowFiles::Find(const std::u16string& url, int& index) {
  if (files_.MainFile.url == url) {
    index = 0;
    return true;
  }
  for (size_t i = 0; i < files_.files.size(); ++i) {
    if (files_.files[i].url == url) {
      index = static_cast<int>(i) + 1;
      return true;
    }
  }
  return false;
}

const TShowItemContentFile* FuzzyFindInShowItem(const std::u16string& url,
                                                const TShowItemContentFiles& files) {
  TFFDataShowFiles candidates(files);
  double score = 0;
  int found = FuzzyFindUrl(url, candidates, score, false);
  if (found < 0 || found > static_cast<int>(files.files.size())) return nullptr;
  return found == 0 ? &files.MainFile : &files.files[static_cast<size_t>(found) - 1];
}

TShowItem::TShowItem(std::u16string base_id, const TItemId& item_id)
    : FBaseId(std::move(base_id)), FItemId(item_id) {}

void TShowItem::SetContent(const TItemData& item_data, TShowItemsList* list) {
  content_files_ = TShowItemContentFiles();
  by_rurl_.clear();
  TPrepare(content_files_, list).prepare(item_data);
  // The main file first, then the first file of each name.
  by_rurl_.try_emplace(content_files_.MainFile.rurl, -1);
  for (size_t i = 0; i < content_files_.files.size(); ++i)
    by_rurl_.try_emplace(content_files_.files[i].rurl, static_cast<int>(i));
}

bool TShowItem::GetShowData(const std::string& url, std::string& data, std::string& mime,
                            std::string& chset) const {
  const TShowItemContentFile* file = &content_files_.MainFile;
  if (!url.empty()) {
    auto it = by_rurl_.find(AnsiOrUtf8ToStr(UrlDecodeAnsi(url)));
    file = it == by_rurl_.end() ? nullptr
           : it->second < 0     ? &content_files_.MainFile
                                : &content_files_.files[static_cast<size_t>(it->second)];
  }
  if (!file) {
    data.clear();
    mime.clear();
    chset.clear();
    return false;
  }
  data = file->data;
  mime = WideToUtf8(file->mime);
  chset = WideToUtf8(file->chset);
  return !data.empty();
}

// A cached item: the data the task thread read, until the first reader
// prepares it.
class TShowItemsCache::TEntry {
 public:
  TEntry(std::u16string base_id, const TItemId& item_id, std::unique_ptr<TItemData> data,
         TItemDataReader read, std::unique_ptr<TShowItemsList> list)
      : base_id_(std::move(base_id)),
        item_id_(item_id),
        data_(std::move(data)),
        read_(std::move(read)),
        list_(std::move(list)) {}

  bool Is(const std::u16string& base_id, const TItemId& item_id) const {
    return base_id_ == base_id && item_id_ == item_id;
  }
  const std::u16string& BaseId() const { return base_id_; }
  const TItemId& ItemId() const { return item_id_; }

  // Readers of the same item wait for the one that prepares it; a failed
  // read or preparation is tried again by the next reader. Once prepared,
  // the item is read without the lock: every show of it comes here, and on
  // a busy machine a reader queued behind one preempted while holding the
  // lock would wait out that one's turn.
  const TShowItem& Prepared() {
    if (const TShowItem* ready = ready_.load(std::memory_order_acquire)) return *ready;
    std::lock_guard guard(lock_);
    if (!item_) {
      if (!data_) data_ = read_ ? read_() : nullptr;
      if (!data_) data_ = std::make_unique<TItemData>();
      auto item = std::make_unique<TShowItem>(base_id_, item_id_);
      item->SetContent(*data_, list_.get());
      item_ = std::move(item);
      data_.reset();
      read_ = nullptr;
      list_.reset();
      ready_.store(item_.get(), std::memory_order_release);
    }
    return *item_;
  }

 private:
  const std::u16string base_id_;
  const TItemId item_id_;
  std::mutex lock_;
  std::unique_ptr<TItemData> data_;
  TItemDataReader read_;
  std::unique_ptr<TShowItemsList> list_;
  std::unique_ptr<const TShowItem> item_;
  // item_ once it is set; it never changes after that.
  std::atomic<const TShowItem*> ready_{nullptr};
};

bool TShowItemsCache::GetData(const std::u16string& base_id, const TItemId& item_id,
                              const std::string& url, std::string& data, std::string& mime,
                              std::string& chset, bool& IsUrl) const {
  data.clear();
  mime.clear();
  chset.clear();
  IsUrl = false;
  std::shared_ptr<TEntry> entry;
  {
    std::shared_lock lock(Lock);
    for (const auto& held : items_) {
      if (held->Is(base_id, item_id)) {
        entry = held;
        break;
      }
    }
  }
  if (!entry) return false;
  IsUrl = entry->Prepared().GetShowData(url, data, mime, chset);
  return true;
}

void TShowItemsCache::AddItem(const std::u16string& base_id, const TItemId& item_id,
                              const TItemData& item_data, TShowItemsList* list) {
  AddItem(base_id, item_id, item_data.clone(),
          list ? std::make_unique<TShowItemsList>(*list) : nullptr);
}

void TShowItemsCache::AddItem(const std::u16string& base_id, const TItemId& item_id,
                              std::unique_ptr<TItemData> item_data,
                              std::unique_ptr<TShowItemsList> list) {
  if (!item_data) return;
  Add(std::make_shared<TEntry>(base_id, item_id, std::move(item_data), nullptr, std::move(list)));
}

void TShowItemsCache::AddItem(const std::u16string& base_id, const TItemId& item_id,
                              TItemDataReader read, std::unique_ptr<TShowItemsList> list) {
  if (!read) return;
  Add(std::make_shared<TEntry>(base_id, item_id, nullptr, std::move(read), std::move(list)));
}

void TShowItemsCache::Add(std::shared_ptr<TEntry> entry) {
  std::unique_lock lock(Lock);
  // The first cached copy is the one readers find, so a second adds nothing.
  for (const auto& held : items_)
    if (held->Is(entry->BaseId(), entry->ItemId())) return;
  if (items_.size() > kMaxHeld) items_.erase(items_.begin(), items_.end() - kMaxHeld);
  items_.push_back(std::move(entry));
}

void TShowItemsCache::DeleteItem(const std::u16string& base_id, const TItemId& item_id) {
  std::unique_lock lock(Lock);
  std::erase_if(items_,
                [&](const std::shared_ptr<TEntry>& item) { return item->Is(base_id, item_id); });
}

void TShowItemsCache::DeleteCatItems(const std::u16string& base_id, int32_t cat_id) {
  std::unique_lock lock(Lock);
  std::erase_if(items_, [&](const std::shared_ptr<TEntry>& item) {
    return item->BaseId() == base_id && item->ItemId().CatId == cat_id;
  });
}

void TShowItemsCache::DeleteBaseItems(const std::u16string& base_id) {
  std::unique_lock lock(Lock);
  std::erase_if(items_,
                [&](const std::shared_ptr<TEntry>& item) { return item->BaseId() == base_id; });
}

size_t TShowItemsCache::Count() const {
  std::shared_lock lock(Lock);
  return items_.size();
}

TItemDataReader StoredPageReader(std::u16string archive) {
  return [archive = std::move(archive)] {
    auto data = std::make_unique<TItemData>();
    data->ItemType = itPage;
    std::unique_ptr<TItemContent> content;
    TZQAWork reader(archive);
    if (reader.ToItemContent(content) && content) data->content.assign(*content);
    return data;
  };
}

TShowItemsCache& ShowItemsCache() {
  static TShowItemsCache cache;
  return cache;
}

}  // namespace sorvane

#include "server/base/show_item.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/html_helpers.h"
#include "common/html_parser.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane {

namespace {

// "&", "<", ">" and the double quote as entities, for text and attribute values.
std::string HtmlEscape(std::u16string_view text) {
  std::string out;
  for (char ch : WideToUtf8(text)) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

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
    for (int n = 1; taken_.count(name); ++n) name = head + IntToStr(n) + tail;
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

  const TShowItemContentFile* FindResource(const std::u16string& key) const {
    if (SameUrl(ContentFiles.MainFile.url, key)) return &ContentFiles.MainFile;
    for (const auto& file : ContentFiles.files)
      if (SameUrl(file.url, key)) return &file;
    return FuzzyFindInShowItem(key, ContentFiles);
  }

  TShowItemContentFiles& ContentFiles;
  TShowItemsList* ItemsList;
  std::set<std::u16string> taken_;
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
  TPrepare(content_files_, list).prepare(item_data);
}

bool TShowItem::GetShowData(const std::string& url, std::string& data, std::string& mime,
                            std::string& chset) const {
  const TShowItemContentFile* file = &content_files_.MainFile;
  if (!url.empty()) file = content_files_.FindItemWithRURL(AnsiOrUtf8ToStr(UrlDecodeAnsi(url)));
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

bool TShowItemsCache::GetData(const std::u16string& base_id, const TItemId& item_id,
                              const std::string& url, std::string& data, std::string& mime,
                              std::string& chset, bool& IsUrl) const {
  std::shared_lock lock(Lock);
  for (const auto& item : items_) {
    if (item->BaseId() == base_id && item->ItemId() == item_id) {
      IsUrl = item->GetShowData(url, data, mime, chset);
      return true;
    }
  }
  data.clear();
  mime.clear();
  chset.clear();
  IsUrl = false;
  return false;
}

void TShowItemsCache::AddItem(const std::u16string& base_id, const TItemId& item_id,
                              const TItemData& item_data, TShowItemsList* list) {
  auto item = std::make_unique<TShowItem>(base_id, item_id);
  item->SetContent(item_data, list);
  std::unique_lock lock(Lock);
  // The first cached copy is the one readers find, so a second adds nothing.
  for (const auto& held : items_)
    if (held->BaseId() == base_id && held->ItemId() == item_id) return;
  if (items_.size() > kMaxHeld) items_.erase(items_.begin(), items_.end() - kMaxHeld);
  items_.push_back(std::move(item));
}

void TShowItemsCache::DeleteItem(const std::u16string& base_id, const TItemId& item_id) {
  std::unique_lock lock(Lock);
  std::erase_if(items_, [&](const std::unique_ptr<TShowItem>& item) {
    return item->BaseId() == base_id && item->ItemId() == item_id;
  });
}

void TShowItemsCache::DeleteCatItems(const std::u16string& base_id, int32_t cat_id) {
  std::unique_lock lock(Lock);
  std::erase_if(items_, [&](const std::unique_ptr<TShowItem>& item) {
    return item->BaseId() == base_id && item->ItemId().CatId == cat_id;
  });
}

void TShowItemsCache::DeleteBaseItems(const std::u16string& base_id) {
  std::unique_lock lock(Lock);
  std::erase_if(items_,
                [&](const std::unique_ptr<TShowItem>& item) { return item->BaseId() == base_id; });
}

size_t TShowItemsCache::Count() const {
  std::shared_lock lock(Lock);
  return items_.size();
}

TShowItemsCache& ShowItemsCache() {
  static TShowItemsCache cache;
  return cache;
}

}  // namespace sorvane

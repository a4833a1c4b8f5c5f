// The saved documents: where each document's own text comes from, how it
// is written in its charset, under which address every file is stored,
// how local pages get addresses of their own and how links inside stored
// text are rewritten to them; and the saves that build their HTML
// themselves (selection, HTML text, appends).
#include "client/capture/saved_documents.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

#include "client/capture/browser_document.h"
#include "client/capture/document_walk.h"
#include "client/capture/live_page.h"
#include "client/capture/page_fixups.h"
#include "client/capture/page_saver.h"
#include "client/core/conn.h"
#include "client/core/settings.h"
#include "common/file_functions.h"
#include "common/html_helpers.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {

namespace {

constexpr std::u16string_view kXhtml = u"application/xhtml+xml";
constexpr std::string_view kCrLf = "\r\n";

std::u16string CanonicalKey(std::u16string_view address) {
  std::u16string key = UnescapeUrlText(StripMhtmlPrefix(address));
  CanonicalizeUrl(key, kCanonDecode | kCanonNoEncode);
  return key;
}

bool IsUtf8Name(std::u16string_view charset) {
  return charset == u"utf-8" || charset == u"unicode";
}

// "application/xhtml+xml; ..." is stored as "text/html; ...".
bool UnXhtml(std::u16string& mime) {
  if (!AsciiLower(mime).starts_with(kXhtml)) return false;
  mime = u"text/html" + mime.substr(kXhtml.size());
  return true;
}

std::u16string ExtensionOf(const std::u16string& address) {
  const std::u16string name = ExtractUrlFileName(CutUrlQuery(address));
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : AsciiLower(name.substr(dot));
}

// The link without the folder part when it lies directly in that folder.
std::u16string InFolder(const std::u16string& address, const std::u16string& folder) {
  if (!folder.empty() && address.starts_with(folder) &&
      address.find_first_of(u"/\\", folder.size()) == std::u16string::npos)
    return address.substr(folder.size());
  return address;
}

// A charset of two- or four-byte code units and its byte order.
struct TWideForm {
  size_t unit = 2;
  bool little = true;
};

// UTF-16 and UTF-32 under the names engines and pages give them; none for
// every other charset ("unicode" is the object model's name for its own
// text, written as UTF-8).
std::optional<TWideForm> WideFormOf(std::u16string_view charset) {
  if (charset == u"utf-16" || charset == u"utf-16le" || charset == u"ucs-2" ||
      charset == u"unicodefeff" || charset == u"csunicode" || charset == u"iso-10646-ucs-2")
    return TWideForm{2, true};
  if (charset == u"utf-16be" || charset == u"unicodefffe") return TWideForm{2, false};
  if (charset == u"utf-32" || charset == u"utf-32le" || charset == u"ucs-4")
    return TWideForm{4, true};
  if (charset == u"utf-32be") return TWideForm{4, false};
  return std::nullopt;
}

// Code units of that form as UTF-8; what is no character (a cut last unit,
// a value beyond Unicode, a lone surrogate) shows as U+FFFD, as it showed.
std::string WideToUtf8Bytes(std::string_view bytes, TWideForm form) {
  std::u16string text;
  text.reserve(bytes.size() / form.unit + 1);
  size_t at = 0;
  for (; at + form.unit <= bytes.size(); at += form.unit) {
    uint32_t value = 0;
    for (size_t k = 0; k < form.unit; ++k) {
      const uint32_t byte =
          static_cast<unsigned char>(bytes[at + (form.little ? k : form.unit - 1 - k)]);
      value |= byte << (8 * k);
    }
    if (form.unit == 2) {
      text.push_back(static_cast<char16_t>(value));
    } else if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      text.push_back(u'\uFFFD');
    } else if (value > 0xFFFF) {
      value -= 0x10000;
      text.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(value));
    }
  }
  if (at < bytes.size()) text.push_back(u'\uFFFD');
  return WideToUtf8(text);
}

// A title character the charset holds as it stands; "&" that would begin a
// character reference and "</" that would end the TITLE are escaped.
bool NeedsEscape(std::u16string_view title, size_t at) {
  const char16_t next = at + 1 < title.size() ? title[at + 1] : u'\0';
  if (title[at] == u'&')
    return next == u'#' || (next < 0x80 && std::isalnum(static_cast<int>(next)));
  return title[at] == u'<' && next == u'/';
}

}  // namespace

std::u16string DetectCharset(std::string& bytes, std::string_view doc_charset, bool to_utf) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return u"utf-8";
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    bytes = WideToUtf8Bytes(std::string_view(bytes).substr(2), TWideForm{2, bytes[0] == '\xFF'});
    return u"utf-8";
  }
  // The charset the engine decoded the page with is what the user saw: a
  // charset the site sent wins over the page's META, as it did there.
  std::u16string charset = AsciiLower(TrimView(Utf8ToWide(doc_charset)));
  if (charset.empty()) charset = AsciiLower(TrimView(GetHTMLTextCharset(bytes)));
  // Wide code units are no text to the parser, nor to a reader that takes
  // the stored META's word: such a page is stored as UTF-8.
  if (const std::optional<TWideForm> wide = WideFormOf(charset)) {
    bytes = WideToUtf8Bytes(bytes, *wide);
    return u"utf-8";
  }
  if (to_utf && !charset.empty() && !IsUtf8Name(charset)) {
    std::string utf8;
    if (CharsetToUtf8(WideToUtf8(charset), bytes, utf8)) {
      bytes = std::move(utf8);
      charset = u"utf-8";
    }
  }
  return charset;
}

std::u16string EncodeDocumentText(std::string& text, std::string_view doc_charset, bool to_utf) {
  std::u16string charset = AsciiLower(TrimView(Utf8ToWide(doc_charset)));
  std::string bytes;
  // UTF-16 and UTF-32 pages are written as UTF-8, which their META then says.
  if (IsUtf8Name(charset) || to_utf || charset.empty() || WideFormOf(charset) ||
      !UnicodeToCharset(WideToUtf8(charset), Utf8ToWide(text), bytes))
    // A character the page's charset can't hold would be lost: such a
    // page is written as UTF-8.
    return u"utf-8";
  text = std::move(bytes);
  return charset;
}

std::string StoredTitle(std::u16string_view title, std::u16string_view charset) {
  // Without a charset the page is read in the ANSI code page.
  const std::string target = charset.empty() ? "windows-1252" : WideToUtf8(charset);
  std::string bytes;
  for (size_t at = 0; at < title.size();) {
    const bool pair = title[at] >= 0xD800 && title[at] <= 0xDBFF && at + 1 < title.size() &&
                      title[at + 1] >= 0xDC00 && title[at + 1] <= 0xDFFF;
    const std::u16string_view character = title.substr(at, pair ? 2 : 1);
    std::string encoded;
    if (NeedsEscape(title, at)) {
      encoded = title[at] == u'&' ? "&amp;" : "&lt;";
    } else if (charset == u"utf-8") {
      encoded = WideToUtf8(character);
    } else if (!UnicodeToCharset(target, character, encoded)) {
      // A character the charset lacks is kept as a reference to it.
      const uint32_t point =
          pair ? 0x10000 + ((character[0] - 0xD800u) << 10) + (character[1] - 0xDC00u)
               : character[0];
      encoded = "&#" + std::to_string(point) + ";";
    }
    bytes += encoded;
    at += character.size();
  }
  if (!bytes.starts_with("zq: ")) bytes = "zq: " + bytes;
  return bytes;
}

std::string PageChecksum(std::string_view text) {
  uint32_t sum = 0;
  for (const char c : text) {
    sum += static_cast<unsigned char>(c);
    sum = sum << 1 | sum >> 31;
  }
  char hex[9];
  snprintf(hex, sizeof hex, "%08X", sum);
  return hex;
}

std::u16string NumberedName(const std::u16string& name, int n) {
  const size_t stop = std::min(name.find_first_of(u"=?@"), name.size());
  const size_t dot = name.rfind(u'.', stop == 0 ? 0 : stop - 1);
  const std::u16string number = Utf8ToWide(std::to_string(n));
  if (dot == std::u16string::npos || dot >= stop) return number + name;
  return name.substr(0, dot) + number + name.substr(dot);
}

void TSaver::StoreDocument(TDocWalk& walk) {
  if (Cancelled()) return;
  std::u16string content_type = Utf8ToWide(walk.doc->content_type);
  if (content_type.empty()) content_type = u"text/html";
  const bool frame_doc = std::find(FrameDocs.begin(), FrameDocs.end(), walk.url) != FrameDocs.end();
  if (!HasFile(walk.url) || frame_doc) {
    if (WithoutScripts) {
      // A text document has no scripts, and its object model is the
      // engine's wrapper around the text, not the page: its own text is
      // kept, with its charset.
      if (AsciiLower(content_type).starts_with(u"text/plain")) {
        if (GetPersistedHTML(walk) || GetDOMHTML(walk)) RemoveScripts(*walk.parsed);
      } else if (GetDOMHTML(walk) || GetPersistedHTML(walk)) {
        RemoveScripts(*walk.parsed);
      }
    } else if (kolo->stype == stEdit) {
      // An edit is what the document holds now, not the bytes it came from.
      GetDOMHTML(walk) || GetPersistedHTML(walk) || GetCachedHTML(walk);
    } else if (!GetPersistedHTML(walk)) {
      GetCachedHTML(walk) || GetDOMHTML(walk);
    }
  } else {
    if ((GetPersistedHTML(walk) || GetDOMHTML(walk)) && WithoutScripts) RemoveScripts(*walk.parsed);
    content_type = u"text/html";
  }
  if (!walk.parsed) return;
  WriteDocument(walk, content_type);
  if (kolo->SaveTarget == svAutoData) AddPageCRC(walk);
}

// The page as the browser received it: the site's bytes from the page
// cache, else the engine's own copy. The engine's copy is text it decoded
// (a page without a declared charset as UTF-8, whatever it showed), so it
// comes second.
bool TSaver::GetPersistedHTML(TDocWalk& walk) {
  std::u16string mime;
  std::string bytes;
  bool exact = false;
  if (taker_ && taker_->TakeCached(walk.url) && !taker_->IsPartial()) {
    bytes = taker_->CopyData(true);
    exact = !bytes.empty();
  }
  if (!exact &&
      (kolo->IE == nullptr || !kolo->IE->GetResource(walk.url, mime, bytes) || bytes.empty()))
    return false;
  // The engine gives a page it decoded as characters, whatever the page's
  // own charset was: they are written in that charset, not labelled with it.
  const std::u16string charset = !exact && IsDecodedText(mime)
                                     ? EncodeDocumentText(bytes, walk.doc->charset, kolo->ToUTF)
                                     : DetectCharset(bytes, walk.doc->charset, kolo->ToUTF);
  // A frameset naming its own address would load itself again (read once
  // its text is no longer in wide code units).
  if (bytes.find("frame") != std::string::npos &&
      bytes.find(WideToUtf8(walk.store_url)) != std::string::npos)
    return false;
  walk.charset = charset;
  ParseRaw(walk, std::move(bytes));
  return true;
}

bool TSaver::GetCachedHTML(TDocWalk& walk) {
  if (!taker_->Take(walk.url)) return false;
  std::string bytes = taker_->CopyData(true);
  if (bytes.empty() || taker_->IsPartial()) return false;
  walk.charset = DetectCharset(bytes, walk.doc->charset, kolo->ToUTF);
  ParseRaw(walk, std::move(bytes));
  return true;
}

bool TSaver::GetDOMHTML(TDocWalk& walk) {
  if (walk.doc->html.empty()) return false;
  std::string text;
  for (const std::string& node : walk.doc->before_root) text += node + std::string(kCrLf);
  text += walk.doc->html;
  walk.charset = EncodeDocumentText(text, walk.doc->charset, kolo->ToUTF);
  walk.from_dom = true;
  ParseRaw(walk, std::move(text));
  return true;
}

void TSaver::ParseRaw(TDocWalk& walk, std::string bytes) {
  walk.parsed = ParseHTMLW(std::move(bytes), walk.base, false);
}

std::string TSaver::EncodeTitle(const std::u16string& charset) const {
  return StoredTitle(kolo->title(), charset);
}

void TSaver::WriteDocument(TDocWalk& walk, std::u16string content_type) {
  THTMLItems& items = *walk.parsed;
  if (AsciiLower(content_type).starts_with(u"text/plain") && (items.html || items.DocType))
    content_type = u"text/html";
  CurChset = walk.charset;
  const bool is_html = items.it() == TItemsType::itHTML;
  // A text page has no META to name its charset: its type names it, as
  // the site's did, wherever the stored copy is served from.
  if (!is_html && !walk.charset.empty() && AsciiLower(content_type) == u"text/plain")
    content_type += u"; charset=" + walk.charset;
  if (walk.frames_changed && is_html) {
    size_t n = 0;
    int from = 0;
    THTMLTagItem* tag = nullptr;
    int at = 0;
    while (n < walk.frame_srcs.size() && items.NextTag(from, items.Count(), tag, at)) {
      if (tag->ClosingTag() || (tag->name != "FRAME" && tag->name != "IFRAME")) continue;
      tag->AddAttribute("src", walk.frame_srcs[n++]);
    }
  }
  for (size_t i = walk.ins_old.size(); i-- > 0;)
    OldUrls[CanonicalKey(walk.ins_old[i])] = walk.ins_new[i];
  if (is_html) {
    if (!walk.charset.empty()) SetHTMLCharset(items, WideToUtf8(walk.charset));
    if (walk.depth == 0 && kolo->stype != stEdit) SetHTMLTitle(items, EncodeTitle(walk.charset));
    if (walk.refresh) RemoveMetaRefresh(items);
    if (walk.from_dom) {
      size_t k = 0;
      int from = 0;
      THTMLTagItem* tag = nullptr;
      int at = 0;
      while (items.NextTag("STYLE", from, items.Count(), tag, at)) {
        if (tag->ClosingTag()) continue;
        // A shadow root's adopted sheets, written by the snapshot: no
        // element of the page.
        std::string adopted;
        if (tag->IsAttr("qdadopted", adopted)) {
          tag->DeleteAttr("qdadopted");
          continue;
        }
        const std::string mark = k < walk.style_marks.size() ? walk.style_marks[k] : std::string();
        ++k;
        tag->DeleteAttr("qdsorvane");
        const auto captured = styles_.find(mark);
        if (mark.empty() || captured == styles_.end()) continue;
        if (tag->content == nullptr || TrimView(tag->content->GetItem()).empty())
          items.InsertTextItemAfter(tag).SetItem(captured->second);
      }
    }
  }
  if (is_html) TrimSrcsets(walk, items);
  std::string bytes = items.FormatHTML();
  if (walk.depth > 0) {
    const std::u16string stored = AddResourceFile(walk.store_url, content_type, std::move(bytes));
    if (!stored.empty()) FrameDocs.push_back(stored);
  } else {
    SetMainFile(std::move(bytes), content_type, walk.base);
  }
}

void TSaver::TrimSrcsets(TDocWalk& walk, THTMLItems& items) {
  int from = 0;
  THTMLTagItem* tag = nullptr;
  int at = 0;
  while (items.NextTag(from, items.Count(), tag, at)) {
    if (tag->ClosingTag() || (tag->name != "IMG" && tag->name != "SOURCE")) continue;
    std::string srcset;
    if (!tag->IsAttr("srcset", srcset)) continue;
    const std::vector<TSrcsetCandidate> candidates = ParseSrcset(srcset);
    std::vector<TSrcsetCandidate> kept;
    for (const TSrcsetCandidate& candidate : candidates) {
      std::u16string key = Utf8ToWide(AbsoluteUrl(WideToUtf8(walk.base), candidate.url));
      CanonicalizeUrl(key, kCanonDecode | kCanonNoEncode);
      const auto seen = taken_.find(StripMhtmlPrefix(key));
      // Only what this save tried and missed goes; the rest stays as written.
      if (seen == taken_.end() || seen->second) kept.push_back(candidate);
    }
    if (kept.size() == candidates.size()) continue;
    if (kept.empty())
      tag->DeleteAttr("srcset");
    else
      tag->AddAttribute("srcset", JoinSrcset(kept));
  }
}

void TSaver::AddPageCRC(TDocWalk& walk) {
  kolo->CurCRC += PageChecksum(walk.parsed->FormatText(false)) + " ";
}

bool TSaver::HasFile(const std::u16string& address) const {
  return std::any_of(item_->content.files.begin(), item_->content.files.end(),
                     [&](const TItemContentFile& file) { return file.url == address; });
}

void TSaver::SetMainFile(std::string bytes, std::u16string mime, const std::u16string& base) {
  if (bytes.empty()) {
    CurChset.clear();
    return;
  }
  TItemContentFile& main = item_->content.MainFile;
  std::u16string address = kolo->stype == stEdit && kolo->SourceItemData
                               ? kolo->SourceItemData->content.MainFile.url
                               : MayBeMainUrl;
  const bool xhtml = UnXhtml(mime);
  if (AsciiLower(mime).starts_with(u"image")) {
    // Stored as a resource, which makes the image thumbnail.
    const std::u16string image = AddResourceFile(address, mime, std::move(bytes));
    std::string html = "<html>\r\n<head></head>\r\n<body>\r\n<img src=\"" + WideToUtf8(image) +
                       "\">\r\n</body>\r\n</html>\r\n";
    std::u16string page = ExtractUrlFolder(image) + u"index.html";
    while (HasFile(page)) page += u".htm";
    main.data = std::move(html);
    main.url = page;
    main.mime = u"text/html";
    main.chset.clear();
    CurChset.clear();
    return;
  }
  if (IsPDF && item_->content.files.size() <= 1) {
    if (item_->content.files.size() == 1) {
      main = item_->content.files.front();
      item_->content.files.clear();
      CurChset.clear();
      return;
    }
    if (kolo->SaveTarget == svAutoData) {
      main.data.clear();
      CurChset.clear();
      return;
    }
  }
  if (AsciiLower(mime).starts_with(u"text/"))
    bytes = FixTextResource(bytes, base.empty() ? address : base, xhtml);
  for (int n = 1; HasFile(address); ++n) address += u"(" + Utf8ToWide(std::to_string(n)) + u").htm";
  main.data = std::move(bytes);
  main.url = address;
  main.mime = mime;
  main.chset = CurChset;
  CurChset.clear();
}

std::u16string TSaver::AddResourceFile(std::u16string address, std::u16string mime,
                                       std::string bytes, bool* is_new) {
  if (is_new) *is_new = false;
  last_taken_ = bytes;
  if (address == u"about:blank" || bytes.empty()) {
    CurChset.clear();
    return {};
  }
  address = StripMhtmlPrefix(address);
  if (HasFile(address)) {
    CurChset.clear();
    return address;
  }
  const bool local = NotHttp || kolo->stype == stEdit;
  if (NotHttp) {
    const auto mapped = OldUrls.find(CanonicalKey(address));
    if (mapped != OldUrls.end()) {
      CurChset.clear();
      return mapped->second;
    }
  }
  if (mime.empty() && ExtensionOf(address) == u".css") mime = u"text/css";
  const bool xhtml = UnXhtml(mime);
  // The text's links are read against where it came from, not where it goes.
  const std::u16string origin = address;
  if (local && GetUrlScheme(address) != u"http:") address = RenameLocalURL(address);
  if (AsciiLower(mime).starts_with(u"text/")) bytes = FixTextResource(bytes, origin, xhtml);
  if (mime == u"application/pdf") IsPDF = true;
  if (NeedImg2Thumb && AsciiLower(mime).starts_with(u"image")) MakeImageThumbnail(bytes);
  TItemContentFile file;
  file.data = std::move(bytes);
  file.url = address;
  file.mime = mime;
  file.chset = CurChset;
  item_->content.files.push_back(std::move(file));
  CurChset.clear();
  if (is_new) *is_new = true;
  return address;
}

std::u16string TSaver::RenameLocalURL(const std::u16string& address) {
  std::u16string renamed;
  if (GetUrlScheme(address) != u"file:") {
    std::u16string scheme, rest;
    SplitUrlScheme(address, scheme, rest);
    size_t start = 0;
    while (start < rest.size() && (rest[start] == u'/' || rest[start] == u'\\')) ++start;
    renamed = u"http://" + rest.substr(start);
  } else {
    renamed = UniqueURLName(ExtractUrlFileName(FileUrlToPath(address)));
  }
  OldUrls[CanonicalKey(address)] = renamed;
  return renamed;
}

std::u16string TSaver::UniqueURLName(const std::u16string& name) {
  std::u16string candidate = CombineUrl(NewBaseUrl, name);
  for (int n = 1; HasFile(candidate) || candidate == MayBeMainUrl; ++n)
    candidate = CombineUrl(NewBaseUrl, NumberedName(name, n));
  return candidate;
}

std::string TSaver::FixTextResource(const std::string& bytes, const std::u16string& address,
                                    bool xhtml) {
  auto items = ParseHTMLW(bytes, address, false);
  if (NotHttp || kolo->stype == stEdit) RewriteLinks(*items);
  if (items->it() == TItemsType::itHTML) {
    if (xhtml) CloseEmptyDivs(*items);
    RepairClosingTags(*items);
  }
  return items->FormatHTML();
}

void TSaver::RewriteLinks(THTMLItems& items) {
  const std::string base = items.BaseUrl();
  const bool edit = kolo->stype == stEdit;
  const bool file_page = PageProtocol == u"file:";
  const auto rewrite = [&](THTMLItems&, std::string_view, TLinkType type, std::string& url) {
    if (TrimView(url).empty() || url[0] == '#') return;
    const std::u16string absolute = Utf8ToWide(AbsoluteUrl(base, std::string(TrimView(url))));
    const std::u16string key = CanonicalKey(absolute);
    const auto mapped = OldUrls.find(key);
    std::u16string result;
    if (edit) {
      if (mapped != OldUrls.end()) {
        result = InFolder(mapped->second, NewBaseUrl);
      } else if (key.starts_with(NewBaseUrl) && OldUrls.count(key.substr(NewBaseUrl.size()))) {
        result = InFolder(OldUrls[key.substr(NewBaseUrl.size())], NewBaseUrl);
      } else {
        result = absolute;
      }
    } else if (file_page) {
      if (GetUrlScheme(absolute) != PageProtocol) {
        if (type != TLinkType::ltOuter) return;
        result = absolute;
      } else if (mapped != OldUrls.end()) {
        result = InFolder(mapped->second, NewBaseUrl);
      } else {
        result = ExtractUrlFileName(FileUrlToPath(absolute));
      }
    } else {
      result = NotHttp && mapped != OldUrls.end() ? mapped->second : absolute;
    }
    url = WideToUtf8(result);
  };
  items.WalkOverLinks(rewrite, file_page && !edit, true, true);
}

void TSaver::TakeParsedLinks(THTMLItems& items) {
  const std::string base = items.BaseUrl();
  const auto take = [&](THTMLItems&, std::string_view tag, TLinkType, std::string& url) {
    if (TrimView(url).empty() || url[0] == '#') return;
    std::u16string absolute = Utf8ToWide(AbsoluteUrl(base, std::string(TrimView(url))));
    if (AsciiLower(tag) == "link" && AsciiLower(absolute).ends_with(u".ico")) return;
    bool is_new = false;
    std::u16string stored;
    bool taken = TakeResource(absolute, false, {}, false, false, {}, &is_new, &stored);
    if (!taken && (NotHttp || IsHttps) && !PageProtocol.empty()) {
      std::u16string scheme, rest;
      SplitUrlScheme(absolute, scheme, rest);
      const std::u16string other = PageProtocol + u"//" + rest;
      if (other != absolute && TakeResource(other, false, {}, false, false, {}, &is_new, &stored)) {
        taken = true;
        absolute = other;
      }
    }
    if (taken && is_new &&
        (AsciiLower(taker_->Mime()).starts_with(u"text/css") || ExtensionOf(absolute) == u".css")) {
      const std::string css = last_taken_;
      WalkCSS(css, ExtractUrlFolder(absolute), true);
    }
    url = WideToUtf8(absolute);
  };
  items.WalkOverLinks(take, false, true, true);
}

void TSaver::FinishBuiltPage(std::unique_ptr<THTMLItems> items, const std::u16string& address) {
  (void)address;
  if (WithoutScripts) RemoveScripts(*items);
  TakeParsedLinks(*items);
  SetHTMLCharset(*items, "utf-8");
  SetHTMLTitle(*items, StoredTitle(kolo->title(), u"utf-8"));
  RemoveMetaRefresh(*items);
  std::string bytes = items->FormatHTML();
  CurChset = u"utf-8";
  SetMainFile(std::move(bytes), u"text/html", Utf8ToWide(items->BaseUrl()));
}

void TSaver::SaveSelection() {
  const TDocument* document = kolo->HTMLDoc();
  if (document == nullptr || snapshot_ == nullptr) return;
  const TDocument* holder = FindDocWithTextSelection(*snapshot_, *document);
  if (holder == nullptr || !holder->selection.HasText()) return;
  const std::u16string address = kolo->DocumentURL();
  if (!BeginPageSave(address)) return;
  // The selection's enclosing elements, innermost first, up to the page's own.
  std::vector<const TElement*> chain;
  int a = holder->selection.anchor, f = holder->selection.focus;
  std::set<int> above_anchor;
  for (int id = a; id >= 0;) {
    above_anchor.insert(id);
    const TElement* e = holder->Element(id);
    id = e ? e->parent : -1;
  }
  int common = f;
  while (common >= 0 && !above_anchor.count(common)) {
    const TElement* e = holder->Element(common);
    common = e ? e->parent : -1;
  }
  for (int id = common; id >= 0;) {
    const TElement* e = holder->Element(id);
    if (e == nullptr || e->tag == "HTML" || e->tag == "BODY" || e->tag == "FRAME" ||
        e->tag == "IFRAME")
      break;
    chain.push_back(e);
    id = e->parent;
  }
  std::string starts, ends;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    std::string tag = "<" + AsciiLower((*it)->tag);
    for (const auto& [name, value] : (*it)->attributes)
      tag += " " + name + "=\"" + HTMLQuote(value) + "\"";
    starts += tag + ">" + std::string(kCrLf);
  }
  for (const TElement* e : chain) ends += std::string(kCrLf) + "</" + AsciiLower(e->tag) + ">";
  std::string head;
  const std::string lower = AsciiLower(holder->html);
  const size_t head_at = lower.find("<head");
  const size_t head_end = lower.find("</head>");
  if (head_at != std::string::npos && head_end != std::string::npos && head_end > head_at)
    head = holder->html.substr(head_at, head_end + 7 - head_at);
  std::string page = WideToUtf8(GetTextBeforeHtml(*holder)) + "<HTML>" + std::string(kCrLf) + head +
                     std::string(kCrLf) + "<BODY>" + std::string(kCrLf) + starts +
                     holder->selection.html + ends + std::string(kCrLf) + "</BODY></HTML>" +
                     std::string(kCrLf);
  FinishBuiltPage(ParseHTMLW(std::move(page), GetDocumentBaseUrl(*holder), true), address);
  if (kolo->SaveTarget != svExport) {
    ClearSelection();
    MakeBrowserThumbnail();
  }
}

void TSaver::SaveHtmlText() {
  const std::u16string address = kolo->ImgSrc;
  if (!AskReSave(address) || kolo->StopSave) return;
  SetPageURL(address, true);
  DecideWithoutScripts(address);
  FinishBuiltPage(ParseHTMLW(kolo->data, address, true), address);
  if (kolo->SaveTarget != svNewNote) {
    ClearSelection();
    MakeBrowserThumbnail();
  }
}

void TSaver::AppendSelection() {
  if (snapshot_ == nullptr) return;
  const TDocument* holder = GetBrowserSelectedDoc(*snapshot_);
  if (holder == nullptr || holder->selection.html.empty()) return;
  AppendHTML(holder->selection.html, kolo->DocumentURL());
}

namespace {

// The stored main file parsed, in UTF-8 where it converts.
std::unique_ptr<THTMLItems> ParseStoredMain(TItemContentFile& main) {
  auto items = ParseHTMLW(main.data, main.url, true);
  std::u16string charset = main.chset.empty() ? GetHTMLCharset(*items) : AsciiLower(main.chset);
  std::string utf8;
  if (!charset.empty() && charset != u"utf-8" &&
      CharsetToUtf8(WideToUtf8(charset), main.data, utf8)) {
    items = ParseHTMLW(utf8, main.url, true);
    SetHTMLCharset(*items, "utf-8");
    main.chset = u"utf-8";
  }
  items->ForceBody();
  return items;
}

std::string PageBreak(client::TConn* conn, const std::u16string& address) {
  if (conn && conn->sets) return WideToUtf8(conn->sets->GetPageBreak(address));
  return "<hr>";
}

}  // namespace

void TSaver::AppendHTML(const std::string& html, const std::u16string& address) {
  TItemContentFile& main = item_->content.MainFile;
  if (main.data.empty()) return;
  auto stored = ParseStoredMain(main);
  SetPageURL(address, true);
  DecideWithoutScripts(address);
  auto added = ParseHTMLW(html, address, true);
  if (WithoutScripts) RemoveScripts(*added);
  TakeParsedLinks(*added);
  RewriteLinks(*added);
  RepairClosingTags(*added);
  stored->InsertHTMLBefore(stored->bodyClose, PageBreak(kolo->conn, address));
  stored->CopyItemsBefore(stored->bodyClose, *added);
  main.data = stored->FormatHTML();
}

void TSaver::AppendFile() {
  TItemContentFile& main = item_->content.MainFile;
  SetPageURL(kolo->ImgSrc, false);
  std::string bytes = LoadFileToAnsiStr(kolo->FileName);
  std::istringstream stream(bytes);
  const std::u16string mime = MimeFromStream(&stream);
  if (!AsciiLower(mime).starts_with(u"image") || main.data.empty()) return;
  AddResourceFile(kolo->ImgSrc, mime, std::move(bytes));
  auto stored = ParseStoredMain(main);
  stored->InsertHTMLBefore(stored->bodyClose, PageBreak(kolo->conn, kolo->ImgSrc) + "<img src=\"" +
                                                  WideToUtf8(kolo->ImgSrc) + "\">");
  main.data = stored->FormatHTML();
}

}  // namespace sorvane::capture

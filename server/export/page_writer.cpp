/*
 * Turns a stored page and its resource files into the files of an HTML, MHT or CHM export. Prepare
 * picks a name for each resource and records it in exp.FilesList, Rewrite points the links at
 * those names or at neighbouring pages, and Put writes the results. WriteItemContent runs the
 * three steps in a row; TPageQueue runs Rewrite on TRewriteThreads and keeps Prepare and Put on
 * the calling thread, in page order. That split keeps the names repeatable and the shared export
 * state away from the threads, so Rewrite must not change anything in exp for HTML output.
 */
#include "server/export/page_writer.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <memory>
#include <sstream>
#include <vector>

#include "common/file_functions.h"
#include "common/fuzzy_find.h"
#include "common/html_helpers.h"
#include "common/html_parser.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "server/export/chm_file.h"
#include "server/export/exporter.h"
#include "server/export/mht_writer.h"

namespace sorvane {

namespace {

constexpr std::string_view kNoDocType =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">";
// An onerror handler that returns true keeps the browser from reporting script errors, which are
// likely when a saved page runs away from its site.
constexpr std::string_view kErrorScript =
    "\r\n<SCRIPT language=\"JavaScript\">\r\n<!--\r\n"
    "  function CatchJavaScriptErrors() {return true;}\r\n"
    "  window.onerror = CatchJavaScriptErrors;\r\n//-->\r\n</SCRIPT>\r\n";
// Threads that rewrite pages: more give little, as the pages are read and
// written by one.
constexpr unsigned kMaxRewriteThreads = 8;
// Resource names of HTML exports: at most this long, and within this much
// of the path before a number is added.
constexpr size_t kMaxResourceName = 64;
constexpr size_t kMaxResourcePath = 248;

// Changes A to Z only; other letters stay as they are.
std::u16string Lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text
// does not loop. from must not be empty. One pass can leave new matches: "///" with "//" to "/"
// becomes "//".
std::u16string ReplaceAll(std::u16string text, std::u16string_view from, std::u16string_view to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::u16string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::u16string WithoutHttp(std::u16string_view text) {
  return ReplaceAll(std::u16string(text), u"http://", u"");
}

std::u16string Canonical(std::u16string_view address) {
  std::u16string r(address);
  CanonicalizeUrl(r, 0);
  return r;
}

// One resource of the page. url is the address that links are compared with, rurl the name it has
// in the export. write is false when an equal file is already there under rurl; the entry stays so
// that links still find it.
struct TResource {
  std::string data;
  bool write = true;
  std::u16string mime;
  std::u16string url;
  std::u16string rurl;
  std::u16string chset;
};

}  // namespace

// One page on its way into the export, in three steps: Prepare names its
// files (in the order of the pages: names depend on those taken before),
// Rewrite rewrites their links, Put hands them to the output. Only Rewrite
// may run on another thread: it reads the prepared page and the export's
// items, which stay as they are while a category's pages are written.
class TPageWriter {
 public:
  // For okMHT and okCHM, Rewrite fills exp.NeighbourCache, so those kinds must run it on the
  // thread that owns the export.
  TPageWriter(TExporter& exp, TOutputKind kind) : exp_(exp), kind_(kind) {}

  void Write(const TItemData& data, const std::u16string& name) {
    Prepare(data, name);
    Rewrite();
    Put();
  }
  // data must outlive Put.
  void Prepare(const TItemData& data, const std::u16string& name);
  void Rewrite();
  void Put();

 private:
  void CollectItemFiles(const TItemContent& content);
  std::u16string ResourceName(const std::u16string& address, const std::u16string& type,
                              const std::u16string& ext, uint32_t size, uint32_t crc, bool& write);
  std::u16string HtmlResourceName(std::u16string r, const std::u16string& ext);
  // name: the file's own name in the export, which CHM links are made
  // relative to.
  std::string RewriteLinks(const std::string& text, const std::u16string& address,
                           const std::u16string& mime, const std::u16string& hdir,
                           const std::u16string& name);
  void Link(THTMLItems& doc, TLinkType lt, std::string& url);
  int FindResource(const std::u16string& address) const;
  std::u16string NeighbourLink(const std::u16string& address);
  void Output(const std::u16string& name, std::string bytes, const std::u16string& mime,
              const std::u16string& chset);

  TExporter& exp_;
  TOutputKind kind_;
  // Borrowed; Rewrite and Put read the main file through it.
  const TItemData* data_ = nullptr;
  std::u16string name_;
  std::vector<TResource> res_;
  // CHM: the name of the file whose links are being rewritten, the starting point of its relative
  // links.
  std::u16string archUrl_;
  // HTML: the folders of the page and of its resources, and the page's
  // extension, as they were when the page was prepared.
  std::u16string dir_;
  std::u16string files_;
  std::u16string ext_;
  // The resource-folder prefix of the HTML text being rewritten, and
  // whether that text is the page itself.
  std::u16string hdir_;
  bool firstLevel_ = false;
  std::string main_;  // the main file as written
};

namespace {

bool IsText(std::u16string_view mime) {
  return StartsWith(mime, u"text/");
}

bool IsHtml(std::u16string_view mime) {
  return StartsWith(mime, u"text/html");
}

}  // namespace

void TPageWriter::Prepare(const TItemData& data, const std::u16string& name) {
  data_ = &data;
  name_ = name;
  std::u16string label = InterfaceString(iExportCopying);
  if (label.empty()) label = EnglishString(iExportCopying);
  exp_.SetLabel(label + u" " + data.MetaData.title);
  if (kind_ == okHTML) {
    // HtmlResourceName builds its paths on exp.html_files, so this must be set before
    // CollectItemFiles. The copies below are for Rewrite and Put, which may run after the next
    // page has already changed exp.
    exp_.html_files = exp_.HTMLDir + name + u"_files/";
    dir_ = exp_.HTMLDir;
    files_ = exp_.html_files;
    const std::u16string& mime = data.content.MainFile.mime;
    // A single-page export keeps the extension the user's file name has; with HTMLExt empty the
    // MIME type decides, by the same function that NeighbourLink uses for its links.
    ext_ = exp_.HTMLExt.empty() ? HtmlPageExt(mime) : exp_.HTMLExt;
  }
  CollectItemFiles(data.content);
}

void TPageWriter::Rewrite() {
  const TItemContentFile& main = data_->content.MainFile;
  const std::u16string address = ExportAddress(main.url);
  main_ = main.data;
  // RSS data is text too, but is kept as stored.
  if (IsText(main.mime) && !IsRssData(main_, main.mime)) {
    main_ = kind_ == okHTML ? RewriteLinks(main_, address, main.mime, name_ + u"_files/", {})
                            : RewriteLinks(main_, address, main.mime, {}, name_);
    if (IsHtml(main.mime)) main_ = FixExportPage(main_, address, true);
  }
  for (TResource& r : res_) {
    if (!r.write) continue;
    // Put leaves out the same files by the same test, so rewriting them would be wasted work.
    if (kind_ == okHTML && (files_ + r.rurl).size() > kMaxFilePath) continue;
    if (IsText(r.mime)) {
      // The empty hdir tells RewriteLinks that this text lies inside the resource folder: links to
      // other resources need no prefix, and links to other pages start with "../".
      r.data = RewriteLinks(r.data, r.url, r.mime, {}, kind_ == okHTML ? u"" : r.rurl);
    }
    if (IsHtml(r.mime)) r.data = FixExportPage(r.data, r.url, false);
  }
}

// To be called once, after Rewrite: the texts are moved out for MHT and CHM, and the resources are
// dropped at the end. A canceled page writes nothing but still counts as progress.
void TPageWriter::Put() {
  if (!exp_.canceled()) {
    const TItemContentFile& main = data_->content.MainFile;
    if (kind_ == okHTML) {
      const std::u16string path = dir_ + name_ + ext_;
      if (path.size() <= kMaxFilePath) exp_.output.WriteFile(path, main_);
    } else {
      // The main file goes out before its resources, which makes it the root part when this is the
      // first page of an MHT file.
      Output(name_, std::move(main_), main.mime, main.chset);
    }
  }
  for (TResource& r : res_) {
    if (exp_.canceled()) break;
    if (!r.write) continue;
    if (kind_ == okHTML) {
      const std::u16string path = files_ + r.rurl;
      if (path.size() > kMaxFilePath) continue;
      exp_.output.WriteFile(path, r.data);
    } else {
      Output(r.rurl, std::move(r.data), r.mime, r.chset);
    }
  }
  res_.clear();
  exp_.MakedItems += 1;
  exp_.UpdateProgress(exp_.MakedItems);
}

void TPageWriter::Output(const std::u16string& name, std::string bytes, const std::u16string& mime,
                         const std::u16string& chset) {
  if (kind_ == okCHM) {
    if (!exp_.CHM) return;
    // Texts other than style sheets go into the full-text index.
    const bool indexIt =
        StartsWith(mime, u"text/") && mime.find(u"text/css") == std::u16string::npos;
    exp_.CHM->AddStream(WideToUtf8(name), std::move(bytes), indexIt,
                        indexIt ? WideToUtf8(chset) : std::string());
    return;
  }
  if (exp_.MHT) exp_.MHT->DoStream(bytes, name, mime);
}

void TPageWriter::CollectItemFiles(const TItemContent& content) {
  for (const TItemContentFile& file : content.files) {
    if (exp_.canceled()) break;
    std::u16string type = file.mime;
    std::istringstream stream(file.data);
    // The type found in the bytes wins over the stored one; the file extension is asked only when
    // both are empty, and only for style sheets.
    const std::u16string sniffed = MimeFromStream(&stream);
    if (!sniffed.empty()) type = sniffed;
    if (type.empty() && Lower(GetUrlFileExt(file.url)) == u".css") type = u"text/css";
    const std::u16string ext = ExtFromMime(type);
    // An empty file gets no name and no entry, so it cannot be the target of a link.
    if (file.data.empty()) continue;
    const uint32_t size = static_cast<uint32_t>(file.data.size());
    // Only the single-file outputs tell equal resources apart by it.
    const uint32_t crc = kind_ == okHTML ? 0 : DataChecksum(file.data);
    // Link puts its addresses through the same two functions before it calls FindResource; a
    // change on one side alone would break the exact match.
    const std::u16string address = ExportAddress(FixUrlAmpersands(file.url));
    bool write = true;
    const std::u16string name = ResourceName(address, type, ext, size, crc, write);
    res_.push_back({file.data, write, type, address, name, file.chset});
  }
}

// Makes a file name that is free within the page's resource folder. The name is split into base,
// extension and the rest: "logo.gif@v=2" gives "logo", ".gif" and "@v=2". The parts are kept apart
// so that shortening and numbering leave the extension whole.
std::u16string TPageWriter::HtmlResourceName(std::u16string r, const std::u16string& ext) {
  r = ExtractUrlFileName(r);
  std::u16string base, e, tail;
  const size_t dot = r.rfind(u'.');
  if (dot == std::u16string::npos) {
    base = r;
    e = ext;
  } else {
    base = r.substr(0, dot);
    size_t end = dot + 1;
    while (end < r.size() && (std::isalnum(static_cast<unsigned char>(r[end] < 128 ? r[end] : 0))))
      ++end;
    e = r.substr(dot, end - dot);
    tail = r.substr(end);
  }
  // An extension that contradicts the content type is replaced, since the browser goes by it when
  // it opens a local file; ".jpeg" may stay for ".jpg".
  if (!ext.empty() && Lower(e) != Lower(ext) && !(ext == u".jpg" && Lower(e) == u".jpeg")) e = ext;
  const std::u16string& dir = exp_.html_files;
  const size_t whole = base.size() + e.size() + tail.size();
  const size_t L = std::min(whole, kMaxResourceName);
  // c is the length the name may have. A folder path of 200 characters leaves 48; one of 248 or
  // more leaves 1.
  size_t c = dir.size() < kMaxResourcePath ? std::min(L, kMaxResourcePath - dir.size()) : 1;
  if (c < 1) c = 1;
  if (whole > c) {
    const size_t keep = base.size() + e.size();
    // The rest is cut first, then the base. With a base of 70, ".gif", a rest of 5 and c = 64, the
    // rest goes completely and the base shrinks to 60.
    tail = c > keep ? tail.substr(0, c - keep) : std::u16string();
    const size_t now = base.size() + e.size() + tail.size();
    if (now > c) base = base.substr(0, base.size() > now - c ? base.size() - (now - c) : 0);
  }
  std::u16string name = base + e + tail;
  if (exp_.FilesList.count(dir + name)) {
    // Makes room for the number by shortening the base before the search for a free name starts.
    if ((dir + name).size() + 2 > kMaxFilePath) {
      const size_t room = dir.size() + e.size() + tail.size();
      base = base.substr(0, room < 256 ? std::min(base.size(), 256 - room) : 0);
    }
    for (int n = 1;; ++n) {
      // "logo.gif" that is taken becomes "logo1.gif", then "logo2.gif".
      name = base + Utf8ToWide(std::to_string(n)) + e + tail;
      if (!exp_.FilesList.count(dir + name)) break;
    }
  }
  // The key is the full path, so pages with different resource folders do not compete for names.
  // There is no content record, as HTML output does not look for equal files.
  exp_.FilesList.emplace(dir + name, nullptr);
  return name;
}

// Chooses the export name of a resource. MHT names stay addresses, without the fragment; the
// others become paths. write must be true on entry: it is set to false here when an equal file
// already has the name, and is otherwise left alone.
std::u16string TPageWriter::ResourceName(const std::u16string& address, const std::u16string& type,
                                         const std::u16string& ext, uint32_t size, uint32_t crc,
                                         bool& write) {
  std::u16string r = Canonical(address);
  if (kind_ != okMHT) {
    r = FixExtForMime(type, UrlToPath(CutUrlQuery(r)));
  } else {
    r = r.substr(0, r.find(u'#'));
  }
  if (kind_ == okHTML) return HtmlResourceName(r, ext);

  // Splits the name where a number can go later. For MHT, "a.php?x=1" with the type extension
  // ".gif" ends as base "a" and tail ".gif?x=1", so the second such name is "a1.gif?x=1".
  const size_t cut = r.find_first_of(u"=?");
  std::u16string base = cut == std::u16string::npos ? r : r.substr(0, cut);
  std::u16string tail = cut == std::u16string::npos ? std::u16string() : r.substr(cut);
  if (!base.empty()) {
    if (!ext.empty()) {
      if (base.back() == u'/') {
        base += u"index";
        tail = ext + tail;
      } else {
        const size_t at = base.find_last_of(u"./");
        if (at != std::u16string::npos && base[at] == u'.') {
          const std::u16string e = base.substr(at);
          base.resize(at);
          if (Lower(e) != Lower(ext)) {
            tail = (ext == u".jpg" && Lower(e) == u".jpeg" ? e : ext) + tail;
          } else {
            tail = e + tail;
          }
        } else {
          tail = ext + tail;
        }
      }
    } else if (base.back() == u'/') {
      base += u"index";
      // With no known type, a folder address is taken to be a page.
      tail = u".htm" + tail;
    } else if (exp_.FilesList.count(base + tail)) {
      const size_t dot = base.rfind(u'.');
      const size_t slash = base.rfind(u'/');
      if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) {
        tail = base.substr(dot) + tail;
        base.resize(dot);
      }
    }
  }
  // True only if the name is taken by content of the same size and checksum. Names reserved with a
  // null record, such as a page's own address, never match.
  auto same = [&](const std::u16string& n) {
    auto it = exp_.FilesList.find(n);
    return it != exp_.FilesList.end() && it->second && it->second->size == size &&
           it->second->crc == crc;
  };
  std::u16string name = base + tail;
  if (exp_.FilesList.count(name)) {
    if (same(name)) {
      write = false;
    } else {
      // Goes through the numbers until a name is free or holds the same content. If "a.gif"
      // differs but "a1.gif" is equal, the result is "a1.gif" and nothing new is written.
      for (int n = 1;; ++n) {
        const std::u16string next = base + Utf8ToWide(std::to_string(n)) + tail;
        if (!exp_.FilesList.count(next)) {
          name = next;
          break;
        }
        if (same(next)) {
          name = next;
          write = false;
          break;
        }
      }
    }
  }
  // Recorded at once, so that the next resource, of this page or a later one, sees the name as
  // taken.
  if (write) exp_.FilesList[name] = std::make_unique<TEFData>(TEFData{size, crc});
  return name;
}

// A text the MIME type calls HTML is parsed as HTML also when it is only a
// fragment; other texts are told apart by their content (CSS).
std::string TPageWriter::RewriteLinks(const std::string& text, const std::u16string& address,
                                      const std::u16string& mime, const std::u16string& hdir,
                                      const std::u16string& name) {
  std::unique_ptr<THTMLItems> doc =
      ParseHTML(text, WideToUtf8(address), StartsWith(mime, u"text/html"));
  // A base address left in the page would make the browser resolve the new relative links against
  // the old site.
  RemoveBaseHref(*doc);
  if (kind_ == okHTML) {
    // Link reads these two during the walk, so they must be set before it. A non-empty hdir marks
    // the page itself, an empty one a file inside the resource folder.
    hdir_ = hdir;
    firstLevel_ = !hdir.empty();
  }
  if (kind_ == okCHM) archUrl_ = name;
  if (kind_ == okMHT || kind_ == okCHM || kind_ == okHTML) {
    doc->WalkOverLinks([this](THTMLItems& sender, std::string_view, TLinkType lt,
                              std::string& url) { Link(sender, lt, url); },
                       true, true, true);
  }
  return doc->FormatHTML();
}

void TPageWriter::Link(THTMLItems& doc, TLinkType lt, std::string& url) {
  const std::string abs = AbsoluteUrl(doc.BaseUrl(), url);
  // The fallback: a link whose target is not in the export becomes absolute, since a relative one
  // would now start from the wrong place.
  std::string result = abs;
  const std::u16string u = FixUrlAmpersands(Utf8ToWide(abs));
  // Links of type ltOuter are matched with the exported items, the other types with the files
  // stored with this page.
  if (lt != TLinkType::ltOuter) {
    const int i = FindResource(ExportAddress(u));
    if (i >= 0) {
      const std::u16string& rurl = res_[i].rurl;
      if (kind_ == okCHM) {
        result = WideToUtf8(MakeRelativePath(archUrl_, rurl));
      } else {
        result = WideToUtf8(kind_ == okHTML ? hdir_ + rurl : rurl);
      }
    }
  } else {
    const std::u16string link = NeighbourLink(u);
    if (!link.empty()) {
      // CHM files have no scheme in their names, so it is cut before the relative path is made.
      result =
          WideToUtf8(kind_ == okCHM ? MakeRelativePath(archUrl_, UrlWithoutScheme(link)) : link);
    }
  }
  url = result;
}

int TPageWriter::FindResource(const std::u16string& address) const {
  // An address that differs from another only in case is its own file.
  for (size_t i = 0; i < res_.size(); ++i) {
    if (res_[i].url == address) return static_cast<int>(i);
  }
  const std::u16string lower = Lower(address);
  for (size_t i = 0; i < res_.size(); ++i) {
    if (Lower(res_[i].url) == lower) return static_cast<int>(i);
  }
  TFFDataItems data(static_cast<int>(res_.size()), [this](int i) { return res_[i].url; });
  // FuzzyFindUrl needs a place for the score, but the index alone is used.
  double score = 0;
  const int found = FuzzyFindUrl(address, data, score, false);
  if (found >= 0 && found < static_cast<int>(res_.size())) return found;
  const std::u16string bare = WithoutHttp(address);
  for (size_t i = 0; i < res_.size(); ++i) {
    if (WithoutHttp(res_[i].url) == bare) return static_cast<int>(i);
  }
  return -1;
}

// The export address of the item that the link leads to, or empty when there is none or it has no
// page name yet. Item names must be set before pages are rewritten.
std::u16string TPageWriter::NeighbourLink(const std::u16string& address) {
  if (kind_ == okHTML) {
    // The item is looked up for its type anyway; the cache, which other
    // threads' pages would share, saves nothing here.
    TExportItem* item = exp_.items.FindItemWithURL(address);
    if (item == nullptr) item = exp_.items.FuzzyFindItemWithURL(address);
    if (item == nullptr || item->ExportURL.empty()) return {};
    // From the page itself the neighbour lies in the same folder; from a file in the resource
    // folder it is one level up.
    return (firstLevel_ ? u"" : u"../") + item->ExportURL + HtmlPageExt(item->mime);
  }
  std::u16string link;
  auto cached = exp_.NeighbourCache.find(address);
  if (cached != exp_.NeighbourCache.end()) {
    link = cached->second;
  } else {
    TExportItem* item = exp_.items.FindItemWithURL(address);
    if (item == nullptr) item = exp_.items.FuzzyFindItemWithURL(address);
    if (item == nullptr || item->ExportURL.empty()) return {};
    link = item->ExportURL;
    // Only hits are stored, so an address without an item is searched for again each time. The
    // cache holds good for the current items and has to be cleared when they change.
    exp_.NeighbourCache[address] = link;
  }
  return link;
}

// Adds each byte and rotates left by one bit, so order counts: the bytes 1, 2 give 8, while 2, 1
// give 10. Zero bytes at the start leave the value at 0, which is one reason why the size is
// compared as well.
uint32_t DataChecksum(std::string_view bytes) {
  uint32_t value = 0;
  for (unsigned char b : bytes) value = std::rotl(value + b, 1);
  return value;
}

std::u16string HtmlPageExt(std::u16string_view mime) {
  const std::u16string ext = ExtFromMime(mime);
  return ext.empty() ? u".htm" : ext;
}

std::u16string ExportAddress(std::u16string_view address) {
  if (address.empty()) return {};
  if (GetUrlScheme(address) == u"https:") return std::u16string(address);
  return u"http://" + UrlWithoutScheme(address);
}

// Turns an address into a relative path of host and file. The repeated replacement below is needed
// because a single pass can leave double slashes in longer runs.
std::u16string UrlToPath(std::u16string_view address) {
  if (address.empty()) return {};
  std::u16string scheme, host, path;
  SplitUrl(address, scheme, host, path);
  path = UnescapeUrlText(path);
  while (path.find(u"//") != std::u16string::npos) path = ReplaceAll(path, u"//", u"/");
  path = MakeValidPath(path);
  path = path.substr(0, path.find(u'#'));
  for (char16_t& c : path) {
    // "?" and "%" would have a meaning in a link to the file, so they are replaced in the name.
    if (c == u'?') c = u'@';
    if (c == u'%') c = u'_';
  }
  if (!path.empty() && path.back() == u'/') {
    path += u"index.htm";
  } else {
    const size_t dot = path.rfind(u'.');
    const size_t slash = path.rfind(u'/');
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) {
      const std::u16string ext = Lower(path.substr(dot));
      // Such pages are stored as HTML text, and a browser would not open them as pages under the
      // old extension: "/list.aspx" becomes "/list.htm".
      if (ext == u".xml" || ext == u".aspx") path = path.substr(0, dot) + u".htm";
    }
  }
  std::u16string result = host + path;
  result = ReplaceAll(result, u"&nbsp;", u" ");
  result = ReplaceAll(result, u"&quot;", u"\"");
  // The entity goes before the bare "&": "a&amp;b" must become "a@b", not "a@amp;b".
  result = ReplaceAll(result, u"&amp;", u"@");
  result = ReplaceAll(result, u"&", u"@");
  // Long paths keep 210 characters and get a hash of the remainder, so addresses that differ only
  // near their end still get different names as a rule.
  if (result.size() > 210) {
    result = result.substr(0, 210) + Utf8ToWide(StrHashText(WideToUtf8(result.substr(210))));
  }
  return result;
}

// Completes an HTML page with a head, a document type and the error script; text that the parser
// does not take for HTML is only formatted again. Leading blanks and control bytes are dropped
// first, then a UTF-8 byte order mark, so that nothing stands before the document type.
std::string FixExportPage(const std::string& bytes, const std::u16string& address, bool isMain) {
  size_t start = 0;
  while (start < bytes.size() && static_cast<unsigned char>(bytes[start]) < 33) ++start;
  if (bytes.compare(start, 3, "\xEF\xBB\xBF") == 0) start += 3;
  std::unique_ptr<THTMLItems> doc = ParseHTML(bytes.substr(start), WideToUtf8(address), false);
  if (doc->it() == TItemsType::itHTML) {
    doc->ForceHead();
    if (doc->DocType == nullptr) doc->InsertHTML(0, kNoDocType);
    if (isMain) {
      const std::string title = GetHTMLTitle(*doc);
      // The title prefix is taken off the main page alone; HTML resources such as frames keep
      // their titles.
      if (title.compare(0, 4, "zq: ") == 0) SetHTMLTitle(*doc, title.substr(4));
    }
    if (doc->head) doc->InsertHTMLAfter(doc->head, kErrorScript);
  }
  return doc->FormatHTML();
}

void WriteItemContent(TExporter& exp, const TItemData& data, const std::u16string& name,
                      TOutputKind kind) {
  TPageWriter writer(exp, kind);
  writer.Write(data, name);
}

// --- TRewriteThreads ---

TRewriteThreads::TRewriteThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // One core is left for the thread that reads and writes: 4 cores give 3 threads, 16 give the
  // maximum of 8. An unknown count is reported as 0 and gives 1.
  const unsigned count = std::clamp(cores > 1 ? cores - 1 : 1U, 1U, kMaxRewriteThreads);
  try {
    for (unsigned n = 0; n < count; ++n) threads_.emplace_back([this] { Serve(); });
  } catch (...) {
    // The destructor does not run when the constructor throws, and destroying a thread that was
    // not joined ends the program, so the threads already started are stopped here.
    Stop();
    throw;
  }
}

TRewriteThreads::~TRewriteThreads() {
  Stop();
}

void TRewriteThreads::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that a thread between its test and its wait cannot miss the change.
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

// Queues the work and returns a future that becomes ready when it has run; get on it raises again
// what the work raised. Must not be called once Stop has begun, as no thread may be left to take
// the work.
std::future<void> TRewriteThreads::Run(std::function<void()> work) {
  std::packaged_task<void()> task(std::move(work));
  std::future<void> done = task.get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_.push_back(std::move(task));
  }
  changed_.notify_one();
  return done;
}

void TRewriteThreads::Serve() {
  for (;;) {
    std::packaged_task<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The condition is tested again after each wake-up. Work is taken even after stop_ is set,
      // so futures handed out earlier still become ready.
      changed_.wait(lock, [&] { return stop_ || !work_.empty(); });
      if (work_.empty()) return;  // stopped, and nothing is left to do
      task = std::move(work_.front());
      work_.pop_front();
    }
    // The task keeps what its work raises for its future.
    task();
  }
}

// --- TPageQueue ---

// A page, shared by the queue and the work that rewrites it.
struct TPageQueue::TPage {
  TPage(TExporter& exp, std::unique_ptr<TItemData> pageData, std::function<void()> first)
      : data(std::move(pageData)), writer(exp, okHTML), before(std::move(first)) {}
  std::unique_ptr<TItemData> data;
  TPageWriter writer;
  std::function<void()> before;
  std::future<void> rewritten;
};

TPageQueue::TPageQueue(TExporter& exp, TRewriteThreads& threads) : exp_(exp), threads_(threads) {}

// Waits for pages still being rewritten, as that work reads the export and its items, which may
// change or go once the queue is gone. wait is used because get would raise again, and this can
// run while another exception is on its way.
TPageQueue::~TPageQueue() {
  for (const auto& page : pages_) {
    if (page->rewritten.valid()) page->rewritten.wait();
  }
}

// Prepares the page at once on the calling thread, so names are taken in the order of the calls,
// and leaves the rewriting to a thread. When too many pages are waiting, the oldest are written
// before this returns; with 7 threads at most 16 stay queued, which also limits the memory in use.
void TPageQueue::Add(std::unique_ptr<TItemData> data, const std::u16string& name,
                     std::function<void()> before) {
  auto page = std::make_shared<TPage>(exp_, std::move(data), std::move(before));
  page->writer.Prepare(*page->data, name);
  page->rewritten = threads_.Run([page] { page->writer.Rewrite(); });
  pages_.push_back(std::move(page));
  // Enough pages ahead to keep every thread busy while one is written.
  while (pages_.size() > 2 * threads_.size() + 2) PutFirst();
}

void TPageQueue::Flush() {
  while (!pages_.empty()) PutFirst();
}

// Writes the oldest page, waiting for it even if later ones are ready, so the output keeps the
// page order. The page leaves the queue before get, which may raise an error from Rewrite; the
// destructor then deals only with the pages behind it.
void TPageQueue::PutFirst() {
  const std::shared_ptr<TPage> page = std::move(pages_.front());
  pages_.pop_front();
  page->rewritten.get();
  if (page->before) page->before();
  page->writer.Put();
}

}  // namespace sorvane

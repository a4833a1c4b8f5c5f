/*
 * Fetches the bytes of a single address while a page is saved, trying several sources in a fixed
 * order: archives, the stored item, the page cache library, the live page, local files and an
 * installed download function. A take clears the previous result, sets the addresses, tries its
 * sources and usually ends in CloseTake, which fills in missing addresses and type. Small content
 * ends up whole in data_; for a large file only its start is there, Partial is set and APPfn names
 * the file. Readers such as CopyData, WriteFile and LockFName must therefore look at Partial
 * first. The result lasts until the next take or ClearTake.
 */
#include "client/capture/resource_taker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/mime_types.h"
#include "common/picture_sizes.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/folders.h"

namespace sorvane::capture {
namespace {

namespace fs = std::filesystem;

// Guards the function object behind SchemeDownload(); SetSchemeDownload and TakeFromSchemeDownload
// both hold it while they touch that object.
std::mutex download_lock;
TSchemeDownload& SchemeDownload() {
  static TSchemeDownload download;
  return download;
}

// The schemes a browser of the design would fetch through its own
// handlers; only these may be loaded at all while a page is saved.
bool IsDownloadScheme(const std::u16string& url) {
  // Eight characters are enough, the longest prefix tested being "ms-help:"; a long address is not
  // lowered as a whole.
  const std::u16string lower = AsciiLower(url.substr(0, 8));
  return lower.starts_with(u"qdzq:") || lower.starts_with(u"flex:") ||
         lower.starts_with(u"ms-help:");
}

// Takes over one block the library returned and gives it back.
class TAppBlocks {
 public:
  explicit TAppBlocks(const protocol::TAPPRec& app) : app_(app) {}
  ~TAppBlocks() {
    for (void* block : blocks_) {
      // A slot the library left alone is still null and is skipped.
      if (block && app_.FreeAPPMem) app_.FreeAPPMem(block);
    }
  }
  // A copy would give the same blocks back twice.
  TAppBlocks(const TAppBlocks&) = delete;
  TAppBlocks& operator=(const TAppBlocks&) = delete;
  template <typename T>
  T** Slot() {
    blocks_.push_back(nullptr);
    // The library writes its pointer straight into the deque element. A deque keeps references to
    // its elements valid when more are appended, so slots handed out earlier stay usable; a vector
    // could move them.
    return reinterpret_cast<T**>(&blocks_.back());
  }

 private:
  // Held by reference, so the record must outlive this object.
  const protocol::TAPPRec& app_;
  std::deque<void*> blocks_;
};

// Copies the text, which must happen before the TAppBlocks that owns it is destroyed; null becomes
// an empty string.
std::u16string Text16(const qd_char16* text) {
  return text ? std::u16string(text) : std::u16string();
}
std::u16string Text8(const char* text) {
  return text ? Utf8ToWide(text) : std::u16string();
}

// The first bytes of a file, up to limit; empty when it cannot be read whole.
bool ReadHead(const std::u16string& path, int64_t size, uint32_t limit, std::string& bytes) {
  std::ifstream in(fs::path(WideToUtf8(path)), std::ios::binary);
  size_t count = static_cast<size_t>(std::min<int64_t>(size, limit));
  bytes.assign(count, '\0');
  // Fails when the file is now shorter than the size measured before. A count of zero succeeds
  // with empty bytes.
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(count))) {
    bytes.clear();
    return false;
  }
  return true;
}

// The size in bytes, or -1 for a missing file, a folder, a device or an error. Symbolic links are
// followed.
int64_t RegularFileSize(const std::u16string& path) {
  std::error_code error;
  fs::path p(WideToUtf8(path));
  if (!fs::is_regular_file(p, error)) return -1;
  auto size = fs::file_size(p, error);
  return error ? -1 : static_cast<int64_t>(size);
}

// "file:///a%20b/c" -> "/a b/c": the scheme and its slashes go, escapes are
// decoded as UTF-8.
std::u16string FilePathOf(const std::u16string& address) {
  std::u16string rest = address.substr(5);
  size_t start = rest.find_first_not_of(u'/');
  rest = start == std::u16string::npos ? u"" : rest.substr(start);
  if (AsciiLower(rest).starts_with(u"localhost/")) rest = rest.substr(10);
  return u"/" + Utf8ToWide(UrlDecodeAnsi(WideToUtf8(rest)));
}

}  // namespace

// For a page that is itself an MHT archive, reads and parses the archive once, so that
// TakeFromOwnArchive can serve its parts. If reading fails or there are no parts, MHTFiles stays
// null, but idocurl stays set and FileResourcesAllowed still judges by it.
TTakeURLFile::TTakeURLFile(const protocol::TAPPRec& app, std::u16string doc_url,
                           TZQItemTaker* item_taker, TLivePageSource* live_page,
                           std::u16string cache_dir)
    : app_(app),
      ZQItemTaker(item_taker),
      live_page_(live_page),
      doc_url_(std::move(doc_url)),
      CacheDir(std::move(cache_dir)) {
  if (doc_url_.empty()) return;
  std::u16string scheme, host, path;
  SplitUrl(doc_url_, scheme, host, path);
  std::u16string lower = AsciiLower(path);
  bool is_mhtml = AsciiLower(doc_url_).starts_with(u"mhtml:");
  if (!is_mhtml && !lower.ends_with(u".mht")) return;
  idocurl = StripMhtmlPrefix(doc_url_);
  size_t bang = idocurl.find(u'!');
  if (is_mhtml && bang != std::u16string::npos) idocurl.resize(bang);
  std::string bytes;
  if (!TakeDocument(idocurl, bytes)) return;
  auto parts = std::make_unique<TMHTList>(ParseMHT(bytes, main_mht_url_));
  if (parts->empty()) {
    main_mht_url_.clear();
    return;
  }
  // Moved only after ParseMHT has read the bytes. They are kept because TakeMHTPart needs them
  // together with the part list.
  mht = std::move(bytes);
  MHTFiles = std::move(parts);
}

TTakeURLFile::~TTakeURLFile() {
  UnLockFName();
}

// Forgets the content of the last take, its temporary copy included. The addresses and PostData
// stay, so callers reset those themselves. Pass true while a take is still going through its
// sources, because the next source may need CacheDir.
void TTakeURLFile::ClearTake(bool keep_cache_dir) {
  UnLockFName();
  checksum_.reset();
  dims_.reset();
  duration_ = -1;
  SFName.clear();
  data_.clear();
  mime_.clear();
  mime_checked_ = false;
  size_ = 0;
  Partial = false;
  PType = odNone;
  APPfn.clear();
  IsAPPMetaData = false;
  if (!keep_cache_dir) CacheDir.clear();
}

// Makes bytes held in memory the current content. Going through ClearTake wipes whatever a failed
// source left behind, such as Partial or APPfn.
void TTakeURLFile::PutData(std::u16string mime, std::string bytes) {
  ClearTake(true);
  mime_ = std::move(mime);
  // The size has to be read before the bytes are moved away.
  size_ = static_cast<int64_t>(bytes.size());
  data_ = std::move(bytes);
}

void TTakeURLFile::SplitAddress() {
  UrlProtocol = GetUrlScheme(url);
  mhturl.clear();
  if (UrlProtocol != u"mhtml:") return;
  size_t bang = url.find(u'!');
  if (bang == std::u16string::npos) return;
  mhturl = url.substr(6, bang - 6);
  url = url.substr(bang + 1);
  if (AsciiLower(url).starts_with(u"cid:")) {
    size_t slash = url.find(u'/');
    url = slash == std::u16string::npos ? url.substr(4) : url.substr(slash + 1);
  }
}

// The page's own document, read only from the page cache or the local file
// the user opened.
bool TTakeURLFile::TakeDocument(const std::u16string& address, std::string& bytes) {
  // The sources read the address from url, so it is borrowed here and put back below; callers go
  // on to use it as the part's name.
  std::u16string saved = url;
  url = address;
  bool ok = false;
  if (GetUrlScheme(address) == u"file:") {
    ok = PutDataFile(FilePathOf(address));
  } else {
    ok = TakeFromPageCache() || TakeFromLivePage();
  }
  // Checked before CopyData, which would otherwise read the large file into memory.
  if (ok && Partial && size_ > kMaxArchiveSize) ok = false;
  if (ok) {
    bytes = CopyData(true);
    // CopyData clears Partial once the rest has been read, so Partial still being set means that
    // the read failed.
    ok = !Partial;
  }
  url = saved;
  // The document was only needed in bytes; it must not remain as the content of this take.
  ClearTake(true);
  return ok;
}

// Asks the page cache alone, with no folder and no post data. Data addresses and parts of archives
// are refused.
bool TTakeURLFile::TakeCached(const std::u16string& aurl) {
  ClearTake(false);
  ourl.clear();
  url = aurl;
  rurl.clear();
  CacheDir.clear();
  PostData.clear();
  SplitAddress();
  if (UrlProtocol == u"data:" || !mhturl.empty() || !TakeFromPageCache()) {
    ClearTake(true);
    return false;
  }
  CloseTake();
  return true;
}

// Runs one source under another address and puts url back, so the content found counts as that of
// the address first asked for.
bool TTakeURLFile::TakeAs(const std::u16string& address, bool (TTakeURLFile::*take)()) {
  const std::u16string saved = std::exchange(url, address);
  const bool taken = (this->*take)();
  url = saved;
  return taken;
}

bool TTakeURLFile::Take(const std::u16string& aurl, const std::u16string& alturl,
                        const std::u16string& cache_dir, const std::string& post_data) {
  // Must come before CacheDir is set below, since passing false empties it.
  ClearTake(false);
  ourl.clear();
  url = aurl;
  rurl.clear();
  CacheDir = cache_dir;
  PostData = post_data;
  SplitAddress();
  if (!mhturl.empty()) {
    ourl = GetUrlScheme(url).empty() ? CombineUrl(ExtractUrlFolder(mhturl), url) : url;
  }
  bool ok = false;
  if (UrlProtocol == u"data:") {
    ok = WorkData && TakeDataUrl();
  } else if (UrlProtocol == u"file:" && !FileResourcesAllowed()) {
    // A web page must not pull the user's own files into what is saved.
    ok = false;
  } else {
    // With StoredCopyLast set, the exact match in the stored item is tried only after the page
    // cache and the live page. The fuzzy match comes after the exact one either way.
    ok = TakeFromOtherArchive() || TakeFromOwnArchive() || (!StoredCopyLast && TakeFromItem(false));
    // What the page cache holds is what the tab received, whole: the live
    // page is not asked besides (its copy of a text is the engine's
    // decoding, and asking makes the engine load the page's style sheets
    // again, from the site when they may not be cached).
    if (!ok) ok = TakeFromPageCache();
    if (!ok && !alturl.empty()) ok = TakeAs(alturl, &TTakeURLFile::TakeFromPageCache);
    if (!ok)
      ok = TakeFromLivePage() || (StoredCopyLast && TakeFromItem(false)) || TakeFromItem(true);
    // Reached only when FileResourcesAllowed agreed above; the file itself is read after the other
    // sources have failed.
    if (!ok && UrlProtocol == u"file:") ok = TakeFileUrl();
    // An address copied from the page's source text.
    if (!ok && UrlProtocol != u"file:" && url.find(u"&amp;") != std::u16string::npos)
      ok = TakeAs(FixUrlAmpersands(url), &TTakeURLFile::TakeFromLivePage);
    if (!ok) ok = TakeFromSchemeDownload();
  }
  if (!ok) {
    ClearTake(true);
    return false;
  }
  CloseTake();
  return true;
}

// Accepts the form "data:image/png;base64,<payload>": what stands between the first semicolon and
// the first comma must be "base64". Without a comma, or with no semicolon before it, the take
// fails.
bool TTakeURLFile::TakeDataUrl() {
  size_t colon = url.find(u':');
  std::string text = WideToUtf8(url.substr(colon + 1));
  size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  size_t semi = text.find(';');
  if (semi == std::string::npos || semi > comma) return false;
  if (TrimView(std::string_view(text).substr(semi + 1, comma - semi - 1)) != "base64") {
    return false;
  }
  std::string payload;
  for (char ch : TrimView(std::string_view(text).substr(comma + 1))) {
    // Line breaks inside the payload are dropped before decoding.
    if (ch != '\r' && ch != '\n') payload += ch;
  }
  // The declared type is not trusted: the data's signature decides.
  PutData(u"", Base64Decode(payload));
  return true;
}

// Serves a part of an archive other than the page's own, which is left to TakeFromOwnArchive. The
// archive is read and parsed for this one take and not kept.
bool TTakeURLFile::TakeFromOtherArchive() {
  if (mhturl.empty() || AsciiLower(StripMhtmlPrefix(mhturl)) == AsciiLower(idocurl)) {
    return false;
  }
  // Take tests only the outer scheme, which is "mhtml:" here, so an archive on the local disk
  // needs its own test.
  if (GetUrlScheme(StripMhtmlPrefix(mhturl)) == u"file:" && !FileResourcesAllowed()) return false;
  std::string bytes;
  if (!TakeDocument(StripMhtmlPrefix(mhturl), bytes)) return false;
  std::u16string main_url;
  TMHTList parts = ParseMHT(bytes, main_url);
  std::u16string mime;
  std::string body;
  if (!TakeMHTPart(parts, bytes, url, mime, body)) return false;
  PutData(std::move(mime), std::move(body));
  return true;
}

bool TTakeURLFile::TakeFromOwnArchive() {
  if (!MHTFiles) return false;
  std::u16string mime;
  std::string body;
  if (!TakeMHTPart(*MHTFiles, mht, url, mime, body)) return false;
  PutData(std::move(mime), std::move(body));
  return true;
}

// Exact or fuzzy lookup in the stored item, chosen by the flag; without an item, or with one that
// has no data, it fails at once.
bool TTakeURLFile::TakeFromItem(bool fuzzy) {
  if (!ZQItemTaker || !ZQItemTaker->IsData()) return false;
  std::u16string mime;
  std::string bytes;
  bool ok =
      fuzzy ? ZQItemTaker->GetFuzzyFile(url, mime, bytes) : ZQItemTaker->GetFile(url, mime, bytes);
  if (!ok) return false;
  PutData(std::move(mime), std::move(bytes));
  return true;
}

bool TTakeURLFile::TakeFromLivePage() {
  if (!live_page_) return false;
  std::u16string mime;
  std::string bytes;
  if (!live_page_->GetResource(url, mime, bytes)) return false;
  PutData(std::move(mime), std::move(bytes));
  return true;
}

// Asks the library through the newest entry point it offers. A result of 1 means the bytes are in
// memory, 2 that they are in a file. Versions 4 and 5 also report the addresses, which saves
// CloseTake a second query; only version 5 takes the post data.
bool TTakeURLFile::TakeFromPageCache() {
  if (!app_.ItIs) return false;
  TAppBlocks blocks(app_);
  char** mime = blocks.Slot<char>();
  qd_char16** found_url = blocks.Slot<qd_char16>();
  qd_char16** real_url = blocks.Slot<qd_char16>();
  void** data = blocks.Slot<void>();
  qd_char16** file = blocks.Slot<qd_char16>();
  // Goes in as the limit for content returned in memory and comes back as the size of the
  // resource.
  uint32_t size = kMaxMemoryPayload;
  int32_t result = 0;
  bool with_meta = false;
  if (app_.GetAPPData5) {
    result = app_.GetAPPData5(url.c_str(), CacheDir.c_str(), PostData.c_str(), mime, found_url,
                              real_url, data, file, &size);
    with_meta = true;
  } else if (app_.GetAPPData4) {
    result = app_.GetAPPData4(url.c_str(), CacheDir.c_str(), mime, found_url, real_url, data, file,
                              &size);
    with_meta = true;
  } else if (app_.GetAPPData3) {
    result = app_.GetAPPData3(url.c_str(), CacheDir.c_str(), mime, data, file, &size);
  } else if (app_.GetAPPData2) {
    result = app_.GetAPPData2(url.c_str(), mime, data, file, &size);
  } else {
    return false;
  }
  bool ok = false;
  if (result == 1 && *data) {
    // The length is passed explicitly because the content may hold zero bytes.
    PutData(Text8(*mime), std::string(static_cast<const char*>(*data), size));
    ok = true;
  } else if (result == 2 && *file) {
    ClearTake(true);
    Partial = true;
    PType = odAPP;
    size_ = size;
    APPfn = Text16(*file);
    mime_ = Text8(*mime);
    // A file whose size differs from the one reported is refused. Otherwise at most
    // kMaxReadInMemory bytes of its start go into data_.
    ok = RegularFileSize(APPfn) == static_cast<int64_t>(size) &&
         ReadHead(APPfn, size, kMaxReadInMemory, data_);
    // A file that holds all of the resource in memory is no longer partial.
    if (ok && data_.size() == static_cast<size_t>(size)) Partial = false;
  }
  if (!ok) {
    ClearTake(true);
    return false;
  }
  if (with_meta) {
    IsAPPMetaData = true;
    // An ourl that Take worked out for an archive part is kept; the redirect address is always
    // replaced.
    if (ourl.empty()) ourl = Text16(*found_url);
    rurl = Text16(*real_url);
  }
  return true;
}

// Finds the file of a resource the library holds only in part. On success data_ is empty and size_
// zero; the type, the path in APPfn and, from the newer entry points, the addresses are set.
// CloseTake is not run.
bool TTakeURLFile::TakePartial(const std::u16string& aurl, const std::u16string& cache_dir,
                               const std::string& post_data) {
  ClearTake(false);
  ourl.clear();
  url = aurl;
  rurl.clear();
  CacheDir = cache_dir;
  PostData = post_data;
  SplitAddress();
  if (!app_.ItIs) return false;
  TAppBlocks blocks(app_);
  char** mime = blocks.Slot<char>();
  qd_char16** found_url = blocks.Slot<qd_char16>();
  qd_char16** real_url = blocks.Slot<qd_char16>();
  qd_char16** file = blocks.Slot<qd_char16>();
  int32_t result = 0;
  bool with_meta = true;
  if (app_.GetPartData5) {
    result = app_.GetPartData5(url.c_str(), CacheDir.c_str(), PostData.c_str(), mime, found_url,
                               real_url, file);
  } else if (app_.GetPartData4) {
    result = app_.GetPartData4(url.c_str(), CacheDir.c_str(), mime, found_url, real_url, file);
  } else if (app_.GetPartData) {
    result = app_.GetPartData(url.c_str(), CacheDir.c_str(), mime, file);
    with_meta = false;
  }
  if (result != 2 || !*file) return false;
  Partial = true;
  PType = odAPPPart;
  mime_ = Text8(*mime);
  APPfn = Text16(*file);
  if (RegularFileSize(APPfn) < 0) {
    ClearTake(true);
    return false;
  }
  if (with_meta) {
    IsAPPMetaData = true;
    if (ourl.empty()) ourl = Text16(*found_url);
    rurl = Text16(*real_url);
  }
  return true;
}

// Turns the address and parameter into a video kind and id, then looks for that id in the stored
// item and after that in the library's list of addresses. No id, or an address inside an archive,
// means failure.
bool TTakeURLFile::TakeVideo(const std::u16string& aurl, const std::u16string& param) {
  ClearTake(false);
  ourl.clear();
  rurl.clear();
  url = aurl;
  SplitAddress();
  VideoTitle_.clear();
  if (!mhturl.empty()) return false;
  TVideoSource source = GetVideoSource(url, param, this);
  // GetVideoSource was given this object, so url is set again before it is relied on.
  url = aurl;
  vt = source.kind;
  VideoId_ = source.key;
  VideoTitle_ = source.title;
  if (VideoId_.empty()) return false;
  if (ZQItemTaker && ZQItemTaker->IsData()) {
    std::u16string address, mime;
    std::string bytes;
    if (ZQItemTaker->GetVideo(vt, VideoId_, address, mime, bytes)) {
      PutData(std::move(mime), std::move(bytes));
      // The stored video's address replaces the one asked for, and CloseTake then works with it.
      url = address;
      CloseTake();
      return true;
    }
  }
  if (!app_.ItIs || !app_.GetURLsList) return false;
  std::u16string list;
  {
    // The inner scope gives the list's block back before the search, which works on the copy.
    TAppBlocks blocks(app_);
    qd_char16** text = blocks.Slot<qd_char16>();
    app_.GetURLsList(text);
    list = Text16(*text);
  }
  std::u16string redirect, address;
  if (!FindCachedVideo(VideoId_, vt, list, redirect, address, source.urls)) return false;
  url = address;
  rurl = redirect;
  bool ok = TakeFromPageCache() || TakeFromLivePage();
  if (!ok && !redirect.empty()) {
    // The live page may know the video only by its redirect address. url returns to the listed
    // address whatever the outcome.
    url = redirect;
    ok = TakeFromLivePage();
    url = address;
  }
  if (!ok) {
    ClearTake(true);
    return false;
  }
  CloseTake();
  return true;
}

// Lets the library find a similar address and then takes that one. An exception from the lookup
// counts as not found, and the blocks are freed on that path too.
bool TTakeURLFile::TakeFuzzy(const std::u16string& aurl) {
  ClearTake(false);
  ourl.clear();
  rurl.clear();
  url = aurl;
  if (!app_.ItIs || !app_.FuzzyFindURL) return false;
  std::u16string found, real;
  try {
    TAppBlocks blocks(app_);
    qd_char16** found_url = blocks.Slot<qd_char16>();
    qd_char16** real_url = blocks.Slot<qd_char16>();
    if (!app_.FuzzyFindURL(url.c_str(), found_url, real_url)) return false;
    found = Text16(*found_url);
    real = Text16(*real_url);
  } catch (...) {
    return false;
  }
  if (found.empty()) return false;
  url = found;
  rurl = real;
  SplitAddress();
  bool ok = TakeFromPageCache() || TakeFromLivePage();
  if (!ok && !real.empty()) {
    url = real;
    ok = TakeFromLivePage();
    url = found;
  }
  if (!ok) {
    ClearTake(true);
    return false;
  }
  CloseTake();
  return true;
}

// Works without SplitAddress and CloseTake, so the scheme is read from aurl itself, and ourl stays
// empty unless the page cache supplies it.
bool TTakeURLFile::TakeIcon(const std::u16string& aurl) {
  ClearTake(false);
  ourl.clear();
  rurl.clear();
  url = aurl;
  bool ok = false;
  if (AsciiLower(GetUrlScheme(aurl)) == u"file:") {
    ok = FileResourcesAllowed() && TakeFileUrl();
  } else {
    // The page cache first, as for every take: asking the live page makes
    // the engine load the page's style sheets again.
    ok = TakeFromPageCache() || TakeFromLivePage();
  }
  if (!ok) ClearTake(true);
  return ok;
}

bool TTakeURLFile::FileResourcesAllowed() const {
  if (UserEdit) return true;
  std::u16string page = idocurl.empty() ? doc_url_ : idocurl;
  return GetUrlScheme(page) == u"file:";
}

bool TTakeURLFile::TakeFileUrl() {
  return PutDataFile(FilePathOf(url));
}

// Makes a local file the content, with no declared type. A missing file and an empty one both
// fail. The path must not be a reference to SFName or APPfn, since ClearTake empties them before
// it is read.
bool TTakeURLFile::PutDataFile(const std::u16string& path) {
  ClearTake(true);
  int64_t size = RegularFileSize(path);
  if (size <= 0) return false;
  if (!ReadHead(path, size, kMaxReadInMemory, data_)) {
    ClearTake(true);
    return false;
  }
  size_ = size;
  // Lets LockFName hand out the file itself instead of writing a copy.
  SFName = path;
  if (size > static_cast<int64_t>(kMaxReadInMemory)) {
    Partial = true;
    PType = odFile;
    APPfn = path;
  }
  return true;
}

void TTakeURLFile::SetContent(const std::u16string& aurl, std::string bytes) {
  ClearTake(true);
  ourl.clear();
  rurl.clear();
  url = aurl;
  PutData(u"", std::move(bytes));
  CloseTake();
}

// Replaces the content but leaves the addresses as they are. An empty string changes nothing, so
// the old content stays.
void TTakeURLFile::PutDataStr(std::string bytes) {
  if (bytes.empty()) return;
  PutData(u"", std::move(bytes));
}

// Here fname is a plain path; escapes in it are not decoded, unlike in TakeInsertedImage.
bool TTakeURLFile::TakeFromFile(const std::u16string& aurl, const std::u16string& fname) {
  ClearTake(true);
  ourl.clear();
  rurl.clear();
  url = aurl;
  if (!PutDataFile(fname)) {
    ClearTake(true);
    return false;
  }
  CloseTake();
  return true;
}

// Adds each byte and rotates the sum left by one bit, so the order of the bytes counts: 1, 2 gives
// 8, while 2, 1 gives 10. The sum covers what data_ holds and is kept until ClearTake or TakeData.
uint32_t TTakeURLFile::CheckSum() {
  if (!checksum_) {
    uint32_t sum = 0;
    for (unsigned char byte : data_) {
      sum += byte;
      sum = (sum << 1) | (sum >> 31);
    }
    checksum_ = sum;
  }
  return *checksum_;
}

// Measures once per content and remembers the answer, even 0 by 0, which means unknown. Flash and
// video go to GetVideoSizes first if it is set; when that fails, or for other types, the size is
// read from data_. The duration stays -1 unless GetVideoSizes succeeded.
std::pair<int32_t, int32_t> TTakeURLFile::GetImgDimensions(int64_t& duration) {
  if (dims_) {
    duration = duration_;
    return *dims_;
  }
  const std::u16string mime = Mime();
  const bool media = IsFlashMime(mime) || (AsciiLower(mime).starts_with(u"video/") &&
                                           AsciiLower(mime) != u"video/x-ms-asf");
  duration_ = -1;
  if (GetVideoSizes && media) {
    int32_t width = 0, height = 0;
    int64_t length = -1;
    const std::u16string file = LockFName(true);
    const bool measured = !file.empty() && GetVideoSizes(file, width, height, length);
    // Deletes only a temporary copy; a file of the cache or the user is left in place.
    UnLockFName();
    if (measured) {
      dims_ = std::make_pair(width, height);
      duration_ = length;
    }
  }
  if (!dims_) {
    TMediaSize size;
    dims_ = GetMediaSize(mime, data_, size) ? std::make_pair(size.Width, size.Height)
                                            : std::make_pair(0, 0);
  }
  duration = duration_;
  return *dims_;
}

std::shared_ptr<TImgObj> TTakeURLFile::CreateImgObj(ContType ctype, const std::u16string& param) {
  auto element = std::make_shared<TImgObj>();
  element->checked = true;
  element->url = url;
  element->SetMime(Mime());
  element->ctype = ctype;
  // Sizes beyond 32 bits are capped rather than wrapped.
  element->bytes = static_cast<uint32_t>(std::min<int64_t>(Size(), UINT32_MAX));
  element->SwfParam = param;
  const std::u16string mime = element->mime();
  if (IsImageMime(mime) || IsFlashMime(mime) || IsVideoType(mime)) {
    int64_t duration = -1;
    const auto [width, height] = GetImgDimensions(duration);
    element->duration = duration;
    if (width != 0 && height != 0) {
      element->isdims = true;
      element->width = width;
      element->height = height;
    }
  }
  bool from_video_id = false;
  // Keeps the payload of a data address out of the file name.
  const std::u16string address = GetUrlScheme(url) == u"data:" ? std::u16string(u"data") : url;
  const std::u16string name = VideoFileNameFor(address, param, mime, from_video_id, this);
  if (from_video_id) {
    element->SetFileNameFromVideoId(name);
  } else {
    element->SetFileNameFromURL(name);
  }
  switch (ctype) {
    case ctImage:
      // Drops the six characters of "image/", so "image/png" is shown as "PNG".
      element->name = mime.size() > 6 ? mime.substr(6) : std::u16string();
      for (char16_t& ch : element->name)
        if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
      break;
    case ctFlash:
      element->name = u"FLASH";
      break;
    case ctVideo:
      element->name = u"VIDEO";
      break;
    default:
      break;
  }
  return element;
}

bool TTakeURLFile::WriteFile(const std::u16string& fname) {
  std::error_code error;
  if (Partial) {
    if (APPfn.empty()) return false;
    // data_ holds only the start of a partial file, so the file itself is copied.
    fs::copy_file(fs::path(WideToUtf8(APPfn)), fs::path(WideToUtf8(fname)),
                  fs::copy_options::overwrite_existing, error);
    return !error;
  }
  std::ofstream out(fs::path(WideToUtf8(fname)), std::ios::binary | std::ios::trunc);
  out.write(data_.data(), static_cast<std::streamsize>(data_.size()));
  // Flushing first brings out write errors that buffering would still hide.
  return static_cast<bool>(out.flush());
}

// Gives a path under which the content can be read: the cache's file, the source file or, if force
// is set, a temporary copy. Each call deletes the copy made before, and so does ClearTake, so a
// returned path must not be used after either.
std::u16string TTakeURLFile::LockFName(bool force) {
  UnLockFName();
  if (Partial && !APPfn.empty()) return APPfn;
  if (!SFName.empty()) return SFName;
  // Partial content without a file cannot be written out, as data_ is incomplete.
  if (!force || Partial) return {};
  std::u16string ext = ExtFromMime(Mime());
  if (ext.empty()) ext = u".flv";
  // The user's private runtime folder, else the temporary one; the copy is
  // created anew (never through a name someone else planted there).
  std::string folder = platform::RuntimeFolder();
  folder = folder.empty() ? WideToUtf8(GetTempFolder()) : folder + "/";
  const std::string extension = WideToUtf8(ext);
  // Tries "zq_flv.flv", then "zq_flv(1).flv" and so on up to 999, moving on only when the name is
  // taken; other errors end the search.
  for (int n = 0; n < 1000; ++n) {
    const std::string name =
        folder + "zq_flv" + (n == 0 ? std::string() : "(" + std::to_string(n) + ")") + extension;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    bool written = true;
    for (size_t done = 0; done < data_.size();) {
      // One write may accept fewer bytes than asked, hence the loop.
      const ssize_t got = ::write(fd, data_.data() + done, data_.size() - done);
      if (got <= 0) {
        written = false;
        break;
      }
      done += static_cast<size_t>(got);
    }
    // Some write errors are reported only on closing.
    if (::close(fd) != 0) written = false;
    if (!written) {
      ::unlink(name.c_str());
      return {};
    }
    TempFile = Utf8ToWide(name);
    return TempFile;
  }
  return {};
}

bool TTakeURLFile::WriteToBuf(std::string& buf) {
  buf.clear();
  // CopyData is called here for its effect: it loads the rest into data_ and clears Partial.
  if (Partial && CopyData(true).empty()) return false;
  buf = data_;
  return !buf.empty();
}

// Offers the path and address only while the content is partial and has a file; no copy is made.
// APType is set in either case.
std::u16string TTakeURLFile::ExternLockFName(std::u16string& OutURL, OutDataType& APType) {
  OutURL.clear();
  APType = PType;
  if (!Partial || APPfn.empty()) return {};
  OutURL = url;
  return APPfn;
}

// Looks in the stored item first, exactly and then fuzzily, and falls back to the file, whose name
// may contain escapes.
bool TTakeURLFile::TakeInsertedImage(const std::u16string& aurl, const std::u16string& fname) {
  ClearTake(true);
  ourl.clear();
  rurl.clear();
  url = aurl;
  bool ok = TakeFromItem(false) || TakeFromItem(true);
  if (!ok && !fname.empty()) ok = PutDataFile(Utf8ToWide(UrlDecodeAnsi(WideToUtf8(fname))));
  if (!ok) {
    ClearTake(true);
    return false;
  }
  CloseTake();
  return true;
}

void TTakeURLFile::UnLockFName() {
  if (TempFile.empty()) return;
  std::error_code error;
  fs::remove(fs::path(WideToUtf8(TempFile)), error);
  TempFile.clear();
}

bool TTakeURLFile::ReadWhole() {
  if (APPfn.empty()) return false;
  // Read into a separate string, so that a failed read leaves the start in data_ and Partial as
  // they were.
  std::string whole;
  int64_t size = RegularFileSize(APPfn);
  if (size < 0 || !ReadHead(APPfn, size, UINT32_MAX, whole)) return false;
  data_ = std::move(whole);
  size_ = static_cast<int64_t>(data_.size());
  Partial = false;
  return true;
}

// For partial content the result is empty unless complete is true and the rest can be read.
std::string TTakeURLFile::CopyData(bool complete) {
  if (Partial && !(complete && ReadWhole())) return {};
  return data_;
}

// Like CopyData, but moves the bytes out. Call Mime() first if the type matters, since afterwards
// there is no signature left to examine. The checksum is dropped because it described the bytes
// now gone.
std::string TTakeURLFile::TakeData(bool complete) {
  if (Partial && !(complete && ReadWhole())) return {};
  std::string bytes = std::move(data_);
  data_.clear();
  checksum_.reset();
  return bytes;
}

// Fills in the type and addresses the source did not give, by asking the library unless the page
// cache already answered. A type or ourl already known is kept, while a redirect address found
// here replaces the old one.
void TTakeURLFile::CloseTake() {
  if (UrlProtocol != u"data:" && app_.ItIs && !IsAPPMetaData) {
    // The line breaks keep the three fields apart, so different combinations do not run together
    // into one key.
    std::u16string key = url + u'\n' + CacheDir + u'\n' + Utf8ToWide(PostData);
    auto found = InfoCache.find(key);
    if (found == InfoCache.end() &&
        (app_.GetAPPContentType6 || app_.GetAPPContentType5 || app_.GetAPPContentType4)) {
      IsAPPMetaData = true;
      TAppBlocks blocks(app_);
      char** mime = blocks.Slot<char>();
      qd_char16** orig = blocks.Slot<qd_char16>();
      qd_char16** redir = blocks.Slot<qd_char16>();
      qd_bool range = 0;
      bool ok = false;
      if (app_.GetAPPContentType6) {
        ok = app_.GetAPPContentType6(url.c_str(), CacheDir.c_str(), PostData.c_str(), mime, orig,
                                     redir, &range);
      } else if (app_.GetAPPContentType5) {
        ok = app_.GetAPPContentType5(url.c_str(), CacheDir.c_str(), PostData.c_str(), mime, orig,
                                     redir);
      } else {
        ok = app_.GetAPPContentType4(url.c_str(), CacheDir.c_str(), mime, orig, redir);
      }
      if (ok) {
        // Only successful answers are stored; ClearTake leaves them, so later takes of the same
        // address reuse them.
        found = InfoCache
                    .emplace(key, TInfoObj{Text8(*mime), Text16(*orig), Text16(*redir), range != 0})
                    .first;
      }
    }
    if (found != InfoCache.end()) {
      if (mime_.empty()) mime_ = found->second.mime;
      if (ourl.empty()) ourl = found->second.orig;
      if (!found->second.redir.empty()) rurl = found->second.redir;
    }
  }
  // Without a better source, the address asked for counts as the original one.
  if (ourl.empty()) ourl = url;
}

// The signature in the first 512 bytes overrides the declared type; with fewer than 10 bytes, or
// no match, the declared type stands. The check runs once per content, until ClearTake resets it.
std::u16string TTakeURLFile::Mime() {
  if (!mime_checked_) {
    mime_checked_ = true;
    std::u16string sniffed = data_.size() >= 10 ? MimeFromSignature(std::string_view(data_).substr(
                                                      0, std::min<size_t>(512, data_.size())))
                                                : u"";
    if (!sniffed.empty()) mime_ = sniffed;
  }
  return mime_;
}

// Replaces the function for later takes; an empty one turns this source off.
void SetSchemeDownload(TSchemeDownload download) {
  std::lock_guard<std::mutex> guard(download_lock);
  SchemeDownload() = std::move(download);
}

bool TTakeURLFile::TakeFromSchemeDownload() {
  if (!IsDownloadScheme(url)) return false;
  TSchemeDownload download;
  {
    std::lock_guard<std::mutex> guard(download_lock);
    // Copied under the lock and called after it is released, so a slow download does not hold up
    // SetSchemeDownload and the function may call it without a deadlock.
    download = SchemeDownload();
  }
  std::u16string mime;
  std::string bytes;
  if (!download || !download(url, mime, bytes)) return false;
  PutData(std::move(mime), std::move(bytes));
  return true;
}

}  // namespace sorvane::capture

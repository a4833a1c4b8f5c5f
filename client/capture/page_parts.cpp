/*
 * Implements two kinds of record: resources the page cache reports, guarded by a lock they share,
 * and page elements, which may refer to such a resource. A resource turns into text with one value
 * a line and is read back by position, so writer and reader must keep the same order. An element
 * given a resource takes its name and thumbnail from it, and names carry a level so that a weaker
 * source cannot replace a stronger one. The lock is not recursive: code that already holds it
 * works on the fields directly and must not call the locking accessors.
 */
#include "client/capture/page_parts.h"

#include <bit>
#include <mutex>
#include <stdexcept>

#include "client/capture/video_sites.h"
#include "client/core/browser_helpers.h"
#include "common/file_functions.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {

namespace {

// A line break inside a value would shift the values after it when the text form is read back by
// position, so breaks become blanks. A CR LF pair gives two blanks.
std::u16string OneLine(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& ch : out)
    if (ch == u'\r' || ch == u'\n') ch = u' ';
  return out;
}

// Empty lines are kept, because an empty value still takes up its line: "a\n\nb\n" gives "a", ""
// and "b". The newline that closes the last value adds no further line.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

const std::string& Line(const std::vector<std::string>& lines, size_t& at) {
  if (at >= lines.size()) throw std::invalid_argument("the record's text ends early");
  return lines[at++];
}

int64_t Number(const std::vector<std::string>& lines, size_t& at) {
  const std::string& text = Line(lines, at);
  size_t used = 0;
  const int64_t value = std::stoll(text, &used);  // throws std::invalid_argument
  // stoll stops at the first character that is no digit, so without this test "12x" would be read
  // as 12.
  if (used != text.size()) throw std::invalid_argument("not a number: " + text);
  return value;
}

std::u16string WideLine(const std::vector<std::string>& lines, size_t& at) {
  return Utf8ToWide(Line(lines, at));
}

void Put(std::string& out, std::u16string_view text) {
  out += WideToUtf8(text);
  out += '\n';
}

void Put(std::string& out, int64_t value) {
  out += std::to_string(value);
  out += '\n';
}

// The first address decides when it yields a stream key; the second is tried only when the first
// gives none.
std::u16string RangeSignature(std::u16string_view url, std::u16string_view rurl) {
  std::u16string signature = client::VideoStreamKey(url);
  return signature.empty() ? client::VideoStreamKey(rurl) : signature;
}

}  // namespace

// The lock is kept by reference and must outlive the record. The texts are put on one line here
// because the text form depends on it.
TItemInfo::TItemInfo(std::shared_mutex& lock, int32_t id, std::u16string_view url,
                     std::u16string_view rurl, std::u16string_view mime,
                     std::u16string_view cache_fn, uint32_t progress, uint32_t progress_max)
    : lock_(lock),
      id_(id),
      url_(OneLine(url)),
      rurl_(OneLine(rurl)),
      mime_(OneLine(mime)),
      cache_fn_(OneLine(cache_fn)),
      rv_signature_(RangeSignature(url, rurl)),
      progress_(progress),
      progress_max_(progress_max),
      date_(NowLocal()) {}

std::u16string TItemInfo::Url() const {
  std::shared_lock guard(lock_);
  return url_;
}
std::u16string TItemInfo::RUrl() const {
  std::shared_lock guard(lock_);
  return rurl_;
}
void TItemInfo::SetRUrl(std::u16string_view value) {
  std::unique_lock guard(lock_);
  rurl_ = OneLine(value);
  // A signature once found stays, so a later address cannot move the record to another stream.
  if (rv_signature_.empty()) rv_signature_ = client::VideoStreamKey(rurl_);
}
std::u16string TItemInfo::mime() const {
  std::shared_lock guard(lock_);
  return mime_;
}
void TItemInfo::SetMime(std::u16string_view value) {
  std::unique_lock guard(lock_);
  mime_ = OneLine(value);
  // The cached file name may carry an extension derived from the type, so it must be worked out
  // again.
  calc_fn_.clear();
}
std::u16string TItemInfo::CacheFN() const {
  std::shared_lock guard(lock_);
  return cache_fn_;
}
void TItemInfo::SetCacheFN(std::u16string_view value) {
  std::unique_lock guard(lock_);
  cache_fn_ = OneLine(value);
  // The cache file has a part in the saved name only while there is no title; with a title the
  // cached name still holds.
  if (title_.empty()) calc_fn_.clear();
}
std::u16string TItemInfo::Title() const {
  std::shared_lock guard(lock_);
  return title_;
}
TitleLevelType TItemInfo::TitleLevel() const {
  std::shared_lock guard(lock_);
  return title_level_;
}
std::u16string TItemInfo::RVSignature() const {
  std::shared_lock guard(lock_);
  return rv_signature_;
}
uint32_t TItemInfo::Progress() const {
  std::shared_lock guard(lock_);
  return progress_;
}
uint32_t TItemInfo::ProgressMax() const {
  std::shared_lock guard(lock_);
  return progress_max_;
}
void TItemInfo::SetProgress(uint32_t done, uint32_t total) {
  std::unique_lock guard(lock_);
  progress_ = done;
  progress_max_ = total;
}
TDateTime TItemInfo::Date() const {
  std::shared_lock guard(lock_);
  return date_;
}
// Takes the flag by reference so that the member is read here, under the lock. Passed by value, it
// would be read by the caller before the lock is taken.
bool TItemInfo::Flag(const bool& flag) const {
  std::shared_lock guard(lock_);
  return flag;
}
void TItemInfo::SetFlag(bool& flag, bool on) {
  std::unique_lock guard(lock_);
  flag = on;
}

bool TItemInfo::SetTitle(std::u16string_view title, TitleLevelType level) {
  std::unique_lock guard(lock_);
  // An equal level passes, so a newer title from the same source replaces the older one: after
  // tlFromInet (2), tlFromPage (1) is refused but another tlFromInet is accepted.
  if (level < title_level_ || title.empty()) return false;
  std::u16string clean(TrimView(OneLine(DeleteControlChars(title))));
  if (clean.empty()) return false;
  title_ = std::move(clean);
  title_level_ = level;
  calc_fn_.clear();
  return true;
}

std::u16string TItemInfo::RightURL() const {
  std::shared_lock guard(lock_);
  return rurl_.empty() ? url_ : rurl_;
}

bool TItemInfo::IsAnyURL(std::u16string_view url) const {
  const std::u16string signature = client::VideoStreamKey(url);
  std::shared_lock guard(lock_);
  // When the address has a stream key, the key alone decides; the addresses themselves are
  // compared only for one without a key.
  if (!signature.empty()) return signature == rv_signature_;
  // The test for an empty rurl_ keeps a record without a second address from being compared on it.
  return SameUrl(url, url_) || (!rurl_.empty() && SameUrl(url, rurl_));
}

void TItemInfo::GetFilename(std::u16string& url, std::u16string& file_name) {
  {
    std::shared_lock guard(lock_);
    url = url_;
    if (!calc_fn_.empty()) {
      file_name = calc_fn_;
      return;
    }
    if (!title_.empty()) {
      file_name = title_ + ExtFromMime(mime_);
    } else {
      bool found = false;
      // Without a title the name comes from the address, the type and the cache file. The result
      // is kept in calc_fn_ until a setter clears it.
      file_name = VideoFileNameFor(url_, u"", mime_, found, nullptr, cache_fn_);
    }
  }
  // The shared lock had to end with the block above: a shared_mutex cannot be upgraded, and asking
  // for the exclusive lock while still holding the shared one can block the thread on itself.
  std::unique_lock guard(lock_);
  calc_fn_ = file_name;
}

bool TItemInfo::IsThumbBmp() const {
  std::shared_lock guard(lock_);
  return !thumb_.Empty();
}
void TItemInfo::SaveThumbBmp(TBitmap bitmap) {
  std::unique_lock guard(lock_);
  thumb_ = std::move(bitmap);
}
std::optional<TBitmap> TItemInfo::GetThumbBmpCopy() const {
  std::shared_lock guard(lock_);
  if (thumb_.Empty()) return std::nullopt;
  return thumb_;
}

// Takes no lock, since ToString already holds it. The order of the values is the format: there are
// no field names in the text, so a value added here needs the same place in ReadLines. The
// thumbnail and the cached file name are not written.
std::string TItemInfo::Lines() const {
  std::string out;
  Put(out, id_);
  Put(out, url_);
  Put(out, rurl_);
  Put(out, rv_signature_);
  Put(out, mime_);
  Put(out, cache_fn_);
  Put(out, progress_);
  Put(out, progress_max_);
  Put(out, title_);
  Put(out, title_level_);
  for (bool flag : {is_video_, video_by_content_, swf_checked_, octet_checked_, full_, saved_})
    Put(out, flag ? 1 : 0);
  // The date goes out as the integer with the same 64 bits, so it comes back exactly, with no
  // rounding through decimal text.
  Put(out, std::bit_cast<int64_t>(date_));
  return out;
}

// Needs the exclusive lock held by the caller. Fields are set as they are read, so an exception
// midway leaves the earlier ones already changed.
void TItemInfo::ReadLines(const std::vector<std::string>& lines, size_t& at) {
  id_ = static_cast<int32_t>(Number(lines, at));
  url_ = WideLine(lines, at);
  rurl_ = WideLine(lines, at);
  rv_signature_ = WideLine(lines, at);
  mime_ = WideLine(lines, at);
  cache_fn_ = WideLine(lines, at);
  progress_ = static_cast<uint32_t>(Number(lines, at));
  progress_max_ = static_cast<uint32_t>(Number(lines, at));
  title_ = WideLine(lines, at);
  title_level_ = static_cast<TitleLevelType>(Number(lines, at));
  for (bool* flag :
       {&is_video_, &video_by_content_, &swf_checked_, &octet_checked_, &full_, &saved_})
    *flag = Number(lines, at) != 0;
  date_ = std::bit_cast<TDateTime>(Number(lines, at));
  // The cached name belonged to the title and type just replaced.
  calc_fn_.clear();
}

void TItemInfo::FromText(std::string_view text) {
  // The text is split before the lock is taken, which keeps the time under the lock short.
  const std::vector<std::string> lines = SplitLines(text);
  std::unique_lock guard(lock_);
  size_t at = 0;
  ReadLines(lines, at);
}

TItemInfoEx::TItemInfoEx(std::shared_mutex& lock, int32_t id, int32_t video_id,
                         std::u16string_view video_file, std::u16string_view player_url,
                         std::u16string_view player_swf_param)
    : TItemInfo(lock, id, video_file, u"", u"", u"", 0, 0),
      VideoId(video_id),
      PlayerURL(player_url),
      PlayerSwfParam(player_swf_param),
      Empty(true) {
  is_video_ = true;
}

TItemInfoEx::TItemInfoEx(std::shared_mutex& lock, std::string_view text)
    : TItemInfo(lock, 0, u"", u"", u"", u"", 0, 0) {
  // Inside a constructor a virtual call reaches this class's own version, so both the base values
  // and the added ones are read; the placeholders passed above are overwritten.
  FromText(text);
}

std::string TItemInfoEx::ToString() const {
  std::shared_lock guard(lock_);
  // The base lines come first because FromText reads them first.
  std::string out = Lines();
  Put(out, ProcessId);
  Put(out, VideoId);
  Put(out, CacheDir);
  Put(out, PlayerURL);
  Put(out, PlayerSwfParam);
  Put(out, Empty ? 1 : 0);
  return out;
}

void TItemInfoEx::FromText(std::string_view text) {
  const std::vector<std::string> lines = SplitLines(text);
  std::unique_lock guard(lock_);
  size_t at = 0;
  // Reads the base part without going through the base FromText, which would take the lock a
  // second time. It uses 17 lines (ten values, six flags, the date), so at is then 17 and
  // ProcessId is the eighteenth line.
  ReadLines(lines, at);
  ProcessId = static_cast<uint32_t>(Number(lines, at));
  VideoId = static_cast<int32_t>(Number(lines, at));
  CacheDir = WideLine(lines, at);
  PlayerURL = WideLine(lines, at);
  PlayerSwfParam = WideLine(lines, at);
  Empty = Number(lines, at) != 0;
}

TImgObj::~TImgObj() {
  // The count drops while parent_ still holds its reference, so the parent is sure to exist.
  if (parent_) parent_->children_.fetch_sub(1);
}

// The child owns a reference to its parent, while the parent merely counts its children; that way
// the two do not keep each other alive.
std::shared_ptr<TImgObj> TImgObj::VideoWrapper(std::shared_ptr<TImgObj> parent,
                                               std::shared_ptr<TItemInfoEx> record) {
  auto element = std::make_shared<TImgObj>();
  element->wrapper = true;
  element->ctype = ctVideo;
  element->SetParent(std::move(parent));
  element->SetIi(std::move(record));
  return element;
}

std::shared_ptr<TImgObj> TImgObj::Clone() const {
  auto copy = std::make_shared<TImgObj>();
  // Set directly and not through SetIi, which could rename the copy from the record; name and
  // level are copied as they are.
  copy->ii_ = ii_;
  copy->file_name_ = file_name_;
  copy->fn_level_ = fn_level_;
  if (add_) copy->add_ = std::make_unique<TImgObjAdd>(*add_);
  copy->thumb_ = thumb_;
  copy->flash_ = flash_;
  copy->mime_ = mime_;
  copy->wrapper = wrapper;
  copy->url = url;
  copy->StrongFilename = StrongFilename;
  copy->name = name;
  copy->fname = fname;
  copy->isdims = isdims;
  copy->height = height;
  copy->width = width;
  copy->duration = duration;
  copy->bytes = bytes;
  copy->ctype = ctype;
  copy->checked = checked;
  copy->SwfParam = SwfParam;
  // The first AddURL may switch conv to ctToExe and restart the byte total, so the source's own
  // ItemsBytes and conv are copied after this loop.
  for (size_t i = 0; i < AddItems.size(); ++i)
    copy->AddURL(AddItems[i], PostDatas[i], ItemsSizes[i]);
  copy->ItemsBytes = ItemsBytes;
  copy->conv = conv;
  copy->BaseUrl = BaseUrl;
  copy->VideoTitle = VideoTitle;
  return copy;
}

void TImgObj::SetParent(std::shared_ptr<TImgObj> parent) {
  if (parent_) parent_->children_.fetch_sub(1);
  parent_ = std::move(parent);
  if (parent_) parent_->children_.fetch_add(1);
}

void TImgObj::SetIi(std::shared_ptr<TItemInfoEx> record) {
  ii_ = std::move(record);
  if (ii_) NameFromRecord();
}

// A titled record passes on its title with its level, any other its cache file name. Both go
// through the level check, so a stronger name already set stays.
void TImgObj::NameFromRecord() {
  const TitleLevelType level = ii_->TitleLevel();
  const std::u16string title = ii_->Title();
  if (level != tlNone && !title.empty()) {
    SetFileNameFrom(title, level);
  } else {
    SetFileNameFromCacheFN(ii_->CacheFN());
  }
}

std::u16string TImgObj::mime() const {
  if (!mime_.empty()) return mime_;
  return ii_ ? ii_->mime() : std::u16string();
}

std::u16string TImgObj::GetURL() const {
  // Only a wrapper answers with the record's address; a plain element that has a record still
  // reports its own url.
  return wrapper && ii_ ? ii_->Url() : url;
}

std::u16string TImgObj::RightURL() const {
  return ii_ ? ii_->RightURL() : url;
}

bool TImgObj::IsAnyURL(std::u16string_view address) const {
  if (wrapper) return ii_ && ii_->IsAnyURL(address);
  return SameUrl(url, address);
}

// AddItems, PostDatas and ItemsSizes run in parallel: one index describes one address, so they
// must grow together. The first address makes the element ctToExe and starts the total at zero,
// unless conv was ctToExe already.
void TImgObj::AddURL(std::u16string_view address, std::string_view post_data, uint32_t size) {
  if (AddItems.empty() && conv != ctToExe) {
    conv = ctToExe;
    ItemsBytes = 0;
  }
  for (size_t i = 0; i < AddItems.size(); ++i) {
    if (SameUrl(AddItems[i], address) && PostDatas[i] == post_data) {
      // With sizes 100 and 50 the total is 150; giving the second address again with size 80 makes
      // it 150 - 50 + 80 = 180.
      ItemsBytes = ItemsBytes - ItemsSizes[i] + size;
      ItemsSizes[i] = size;
      return;
    }
  }
  AddItems.emplace_back(address);
  PostDatas.emplace_back(post_data);
  ItemsSizes.push_back(size);
  ItemsBytes += size;
}

void TImgObj::SetNameAt(std::u16string_view name, FNLevelType level) {
  if (level < fn_level_ || name.empty()) return;
  file_name_ = FixExtForMime(mime(), MakeValidFileName(name));
  fn_level_ = level;
}

void TImgObj::SetTitleAt(std::u16string_view title, FNLevelType level) {
  if (level < fn_level_ || title.empty()) return;
  // A title has no extension of its own, so the current name's is carried over: "clip.flv" with
  // the title "My film" becomes "My film.flv" before the clean-up and the check against the type.
  const size_t dot = file_name_.rfind(u'.');
  const std::u16string ext = dot == std::u16string::npos ? u"" : file_name_.substr(dot);
  file_name_ = FixExtForMime(mime(), MakeValidFileName(std::u16string(title) + ext));
  fn_level_ = level;
}

// The two level scales differ in value (tlFromPage is 1, flFromPage is 4), so a cast would give
// the wrong rank.
void TImgObj::SetFileNameFrom(std::u16string_view title, TitleLevelType level) {
  switch (level) {
    case tlFromPage:
      SetFileNameFromPage(title);
      break;
    case tlFromInet:
      SetFileNameFromInet(title);
      break;
    case tlFromFlash:
      SetFileNameFromFlash(title);
      break;
    case tlFromUser:
      SetFileNameFromUser(title);
      break;
    case tlNone:
      break;
  }
}

bool TImgObj::IsThumbBmp() const {
  return ii_ ? ii_->IsThumbBmp() : !thumb_.Empty();
}

void TImgObj::SaveThumbBmp(TBitmap bitmap) {
  // With a record the picture is stored there, so a clone sharing the record sees it too.
  if (ii_) {
    ii_->SaveThumbBmp(std::move(bitmap));
  } else {
    thumb_ = std::move(bitmap);
  }
}

std::optional<TBitmap> TImgObj::GetThumbBmpCopy() const {
  if (ii_) return ii_->GetThumbBmpCopy();
  if (thumb_.Empty()) return std::nullopt;
  return thumb_;
}

std::optional<TBitmap> TImgObj::GetFlashBmpCopy() const {
  if (flash_.Empty()) return GetThumbBmpCopy();
  return flash_;
}

std::u16string TImgObj::OriginalMimeExt() const {
  if (add_) return add_->OriginalMimeExt;
  // The extension for the type is preferred; the file name's own, in lower case and with its dot,
  // is the fallback.
  std::u16string ext = ExtFromMime(mime());
  if (!ext.empty()) return ext;
  const size_t dot = file_name_.rfind(u'.');
  return dot == std::u16string::npos ? u"" : AsciiLower(file_name_.substr(dot));
}

void TImgObj::SetOriginalMimeExt(std::u16string_view ext) {
  if (!add_) add_ = std::make_unique<TImgObjAdd>();
  add_->OriginalMimeExt = ext;
}

void TImgObj::SetCurCnvFormat(int32_t format) {
  if (!add_) add_ = std::make_unique<TImgObjAdd>();
  add_->CurCnvFormat = format;
}

}  // namespace sorvane::capture

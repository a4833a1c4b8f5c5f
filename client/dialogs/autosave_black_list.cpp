#include "client/dialogs/autosave_black_list.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "client/core/srv_conn.h"
#include "common/json_data.h"
#include "common/system_functions.h"

namespace sorvane::client {

namespace {

// --- The mask matcher --------------------------------------------------------

constexpr size_t npos = std::u16string_view::npos;

// The upper end of a range left open on its right ("[a-]").
constexpr char16_t kOpenRangeEnd = u'\u044F';

// Whether c belongs to the class whose members are written in body (the
// text between the brackets). Each member matches itself, "-" included; a
// "-" spans the members beside it, up to kOpenRangeEnd when it is the last
// one. A "-" written first is an ordinary member forward, but spans from
// U+0000 when the class is compared backwards.
bool InClass(std::u16string_view body, char16_t c, bool backward) {
  for (size_t i = 0; i < body.size(); ++i) {
    const char16_t member = body[i];
    if (member == c) return true;
    if (member != u'-' || (i == 0 && !backward)) continue;
    const char16_t low = i == 0 ? u'\0' : body[i - 1];
    const char16_t high = i + 1 < body.size() ? body[i + 1] : kOpenRangeEnd;
    if (low <= c && c <= high) return true;
  }
  return false;
}

// Compares segment with the address from pos on; the position after it in
// the address, or npos. Forward, a class opens at "[" and ends at the next
// "]" (or with the segment); its "]" matches itself too.
size_t MatchForwardAt(std::u16string_view url, size_t pos, std::u16string_view segment) {
  size_t k = 0;
  while (k < segment.size()) {
    if (pos >= url.size()) return npos;
    const char16_t c = url[pos++];
    if (segment[k] != u'[') {
      if (segment[k] != c) return npos;
      ++k;
      continue;
    }
    const size_t close = segment.find(u']', k + 1);
    const size_t body_end = close == npos ? segment.size() : close;
    const bool hit =
        InClass(segment.substr(k + 1, body_end - k - 1), c, false) || (close != npos && c == u']');
    if (!hit) return npos;
    k = close == npos ? segment.size() : close + 1;
  }
  return pos;
}

// The first occurrence of segment in the address at or after from; the
// position after it, or npos.
size_t FindForward(std::u16string_view url, size_t from, std::u16string_view segment) {
  for (size_t start = from; start < url.size(); ++start) {
    const size_t end = MatchForwardAt(url, start, segment);
    if (end != npos) return end;
  }
  return npos;
}

// Compares segment with the end of the address, both from their last
// character; where the segment began in the address, or npos. Backward, a
// class opens at "]" and ends at the "[" before it (or with the segment);
// its "[" matches itself too.
size_t MatchBackward(std::u16string_view url, std::u16string_view segment) {
  size_t pos = url.size();
  size_t k = segment.size();
  while (k > 0) {
    if (pos == 0) return npos;
    const char16_t c = url[--pos];
    const size_t last = k - 1;
    if (segment[last] != u']') {
      if (segment[last] != c) return npos;
      k = last;
      continue;
    }
    const size_t open = last == 0 ? npos : segment.rfind(u'[', last - 1);
    const size_t body_start = open == npos ? 0 : open + 1;
    const bool hit = InClass(segment.substr(body_start, last - body_start), c, true) ||
                     (open != npos && c == u'[');
    if (!hit) return npos;
    k = open == npos ? 0 : open;
  }
  return pos;
}

// The parts of the mask between its stars, runs of stars counting as one.
std::vector<std::u16string_view> SplitAtStars(std::u16string_view mask) {
  std::vector<std::u16string_view> segments;
  size_t start = 0;
  while (start <= mask.size()) {
    const size_t star = std::min(mask.find(u'*', start), mask.size());
    if (star > start) segments.push_back(mask.substr(start, star - start));
    start = star + 1;
  }
  return segments;
}

// The segments found one after another, the first at the address's start
// when anchored there.
bool MatchSegmentsForward(std::u16string_view url, const std::vector<std::u16string_view>& segments,
                          size_t count, bool at_start) {
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    pos = i == 0 && at_start ? MatchForwardAt(url, 0, segments[i])
                             : FindForward(url, pos, segments[i]);
    if (pos == npos) return false;
  }
  return true;
}

// --- The cache ---------------------------------------------------------------

struct TBlackListCache {
  std::vector<std::u16string> masks;
  bool loaded = false;
};

// Guarded by the process-wide multi-read lock.
TBlackListCache& Cache() {
  static TBlackListCache cache;
  return cache;
}

// Loads one at a time, so that a later reload never stores an older answer
// than an earlier one. The request itself runs outside the multi-read lock:
// that lock also guards the interface strings, and a request may wait for
// the server to start.
std::mutex& LoadMutex() {
  static std::mutex mutex;
  return mutex;
}

// The server's list without duplicates; none when it gave none.
std::optional<std::vector<std::u16string>> FetchMasks(TSrvConn& ZQSrv) {
  const std::unique_ptr<TJSONData> list = ZQSrv.GetASBlackList();
  if (!list) return std::nullopt;
  std::vector<std::u16string> masks;
  for (int32_t i = 0; i < list->count(); ++i) {
    if (list->GetType(i) != jsString) continue;
    std::u16string mask = list->GetWideStr(i);
    if (std::find(masks.begin(), masks.end(), mask) == masks.end()) {
      masks.push_back(std::move(mask));
    }
  }
  return masks;
}

// A refused read leaves the cache unread (and empty), so that the next use
// asks again instead of taking an empty list for the server's.
void StoreMasks(std::optional<std::vector<std::u16string>> masks) {
  std::unique_lock lock(GlobalMultiReadLock());
  Cache().masks = masks ? std::move(*masks) : std::vector<std::u16string>();
  Cache().loaded = masks.has_value();
}

}  // namespace

bool UrlMatchesMask(std::u16string_view Url, std::u16string_view Mask) {
  if (Mask.empty() || Url.empty()) return false;
  bool at_start = false;
  bool at_end = false;
  if (Mask.front() == u'^') {
    at_start = true;
    Mask.remove_prefix(1);
  }
  if (!Mask.empty() && Mask.back() == u'$') {
    at_end = true;
    Mask.remove_suffix(1);
  }
  if (Mask.empty()) return true;
  if (Mask.front() == u'*') at_start = false;
  if (Mask.back() == u'*') at_end = false;
  const std::vector<std::u16string_view> segments = SplitAtStars(Mask);
  if (segments.empty()) return true;
  if (!at_end) return MatchSegmentsForward(Url, segments, segments.size(), at_start);
  if (segments.size() == 1) {
    const size_t begin = MatchBackward(Url, segments[0]);
    return begin != npos && (!at_start || begin == 0);
  }
  // The end anchor waits for the last segment, which is compared with the
  // address's end whatever the others matched.
  return MatchSegmentsForward(Url, segments, segments.size() - 1, at_start) &&
         MatchBackward(Url, segments.back()) != npos;
}

bool UrlInMaskList(std::u16string_view Url, const std::vector<std::u16string>& List) {
  return std::any_of(List.begin(), List.end(),
                     [&](const std::u16string& mask) { return UrlMatchesMask(Url, mask); });
}

bool IsAutoSaveAllowed(std::u16string_view Url, TSrvConn& ZQSrv) {
  {
    std::shared_lock lock(GlobalMultiReadLock());
    if (Cache().loaded) return !UrlInMaskList(Url, Cache().masks);
  }
  LoadASBlackList(ZQSrv);
  std::shared_lock lock(GlobalMultiReadLock());
  // A list the server did not give may hold this address: no page is
  // saved automatically until it is read.
  return Cache().loaded && !UrlInMaskList(Url, Cache().masks);
}

bool ASBlackListRead() {
  std::shared_lock lock(GlobalMultiReadLock());
  return Cache().loaded;
}

void LoadASBlackList(TSrvConn& ZQSrv) {
  std::lock_guard load(LoadMutex());
  {
    std::shared_lock lock(GlobalMultiReadLock());
    if (Cache().loaded) return;
  }
  StoreMasks(FetchMasks(ZQSrv));
}

void ReloadASBlackList(TSrvConn& ZQSrv) {
  std::lock_guard load(LoadMutex());
  StoreMasks(FetchMasks(ZQSrv));
}

std::optional<std::vector<std::u16string>> ASBlackListMasks(TSrvConn& ZQSrv) {
  LoadASBlackList(ZQSrv);
  std::shared_lock lock(GlobalMultiReadLock());
  if (!Cache().loaded) return std::nullopt;
  return Cache().masks;
}

void SaveASBlackList(TSrvConn& ZQSrv, const std::vector<std::u16string>& Masks) {
  auto list = std::make_unique<TJSONData>(jsArray);
  for (const std::u16string& mask : Masks) list->AddWideStr(u"", mask);
  ZQSrv.SetASBlackList(std::move(list));
}

}  // namespace sorvane::client

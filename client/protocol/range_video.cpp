#include "client/protocol/range_video.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "client/core/browser_helpers.h"
#include "client/protocol/cache_store.h"
#include "client/protocol/page_cache.h"
#include "client/protocol/request_state.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::protocol {

namespace {

bool EndsWith(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool ParseU64(std::u16string_view text, uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char16_t ch : text) {
    if (ch < u'0' || ch > u'9') return false;
    value = value * 10 + (ch - u'0');
  }
  return true;
}

void CreateRecord(TPrtData& pd) {
  std::unique_lock<std::shared_mutex> guard(URLListsLock());
  TRVData data;
  data.URL = pd.fStartURL;
  data.date = NowDateTime();
  data.mime = WideToCodePage(pd.MimeType(), 1252);
  data.RURL = pd.RealURL;
  data.filename = pd.PartFileName;
  data.id = pd.id;
  data.FullSize = pd.DFileSize;
  auto range = std::make_unique<TRVRange>();
  range->id = pd.id;
  range->RangeStart = pd.RangeStart;
  data.ranges.push_back(std::move(range));
  RangeVideoList()[pd.RVSignature] = std::move(data);
}

}  // namespace

TRVRange::~TRVRange() {
  if (!DataBuf.empty()) std::memset(DataBuf.data(), 0, DataBuf.size());
}

std::map<std::u16string, TRVData>& RangeVideoList() {
  static auto* list = new std::map<std::u16string, TRVData>;
  return *list;
}

TRangeVideoAddress ParseRangeVideoAddress(std::u16string_view url) {
  TRangeVideoAddress out;
  std::u16string scheme, host, path;
  SplitUrl(url, scheme, host, path);
  std::u16string lower_host = AsciiLower(host), lower_path = AsciiLower(path);
  std::u16string key;
  if (EndsWith(lower_host, client::kRangeVideoHost1) &&
      lower_path.rfind(u"/videoplayback?", 0) == 0) {
    out.type = rtPlayback;
    key = u"signature";
  } else if (EndsWith(lower_host, client::kRangeVideoHost2) &&
             lower_path.rfind(u"/flv-streaming/", 0) == 0) {
    out.type = rtStream;
    key = u"token";
  } else {
    return out;
  }
  size_t q = path.find(u'?');
  if (q == std::u16string::npos) return out;
  std::u16string kept;
  bool has_range = false;
  size_t start = q + 1;
  while (start <= path.size()) {
    size_t end = path.find(u'&', start);
    std::u16string param = path.substr(start, end == std::u16string::npos ? end : end - start);
    size_t eq = param.find(u'=');
    std::u16string name = eq == std::u16string::npos ? param : param.substr(0, eq);
    std::u16string value = eq == std::u16string::npos ? u"" : param.substr(eq + 1);
    size_t dash = value.find(u'-');
    if (name == u"range" && dash != std::u16string::npos &&
        ParseU64(value.substr(0, dash), out.first) && ParseU64(value.substr(dash + 1), out.last) &&
        out.first <= out.last) {
      has_range = true;
    } else {
      if (name == key) out.signature = value;
      if (!kept.empty()) kept += u"&";
      kept += param;
    }
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  if (!has_range || out.signature.empty()) return out;
  out.is_part = true;
  out.rebuilt = scheme + u"//" + host + path.substr(0, q + 1) + kept;
  return out;
}

bool IsItRVPart(TPrtData& pd) {
  TRangeVideoAddress address = ParseRangeVideoAddress(pd.fStartURL);
  if (!address.is_part || address.first > 0xFFFFFFFFull) return false;
  pd.IsRVRange = true;
  pd.RVSignature = address.signature;
  pd.RVType = address.type;
  pd.fStartURL = pd.RealURL = address.rebuilt;
  pd.ItemData.url = pd.fStartURL;
  pd.ItemData.RealURL = pd.RealURL;
  const uint32_t start = static_cast<uint32_t>(address.first);
  if ((address.type == rtPlayback && start <= 13) || (address.type == rtStream && start == 0)) {
    if (address.type == rtPlayback) {
      static const char kFlvHeader[13] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
      if (pd.HasBuffer()) pd.RDataBuf.assign(kFlvHeader, 13);
      pd.RDataBuf.resize(std::min<size_t>(pd.RDataBuf.size(), start));
    }
    pd.RangeStart = start;
    CreateRecord(pd);
    pd.NeedRVAnalysis = true;
    pd.StartReports();
    return true;
  }
  pd.RangeStart = start;
  pd.AddToURLs = false;
  std::u16string url, filename;
  uint32_t full = 0, written = 0;
  int32_t first_id = 0;
  {
    std::unique_lock<std::shared_mutex> guard(URLListsLock());
    auto it = RangeVideoList().find(pd.RVSignature);
    if (it == RangeVideoList().end()) {
      guard.unlock();
      pd.ClearCache(true);
      return true;
    }
    TRVData& data = it->second;
    data.date = NowDateTime();
    auto range = std::make_unique<TRVRange>();
    range->id = pd.id;
    range->RangeStart = start;
    data.ranges.push_back(std::move(range));
    url = data.URL;
    filename = data.filename;
    full = data.FullSize;
    written = data.WritedSize;
    first_id = data.id;
  }
  pd.IsPart = true;
  pd.DFileSize = full;
  pd.VideoStatus = itVideo;
  if (pd.ReportsStarted) {
    pd.ProgressReport(rpDelete);
    pd.ReportsStarted = false;
  }
  pd.fStartURL = pd.RealURL = url;
  pd.ItemData.id = first_id;
  pd.ItemData.Progress = start;
  pd.ItemData.ProgressMax = full;
  if (start == written) {
    if (ResumePartFile(pd, start, url, filename))
      pd.ReportsStarted = true;
    else
      pd.ClearCache(true);
  } else {
    pd.IsAdditionalRVRange = true;
  }
  return true;
}

void RangeVideoAnalysis(TPrtData& pd) {
  const std::string name = pd.RVType == rtPlayback ? "bytelength" : "filesize";
  size_t at = pd.RDataBuf.find(name);
  if (at != std::string::npos && at + name.size() + 1 + 8 <= pd.RDataBuf.size()) {
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(pd.RDataBuf.data() + at + name.size() + 1);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value) && value >= 0 && value <= 4294967295.0) {
      pd.DFileSize = static_cast<uint32_t>(std::llround(value));
      pd.ItemData.ProgressMax = pd.DFileSize;
    }
  }
  pd.NeedRVAnalysis = false;
}

void FlushParkedRanges(TPrtData& pd) {
  std::unique_lock<std::shared_mutex> guard(URLListsLock());
  auto it = RangeVideoList().find(pd.RVSignature);
  if (it == RangeVideoList().end()) return;
  auto& ranges = it->second.ranges;
  bool joined = true;
  while (joined) {
    joined = false;
    for (auto r = ranges.begin(); r != ranges.end(); ++r) {
      if ((*r)->IsData && (*r)->RangeStart == pd.PartFileLength + pd.RDataBuf.size()) {
        pd.RDataBuf += (*r)->DataBuf;
        ranges.erase(r);
        joined = true;
        break;
      }
    }
  }
}

void UpdateRangeVideoRecord(TPrtData& pd) {
  std::unique_lock<std::shared_mutex> guard(URLListsLock());
  auto it = RangeVideoList().find(pd.RVSignature);
  if (it == RangeVideoList().end()) return;
  TRVData& data = it->second;
  data.date = NowDateTime();
  data.mime = WideToCodePage(pd.MimeType(), 1252);
  data.RURL = pd.RealURL;
  data.filename = pd.PartFileName;
  if (pd.DFileSize > 0) data.FullSize = pd.DFileSize;
  data.WritedSize = pd.PartFileLength;
  for (auto r = data.ranges.begin(); r != data.ranges.end(); ++r) {
    if ((*r)->id == pd.id && !(*r)->IsData) {
      data.ranges.erase(r);
      break;
    }
  }
  bool all_parked = !data.ranges.empty();
  for (const auto& r : data.ranges) all_parked = all_parked && r->IsData;
  if (all_parked) {
    // Nothing in flight can fill the gap any more.
    bool joinable = false;
    for (const auto& r : data.ranges) joinable = joinable || r->RangeStart == data.WritedSize;
    if (!joinable) data.ranges.clear();
  }
}

void AdditionalRangeSave(TPrtData& pd) {
  std::u16string url, filename;
  uint32_t full = 0;
  {
    std::unique_lock<std::shared_mutex> guard(URLListsLock());
    auto it = RangeVideoList().find(pd.RVSignature);
    if (it == RangeVideoList().end()) return;
    TRVData& data = it->second;
    data.date = NowDateTime();
    if (data.WritedSize != pd.RangeStart) {
      for (auto& r : data.ranges) {
        if (r->id == pd.id && !r->IsData) {
          r->IsData = true;
          r->DataBuf = std::move(pd.RDataBuf);
          pd.RDataBuf.clear();
          break;
        }
      }
      return;
    }
    url = data.URL;
    filename = data.filename;
    full = data.FullSize;
  }
  if (!ResumePartFile(pd, pd.RangeStart, url, filename)) return;
  pd.IsAdditionalRVRange = false;
  pd.ReportsStarted = true;
  pd.DFileSize = full;
  pd.ItemData.Progress = pd.RangeStart + static_cast<uint32_t>(pd.RDataBuf.size());
  pd.ItemData.ProgressMax = full;
  pd.ProgressReport(rpProgress);
  pd.Save();
}

bool IsKnownRangeVideo(std::u16string_view url) {
  // The signature alone: any range of a known stream counts.
  TRangeVideoAddress address = ParseRangeVideoAddress(url);
  std::u16string key = address.signature;
  if (key.empty()) return false;
  std::shared_lock<std::shared_mutex> guard(URLListsLock());
  return RangeVideoList().count(key) > 0;
}

}  // namespace sorvane::protocol

#include "client/protocol/request_state.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "client/protocol/cache_store.h"
#include "client/protocol/swf_reader.h"
#include "common/base64.h"
#include "common/file_functions.h"
#include "common/logger.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::protocol {

namespace {

constexpr auto kProgressGap = std::chrono::milliseconds(200);
constexpr size_t kEarlyVideoBytes = 0x40000;
constexpr size_t kEarlyVideoStep = 0xFFFF;

bool StartsWithI(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == prefix;
}

bool IsVideoMime(std::u16string_view mime) {
  return StartsWithI(mime, u"video/") && AsciiLower(mime) != u"video/x-ms-asf";
}

bool IsFlashType(std::u16string_view mime) {
  return IsFlashMime(AsciiLower(mime));
}

// A Flash body examined at a progress report once it is this long.
constexpr size_t kSwfProgressBytes = 20000;

// The value of a header in "Name: value" lines; empty when absent.
std::u16string HeaderValue(std::u16string_view headers, std::u16string_view name) {
  std::u16string lower = AsciiLower(headers);
  std::u16string key = AsciiLower(name) + u":";
  size_t at = 0;
  while ((at = lower.find(key, at)) != std::u16string::npos) {
    if (at == 0 || lower[at - 1] == u'\n') {
      size_t start = at + key.size();
      while (start < headers.size() && headers[start] == u' ') ++start;
      size_t end = headers.find_first_of(u"\r\n", start);
      return std::u16string(headers.substr(start, end == std::u16string::npos ? end : end - start));
    }
    at += key.size();
  }
  return u"";
}

}  // namespace

TPrtData::TPrtData(int32_t request_id) : id(request_id), clients(ClientSnapshot()) {
  ItemData.id = request_id;
}

TPrtData::~TPrtData() {
  if (PartFileHandle >= 0) close(PartFileHandle);
  ClearCache(true);
}

void TPrtData::Start(std::u16string_view url, std::u16string_view request_headers,
                     std::string_view method, std::string_view body) {
  fStartURL = RealURL = std::u16string(url);
  SplitUrl(url, protocol, hostname, URIName);
  SafeDataStatus = stXor;  // https and http alike
  wsAdditionalHeaders = std::u16string(request_headers);
  IsHeaders = true;
  referer = HeaderValue(request_headers, u"Referer");
  if (method == "POST" && !body.empty()) FPostData = Base64Encode(body);
  ItemData.url = fStartURL;
  ItemData.RealURL = RealURL;
  Report("s " + WideToUtf8(url));
}

void TPrtData::StartCaching() {
  if (!CachingOn() || buffering) return;
  std::u16string path = URIName;
  bool query = path.find(u'?') != std::u16string::npos;
  path = CutUrlQuery(path);
  size_t dot = path.rfind(u'.');
  size_t slash = path.rfind(u'/');
  std::u16string ext;
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) {
    ext = AsciiLower(path.substr(dot + 1));
  }
  if (ext == u"zip" || ext == u"rar" || (ext == u"exe" && !query)) return;
  buffering = true;
  RDataBuf.clear();
  RDataBuf.reserve(kInitialBuffer);
  RDataSize = kInitialBuffer;
  sContentType.clear();
  CacheFileName.clear();
  FullCacheFN.clear();
  ItemData.url = fStartURL;
}

void TPrtData::StartReports() {
  ReportsStarted = true;
  ProgressReport(rpStart);
}

bool TPrtData::IsItWebmPart() {
  return wsAdditionalHeaders.find(u"Range:") != std::u16string::npos && IsRangePartEntry(fStartURL);
}

void TPrtData::ResponseHeaders(int status, std::u16string_view headers) {
  HttpStatus = status;
  ResponseContentRange = HeaderValue(headers, u"Content-Range");
}

std::u16string TPrtData::MimeType() const {
  return RealMime.empty() ? sContentType : RealMime;
}

bool TPrtData::IsVideo() const {
  if (VideoStatus != itUnknown) return VideoStatus == itVideo;
  return IsVideoMime(MimeType());
}

void TPrtData::ReportProgress(int32_t status, std::u16string_view text) {
  switch (status) {
    case bsRedirecting:
      RealURL = std::u16string(text);
      ItemData.RealURL = RealURL;
      ProgressReport(rpRurl);
      break;
    case bsMimeTypeAvailable:
    case bsVerifiedMimeTypeAvailable:
    case bsRawMimeType:
      if (!CachingOn()) break;
      if (StartsWithI(text, u"text/html"))
        sContentType = u"text/html";
      else if (StartsWithI(text, u"text/plain"))
        sContentType = u"text/plain";
      else
        sContentType = std::u16string(text);
      if (StartsWithI(text, u"video/webm")) {
        IsWebm = true;
        WebmCheck();
      } else if (StartsWithI(text, u"video/flv") || StartsWithI(text, u"video/x-flv")) {
        sContentType.clear();
        NeedCheckFlv = true;
        FlvCheck();
      }
      ItemData.mime = sContentType;
      if (!sContentType.empty()) ProgressReport(rpMime);
      break;
    case bsCacheFileNameAvailable:
    case bsContentDispositionAttach: {
      if (!ProgressOn()) break;
      FullCacheFN = std::u16string(text);
      std::u16string name = FileNameOf(FullCacheFN);
      size_t open = name.find(u'['), close_at = name.find(u']');
      if (open != std::u16string::npos && close_at != std::u16string::npos && open < close_at) {
        name.erase(open, close_at - open + 1);
      }
      CacheFileName = name;
      ItemData.cachefn = FullCacheFN;
      ProgressReport(rpCacheFN);
      break;
    }
    case bsAcceptRanges:
      if (text.empty()) WebmCheck();
      break;
    default:
      break;
  }
}

void TPrtData::FlvCheck() {
  if (!buffering || RDataBuf.empty()) {
    NeedCheckFlv = false;
    return;
  }
  if (RDataBuf.size() <= 2) return;
  NeedCheckFlv = false;
  if (RDataBuf.compare(0, 3, "FLV") == 0) {
    sContentType = u"video/flv";
    ItemData.mime = sContentType;
    if (!ReportsStarted) StartReports();
    ProgressReport(rpMime);
  }
}

void TPrtData::WebmCheck() {
  if (WebmOrRangeChecked) return;
  WebmOrRangeChecked = true;
  Is206 = HttpStatus == 206;
  RangeHeader = ResponseContentRange;
  TRangePartEntry entry = ReadRangePartEntry(fStartURL);
  if (!entry.found) return;
  if (entry.cf == cfRedir) {
    if (entry.target != RealURL) RealURL = entry.target;
  } else if (entry.cf == cfRangeFilePart) {
    if (!entry.rurl.empty()) RealURL = entry.rurl;
    RealMime = Utf8ToWide(entry.mime);
    ItemData.mime = RealMime;
    if (Is206) {
      IsWebm = true;
      size_t at = RangeHeader.find(u"bytes ");
      uint64_t start = 0;
      bool parsed = false;
      if (at != std::u16string::npos) {
        for (size_t i = at + 6;
             i < RangeHeader.size() && RangeHeader[i] >= u'0' && RangeHeader[i] <= u'9'; ++i) {
          start = start * 10 + (RangeHeader[i] - u'0');
          parsed = true;
        }
      }
      if (parsed && start <= entry.written) {
        IsPart = true;
        DFileSize = entry.full_size;
        VideoStatus = itVideo;
        if (ReportsStarted) ProgressReport(rpDelete);
        ItemData.id = static_cast<int32_t>(entry.id);
        RangeStart = static_cast<uint32_t>(start);
        ItemData.Progress = RangeStart;
        ItemData.ProgressMax = entry.full_size;
        if (ResumePartFile(*this, RangeStart, fStartURL, entry.part_file)) {
          ReportsStarted = true;
          ItemData.url = fStartURL;
          ProgressReport(rpReStart);
        } else {
          ClearCache(true);
        }
      } else {
        ClearCache(true);
      }
    } else if (!IsRVRange) {
      if (!ReportsStarted) StartReports();
    }
  } else if (Is206) {
    ClearCache(true);
  }
}

void TPrtData::ReportData(uint32_t progress, uint32_t progress_max) {
  if (Is206 || IsRVRange) {
    ItemData.Progress = progress + RangeStart;
  } else {
    if (progress_max > 0) DFileSize = progress_max;
    ItemData.Progress = progress;
    ItemData.ProgressMax = progress_max;
  }
  ProgressReport(rpProgress);
}

void TPrtData::SaveData(const void* bytes, size_t count) {
  if (!buffering || count == 0) return;
  if (RDataSize - std::min(RDataSize, RDataBuf.size()) < count) ReSizeCache(count);
  if (!buffering) return;
  RDataBuf.append(static_cast<const char*>(bytes), count);
  if (RealMime.empty() && !IsPart && RDataBuf.size() >= 10) {
    RealMime = MimeFromSignature(std::string_view(RDataBuf).substr(0, 512));
    if (!RealMime.empty() && RealMime != sContentType) {
      ItemData.mime = RealMime;
      ProgressReport(rpMime);
    }
  }
  ProgressReport(rpProgress);
}

void TPrtData::ReSizeCache(size_t count) {
  ProgressReport(rpProgress);
  while (buffering && RDataSize - std::min(RDataSize, RDataBuf.size()) < count) {
    std::u16string mime = MimeType();
    if (IsRVRange) {
      RDataSize *= 2;
    } else if (RDataSize > kMemoryLimit - 1 &&
               (IsVideo() || IsVideoMime(mime) || AsciiLower(mime) == u"application/pdf" ||
                IsFlashType(mime))) {
      if (!SavePartNow()) return;
    } else {
      RDataSize *= 2;
      if (RDataSize > kMemoryLimit) ClearCache(true);
    }
  }
}

bool TPrtData::SavePartNow() {
  if (WritePart(*this)) return true;
  ClearCache(true);
  return false;
}

void TPrtData::ClearCache(bool wipe) {
  if (wipe && !RDataBuf.empty()) std::memset(RDataBuf.data(), 0, RDataBuf.size());
  RDataBuf.clear();
  RDataBuf.shrink_to_fit();
  RDataSize = 0;
  buffering = false;
}

int TPrtData::VideoTest(int32_t status) {
  std::u16string mime = MimeType();
  bool octet = AsciiLower(mime) == u"application/octet-stream";
  auto sniff = [this](size_t least) {
    if (OctetChecked || RDataBuf.size() <= least) return 0;
    OctetChecked = true;
    if (IsVideoMime(MimeFromSignature(std::string_view(RDataBuf).substr(0, 512)))) {
      VideoByContent = true;
      return 1;
    }
    return 0;
  };
  const bool flash = IsFlashType(mime);
  // A Flash file that plays a video is a video: looked at until the reader
  // could tell, then no more.
  auto examine = [this](size_t least) {
    if (SwfChecked || RDataBuf.size() <= least) return 0;
    bool decided = false;
    const bool video = SWFHasVideoStream(RDataBuf, decided);
    SwfChecked = decided;
    if (!video) return 0;
    VideoByContent = true;
    return 1;
  };
  switch (status) {
    case rpMime:
      if (IsVideoMime(mime)) return 1;
      if (flash) return examine(0);
      if (octet) return sniff(1024);
      return VideoStatus == itVideo && !VideoByContent ? 2 : 0;
    case rpProgress:
      if (VideoStatus == itVideo || RDataBuf.empty()) return 0;
      if (flash) return examine(kSwfProgressBytes);
      return octet ? sniff(512) : 0;
    case rpClose:
      if (VideoStatus == itVideo || RDataBuf.empty()) return 0;
      if (DFileSize > 0 && DFileSize <= 1024 && RDataBuf.size() >= DFileSize) return 0;
      if (flash) {
        bool decided = false;
        if (!SWFHasVideoStream(RDataBuf, decided)) return 0;
        VideoByContent = true;
        return 1;
      }
      return octet ? sniff(0) : 0;
    default:
      return 0;
  }
}

void TPrtData::ProgressReport(int32_t status) {
  if (ended) return;
  if (status == rpProgress) {
    if (NeedCheckFlv) FlvCheck();
    if (NeedRVAnalysis && RDataBuf.size() >= 1024) RangeVideoAnalysis(*this);
    auto now = std::chrono::steady_clock::now();
    if (now - ProgressInfoTime <= kProgressGap) return;
    ProgressInfoTime = now;
    ItemData.Progress = PartFileLength + static_cast<uint32_t>(RDataBuf.size());
  }
  if (!ReportsStarted) return;
  if (ProgressOn()) {
    int test = VideoTest(status);
    if (test != 0) VideoStatus = test;
    TProgressTask task = ItemData;
    task.status = status;
    for (const TClientPtr& client : clients) {
      if (!client->closed && client->ReportProgress && client->ct) client->ct->ProgressReport(task);
    }
  }
  if (status != rpClose && VideoStatus == itVideo && PartFileLength <= kEarlyVideoBytes &&
      RDataBuf.size() > kEarlyVideoStep) {
    SavePartNow();
  }
}

void TPrtData::ReportResult(int32_t result, std::u16string_view text) {
  if (result == kResultRedirectFailed && !text.empty()) {
    RealURL = std::u16string(text);
    ItemData.RealURL = RealURL;
    ItIsRedirectOnly = true;
  }
}

void TPrtData::Abort(int32_t reason) {
  fWasAbort = true;
  AbortReason = reason;
}

void TPrtData::Report(const std::string& text) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%04X pr.", static_cast<unsigned>(id & 0xFFFF));
  for (const TClientPtr& client : clients) {
    if (!client->closed && client->LogProc && client->ct) client->ct->ToLog(prefix + text);
  }
}

void TPrtData::Save() {
  if (IsRVRange) FlushParkedRanges(*this);
  bool stored = true;
  if (CachingOn()) stored = SaveToCache(*this);
  if (stored && AutoSaveOn()) {
    for (const TClientPtr& client : clients) {
      if (!client->closed && (client->flags & QDAPP_FLAG_AUTOSAVE) && client->ct) {
        client->ct->AutoSaveItems(RealURL, MimeType(), FullCacheFN);
      }
    }
  }
  ItemData.Flags = 1;
  if (ItIsRedirectOnly || ((IsPart || IsRVRange || Is206) && !stored)) ItemData.Flags = 0;
  if (IsRVRange) {
    UpdateRangeVideoRecord(*this);
    if (PartFileLength == DFileSize) ProgressReport(rpClose);
  } else {
    ProgressReport(rpClose);
  }
}

void TPrtData::SaveAll() {
  terminated = true;
  if (IsAdditionalRVRange)
    AdditionalRangeSave(*this);
  else
    Save();
  ClearCache(true);
  ended = true;
}

}  // namespace sorvane::protocol

// The caching state of one request that passes through the layer: what the
// cache needs from the traffic (request headers, referer, post data, the
// MIME type reported and sniffed, the body in a growing buffer, redirects,
// aborts, sizes), whether it is a video or a range part, the progress
// reports to the clients, and the hand-over to the store at the end.
//
// The interception service feeds it in the order a download runs: the
// request (Start), the response headers, the MIME type, progress, data, and
// the end (ReportResult, then SaveAll) or an abort.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "client/protocol/page_cache.h"
#include "client/protocol/protocol_clients.h"
#include "client/protocol/range_video.h"

namespace sorvane::protocol {

// Result codes the handler passes along.
inline constexpr int32_t kResultOk = 0;
inline constexpr int32_t kResultAbort = static_cast<int32_t>(0x80004004u);  // E_ABORT
inline constexpr int32_t kResultRedirectFailed =
    static_cast<int32_t>(0x800C0014u);  // redirect only
inline constexpr int32_t kResultDownloadFailure = static_cast<int32_t>(0x800C0008u);

// The statuses a sink reports with a text.
enum TBindStatus : int32_t {
  bsRedirecting = 3,
  bsMimeTypeAvailable = 13,
  bsCacheFileNameAvailable = 14,
  bsVerifiedMimeTypeAvailable = 22,
  bsContentDispositionAttach = 26,
  bsRawMimeType = 31,
  bsAcceptRanges = 33,
};

// The buffer starts at 16 KiB and doubles; ordinary resources stop at 8 MiB.
inline constexpr uint32_t kInitialBuffer = 0x4000;
inline constexpr uint32_t kMemoryLimit = 0x800000;

struct TPrtData {
  explicit TPrtData(int32_t request_id);
  ~TPrtData();
  TPrtData(const TPrtData&) = delete;
  TPrtData& operator=(const TPrtData&) = delete;

  // --- What the handler calls, in order --------------------------------------
  // The request: address, its extra request headers ("Name: value" lines
  // joined by CR LF) and its body (POST).
  void Start(std::u16string_view url, std::u16string_view request_headers, std::string_view method,
             std::string_view body);
  // Caching and reports begin (after no client took the request).
  void StartCaching();
  void StartReports();
  bool IsItWebmPart();
  // The response's status and headers ("Name: value" lines).
  void ResponseHeaders(int status, std::u16string_view headers);
  void ReportProgress(int32_t status, std::u16string_view text);
  void ReportData(uint32_t progress, uint32_t progress_max);
  void SaveData(const void* bytes, size_t count);
  void ReportResult(int32_t result, std::u16string_view text);
  void Abort(int32_t reason);
  // Terminate: store and report.
  void SaveAll();

  // --- Tests ------------------------------------------------------------------
  std::u16string MimeType() const;
  bool IsVideo() const;
  bool IsRangeFile() const { return IsWebm || IsRVRange; }
  bool HasBuffer() const { return buffering; }
  std::string GetPostData() const { return FPostData; }

  // --- Internal ---------------------------------------------------------------
  void ProgressReport(int32_t status);
  bool SavePartNow();
  void ClearCache(bool wipe);
  void ReSizeCache(size_t count);
  void Report(const std::string& text);
  void Save();
  void WebmCheck();
  void FlvCheck();
  int VideoTest(int32_t status);

  std::u16string sContentType;
  std::u16string RealMime;
  bool NeedCheckFlv = false;
  bool NeedRVAnalysis = false;
  std::string FPostData;
  std::chrono::steady_clock::time_point ProgressInfoTime{};
  int32_t id = 0;
  bool ReportsStarted = false;
  std::u16string fStartURL, RealURL;
  std::u16string CacheFileName, FullCacheFN;
  bool fWasAbort = false;
  int32_t AbortReason = 0;
  bool buffering = false;
  std::string RDataBuf;  // size() is the used length
  size_t RDataSize = 0;  // capacity as the growth rules count it
  size_t RDataLen() const { return RDataBuf.size(); }
  uint32_t DFileSize = 0;
  bool IsHeaders = false;
  std::u16string wsAdditionalHeaders;
  bool WasNullRead = false;
  std::u16string referer;
  bool WorkWithInet = true;
  SafeDataType SafeDataStatus = stXor;
  int VideoStatus = 0;  // ItemType
  bool SwfChecked = false, VideoByContent = false, OctetChecked = false;
  bool IsPart = false, PartTried = false;
  int PartFileHandle = -1;
  std::u16string PartFileName, PartMetadataFN;
  uint32_t PartFileLength = 0;
  std::u16string protocol, hostname, URIName;
  TProgressTask ItemData;
  bool terminated = false, ended = false;
  TClientSnapshot clients;
  bool ItIsRedirectOnly = false;
  bool AddToURLs = true;
  bool WebmOrRangeChecked = false;
  std::u16string RangeHeader;
  uint32_t RangeStart = 0;
  bool Is206 = false, IsWebm = false;
  bool IsRVRange = false;
  TRangeType RVType = rtPlayback;
  bool IsAdditionalRVRange = false;
  std::u16string RVSignature;
  // The response as the interception service saw it.
  int HttpStatus = 0;
  std::u16string ResponseContentRange;
};

}  // namespace sorvane::protocol

// Byte-range video: streams a player fetches as many requests, each asking
// for one byte range through a query parameter, tied together by a
// per-stream signature. All parts of one stream get one address and one
// part file; parts that arrive ahead of the file are parked in memory until
// the gap is filled.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sorvane::protocol {

struct TPrtData;

enum TRangeType : int32_t { rtPlayback = 0, rtStream = 1 };

struct TRVRange {
  int32_t id = 0;
  uint32_t RangeStart = 0;
  bool IsData = false;
  std::string DataBuf;  // parked bytes
  ~TRVRange();          // parked bytes are wiped
};

struct TRVData {
  std::u16string URL;
  double date = 0;
  int32_t id = 0;
  std::string mime;
  std::u16string RURL;
  std::u16string filename;
  uint32_t FullSize = 0;
  uint32_t WritedSize = 0;
  std::vector<std::unique_ptr<TRVRange>> ranges;
};

// Keyed by signature; guard with URLListsLock().
std::map<std::u16string, TRVData>& RangeVideoList();

// The parsed form of a range-video address.
struct TRangeVideoAddress {
  bool is_part = false;
  TRangeType type = rtPlayback;
  std::u16string signature;
  uint64_t first = 0, last = 0;
  std::u16string rebuilt;  // the address without its "range" parameter
};
TRangeVideoAddress ParseRangeVideoAddress(std::u16string_view url);

// Recognition at Start; true when the request is a range-video part.
bool IsItRVPart(TPrtData& pd);
// The stream's total size from its metadata in the first buffered bytes.
void RangeVideoAnalysis(TPrtData& pd);
// Parked parts that now continue the file are joined into the buffer.
void FlushParkedRanges(TPrtData& pd);
// After the save: the record learns what was written.
void UpdateRangeVideoRecord(TPrtData& pd);
// Terminate of a part that did not continue the file.
void AdditionalRangeSave(TPrtData& pd);
bool IsKnownRangeVideo(std::u16string_view url);

}  // namespace sorvane::protocol

// Storing a finished download: which kind of entry it becomes (whole,
// partial with a range table, part file, header only), the redirect and
// alias entries beside it, byte-range responses merged into a partial PDF,
// and the life of a part file that large and streamed downloads write while
// they arrive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane::protocol {

struct TPrtData;

// The received ranges of a partial entry: pairs (first, last), inclusive,
// sorted, never overlapping or touching.
struct TRangeTable {
  uint32_t capacity = 256;
  std::vector<uint32_t> cells;  // pairs; size() is the used count
  // Merges a range; a range inside an existing one changes nothing.
  void Merge(uint32_t first, uint32_t last);
  // The table holds sound pairs inside a data area of size bytes.
  bool IsValid(uint32_t size) const;
};

// The table's capacity read from disk may not pass this.
inline constexpr uint32_t kMaxRangeCells = 1u << 20;

bool SaveToCache(TPrtData& pd);
bool WritePart(TPrtData& pd);
bool StartPartFile(TPrtData& pd);
bool AppendPartFile(TPrtData& pd);
bool FinishPartFile(TPrtData& pd);
bool RewritePartEntry(TPrtData& pd);
bool ResumePartFile(TPrtData& pd, uint32_t offset, std::u16string_view address,
                    const std::u16string& part_file);
void DropPartFile(TPrtData& pd);
void WriteAliasEntries(TPrtData& pd, const std::u16string& main_path, const std::u16string& store,
                       const std::string& mime);
bool UpdateRangeTable(TPrtData& pd, const std::u16string& entry_path);

// Store folder of a request: Long/ for video and redirect-only requests.
std::u16string CacheStoreFolder(const TPrtData& pd);

}  // namespace sorvane::protocol

// Entries packed before they are added, on any thread: one piece whole,
// or many on a few cores shared by the program's archives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/base/zip_records.h"

namespace sorvane {

// An entry's data as the archive holds it, made before it is added (on any
// thread): packed by its method, with the size and checksum of the data.
struct TZipPacked {
  TZipCompression compression = TZipCompression::zcDeflate;
  std::string bytes;
  uint32_t crc32 = 0;
  uint64_t size = 0;
};

// Packs data (raw deflate at the default level, or stored). Raises for a
// method whose handler was replaced, and for data too large for an entry
// without Zip64.
TZipPacked ZipPack(std::string_view data, TZipCompression compression = TZipCompression::zcDeflate);
// Packs every piece, on a few cores when they are large enough to gain by
// it; the results in the same order. Raises as ZipPack does.
std::vector<TZipPacked> ZipPackAll(const std::vector<std::string_view>& pieces,
                                   TZipCompression compression = TZipCompression::zcDeflate);
// Whether ZipPack takes data of this size.
bool ZipCanPack(uint64_t size);

}  // namespace sorvane

// The compression methods of entries: the registry of the streams that
// pack and unpack entries by method (stored and deflate built in, others
// registered by callers), the whole-entry inflater, and the reader that
// checks an entry's size and CRC as it hands its bytes out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/base/zip_records.h"
#include "server/base/zip_streams.h"

namespace sorvane {

class TZipFile;

// Makes the stream that compresses into (or decompresses out of) the archive
// stream for one entry; the caller owns the result.
using TZipStreamConstructor = std::function<std::unique_ptr<TZipStream>(
    TZipStream& archive, TZipFile& zip, TZipHeader& item)>;

namespace zip_internal {

struct THandler {
  TZipStreamConstructor compressor;
  TZipStreamConstructor decompressor;
};

// The handler registry, one for the program, filled with stored and deflate.
class TRegistry {
 public:
  static TRegistry& Get();
  void Set(uint8_t method, THandler handler) {
    std::lock_guard lock(mutex_);
    if (method == 8) own_deflate_.store(false);
    if (method == 0) own_stored_.store(false);
    handlers_[method] = std::move(handler);
  }
  // Whether deflated entries are still read by the built-in inflater.
  bool OwnDeflate() const { return own_deflate_.load(); }
  // Whether the method is still the built-in one, which whole pieces are
  // packed by without its stream.
  bool Own(TZipCompression method) const {
    if (method == TZipCompression::zcDeflate) return own_deflate_.load();
    return method == TZipCompression::zcStored && own_stored_.load();
  }
  bool Find(uint16_t method, THandler& handler) {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(method);
    if (it == handlers_.end()) return false;
    handler = it->second;
    return true;
  }

 private:
  TRegistry();
  std::mutex mutex_;
  std::map<uint16_t, THandler> handlers_;
  std::atomic<bool> own_deflate_{true};
  std::atomic<bool> own_stored_{true};
};

THandler HandlerOrRaise(uint16_t method);

// A whole deflated entry inflated at once into its stated size, with the
// checks of the entry reader below.
std::string InflateWhole(std::string_view packed, uint64_t size, uint32_t crc);

// Hands out an entry's uncompressed bytes out of source, never more than its
// declared size, and checks size and CRC-32 when the data ends.
std::unique_ptr<TZipStream> EntryReader(std::unique_ptr<TZipStream> source, uint64_t size,
                                        uint32_t crc);

}  // namespace zip_internal

}  // namespace sorvane

#include "server/base/zip_packing.h"

#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "server/base/work_pool.h"
#include "server/base/zip_codecs.h"

namespace sorvane {

using namespace zip_internal;

namespace {

// libdeflate's level that matches zlib's default.
constexpr int kDeflateLevel = 6;
// The slices of a piece looked at before it is packed, and the bits per byte
// above which they count as packed already (evenly spread bytes give 8, less
// about 0.06 for a sample of this size; text gives 4 to 6).
constexpr size_t kPackSlice = 1024;
constexpr double kPackedBits = 7.8;
// The largest piece deflated whole: what it packs to stays far below the
// sizes that need Zip64.
constexpr uint64_t kMaxPackSize = uint64_t{1} << 31;
// Pieces smaller than this together are packed on the caller's thread: a
// hand-over to other threads would cost more than it saves.
constexpr uint64_t kSharedPackSize = 64 * 1024;
// The threads beside the caller's that share the packing of the pieces.
constexpr unsigned kPackThreads = 3;

struct TDeflaterFree {
  void operator()(libdeflate_compressor* deflater) const { libdeflate_free_compressor(deflater); }
};

using TDeflater = std::unique_ptr<libdeflate_compressor, TDeflaterFree>;

libdeflate_compressor* Deflater(int level) {
  // One of each level per thread: making one costs more than a small piece.
  thread_local TDeflater deflaters[kDeflateLevel + 1];
  TDeflater& deflater = deflaters[level];
  if (!deflater) deflater.reset(libdeflate_alloc_compressor(level));
  if (!deflater) Raise("Error initializing deflater");
  return deflater.get();
}

// Whether data looks packed already (pictures, video, fonts, archives): three
// slices of it, from its start, middle and end, use the byte values almost
// evenly (measured by their entropy), as packed data does and text or
// markup never does. Such data goes into deflate's plain blocks at once, as
// the search for matches would find next to nothing in it.
bool LooksPacked(std::string_view data) {
  if (data.size() < 4 * kPackSlice) return false;
  uint32_t counts[256] = {};
  auto count = [&counts](std::string_view slice) {
    for (char c : slice) ++counts[static_cast<unsigned char>(c)];
  };
  count(data.substr(0, kPackSlice));
  count(data.substr(data.size() / 2 - kPackSlice / 2, kPackSlice));
  count(data.substr(data.size() - kPackSlice));
  const double total = 3.0 * kPackSlice;
  double bits = 0;
  for (uint32_t n : counts) {
    if (n > 0) bits -= n / total * std::log2(n / total);
  }
  return bits >= kPackedBits;
}

// Raw deflate of a whole piece, in plain blocks where packing would not
// pay.
std::string DeflateWhole(std::string_view data) {
  // Nothing is one empty fixed-code block, as zlib writes it (libdeflate
  // writes an empty stored block, three bytes longer).
  if (data.empty()) return std::string("\x03\x00", 2);
  libdeflate_compressor* deflater = Deflater(LooksPacked(data) ? 0 : kDeflateLevel);
  std::string out(libdeflate_deflate_compress_bound(deflater, data.size()), '\0');
  const size_t n =
      libdeflate_deflate_compress(deflater, data.data(), data.size(), out.data(), out.size());
  if (n == 0) Raise(kErrWrite);
  out.resize(n);
  return out;
}

// The threads that share the packing of large pieces, made at their first
// use; one archive at a time uses them (another packs on its own thread).
struct TPackPool {
  static TPackPool& Get() {
    static TPackPool pool;
    return pool;
  }
  std::mutex busy;
  std::unique_ptr<TWorkPool> pool;
  // A child made by fork has the pool without its threads.
  const pid_t owner = ::getpid();

 private:
  TPackPool() {
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned threads = std::min(kPackThreads, cores > 1 ? cores - 1 : 0);
    if (threads > 0) pool = std::make_unique<TWorkPool>(threads);
  }
};

}  // namespace

bool ZipCanPack(uint64_t size) {
  return size <= kMaxPackSize;
}

TZipPacked ZipPack(std::string_view data, TZipCompression compression) {
  if (!ZipCanPack(data.size())) Raise("Zip file entry is too large to pack whole");
  if (!TRegistry::Get().Own(compression)) {
    Raise("Support for compression method not registered: " +
          ZipCompressionName(static_cast<uint16_t>(compression)));
  }
  TZipPacked packed;
  packed.compression = compression;
  packed.size = data.size();
  packed.crc32 = libdeflate_crc32(0, data.data(), data.size());
  if (compression == TZipCompression::zcDeflate) {
    packed.bytes = DeflateWhole(data);
  } else {
    packed.bytes.assign(data);
  }
  return packed;
}

std::vector<TZipPacked> ZipPackAll(const std::vector<std::string_view>& pieces,
                                   TZipCompression compression) {
  std::vector<TZipPacked> packed(pieces.size());
  uint64_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  TPackPool& shared = TPackPool::Get();
  std::unique_lock<std::mutex> own(shared.busy, std::defer_lock);
  if (pieces.size() < 2 || total < kSharedPackSize || !shared.pool || shared.owner != ::getpid() ||
      !own.try_lock()) {
    for (size_t i = 0; i < pieces.size(); ++i) packed[i] = ZipPack(pieces[i], compression);
    return packed;
  }
  // The largest first, so that no thread is left with a large piece at the end.
  std::vector<size_t> order(pieces.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return pieces[a].size() > pieces[b].size(); });
  std::mutex failed_lock;
  std::exception_ptr failed;
  shared.pool->Run(order.size(), [&](size_t at) {
    const size_t i = order[at];
    try {
      packed[i] = ZipPack(pieces[i], compression);
    } catch (...) {
      std::lock_guard lock(failed_lock);
      if (!failed) failed = std::current_exception();
    }
  });
  if (failed) std::rethrow_exception(failed);
  return packed;
}

}  // namespace sorvane

/*
 * Builds the streams that carry zip entry data to and from the archive stream: pass-through for
 * method 0, raw deflate and inflate for method 8. TRegistry keeps a writer maker and a reader
 * maker under each method number, and HandlerOrRaise looks the pair up. EntryReader wraps a source
 * stream to check size and CRC-32, while InflateWhole does the same for an entry held in memory.
 * The codec streams only refer to the archive stream, so it must outlive them.
 */
#include "server/base/zip_codecs.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

namespace sorvane {

namespace zip_internal {

namespace {

// --- Stored and deflate handlers -------------------------------------------

// Passes bytes through to the archive stream; reading stops after the entry's
// compressed size.
class TStoredStream : public TZipStream {
 public:
  TStoredStream(TZipStream& archive, uint64_t limit) : archive_(archive), left_(limit) {}
  size_t Read(void* buf, size_t count) override {
    // With 10 bytes left, a request for 64 reads 10, and the next returns 0 without touching the
    // archive.
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, left_));
    if (n == 0) return 0;
    size_t got = archive_.Read(buf, n);
    if (got != n) Raise(kErrRead);
    left_ -= got;
    return got;
  }
  size_t Write(const void* buf, size_t count) override { return archive_.Write(buf, count); }
  bool Seek(uint64_t pos) override { return archive_.Seek(pos); }
  uint64_t Position() const override { return archive_.Position(); }
  uint64_t Size() const override { return archive_.Size(); }

 private:
  TZipStream& archive_;
  uint64_t left_;
};

// Raw deflate (no zlib header or trailer, 2^15 window, default level) into the
// archive stream.
class TDeflateWriter : public TZipStream {
 public:
  explicit TDeflateWriter(TZipStream& archive) : archive_(archive), out_(kBlockSize, '\0') {
    ok_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~TDeflateWriter() override {
    if (ok_) deflateEnd(&z_);
  }
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buf, size_t count) override {
    if (!ok_ || finished_) return 0;
    z_.next_in = static_cast<Bytef*>(const_cast<void*>(buf));
    z_.avail_in = static_cast<uInt>(count);
    // One Pump may stop with input left because out_ is full, so this repeats until zlib has taken
    // it all. Some output may stay inside zlib until a later call.
    while (z_.avail_in > 0) {
      if (!Pump(Z_NO_FLUSH)) return 0;
    }
    return count;
  }
  // Ends the deflate stream, so it belongs after the last Write: from then on Write returns 0 and
  // another Flush just returns true. The destructor does not do this, so without Flush the output
  // zlib still holds never reaches the archive. Each round empties one buffer: two and a half
  // buffers of output take three rounds.
  bool Flush() override {
    if (!ok_ || finished_) return ok_;
    z_.next_in = nullptr;
    z_.avail_in = 0;
    int rc;
    do {
      z_.next_out = reinterpret_cast<Bytef*>(out_.data());
      z_.avail_out = static_cast<uInt>(out_.size());
      rc = deflate(&z_, Z_FINISH);
      if (rc == Z_STREAM_ERROR) return ok_ = false;
      if (!Emit()) return false;
    } while (rc != Z_STREAM_END);
    finished_ = true;
    return true;
  }
  bool Seek(uint64_t) override { return false; }
  uint64_t Position() const override { return z_.total_in; }
  uint64_t Size() const override { return z_.total_in; }

 private:
  bool Pump(int flush) {
    z_.next_out = reinterpret_cast<Bytef*>(out_.data());
    z_.avail_out = static_cast<uInt>(out_.size());
    // Z_BUF_ERROR only says that no progress was possible, so it does not count as a failure here.
    if (deflate(&z_, flush) == Z_STREAM_ERROR) return ok_ = false;
    return Emit();
  }
  bool Emit() {
    // avail_out is the unused room: of 100 bytes with 30 unused, 70 go out. A short write clears
    // ok_, which makes later calls of Write and Flush fail too.
    size_t n = out_.size() - z_.avail_out;
    if (n > 0 && archive_.Write(out_.data(), n) != n) return ok_ = false;
    return true;
  }
  TZipStream& archive_;
  z_stream z_{};
  std::string out_;
  bool ok_ = false;
  bool finished_ = false;
};

// Raw inflate out of the archive stream, reading at most the entry's
// compressed size. Damaged data raises a zip error.
class TInflateReader : public TZipStream {
 public:
  TInflateReader(TZipStream& archive, uint64_t limit)
      : archive_(archive), left_(limit), in_(kBlockSize, '\0') {
    if (inflateInit2(&z_, -15) != Z_OK) Raise("Error initializing inflater");
  }
  ~TInflateReader() override { inflateEnd(&z_); }
  size_t Read(void* buf, size_t count) override {
    if (ended_ || count == 0) return 0;
    z_.next_out = static_cast<Bytef*>(buf);
    z_.avail_out = static_cast<uInt>(std::min<size_t>(count, 1u << 30));
    uInt wanted = z_.avail_out;
    // A return of 0 means the end to the caller, so this goes on until a byte comes out or the
    // stream ends. Inflate can use up input, such as a block header, without producing output.
    while (z_.avail_out == wanted) {
      if (z_.avail_in == 0) Refill();
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      // With no input and nothing left to refill from, the data stopped before its end marker, and
      // looping on would never finish.
      if (rc == Z_BUF_ERROR && z_.avail_in == 0 && left_ == 0)
        Raise("Invalid compressed data in zip file");
      if (rc != Z_OK && rc != Z_BUF_ERROR) Raise("Invalid compressed data in zip file");
    }
    return wanted - z_.avail_out;
  }
  size_t Write(const void*, size_t) override { return 0; }
  bool Seek(uint64_t) override { return false; }
  uint64_t Position() const override { return z_.total_out; }
  uint64_t Size() const override { return z_.total_out; }

 private:
  // Overwrites in_, so it may run only once inflate has used up the previous input. At the entry's
  // limit it leaves avail_in at 0, which Read takes as truncated data if inflate then makes no
  // progress.
  void Refill() {
    size_t n = static_cast<size_t>(std::min<uint64_t>(in_.size(), left_));
    if (n > 0 && archive_.Read(in_.data(), n) != n) Raise(kErrRead);
    left_ -= n;
    z_.next_in = reinterpret_cast<Bytef*>(in_.data());
    z_.avail_in = static_cast<uInt>(n);
  }
  TZipStream& archive_;
  uint64_t left_;
  std::string in_;
  z_stream z_{};
  bool ended_ = false;
};

struct TInflaterFree {
  void operator()(libdeflate_decompressor* inflater) const {
    libdeflate_free_decompressor(inflater);
  }
};

// Hands out an entry's uncompressed bytes, never more than its declared size,
// and checks size and CRC-32 when the data ends.
class TEntryReader : public TZipStream {
 public:
  TEntryReader(std::unique_ptr<TZipStream> source, uint64_t size, uint32_t crc)
      : source_(std::move(source)), size_(size), crc_(crc) {}
  // Size and CRC-32 are compared only when the source returns 0, so a caller must read on past the
  // last byte, until it gets 0, to have them checked.
  size_t Read(void* buf, size_t count) override {
    if (done_ || count == 0) return 0;
    size_t got = source_->Read(buf, count);
    // total_ never exceeds size_, so the subtraction cannot wrap. With size 10 and 8 bytes
    // counted, 3 more raise.
    if (got > size_ - total_) Raise("Zip file entry is larger than its stated size");
    running_ = crc32_z(running_, static_cast<const Bytef*>(buf), got);
    total_ += got;
    if (got == 0) {
      done_ = true;
      if (total_ != size_) Raise("Zip file entry is shorter than its stated size");
      if (running_ != crc_) Raise("CRC error in zip file entry");
    }
    return got;
  }
  size_t Write(const void*, size_t) override { return 0; }
  bool Seek(uint64_t) override { return false; }
  uint64_t Position() const override { return total_; }
  uint64_t Size() const override { return size_; }

 private:
  std::unique_ptr<TZipStream> source_;
  uint64_t size_;
  uint32_t crc_;
  uint64_t total_ = 0;
  uLong running_ = crc32_z(0, nullptr, 0);
  bool done_ = false;
};

}  // namespace

TRegistry& TRegistry::Get() {
  static TRegistry registry;
  return registry;
}

TRegistry::TRegistry() {
  // Each pair holds the writer first and the reader second. A reader copies CompressedSize when it
  // is made, so the header must be filled in by then.
  handlers_[0] = {[](TZipStream& a, TZipFile&, TZipHeader& h) -> std::unique_ptr<TZipStream> {
                    return std::make_unique<TStoredStream>(a, h.CompressedSize);
                  },
                  [](TZipStream& a, TZipFile&, TZipHeader& h) -> std::unique_ptr<TZipStream> {
                    return std::make_unique<TStoredStream>(a, h.CompressedSize);
                  }};
  handlers_[8] = {[](TZipStream& a, TZipFile&, TZipHeader&) -> std::unique_ptr<TZipStream> {
                    return std::make_unique<TDeflateWriter>(a);
                  },
                  [](TZipStream& a, TZipFile&, TZipHeader& h) -> std::unique_ptr<TZipStream> {
                    return std::make_unique<TInflateReader>(a, h.CompressedSize);
                  }};
}

THandler HandlerOrRaise(uint16_t method) {
  THandler handler;
  if (!TRegistry::Get().Find(method, handler))
    Raise("Support for compression method not registered: " + ZipCompressionName(method));
  return handler;
}

std::string InflateWhole(std::string_view packed, uint64_t size, uint32_t crc) {
  // Kept per thread because a libdeflate decompressor can serve only one call at a time, and
  // reused to spare an allocation per entry.
  thread_local std::unique_ptr<libdeflate_decompressor, TInflaterFree> inflater(
      libdeflate_alloc_decompressor());
  if (!inflater) Raise("Error initializing inflater");
  std::string out(static_cast<size_t>(size), '\0');
  size_t actual = 0;
  // The buffer is exactly size bytes, so longer data reports insufficient space. Shorter data
  // still succeeds because actual is passed, and the comparison below catches it: 90 bytes against
  // a stated 100 raises.
  switch (libdeflate_deflate_decompress(inflater.get(), packed.data(), packed.size(), out.data(),
                                        out.size(), &actual)) {
    case LIBDEFLATE_SUCCESS:
      break;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      Raise("Zip file entry is larger than its stated size");
    default:
      Raise("Invalid compressed data in zip file");
  }
  if (actual != size) Raise("Zip file entry is shorter than its stated size");
  if (libdeflate_crc32(0, out.data(), out.size()) != crc) Raise("CRC error in zip file entry");
  return out;
}

std::unique_ptr<TZipStream> EntryReader(std::unique_ptr<TZipStream> source, uint64_t size,
                                        uint32_t crc) {
  return std::make_unique<TEntryReader>(std::move(source), size, crc);
}

}  // namespace zip_internal

}  // namespace sorvane

/*
 * Finds the width and height of a picture or Flash medium from its header fields, without decoding
 * the picture. For a file, the leading bytes give the MIME type, and parts of that type's name
 * select the parser; callers with data in memory pass the type themselves. Each parser checks the
 * length before it reads, or reads through a reader that yields zeros past the end and sets a flag
 * to be tested before the result is used. Compressed Flash movies first go through the inflater,
 * which can stop after a given amount of output.
 */
#include "common/picture_sizes.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/mime_types.h"
#include "platform/code_pages.h"

namespace sorvane {

namespace {

// Reads big-endian fields over a data block; a read past the end gives 0 and
// sets end().
class TByteReader {
 public:
  TByteReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}

  uint32_t Byte() {
    if (pos_ >= length_) {
      end_ = true;
      return 0;
    }
    return data_[pos_++];
  }
  uint32_t Word() {
    // The first byte is read in a statement of its own, because the order in which the operands of
    // | are evaluated is not fixed.
    uint32_t hi = Byte();
    return (hi << 8) | Byte();
  }
  uint32_t DWord() {
    uint32_t hi = Word();
    return (hi << 16) | Word();
  }
  // Moves on by count bytes; past the end sets end().
  void Skip(uint64_t count) {
    // pos_ never passes length_, so this difference can't wrap, while pos_ + count could for a
    // huge count.
    if (count > length_ - pos_) {
      pos_ = length_;
      end_ = true;
      return;
    }
    pos_ += static_cast<size_t>(count);
  }
  bool end() const { return end_; }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
  bool end_ = false;
};

// Reads bit fields, most significant bit first; past the end gives 0 bits
// and sets end().
class TBitReader {
 public:
  TBitReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  uint32_t Bits(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      size_t byte = bit_ / 8;
      uint32_t b = 0;
      if (byte < length_) {
        // Bit 0 of the stream is the top bit of the first byte: from 0xA0, Bits(3) gives 1, 0, 1,
        // so 5.
        b = (data_[byte] >> (7 - bit_ % 8)) & 1u;
      } else {
        end_ = true;
      }
      ++bit_;
      v = (v << 1) | b;
    }
    return v;
  }
  bool end() const { return end_; }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t bit_ = 0;
  bool end_ = false;
};

uint32_t Le16(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8);
}
uint32_t Le32(const uint8_t* p) {
  return Le16(p) | (Le16(p + 2) << 16);
}
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool StartsWith(const uint8_t* data, size_t length, std::string_view sig) {
  if (length < sig.size()) return false;
  for (size_t i = 0; i < sig.size(); ++i)
    if (data[i] != static_cast<uint8_t>(sig[i])) return false;
  return true;
}

// Returns true so that a parser can end with it as its success result.
bool Set(TMediaSize& size, int64_t width, int64_t height) {
  size.Width = static_cast<int32_t>(width);
  size.Height = static_cast<int32_t>(height);
  return true;
}

bool GifSize(const uint8_t* d, size_t n, TMediaSize& size) {
  if (n <= 9 || !StartsWith(d, n, "GIF")) return false;
  return Set(size, Le16(d + 6), Le16(d + 8));
}

bool PngSize(const uint8_t* d, size_t n, TMediaSize& size) {
  if (n <= 23 || !StartsWith(d, n, "\x89PNG\r\n\x1a\n")) return false;
  // The first chunk must be IHDR: after 8 signature bytes, 4 of length and 4 of type, width and
  // height stand at 16 and 20.
  if (!StartsWith(d + 12, n - 12, "IHDR")) return false;
  return Set(size, static_cast<int32_t>(Be32(d + 16)), static_cast<int32_t>(Be32(d + 20)));
}

// C4, C8 and CC lie in the range but are no frame headers: Huffman tables, a reserved code and
// arithmetic coding conditions.
bool IsStartOfFrame(uint32_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Walks the marker segments until a frame header turns up. The end marker (D9) or the start of the
// scan data (DA) before that means failure, as no segment can be followed beyond them.
bool JpegSize(const uint8_t* d, size_t n, TMediaSize& size) {
  TByteReader r(d, n);
  for (;;) {
    if (r.Byte() != 0xFF) return false;
    uint32_t code = r.Byte();
    if (r.end() || code == 0xD9 || code == 0xDA) return false;
    // The start marker D8 has no length field, so the next marker follows at once.
    if (code == 0xD8) continue;
    uint32_t length = r.Word();
    if (r.end() || length < 2) return false;
    if (IsStartOfFrame(code)) {
      r.Byte();  // precision
      // Height is stored before width here, the reverse of the other formats.
      uint32_t height = r.Word();
      uint32_t width = r.Word();
      if (r.end()) return false;
      return Set(size, width, height);
    }
    // The length counts its own two bytes: a segment of length 16 has 14 left to skip. Lengths
    // below 2 were refused above, so this can't wrap.
    r.Skip(length - 2);
    if (r.end()) return false;
  }
}

bool J2kSize(const uint8_t* d, size_t n, TMediaSize& size) {
  TByteReader r(d, n);
  for (;;) {
    if (r.Byte() != 0xFF) return false;
    uint32_t code = r.Byte();
    if (r.end() || code == 0xD9 || code == 0xDA) return false;
    if (code == 0x4F || code == 0xD8) continue;
    uint32_t length = r.Word();
    if (r.end() || length < 2) return false;
    // The size segment: a 16-bit field, then width and height with 32 bits each.
    if (code == 0x51) {
      r.Word();  // capabilities
      uint32_t width = r.DWord();
      uint32_t height = r.DWord();
      if (r.end()) return false;
      return Set(size, static_cast<int32_t>(width), static_cast<int32_t>(height));
    }
    r.Skip(length - 2);
    if (r.end()) return false;
  }
}

bool BmpSize(const uint8_t* d, size_t n, TMediaSize& size) {
  if (n <= 25 || !StartsWith(d, n, "BM")) return false;
  // The header's own size tells its layout: 12 is the old form with 16-bit sides, the others
  // accepted here have 32-bit sides. A negative height, used for rows stored top down, is passed
  // on as it is.
  uint32_t header = Le32(d + 14);
  if (header == 12) return Set(size, Le16(d + 18), Le16(d + 20));
  if ((header >= 13 && header <= 64) || header == 108)
    return Set(size, static_cast<int32_t>(Le32(d + 18)), static_cast<int32_t>(Le32(d + 22)));
  return false;
}

// The frame rectangle of a Flash movie, in twips, read as pixels.
bool FlashRect(const uint8_t* d, size_t n, TMediaSize& size) {
  TBitReader bits(d, n);
  // The first five bits say how many bits each of the four edges takes, at most 31. A twip is a
  // twentieth of a pixel, so edges 0 and 11000 give 550.
  int field = static_cast<int>(bits.Bits(5));
  int64_t xmin = bits.Bits(field);
  int64_t xmax = bits.Bits(field);
  int64_t ymin = bits.Bits(field);
  int64_t ymax = bits.Bits(field);
  if (bits.end()) return false;
  return Set(size, (xmax - xmin) / 20, (ymax - ymin) / 20);
}

bool FlashSize(const uint8_t* d, size_t n, TMediaSize& size) {
  if (StartsWith(d, n, "FWS")) {
    if (n < 40) return false;
    return FlashRect(d + 8, n - 8, size);
  }
  if (!StartsWith(d, n, "CWS") || n <= 71) return false;
  std::string_view body(reinterpret_cast<const char*>(d) + 8, n - 8);
  // The rectangle is in the first bytes: a little inflated output is enough.
  constexpr size_t kEnough = 4096;
  // Inflates from the first 512 bytes; this works because InflateBuffer returns what it got when
  // input ends early. The whole body is tried when that gave too little.
  std::string movie = InflateBuffer(body.substr(0, 512), 0, kEnough);
  if (movie.size() <= 12) movie = InflateBuffer(body, 0, kEnough);
  if (movie.size() < 13) return false;
  return FlashRect(reinterpret_cast<const uint8_t*>(movie.data()), movie.size(), size);
}

// The 17-bit start code must be 1. Size codes 0 and 1 announce explicit sides of 8 or 16 bits, 2
// to 6 stand for fixed sizes, and 7 is refused.
bool H263Size(const uint8_t* v, size_t n, TMediaSize& size) {
  TBitReader bits(v, n);
  if (bits.Bits(17) != 1) return false;
  bits.Bits(5);  // version
  bits.Bits(8);  // temporal reference
  uint32_t code = bits.Bits(3);
  int64_t width = 0, height = 0;
  switch (code) {
    case 0:
      width = bits.Bits(8);
      height = bits.Bits(8);
      break;
    case 1:
      width = bits.Bits(16);
      height = bits.Bits(16);
      break;
    case 2:
      width = 352, height = 288;
      break;
    case 3:
      width = 176, height = 144;
      break;
    case 4:
      width = 128, height = 96;
      break;
    case 5:
      width = 320, height = 240;
      break;
    case 6:
      width = 160, height = 120;
      break;
    default:
      return false;
  }
  if (bits.end()) return false;
  return Set(size, width, height);
}

bool FlvVideoSize(uint32_t codec, const uint8_t* v, size_t n, TMediaSize& size) {
  switch (codec) {
    case 2:
      return H263Size(v, n, size);
    case 3:
    case 6:
      if (n < 4) return false;
      // The top four bits of each 16-bit field are not part of the side, hence the mask.
      return Set(size, ((uint32_t{v[0]} << 8) | v[1]) & 0xFFF,
                 ((uint32_t{v[2]} << 8) | v[3]) & 0xFFF);
    case 4:
      if (n < 5) return false;
      // Sides are counted in blocks of 16, less a crop in the two halves of v[0]: with v[0] =
      // 0x0C, v[4] = 20 and v[3] = 12 the size is 320 x 180.
      return Set(size, int64_t{v[4]} * 16 - (v[0] >> 4), int64_t{v[3]} * 16 - (v[0] & 0x0F));
    case 5:
      if (n < 8) return false;
      // The same layout, three bytes further on.
      return Set(size, int64_t{v[7]} * 16 - (v[0] >> 4), int64_t{v[6]} * 16 - (v[0] & 0x0F));
    default:
      return false;
  }
}

bool FlvSize(const uint8_t* d, size_t n, TMediaSize& size) {
  if (n <= 8 || !StartsWith(d, n, "FLV")) return false;
  // The header gives its own size, and a 4-byte field precedes the first tag: a header of 9 puts
  // the tag at 13.
  uint64_t pos = uint64_t{Be32(d + 5)} + 4;
  while (pos < n && n - pos >= 21) {
    const uint8_t* tag = d + pos;
    // Type 9 is video. Its 11-byte tag header is followed by a byte with the codec in the low
    // half, then the codec's data.
    if (tag[0] == 9) return FlvVideoSize(tag[11] & 0x0F, tag + 12, n - pos - 12, size);
    uint64_t data_size = (uint64_t{tag[1]} << 16) | (uint64_t{tag[2]} << 8) | tag[3];
    // The 15 are the 11-byte tag header and the 4-byte size after the data, so even an empty tag
    // moves pos on and the loop ends.
    pos += data_size + 15;
  }
  return false;
}

}  // namespace

bool GetMediaSize(std::u16string_view mime, const uint8_t* data, size_t length, TMediaSize& size) {
  if (data == nullptr || length <= 9) return false;
  // Matching a part of the name lets variants such as image/pjpeg and image/x-png reach the right
  // parser. The comparison is case-sensitive.
  auto has = [&](std::u16string_view part) { return mime.find(part) != std::u16string_view::npos; };
  if (has(u"gif")) return GifSize(data, length, size);
  if (has(u"png")) return PngSize(data, length, size);
  if (has(u"jpeg") || has(u"jpg")) return JpegSize(data, length, size);
  if (has(u"j2c") || has(u"jp2") || has(u"j2k")) return J2kSize(data, length, size);
  if (has(u"bmp")) return BmpSize(data, length, size);
  if (has(u"flash")) return FlashSize(data, length, size);
  if (has(u"flv")) return FlvSize(data, length, size);
  return false;
}

bool GetMediaSize(std::u16string_view mime_type, std::string_view data, TMediaSize& size) {
  return GetMediaSize(mime_type, reinterpret_cast<const uint8_t*>(data.data()), data.size(), size);
}

namespace {

// Reads up to limit bytes (all when limit is 0) from the descriptor's position.
bool ReadUpTo(int fd, std::string& out, size_t limit) {
  char buf[16384];
  for (;;) {
    size_t want = sizeof buf;
    if (limit != 0) {
      // limit counts what out already holds, not just the bytes read by this call.
      if (out.size() >= limit) return true;
      want = std::min(want, limit - out.size());
    }
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

bool GetFileMediaSize(const std::u16string& file_name, std::u16string& mime_type,
                      TMediaSize& size) {
  mime_type.clear();
  int fd = ::open(platform::Utf16ToUtf8(file_name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  bool ok = ReadUpTo(fd, data, 10240);
  if (ok) {
    mime_type = MimeFromSignature(data);
    // Metadata segments can push a JPEG's frame header far back, so the rest is appended, going on
    // from where the first read stopped.
    if (mime_type == u"image/jpeg") ok = ReadUpTo(fd, data, 0);
  }
  ::close(fd);
  return ok && GetMediaSize(mime_type, data, size);
}

// Inflates zlib data into a buffer that starts at first_size, or at the input size rounded up to
// 256 (300 gives 512), and grows by that step. max_size, when not 0, cuts the output there. Input
// that ends early gives the part inflated so far; damaged input gives an empty string.
std::string InflateBuffer(std::string_view data, size_t first_size, size_t max_size) {
  size_t step = (data.size() + 255) / 256 * 256;
  if (step == 0) step = 256;
  size_t initial = first_size != 0 ? first_size : step;
  if (max_size != 0 && initial > max_size) initial = max_size;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  std::string out(initial, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT32_MAX));
  size_t produced = 0;
  int rc = Z_OK;
  for (;;) {
    if (produced == out.size()) {
      if (max_size != 0 && out.size() >= max_size) break;  // enough: cut here
      size_t grown = out.size() + step;
      if (max_size != 0 && grown > max_size) grown = max_size;
      out.resize(grown);
    }
    // Set anew in each round, since resize may have moved the buffer.
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(out.size() - produced);
    rc = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - z.avail_out;
    if (rc == Z_STREAM_END) break;
    // With room left in the output, this code means that inflate lacks input; with a full buffer
    // the loop goes on and grows it.
    if (rc == Z_BUF_ERROR && z.avail_out > 0) break;  // input ended early
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      inflateEnd(&z);
      return {};
    }
  }
  inflateEnd(&z);
  out.resize(produced);
  return out;
}

}  // namespace sorvane

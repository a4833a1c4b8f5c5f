/*
 * Builds small picture, Flash and video files in memory and checks the size read from them. The
 * helpers write fields byte by byte, so the fixtures do not depend on the byte order of the
 * machine. One table of cases serves two tests: the first compares the results, the second feeds
 * in every prefix of the same data to see that the readers stay inside it. Inflating of zlib data
 * and reading from real files are checked on their own at the end.
 */
#include "common/picture_sizes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

using Bytes = std::string;

// The casts keep the low eight bits, so 0x1234 becomes the bytes 12 34; Le16 gives 34 12.
Bytes Be16(uint32_t v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
Bytes Be32(uint32_t v) {
  return Be16(v >> 16) + Be16(v & 0xFFFF);
}
Bytes Le16(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
Bytes Le32(uint32_t v) {
  return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// Writes bit fields, most significant bit first.
class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      // A fresh zero byte is added when the last one is full, so only one bits need writing and an
      // unfinished byte ends in zeros. Put(16, 5) writes 10000 and leaves the byte 0x80.
      if (count_ % 8 == 0) out_.push_back(0);
      if ((value >> i) & 1) out_.back() = static_cast<char>(out_.back() | (0x80 >> (count_ % 8)));
      ++count_;
    }
  }
  Bytes bytes() const { return out_; }

 private:
  Bytes out_;
  int count_ = 0;
};

// Signature and size end at byte 10, which the cases of 10 and 9 bytes rely on; the four zeros are
// only filler.
Bytes Gif(uint32_t w, uint32_t h) {
  return "GIF89a" + Le16(w) + Le16(h) + Bytes(4, '\0');
}

// The chunk name sits at offset 12, where one case overwrites it. The checksum is left at zero,
// and the size is expected to be read all the same.
Bytes Png(uint32_t w, uint32_t h) {
  return Bytes("\x89PNG\r\n\x1a\n", 8) + Be32(13) + "IHDR" + Be32(w) + Be32(h) +
         Bytes("\x08\x06\0\0\0", 5) + Be32(0);
}

// A segment length counts its own two bytes, hence the + 2, and 17 for the frame: 2 + 1 + 2 + 2 +
// 10. The reader has to step over two segments to reach the frame, where the height comes before
// the width.
Bytes JpegWithExif(uint32_t w, uint32_t h) {
  Bytes exif = "Exif" + Bytes(2, '\0') + Bytes(20, 'e');
  return Bytes("\xFF\xD8", 2) + Bytes("\xFF\xE1", 2) + Be16(exif.size() + 2) + exif +
         Bytes("\xFF\xDB", 2) + Be16(4) + Bytes(2, '\x01') + Bytes("\xFF\xC2", 2) + Be16(17) +
         "\x08" + Be16(h) + Be16(w) + Bytes(10, '\x11') + Bytes("\xFF\xD9", 2);
}

Bytes J2k(uint32_t w, uint32_t h) {
  return Bytes("\xFF\x4F\xFF\x51", 4) + Be16(41) + Be16(0) + Be32(w) + Be32(h) + Be32(0) + Be32(0) +
         Bytes(20, '\0');
}

Bytes Bmp(uint32_t header, uint32_t w, uint32_t h) {
  Bytes b = "BM" + Le32(1000) + Le32(0) + Le32(54) + Le32(header);
  // The 12-byte header stores its size in 16-bit fields, the longer ones in 32-bit fields.
  if (header == 12) return b + Le16(w) + Le16(h) + Le16(1) + Le16(24) + Bytes(10, '\0');
  return b + Le32(w) + Le32(h) + Le16(1) + Le16(24) + Bytes(24, '\0');
}

// The frame rectangle of a movie that is width x height pixels.
Bytes FlashRect(uint32_t w, uint32_t h) {
  // Five bits give the field width, then come left, right, top and bottom in twentieths of a
  // pixel. The left edge of 100 must be subtracted: for width 550, (11100 - 100) / 20 = 550. For
  // height 400, 8019 / 20 is cut to 400.
  BitWriter bits;
  bits.Put(16, 5);
  bits.Put(100, 16);
  bits.Put(100 + w * 20, 16);
  bits.Put(0, 16);
  bits.Put(h * 20 + 19, 16);  // division by 20 cuts
  return bits.bytes() + Bytes(2, '\x18') + Be16(1);
}

Bytes Fws(uint32_t w, uint32_t h) {
  return "FWS" + Bytes("\x0A", 1) + Le32(100) + FlashRect(w, h) + Bytes(40, '\0');
}

Bytes Compress(const Bytes& data) {
  // compressBound gives the worst case, so the output has room for any data. compress2 then sets
  // size to the real length, to which the string is trimmed.
  uLongf size = compressBound(data.size());
  Bytes out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
  out.resize(size);
  return out;
}

// A zlib stream whose data comes only after many empty stored blocks.
Bytes CompressLate(const Bytes& data, int empty_blocks) {
  Bytes out("\x78\x01", 2);
  // An empty stored block is a zero byte, length 0 and its complement. 120 of them make 600 bytes
  // of input that yield no output, so a reader must not give up when a step produces nothing.
  for (int i = 0; i < empty_blocks; ++i) out += Bytes("\x00\x00\x00\xFF\xFF", 5);
  // The last block carries the data uncompressed, with a 16-bit length that limits it to 65,535
  // bytes; the Adler-32 sum that closes the stream follows.
  out += "\x01" + Le16(data.size()) + Le16(~data.size() & 0xFFFF) + data;
  return out + Be32(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                            data.size()));
}

Bytes Noise(size_t n) {
  Bytes out;
  // The fixed seed gives the same bytes on each run. They hardly compress, so the stream keeps
  // some length although the rest of the body shrinks to almost nothing.
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i)
    out.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
  return out;
}

Bytes Cws(uint32_t w, uint32_t h, bool late) {
  // Only the first eight bytes of such a file are uncompressed; the frame rectangle is the first
  // thing inside the stream.
  Bytes body = FlashRect(w, h) + Bytes(300, 'm');
  return "CWS" + Bytes("\x0A", 1) + Le32(8 + body.size()) +
         (late ? CompressLate(body, 120) : Compress(body + Noise(200)));
}

Bytes Flv(uint32_t codec, const Bytes& video) {
  // The sound tag comes first, so the reader has to skip it to find the video. Its 11 header bytes
  // and 5 data bytes give the 16 stored behind it.
  Bytes audio_tag =
      Bytes("\x08", 1) + Bytes("\x00\x00\x05", 3) + Bytes(7, '\0') + Bytes(5, 'a') + Be32(16);
  Bytes video_tag = Bytes("\x09", 1) + Bytes("\x00\x00\x20", 3) + Bytes(7, '\0') +
                    static_cast<char>(0x10 | codec) + video + Bytes(20, '\0');
  return "FLV" + Bytes("\x01\x05", 2) + Be32(9) + Be32(0) + audio_tag + video_tag;
}

Bytes H263(uint32_t w, uint32_t h) {
  BitWriter bits;
  bits.Put(1, 17);
  bits.Put(0, 5);
  bits.Put(7, 8);
  // Size code 1 means that width and height follow as 16 bits each. They start after 33 bits, so
  // they never fall on a byte boundary.
  bits.Put(1, 3);
  bits.Put(w, 16);
  bits.Put(h, 16);
  return bits.bytes();
}

struct Case {
  const char* name;
  std::u16string mime;
  Bytes data;
  bool ok;
  int32_t width;
  int32_t height;
};

std::vector<Case> Cases() {
  Bytes vp6a(8, '\0');
  // The two halves of this byte are subtracted from a size counted in blocks of 16: 20 * 16 - 1 =
  // 319 wide and 15 * 16 - 2 = 238 high. With alpha the block counts sit three bytes later than in
  // the plain form below.
  vp6a[0] = 0x12;
  vp6a[6] = 15;
  vp6a[7] = 20;
  Bytes vp6(8, '\0');
  vp6[0] = 0x34;
  vp6[3] = 10;
  vp6[4] = 11;
  BitWriter h263_cif;
  h263_cif.Put(1, 17);
  h263_cif.Put(0, 13);
  // Size code 2 stands for a fixed 352 x 288, so no numbers follow.
  h263_cif.Put(2, 3);
  // The failing rows hold lengths that must not mislead a reader: a segment length of zero, which
  // does not even cover itself, a segment that runs past the end, and a header offset close to the
  // 32-bit limit. A top-down bitmap keeps its negative height.
  return {
      {"gif 10 bytes", u"image/gif", Gif(300, 200).substr(0, 10), true, 300, 200},
      {"gif 9 bytes", u"image/gif", Gif(300, 200).substr(0, 9), false, 0, 0},
      {"gif bad sig", u"image/gif", "GIT" + Gif(3, 2).substr(3), false, 0, 0},
      {"png", u"image/png", Png(640, 480), true, 640, 480},
      {"png no IHDR", u"image/png", Png(640, 480).replace(12, 4, "IDAT"), false, 0, 0},
      {"jpeg exif", u"image/jpeg", JpegWithExif(1024, 768), true, 1024, 768},
      {"jpg name", u"image/jpg", JpegWithExif(5, 6), true, 5, 6},
      {"jpeg not ff", u"image/jpeg", "\xFE" + JpegWithExif(5, 6).substr(1), false, 0, 0},
      {"jpeg sos first", u"image/jpeg", Bytes("\xFF\xD8\xFF\xDA", 4) + Bytes(20, 0), false, 0, 0},
      {"jpeg zero length", u"image/jpeg", Bytes("\xFF\xD8\xFF\xE0\0\0", 6) + Bytes(20, 0), false, 0,
       0},
      {"jpeg segment past end", u"image/jpeg", Bytes("\xFF\xD8\xFF\xE0\x7F\0", 6) + Bytes(20, 0),
       false, 0, 0},
      {"j2k", u"image/j2k", J2k(4000, 3000), true, 4000, 3000},
      {"j2c", u"image/j2c", J2k(7, 9), true, 7, 9},
      {"jp2 box file", u"image/jp2", Be32(12) + "jP  " + Bytes("\r\n\x87\n", 4) + J2k(1, 1), false,
       0, 0},
      {"bmp info", u"image/bmp", Bmp(40, 123, 45), true, 123, 45},
      {"bmp top-down", u"image/bmp", Bmp(40, 10, static_cast<uint32_t>(-20)), true, 10, -20},
      {"bmp core", u"image/bmp", Bmp(12, 77, 66), true, 77, 66},
      {"bmp v4", u"image/bmp", Bmp(108, 8, 9), true, 8, 9},
      {"bmp v5", u"image/bmp", Bmp(124, 8, 9), false, 0, 0},
      {"fws", u"application/x-shockwave-flash", Fws(550, 400), true, 550, 400},
      {"fws short", u"application/x-shockwave-flash", Fws(550, 400).substr(0, 39), false, 0, 0},
      {"cws", u"application/x-shockwave-flash", Cws(320, 240, false), true, 320, 240},
      {"cws late", u"application/x-shockwave-flash", Cws(800, 600, true), true, 800, 600},
      {"cws broken", u"application/x-shockwave-flash", "CWS\x0A" + Bytes(100, 'x'), false, 0, 0},
      {"flv vp6 alpha", u"video/x-flv", Flv(5, vp6a), true, 20 * 16 - 1, 15 * 16 - 2},
      {"flv vp6", u"video/x-flv", Flv(4, vp6), true, 11 * 16 - 3, 10 * 16 - 4},
      {"flv screen", u"video/x-flv", Flv(3, Bytes("\x11\x40\x20\xF0", 4)), true, 0x140, 0xF0},
      {"flv h263", u"video/x-flv", Flv(2, H263(640, 360)), true, 640, 360},
      {"flv h263 cif", u"video/x-flv", Flv(2, h263_cif.bytes() + Bytes(4, 0)), true, 352, 288},
      {"flv other codec", u"video/x-flv", Flv(7, Bytes(8, 0)), false, 0, 0},
      {"flv huge header", u"video/x-flv", "FLV\x01\x05" + Be32(0xFFFFFFF0) + Bytes(40, 0), false, 0,
       0},
      {"no reader", u"text/html", Gif(1, 1), false, 0, 0},
  };
}

TEST(PictureSizesTest, ReadsEachFormat) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TMediaSize size;
    ASSERT_EQ(GetMediaSize(c.mime, c.data, size), c.ok);
    // Width and height are compared only after a success; the zeros in failing rows are fillers.
    if (c.ok) {
      EXPECT_EQ(size.Width, c.width);
      EXPECT_EQ(size.Height, c.height);
    }
  }
}

// Every prefix of every fixture is read without leaving its bytes (each
// prefix lies in a buffer of exactly its length).
TEST(PictureSizesTest, TruncatedDataStaysInside) {
  for (const Case& c : Cases()) {
    for (size_t n = 0; n <= c.data.size(); ++n) {
      std::vector<uint8_t> exact(c.data.begin(), c.data.begin() + static_cast<long>(n));
      TMediaSize size;
      bool ok = GetMediaSize(c.mime, exact.data(), exact.size(), size);
      // The shortest input that can succeed is the 10-byte GIF. From there on the result is left
      // open, because a prefix may already contain the size.
      if (n < 10) {
        EXPECT_FALSE(ok) << c.name << " " << n;
      }
    }
  }
}

TEST(PictureSizesTest, InflateBuffer) {
  Bytes data;
  for (int i = 0; i < 5000; ++i) data += std::to_string(i);
  Bytes z = Compress(data);
  EXPECT_EQ(InflateBuffer(z), data);
  // A tiny second argument must not change the result, while the third, used further down, caps
  // the output at 100 bytes.
  EXPECT_EQ(InflateBuffer(z, 16), data);
  // A stream that ends early keeps what it gave.
  Bytes part = InflateBuffer(z.substr(0, z.size() / 2));
  EXPECT_FALSE(part.empty());
  // Whatever came out before the break must be a true beginning of the data.
  EXPECT_EQ(data.compare(0, part.size(), part), 0);
  EXPECT_EQ(InflateBuffer("not a zlib stream at all"), "");
  EXPECT_EQ(InflateBuffer(z, 0, 100), data.substr(0, 100));
}

TEST(PictureSizesTest, FileMediaSize) {
  // In the program's own temporary folder, never /tmp itself.
  std::string tmpl_text =
      sorvane::platform::testing::TempHome::Base() + "/picture_sizes_test.XXXXXX";
  char* tmpl = tmpl_text.data();
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::filesystem::path dir = tmpl;
  {
    // Each temporary stream closes at the end of its statement, so the bytes are on disk before
    // the file is read.
    std::ofstream(dir / "a.png", std::ios::binary) << Png(31, 17) << Bytes(20000, '\0');
    // The length 15002 covers itself, the 4 letters and 14996 filler bytes, which puts the next
    // segment at offset 15006. substr(2) drops the second start marker so that the parts form one
    // JPEG.
    Bytes jpeg = Bytes("\xFF\xD8\xFF\xE1", 4) + Be16(15002) + "Exif" + Bytes(14996, 'x') +
                 JpegWithExif(99, 88).substr(2);
    std::ofstream(dir / "b.jpg", std::ios::binary) << jpeg;
  }
  std::u16string mime;
  TMediaSize size;
  EXPECT_TRUE(GetFileMediaSize((dir / "a.png").u16string(), mime, size));
  EXPECT_EQ(mime, u"image/png");
  EXPECT_EQ(size.Width, 31);
  EXPECT_EQ(size.Height, 17);
  // The frame header of this JPEG lies past the first 10,240 bytes.
  EXPECT_TRUE(GetFileMediaSize((dir / "b.jpg").u16string(), mime, size));
  EXPECT_EQ(mime, u"image/jpeg");
  EXPECT_EQ(size.Width, 99);
  EXPECT_FALSE(GetFileMediaSize((dir / "missing.png").u16string(), mime, size));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sorvane

/*
 * Tests scaling of bitmaps and the conversion of icon files to a single 16 by 16 image. Expected
 * averages are worked out from a gradient whose channels depend on one coordinate each. The icon
 * tests build whole files in memory, as a directory followed by DIB or PNG images, pass them to
 * the converter and read single pixels back from the result. Damaged files are made by cutting or
 * overwriting these same bytes.
 */
#include "common/bitmap.h"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

namespace sorvane {
namespace {

using Bytes = std::string;

// Low byte first; bits above the sixteenth are dropped.
Bytes Le16(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
Bytes Le32(uint32_t v) {
  return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// The lowest byte grows by 30 per column, the next by 40 per row, and the third is 99 throughout.
// Width must stay at 9 or less and height at 7 or less, or a product outgrows its byte and runs
// into the next.
TBitmap Gradient(int32_t w, int32_t h) {
  TBitmap b(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b.SetColor(x, y, 0x11000000u | (x * 30) | (y * 40) << 8 | 99 << 16);
  return b;
}

TEST(BitmapTest, ResizeToTheSameSizeCopies) {
  TBitmap source = Gradient(5, 4), dest;
  ResizeBitmap(5, 4, source, dest);
  ASSERT_EQ(dest.Width(), 5);
  ASSERT_EQ(dest.Height(), 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(dest.Color(x, y) & 0xFFFFFF, source.Color(x, y) & 0xFFFFFF);
}

TEST(BitmapTest, OnePixelWideSourceIsRepeated) {
  TBitmap source = Gradient(1, 3), dest;
  ResizeBitmap(4, 3, source, dest);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(dest.Color(x, y) & 0xFFFFFF, source.Color(0, y) & 0xFFFFFF) << x << "," << y;
}

TEST(BitmapTest, ShrinkingAveragesTheBox) {
  // Columns 0, 30, 60, 90 to two: {1, 0, 1} mirrored and {2, 3, 3}.
  TBitmap source = Gradient(4, 1), dest;
  // The two averages are (30 + 0 + 30) / 3 = 20 and (60 + 90 + 90) / 3 = 80.
  ResizeBitmap(2, 1, source, dest);
  EXPECT_EQ(dest.Pixel(0, 0)[0], 20);
  EXPECT_EQ(dest.Pixel(1, 0)[0], 80);
  // One pixel from many: the average of them all.
  ResizeBitmap(1, 1, source, dest);
  // (0 + 30 + 60 + 90) / 4 = 45.
  EXPECT_EQ(dest.Pixel(0, 0)[0], 45);
  EXPECT_EQ(dest.Pixel(0, 0)[2], 99);
  ResizeBitmap(3, 3, TBitmap(), dest);  // an empty source does nothing
  // The target keeps the size from the call before.
  EXPECT_EQ(dest.Width(), 1);
}

TEST(BitmapTest, ResampleKeepsTheFourthByte) {
  TBitmap source = Gradient(6, 6), dest(3, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) dest.SetColor(x, y, 0x4D000000u);
  // The target's own size sets the scale here. Its fourth byte was filled with 0x4D beforehand,
  // different from the source's 0x11, so a copied byte would show.
  ResampleBitmap(source, dest, 0.5);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(dest.Pixel(x, y)[3], 0x4D);
  EXPECT_EQ(dest.Pixel(0, 0)[2], 99);
}

// A 32-bit DIB icon image of one colour; the left half transparent by its mask.
Bytes DibImage(int32_t side, uint32_t bits, uint32_t bgr) {
  // The height field counts the colour rows and the mask rows together, hence twice the side.
  Bytes image = Le32(40) + Le32(side) + Le32(side * 2) + Le16(1) + Le16(bits) + Le32(0) + Le32(0) +
                Le32(0) + Le32(0) + Le32(0) + Le32(0);
  // Rows are padded to whole 32-bit words: 32 pixels of 24 bits take 96 bytes.
  size_t stride = (static_cast<size_t>(side) * bits + 31) / 32 * 4;
  for (int32_t y = 0; y < side; ++y) {
    Bytes row;
    for (int32_t x = 0; x < side; ++x) {
      row +=
          Bytes{static_cast<char>(bgr), static_cast<char>(bgr >> 8), static_cast<char>(bgr >> 16)};
      // The alpha byte stays zero in the whole image, so only the mask can tell transparent pixels
      // from opaque ones.
      if (bits == 32) row.push_back(0);
    }
    row.resize(stride, '\0');
    image += row;
  }
  size_t mask_stride = (static_cast<size_t>(side) + 31) / 32 * 4;
  for (int32_t y = 0; y < side; ++y) {
    Bytes row(mask_stride, '\0');
    // The leftmost pixel is the highest bit, and a set bit means transparent: x = 9 sets 0x40 in
    // the second byte.
    for (int32_t x = 0; x < side / 2; ++x)
      row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    image += row;
  }
  return image;
}

Bytes PngImage(int32_t side, uint32_t bgra) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = side;
  image.height = side;
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(static_cast<size_t>(side) * side, bgra);
  png_alloc_size_t size = 0;
  // With no buffer the call only works out the size; the second call then writes into a buffer of
  // that size.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  Bytes out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

Bytes IconFile(const std::vector<std::pair<int32_t, Bytes>>& images, uint32_t bits) {
  Bytes dir = Le16(0) + Le16(1) + Le16(images.size());
  Bytes data;
  // Image data starts after the 6-byte header and the 16-byte entries; each entry's offset adds
  // the images already appended.
  size_t offset = 6 + 16 * images.size();
  for (const auto& [side, image] : images) {
    dir += Bytes{static_cast<char>(side), static_cast<char>(side), 0, 0} + Le16(1) + Le16(bits) +
           Le32(image.size()) + Le32(offset + data.size());
    data += image;
  }
  return dir + data;
}

// The colour and alpha of a pixel of an icon file made by IconTo16.
uint32_t IconPixel(const Bytes& icon, int32_t x, int32_t y) {
  // Rows are stored bottom up after 22 bytes of directory and 40 of header. Pixel (15, 3) is in
  // stored row 12, so it starts at 62 + (12 * 16 + 15) * 4 = 890.
  size_t at = 22 + 40 + (static_cast<size_t>(15 - y) * 16 + x) * 4;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(icon[at + i]);
  return v;
}

void ExpectIcon16(const Bytes& icon) {
  ASSERT_EQ(icon.size(), 22u + 40 + 16 * 16 * 4 + 16 * 4);
  // The length is given because the text contains zeros, which would otherwise end it at once.
  EXPECT_EQ(icon.substr(0, 6), Bytes("\0\0\1\0\1\0", 6));
  EXPECT_EQ(icon[6], 16);
  EXPECT_EQ(icon[7], 16);
}

TEST(BitmapTest, IconTo16PicksTheSixteenImage) {
  // The 32 image comes first and has another colour, so green in the result shows that the choice
  // went by size and not by order.
  Bytes icon = IconFile({{32, DibImage(32, 32, 0x0000FF)}, {16, DibImage(16, 32, 0x00FF00)}}, 32);
  Bytes out = IconTo16(icon);
  ExpectIcon16(out);
  EXPECT_EQ(IconPixel(out, 0, 0), 0x0000FF00u);   // masked: transparent
  EXPECT_EQ(IconPixel(out, 15, 3), 0xFF00FF00u);  // green, opaque
}

TEST(BitmapTest, IconTo16ScalesLargerImages) {
  Bytes out = IconTo16(IconFile({{32, DibImage(32, 24, 0xFF0000)}}, 24));
  ExpectIcon16(out);
  // Both pixels checked lie well away from the mask's edge, which falls between columns 7 and 8
  // after halving.
  EXPECT_EQ(IconPixel(out, 15, 8), 0xFFFF0000u);
  EXPECT_EQ(IconPixel(out, 0, 8) >> 24, 0u);

  out = IconTo16(IconFile({{48, PngImage(48, 0x80123456)}}, 32));
  ExpectIcon16(out);
  // In an image of one colour averaging changes nothing, so colour and half-transparent alpha must
  // come back exactly.
  EXPECT_EQ(IconPixel(out, 7, 7), 0x80123456u);
}

TEST(BitmapTest, IconTo16OfNoIconIsEmpty) {
  EXPECT_EQ(IconTo16(""), "");
  EXPECT_EQ(IconTo16("GIF89a this is not an icon"), "");
  Bytes icon = IconFile({{32, DibImage(32, 24, 0xFF0000)}, {16, PngImage(16, 0xFF00FF00)}}, 24);
  // Every cut of a real icon is read without leaving its bytes.
  for (size_t n = 0; n < icon.size(); ++n) {
    Bytes cut = icon.substr(0, n);
    Bytes out = IconTo16(cut);
    // A cut may still leave one usable image, so either an empty result or a well-formed icon is
    // accepted.
    if (!out.empty()) ExpectIcon16(out);
  }
  // A directory entry that points past the end is skipped.
  Bytes bad = icon;
  // Bytes 12 to 15 of an entry hold the offset. Setting the two high ones of the second entry
  // moves it far past the end, and the first image must then be used.
  bad[6 + 16 + 14] = '\x7F';
  bad[6 + 16 + 15] = '\x7F';
  ExpectIcon16(IconTo16(bad));
}

}  // namespace
}  // namespace sorvane

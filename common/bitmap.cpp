/*
 * Holds the pixel buffer's operations, a two-pass box filter and a converter that turns icon file
 * bytes into a one-image 16 x 16 icon. IconTo16 drives the icon part: it picks a directory entry,
 * decodes it as PNG or DIB, scales the picture if its decoded size differs, and writes a new file.
 * Scaling works out which source columns and rows feed each destination position, then averages
 * along rows and afterwards along columns. The filter leaves the fourth byte alone, so alpha takes
 * a separate trip through it.
 */
#include "common/bitmap.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvane {

// If either side is 0 both become 0, so a bitmap never reports a width without a height. The
// buffer is refilled, so pointers obtained from Pixel before the call must not be used after it.
void TBitmap::SetSize(int32_t width, int32_t height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  if (width_ == 0 || height_ == 0) width_ = height_ = 0;
  pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
}

// Bytes 10 20 30 FF (hex) give 0xFF302010. The casts to uint32_t keep the shift by 24 out of the
// sign bit of an int.
uint32_t TBitmap::Color(int32_t x, int32_t y) const {
  const uint8_t* p = Pixel(x, y);
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void TBitmap::SetColor(int32_t x, int32_t y, uint32_t bgra) {
  uint8_t* p = Pixel(x, y);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(bgra >> (8 * i));
}

namespace {

// The source positions (columns or rows) that make each destination position.
std::vector<std::vector<int32_t>> Contributors(int32_t src, int32_t dst, double support) {
  // Example for src 4, dst 2, support 0.5: scale is 1/3 and width 1.5. Position 0 has centre 0 and
  // accepts j = -1, 0, 1, which become 1, 0, 1; position 1 has centre 3 and accepts 2, 3, 4, which
  // become 2, 3, 3.
  std::vector<std::vector<int32_t>> result(static_cast<size_t>(dst));
  // The end positions of both sides coincide, hence the "- 1" on each; a source of one position
  // would divide by zero and takes dst as its scale.
  double scale = src == 1 ? dst : static_cast<double>(dst - 1) / (src - 1);
  // One destination position from many: (dst - 1) / (src - 1) would be 0.
  bool single = dst == 1 && src > 1;
  if (single) scale = 1.0 / src;
  double width = scale >= 1 ? support : support / scale;
  for (int32_t i = 0; i < dst; ++i) {
    // With one destination position the centre is the middle of the source, and the scale 1 / src
    // lets each source position in exactly once: src 4 gives centre 1.5 and distances from 0.375
    // to -0.375.
    double centre = single ? (src - 1) / 2.0 : i / scale;
    auto first = static_cast<int64_t>(std::floor(centre - width));
    auto last = static_cast<int64_t>(std::ceil(centre + width));
    for (int64_t j = first; j <= last; ++j) {
      double d =
          scale >= 1 ? centre - static_cast<double>(j) : (centre - static_cast<double>(j)) * scale;
      // The interval is open at one end so that a tie counts once: when enlarging, centre 0.5
      // takes j = 0 (d = 0.5) but not j = 1 (d = -0.5). A support above 0.5 only lengthens the
      // search, because this test still decides.
      if (!(d > -0.5 && d <= 0.5)) continue;
      // The two edges mirror differently: -1 becomes 1, skipping the edge pixel, while src becomes
      // src - 1, repeating it.
      int64_t k = j < 0 ? -j : j;
      if (k >= src) k = 2 * int64_t{src} - 1 - k;
      k = std::clamp<int64_t>(k, 0, src - 1);  // mirrored twice past a tiny picture
      result[static_cast<size_t>(i)].push_back(static_cast<int32_t>(k));
    }
  }
  return result;
}

// Writes three bytes and never out[3]. The division drops the fraction, so 10 and 11 average to
// 10.
void Average(const std::vector<const uint8_t*>& pixels, uint8_t* out) {
  if (pixels.empty()) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  for (int c = 0; c < 3; ++c) {
    int64_t sum = 0;
    for (const uint8_t* p : pixels) sum += p[c];
    out[c] = static_cast<uint8_t>(
        std::clamp<int64_t>(sum / static_cast<int64_t>(pixels.size()), 0, 255));
  }
}

}  // namespace

void ResampleBitmap(const TBitmap& source, TBitmap& destination, double support) {
  if (source.Empty() || destination.Empty()) return;
  const int32_t sw = source.Width(), sh = source.Height();
  const int32_t dw = destination.Width(), dh = destination.Height();
  auto columns = Contributors(sw, dw, support);
  auto rows = Contributors(sh, dh, support);
  // The intermediate picture has the new width and the old height. It is complete before the
  // destination is first written.
  TBitmap work(dw, sh);
  std::vector<const uint8_t*> pixels;
  for (int32_t y = 0; y < sh; ++y) {
    for (int32_t x = 0; x < dw; ++x) {
      pixels.clear();
      for (int32_t j : columns[static_cast<size_t>(x)]) pixels.push_back(source.Pixel(j, y));
      Average(pixels, work.Pixel(x, y));
    }
  }
  for (int32_t x = 0; x < dw; ++x) {
    for (int32_t y = 0; y < dh; ++y) {
      pixels.clear();
      for (int32_t j : rows[static_cast<size_t>(y)]) pixels.push_back(work.Pixel(x, j));
      Average(pixels, destination.Pixel(x, y));
    }
  }
}

void ResizeBitmap(int32_t width, int32_t height, const TBitmap& source, TBitmap& destination) {
  if (source.Empty()) return;
  // SetSize zeroes the destination, which may be the same object as the source, so the pixels are
  // copied first.
  TBitmap copy = source;
  destination.SetSize(width, height);
  ResampleBitmap(copy, destination, 0.5);
}

// --- Icons ---------------------------------------------------------------------

namespace {

// Both decoders refuse a larger side before they size the bitmap, which limits its buffer to 1024
// * 1024 * 4 bytes.
constexpr int32_t kMaxIconSide = 1024;

uint32_t Le16(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8);
}
uint32_t Le32(const uint8_t* p) {
  return Le16(p) | (Le16(p + 2) << 16);
}
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

struct TIconEntry {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t bits = 0;
  size_t offset = 0;
  size_t size = 0;
};

// The length is tested first, so memcmp never reads past a short image.
bool IsPng(const uint8_t* d, size_t n) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return n >= 8 && std::memcmp(d, sig, 8) == 0;
}

bool DecodePng(const uint8_t* d, size_t n, TBitmap& bitmap) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, d, n)) return false;
  if (image.width == 0 || image.height == 0 || image.width > kMaxIconSide ||
      image.height > kMaxIconSide) {
    png_image_free(&image);
    return false;
  }
  // Set between the two libpng calls, the format makes libpng convert any PNG to the four-byte
  // order of TBitmap.
  image.format = PNG_FORMAT_BGRA;
  bitmap.SetSize(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which is what the copy below relies on.
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    std::memcpy(bitmap.Pixel(0, y), buf.data() + static_cast<size_t>(y) * image.width * 4,
                image.width * 4);
  return true;
}

// A device-independent bitmap of an icon: colour rows, then the AND mask,
// both bottom-up; its stored height counts both.
bool DecodeDib(const uint8_t* d, size_t n, TBitmap& bitmap) {
  // The fields read below end at byte 36, so 40 bytes cover them all.
  if (n < 40) return false;
  uint32_t header = Le32(d);
  auto width = static_cast<int32_t>(Le32(d + 4));
  auto height = static_cast<int32_t>(Le32(d + 8)) / 2;
  uint32_t bits = Le16(d + 14);
  uint32_t compression = Le32(d + 16);
  uint32_t used = Le32(d + 32);
  if (header < 40 || header > n || width <= 0 || height <= 0 || width > kMaxIconSide ||
      height > kMaxIconSide || compression != 0)
    return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  // A palette count of 0, or one not below the maximum for the depth, means the full palette: 16
  // colours at 4 bits.
  size_t colors = bits <= 8 ? (used != 0 && used < (1u << bits) ? used : (1u << bits)) : 0;
  size_t palette = header;
  size_t pixels = palette + colors * 4;
  // Rows are padded to whole 32-bit units. A 16 x 16 image at 4 bits has 8-byte rows and 4-byte
  // mask rows; with a 40-byte header and 16 colours, pixels start at 104, the mask at 232, and the
  // data ends at 296.
  size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  size_t mask_stride = (static_cast<size_t>(width) + 31) / 32 * 4;
  size_t mask = pixels + stride * static_cast<size_t>(height);
  // This one check covers the palette and the colour rows; the mask may be absent and is tested
  // separately.
  if (mask > n) return false;
  bool has_mask = mask + mask_stride * static_cast<size_t>(height) <= n;
  bitmap.SetSize(width, height);
  bool any_alpha = false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = d + pixels + stride * static_cast<size_t>(height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* out = bitmap.Pixel(x, y);
      if (bits >= 24) {
        const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
        out[3] = bits == 32 ? p[3] : 255;
        if (bits == 32 && p[3] != 0) any_alpha = true;
        continue;
      }
      size_t bit = static_cast<size_t>(x) * bits;
      // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
      // An index beyond the palette leaves the pixel black, as SetSize made it.
      uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      if (index < colors) std::memcpy(out, d + palette + index * 4, 3);
      out[3] = 255;
    }
  }
  // Without alpha of its own the AND mask marks the transparent pixels.
  if (has_mask && !any_alpha) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = d + mask + mask_stride * static_cast<size_t>(height - 1 - y);
      for (int32_t x = 0; x < width; ++x) {
        bool clear = (row[x / 8] >> (7 - x % 8)) & 1;
        bitmap.Pixel(x, y)[3] = clear ? 0 : 255;
      }
    }
  }
  return true;
}

// The directory entry closest to 16 x 16, the deeper colour on a tie.
bool PickEntry(const uint8_t* d, size_t n, TIconEntry& best) {
  if (n < 6 || Le16(d) != 0 || Le16(d + 2) != 1) return false;
  uint32_t count = Le16(d + 4);
  if (count == 0 || 6 + count * 16 > n) return false;
  int64_t best_score = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = d + 6 + i * 16;
    TIconEntry entry;
    entry.width = e[0] == 0 ? 256 : e[0];
    entry.height = e[1] == 0 ? 256 : e[1];
    entry.bits = Le16(e + 6);
    entry.size = Le32(e + 8);
    entry.offset = Le32(e + 12);
    // Comparing the size with n - offset, after offset itself is checked, avoids a sum that could
    // overflow.
    if (entry.offset > n || entry.size > n - entry.offset || entry.size == 0) continue;
    int64_t distance = std::abs(entry.width - 16) + std::abs(entry.height - 16);
    // Depth adds at most 63, less than the 64 that one pixel of distance costs. 16 x 16 at 32 bits
    // scores 6400032, at 4 bits 6400004, and 17 x 16 at 32 bits only 6399968. On equal scores the
    // earlier entry stays.
    int64_t score = (100000 - distance) * 64 + std::min<uint32_t>(entry.bits, 63);
    if (score > best_score) {
      best_score = score;
      best = entry;
    }
  }
  return best_score >= 0;
}

std::string IconFileBytes(const TBitmap& icon) {
  const int32_t w = icon.Width(), h = icon.Height();
  const size_t mask_stride = (static_cast<size_t>(w) + 31) / 32 * 4;
  // For 16 x 16 this is 40 + 1024 + 64 = 1128 bytes, placed after a 6-byte header and a 16-byte
  // directory entry, hence the offset 22 written below.
  const size_t image = 40 + static_cast<size_t>(w) * h * 4 + mask_stride * h;
  std::string out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  out.push_back(static_cast<char>(w));
  out.push_back(static_cast<char>(h));
  out.push_back(0);
  out.push_back(0);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, static_cast<uint32_t>(image));
  Put32(out, 22);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(w));
  // The stored height counts colour and mask rows together, the doubling that DecodeDib halves
  // again.
  Put32(out, static_cast<uint32_t>(h * 2));
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(image - 40));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int32_t y = h - 1; y >= 0; --y)
    out.append(reinterpret_cast<const char*>(icon.Pixel(0, y)), static_cast<size_t>(w) * 4);
  // Only alpha 0 sets a mask bit; partly transparent pixels count as opaque here and keep their
  // alpha in the colour rows.
  for (int32_t y = h - 1; y >= 0; --y) {
    std::string row(mask_stride, '\0');
    for (int32_t x = 0; x < w; ++x)
      if (icon.Pixel(x, y)[3] == 0)
        row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    out += row;
  }
  return out;
}

}  // namespace

std::string IconTo16(std::string_view icon_file) {
  const auto* d = reinterpret_cast<const uint8_t*>(icon_file.data());
  const size_t n = icon_file.size();
  TIconEntry entry;
  if (!PickEntry(d, n, entry)) return {};
  const uint8_t* image = d + entry.offset;
  TBitmap picture;
  bool ok = IsPng(image, entry.size) ? DecodePng(image, entry.size, picture)
                                     : DecodeDib(image, entry.size, picture);
  if (!ok) return {};
  // The decoded size decides, not the one the directory entry states.
  if (picture.Width() != 16 || picture.Height() != 16) {
    // Colour and alpha are scaled apart: the scaling writes colour only.
    TBitmap alpha(picture.Width(), picture.Height());
    for (int32_t y = 0; y < picture.Height(); ++y)
      for (int32_t x = 0; x < picture.Width(); ++x) {
        uint8_t a = picture.Pixel(x, y)[3];
        // Alpha is spread over the three colour bytes as a grey picture, so the filter averages it
        // like a colour and any one of them can be read back.
        std::memset(alpha.Pixel(x, y), a, 3);
      }
    TBitmap scaled, scaled_alpha;
    ResizeBitmap(16, 16, picture, scaled);
    ResizeBitmap(16, 16, alpha, scaled_alpha);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) scaled.Pixel(x, y)[3] = scaled_alpha.Pixel(x, y)[0];
    picture = std::move(scaled);
  }
  return IconFileBytes(picture);
}

}  // namespace sorvane

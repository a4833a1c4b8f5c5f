/*
 * Draws, converts, loads and stores the mark pictures and labels of a base. The built-in strips
 * are painted into RGBA pixels and encoded as PNG once per process, while an older bitmap pair is
 * decoded and merged into a PNG. TIconMarks::load must run first, since it sets the folder that
 * the later reads and writes use, and it sets the default strip before ReadSet1 may fall back on
 * it. SetMarks writes a new picture or new labels to disk before it accepts them in memory, then
 * reports through OnChanged.
 */
#include "server/base/icon_marks.h"

#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/safe_file.h"
#include "server/base/base_io.h"
#include "server/base/record_stream.h"

namespace sorvane {

// ---- Pictures ------------------------------------------------------------------

namespace {

// Pixels as PNG wants them: rows top-down, bytes red, green, blue, alpha.
struct TRgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  // Zero-filled pixels are fully transparent, so whatever isn't painted stays see-through in the
  // PNG.
  TRgbaPicture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0) {}
  // No range check: x and y must lie inside the picture. In a strip 288 wide, pixel (17, 1) starts
  // at byte (288 + 17) * 4 = 1220.
  uint8_t* At(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

std::string EncodePNG(const TRgbaPicture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call has no buffer and only works out the size; the second fills a string of that
  // size. A zero row stride lets libpng derive it from the width. Failure of either call gives an
  // empty string.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr))
    return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  out.resize(size);
  return out;
}

// ---- Windows bitmap files ---------------------------------------------------------

uint32_t ReadU32(const std::string& b, size_t at) {
  // Little-endian: bytes 36 00 00 00 (hex) give 54. Each char goes through uint8_t first, or a
  // byte above 127 would be sign-extended and spoil the higher bits. The caller must have checked
  // that at + 3 is inside b.
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

uint16_t ReadU16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

constexpr int32_t kMaxBitmapSide = 16384;

// Decodes an uncompressed bitmap file (1, 4, 8, 16, 24 or 32 bits a pixel)
// into opaque RGBA; false for anything else.
bool DecodeBMP(const std::string& file, TRgbaPicture& out) {
  // 54 bytes are the 14-byte file header plus the 40-byte info header, which covers each fixed
  // offset read below.
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return false;
  uint32_t bits_offset = ReadU32(file, 10);
  uint32_t header_size = ReadU32(file, 14);
  // Added in 64 bits, so a huge header_size can't wrap round and pass the test.
  if (header_size < 40 || 14 + static_cast<uint64_t>(header_size) > file.size()) return false;
  int32_t width = static_cast<int32_t>(ReadU32(file, 18));
  int32_t height = static_cast<int32_t>(ReadU32(file, 22));
  uint16_t bit_count = ReadU16(file, 28);
  uint32_t compression = ReadU32(file, 30);
  uint32_t colors_used = ReadU32(file, 46);
  // A negative height means the rows are stored from the top down; otherwise the bottom row comes
  // first.
  bool top_down = height < 0;
  if (top_down) height = -height;
  // The limit also bounds the allocation: 16384 * 16384 * 4 is 1 GiB.
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return false;
  if (compression != 0) return false;  // BI_RGB only
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 24 &&
      bit_count != 32)
    return false;
  std::vector<uint32_t> palette;
  if (bit_count <= 8) {
    // Zero colours used stands for the full palette, for example 16 entries at 4 bits a pixel.
    uint32_t count = colors_used ? colors_used : (1u << bit_count);
    if (count > 256) return false;
    size_t at = 14 + header_size;
    if (at + static_cast<size_t>(count) * 4 > file.size()) return false;
    for (uint32_t i = 0; i < count; ++i) palette.push_back(ReadU32(file, at + i * 4));
  }
  // Rows are padded to whole 4-byte units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes.
  size_t stride = ((static_cast<size_t>(width) * bit_count + 31) / 32) * 4;
  // The offset is tested first so that the unsigned subtraction can't wrap. Once this passes, the
  // row reads below stay inside the file.
  if (bits_offset > file.size() ||
      (file.size() - bits_offset) / stride < static_cast<size_t>(height))
    return false;
  out = TRgbaPicture(width, height);
  for (int y = 0; y < height; ++y) {
    size_t row = bits_offset + stride * static_cast<size_t>(top_down ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      uint32_t bgr = 0;
      if (bit_count <= 8) {
        size_t bit = static_cast<size_t>(x) * bit_count;
        uint8_t byte = static_cast<uint8_t>(file[row + bit / 8]);
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12, so the
        // second byte is shifted by 8 - 4 - 4 = 0 and its low half is the index.
        unsigned index = (byte >> (8 - bit_count - bit % 8)) & ((1u << bit_count) - 1);
        // A palette may be shorter than the index range. By now out is partly filled, so its
        // content counts only when the result is true.
        if (index >= palette.size()) return false;
        bgr = palette[index];
      } else if (bit_count == 16) {
        uint16_t v = ReadU16(file, row + static_cast<size_t>(x) * 2);  // 5-5-5
        // Repeats the top bits at the bottom so that the full range is reached: 31 becomes 248 | 7
        // = 255, and 0 stays 0.
        auto widen = [](unsigned c) { return (c << 3) | (c >> 2); };
        bgr = widen(v & 31) | widen((v >> 5) & 31) << 8 | widen((v >> 10) & 31) << 16;
      } else {
        // At 32 bits the fourth byte of a pixel is skipped; alpha is set to opaque below.
        size_t at = row + static_cast<size_t>(x) * (bit_count / 8);
        bgr = static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8 |
              static_cast<uint32_t>(static_cast<uint8_t>(file[at + 2])) << 16;
      }
      uint8_t* p = out.At(x, y);
      p[0] = static_cast<uint8_t>(bgr >> 16);
      p[1] = static_cast<uint8_t>(bgr >> 8);
      p[2] = static_cast<uint8_t>(bgr);
      p[3] = 255;
    }
  }
  return true;
}

// ---- The built-in strips: our own drawing -------------------------------------------

struct TColor {
  uint8_t r, g, b;
};

// Inside test of a shape over the cell's unit square (0..1 on both axes).
using TShape = std::function<bool(double x, double y)>;

// Paints shape over the cell at left, anti-aliased by 4 x 4 samples a pixel,
// with an outline of the darker colour.
void PaintShape(TRgbaPicture& picture, int left, const TShape& outer, const TShape& inner,
                TColor fill, TColor edge) {
  constexpr int kSamples = 4;
  for (int y = 0; y < kMarkSize; ++y) {
    for (int x = 0; x < kMarkSize; ++x) {
      int in_outer = 0, in_inner = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples lie at the centres of a 4 x 4 grid in the pixel, scaled to the unit square:
          // the first of pixel 0 is 0.125 / 16.
          double u = (x + (sx + 0.5) / kSamples) / kMarkSize;
          double v = (y + (sy + 0.5) / kSamples) / kMarkSize;
          if (!outer(u, v)) continue;
          ++in_outer;
          if (inner(u, v)) ++in_inner;
        }
      }
      // Pixels outside the shape keep what they had. Covered ones are overwritten, not blended.
      if (in_outer == 0) continue;
      // Inner hits are counted only within outer ones, so the share stays within 0 and 1. With 8
      // outer and 4 inner hits the colour is halfway between fill and edge, and alpha is 255 * 8 /
      // 16 = 127.
      double inner_share = static_cast<double>(in_inner) / in_outer;
      uint8_t* p = picture.At(left + x, y);
      auto mix = [&](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>(a * inner_share + b * (1 - inner_share) + 0.5);
      };
      p[0] = mix(fill.r, edge.r);
      p[1] = mix(fill.g, edge.g);
      p[2] = mix(fill.b, edge.b);
      p[3] = static_cast<uint8_t>(255 * in_outer / (kSamples * kSamples));
    }
  }
}

TShape Circle(double radius) {
  return [radius](double x, double y) {
    return (x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5) <= radius * radius;
  };
}

TShape Square(double half) {
  return
      [half](double x, double y) { return std::abs(x - 0.5) <= half && std::abs(y - 0.5) <= half; };
}

TShape Diamond(double half) {
  // The sum of both distances from the centre makes a square standing on its corner, with half as
  // the centre-to-corner length.
  return [half](double x, double y) { return std::abs(x - 0.5) + std::abs(y - 0.5) <= half; };
}

TColor Darker(TColor c) {
  // The product is computed as int, so it can't overflow a byte: 220 * 3 / 5 = 132.
  return {static_cast<uint8_t>(c.r * 3 / 5), static_cast<uint8_t>(c.g * 3 / 5),
          static_cast<uint8_t>(c.b * 3 / 5)};
}

}  // namespace

// Set 1: six colours in three shapes (circles, squares, diamonds).
std::string BuiltInMarksSet1() {
  static const TColor kColors[6] = {{220, 40, 40}, {240, 140, 20}, {235, 205, 30},
                                    {50, 170, 60}, {40, 110, 220}, {150, 70, 200}};
  TRgbaPicture picture(kMarkSize * kMarksSet1Count, kMarkSize);
  for (int i = 0; i < kMarksSet1Count; ++i) {
    // Colour changes fastest: mark8 is i = 7, so colour 1 and shape 1, an orange square.
    TColor fill = kColors[i % 6];
    int shape = i / 6;
    TShape outer = shape == 0 ? Circle(0.44) : shape == 1 ? Square(0.40) : Diamond(0.48);
    // The gap between outer and inner is the outline: 0.08 of a 16-pixel cell is about 1.3 pixels.
    TShape inner = shape == 0 ? Circle(0.36) : shape == 1 ? Square(0.32) : Diamond(0.38);
    PaintShape(picture, i * kMarkSize, outer, inner, fill, Darker(fill));
  }
  return EncodePNG(picture);
}

// Set 2: a calendar leaf for each month, its band coloured by the season.
std::string BuiltInMarksSet2() {
  static const TColor kSeasons[4] = {{70, 130, 210}, {60, 170, 80}, {230, 170, 30}, {190, 90, 40}};
  TRgbaPicture picture(kMarkSize * kMarksSet2Count, kMarkSize);
  for (int month = 0; month < kMarksSet2Count; ++month) {
    // Shifting by one month puts December with January and February: month 11 gives 12 % 12 = 0,
    // group 0, while March (2) gives 3 / 3 = 1.
    TColor band = kSeasons[((month + 1) % 12) / 3];
    int left = month * kMarkSize;
    // The leaf goes first, because the band and dots overwrite its pixels.
    PaintShape(picture, left, Square(0.44), Square(0.38), {250, 250, 250}, {90, 90, 90});
    // The band at the top, and one dot a month on the leaf, so the cells differ.
    for (int y = 3; y < 6; ++y)
      for (int x = 3; x < 13; ++x) {
        uint8_t* p = picture.At(left + x, y);
        p[0] = band.r, p[1] = band.g, p[2] = band.b, p[3] = 255;
      }
    for (int d = 0; d <= month; ++d) {
      // Five dots a row, two pixels apart: December's last dot, d = 11, lands at x = 3 + 2 and y =
      // 7 + 4 in its cell.
      uint8_t* p = picture.At(left + 3 + (d % 5) * 2, 7 + (d / 5) * 2);
      p[0] = band.r / 2, p[1] = band.g / 2, p[2] = band.b / 2, p[3] = 255;
    }
  }
  return EncodePNG(picture);
}

std::string BitmapPairToPNG(const std::string& picture_bmp, const std::string& mask_bmp) {
  TRgbaPicture picture(0, 0), mask(0, 0);
  if (!DecodeBMP(picture_bmp, picture) || !DecodeBMP(mask_bmp, mask)) return {};
  // The mask is read at the picture's coordinates, so unequal sizes would reach outside it.
  if (picture.width != mask.width || picture.height != mask.height) return {};
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* m = mask.At(x, y);
      unsigned gray = (m[0] + m[1] + m[2]) / 3;
      // Gray mask pixels give partial transparency: 64 becomes alpha 191.
      picture.At(x, y)[3] = static_cast<uint8_t>(255 - gray);
    }
  }
  return EncodePNG(picture);
}

// ---- The marks of a base -------------------------------------------------------------

namespace {

std::u16string LabelName(int i) {
  std::string name = "mark" + std::to_string(i);
  // Widening char by char is enough because the name is plain ASCII.
  return std::u16string(name.begin(), name.end());
}

const std::string& CachedSet1() {
  // Painted and encoded on the first call only, then shared by every TIconMarks object.
  static const std::string png = BuiltInMarksSet1();
  return png;
}

const std::string& CachedSet2() {
  static const std::string png = BuiltInMarksSet2();
  return png;
}

}  // namespace

// labels_ starts as an empty object, not null, because the other methods dereference it without a
// test.
TIconMarks::TIconMarks() : labels_(std::make_unique<TJSONData>()) {}

TIconMarks::~TIconMarks() = default;

std::unique_ptr<TJSONData> TIconMarks::CleanLabels(const TJSONData& source) {
  // Built as a new object, so source may be labels_ itself. Members with other names are dropped.
  auto clean = std::make_unique<TJSONData>();
  for (int i = 1; i <= kMarkLabelCount; ++i) {
    std::string text = source.GetStr(LabelName(i));
    if (!text.empty()) clean->AddStr(LabelName(i), text);
  }
  return clean;
}

void TIconMarks::load(const std::u16string& BasePath) {
  MarksDir_ = BasePath + u"AppData/";
  ReadLabels();
  DefMarksSet1_ = CachedSet1();
  ReadSet1();
  MarksSet2_ = CachedSet2();
}

void TIconMarks::ReadLabels() {
  // Starting empty means that a missing file, or one without usable labels, leaves no labels from
  // an earlier load.
  labels_ = std::make_unique<TJSONData>();
  std::u16string newest = FindNewestDatFile(MarksDir_, u"marks*.dat");
  if (newest.empty()) return;
  try {
    TMarksStream stream(scRead, newest);
    while (!stream.Eof()) {
      std::unique_ptr<TClass> record = stream.LoadClass();
      auto* marks = dynamic_cast<TMarksCont*>(record.get());
      // Skips other record types, such as the last-save record that SaveLabels writes first. The
      // first marks record settles the result, even when its JSON is unusable.
      if (!marks) continue;
      std::unique_ptr<TJSONData> json = ParseJSON(Base64Decode(marks->marks));
      if (json && json->DataType() == jsObject) labels_ = CleanLabels(*json);
      return;
    }
  } catch (const std::exception& error) {
    LogException(error, "ReadLabels");
    labels_ = std::make_unique<TJSONData>();
  }
}

void TIconMarks::ReadSet1() {
  const std::u16string png_name = MarksDir_ + u"marks.png";
  // An existing PNG wins; the bitmaps are looked at only when it gave no bytes.
  MarksSet1_ = LoadFileToAnsiStr(png_name);
  const std::u16string picture = MarksDir_ + u"marksi.bmp";
  const std::u16string mask = MarksDir_ + u"marksm.bmp";
  if (MarksSet1_.empty() && IsExistingFile(picture) && IsExistingFile(mask)) {
    // The older form of a base's own set: a picture and its mask. Converted
    // once; the bitmaps go only when the PNG is stored.
    std::string png = BitmapPairToPNG(LoadFileToAnsiStr(picture), LoadFileToAnsiStr(mask));
    if (!png.empty()) {
      if (SaveBufToFile(png_name, png.data(), png.size()) == 0) {
        ForceDeleteFile(picture);
        ForceDeleteFile(mask);
      }
      // The converted picture is used even when it couldn't be stored; the bitmaps then remain,
      // and the next load converts them again.
      MarksSet1_ = std::move(png);
    }
  }
  if (MarksSet1_.empty()) MarksSet1_ = DefMarksSet1_;
}

void TIconMarks::ImportLabels(const TJSONData& jsData) {
  // Changes memory only: the caller must use SaveLabels to keep the labels, and OnChanged isn't
  // called.
  labels_ = CleanLabels(jsData);
}

bool TIconMarks::SaveLabels() {
  labels_ = CleanLabels(*labels_);
  if (labels_->count() == 0) {
    // With no file left, the next ReadLabels yields empty labels, which matches the state in
    // memory.
    DeleteOtherDatFiles(u"", MarksDir_, u"marks*.dat");
    return true;
  }
  try {
    // The records are built in memory first, so an exception while building them leaves the stored
    // file untouched.
    TMarksStream stream(scMemWrite, u"");
    WriteLastSaveRecord(stream);
    TMarksCont record;
    record.marks = Base64Encode(labels_->stringify());
    stream.SaveClass(record);
    ForceFolders(MarksDir_);
    return SaveDatFileSafely(MarksDir_, u"marks", stream.GetBufer());
  } catch (const std::exception& error) {
    LogException(error, "SaveLabels");
  }
  return false;
}

void TIconMarks::GetMarks(TJSONData& out) const {
  out.AddStrAsBase64(u"marksSet1Def", DefMarksSet1_, u"image/png");
  out.AddStrAsBase64(u"marksSet1", MarksSet1_, u"image/png");
  out.AddStrAsBase64(u"marksSet2", MarksSet2_, u"image/png");
  // Hands over a fresh copy, so out never shares the object that labels_ owns.
  out.AddObject(u"labels", CleanLabels(*labels_));
}

bool TIconMarks::SetMarks(const TSetMarksParams& params, bool* stored) {
  bool changed = false;
  bool written = true;
  const std::u16string png_name = MarksDir_ + u"marks.png";
  // Deletion takes precedence: a picture sent along with it is ignored. It counts as a change even
  // when no custom set was in use.
  if (params.DeleteCustomSet1) {
    MarksSet1_ = DefMarksSet1_;
    ForceDeleteFile(png_name);
    changed = true;
  } else if (!params.MarksSet1.empty() && params.MarksSet1 != MarksSet1_) {
    ForceFolders(MarksDir_);
    // A full disk must not cut the custom picture that is there.
    if (platform::SaveFileSafely(WideToUtf8(png_name), params.MarksSet1)) {
      MarksSet1_ = params.MarksSet1;
      changed = true;
    } else {
      // What is shown stays what is stored.
      LogText(u"Cannot write " + png_name);
      written = false;
    }
  }
  if (params.labels) {
    for (int i = 1; i <= kMarkLabelCount; ++i) {
      // One differing label is enough to replace the whole set, after which the loop ends. A label
      // left out of params is thereby removed.
      if (params.labels->GetStr(LabelName(i)) == labels_->GetStr(LabelName(i))) continue;
      // The old labels are kept aside because SaveLabels writes labels_ itself, so the new ones
      // must be in place before it is known whether they can be stored.
      std::unique_ptr<TJSONData> old = std::move(labels_);
      labels_ = CleanLabels(*params.labels);
      if (SaveLabels()) {
        changed = true;
      } else {
        labels_ = std::move(old);
        written = false;
      }
      break;
    }
  }
  // Separate from the return value: if the picture is stored but the labels fail, the result is
  // true and stored is false.
  if (stored != nullptr) *stored = written;
  // Called after both parts are settled, so one request gives at most one notice and the listener
  // sees the final state.
  if (changed && OnChanged) OnChanged();
  return changed;
}

}  // namespace sorvane

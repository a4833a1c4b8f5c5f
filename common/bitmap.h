// Our own 32-bit pixel buffer, its box-filter scaling, and the conversion of
// an icon file to a 16 x 16 icon.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// A picture of 32-bit pixels, rows top-down, bytes blue, green, red and a
// fourth (alpha) byte per pixel.
class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int32_t width, int32_t height) { SetSize(width, height); }

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }
  // New size; every pixel becomes 0 (black, alpha 0). Negative sizes count as 0.
  void SetSize(int32_t width, int32_t height);
  void Clear() { SetSize(0, 0); }

  uint8_t* Pixel(int32_t x, int32_t y) { return &pixels_[Offset(x, y)]; }
  const uint8_t* Pixel(int32_t x, int32_t y) const { return &pixels_[Offset(x, y)]; }
  // Blue in the low byte, alpha in the high byte.
  uint32_t Color(int32_t x, int32_t y) const;
  void SetColor(int32_t x, int32_t y, uint32_t bgra);

  const std::vector<uint8_t>& Bytes() const { return pixels_; }

 private:
  size_t Offset(int32_t x, int32_t y) const {
    return (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
  }
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> pixels_;
};

// The destination becomes width x height, filled from the source by
// ResampleBitmap with support 0.5. Nothing happens for an empty source.
void ResizeBitmap(int32_t width, int32_t height, const TBitmap& source, TBitmap& destination);

// Box-filter scaling of the source into the destination's size. Only blue,
// green and red are written; each written pixel keeps its fourth byte.
void ResampleBitmap(const TBitmap& source, TBitmap& destination, double support);

// The icon's 16 x 16 image (the closest one, scaled when needed) as the bytes
// of an icon file with that one 32-bit image; empty when the bytes hold no icon.
std::string IconTo16(std::string_view icon_file);

}  // namespace sorvane

// Decoding of encoded pictures into our own bitmap and JPEG encoding of a
// bitmap: PNG through libpng, JPEG through libjpeg. The thumbnails of pages
// saved from the browser extension are made with these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bitmap.h"

namespace sorvane {

// The most pixels a decoded picture may have; larger ones are refused
// rather than taking the memory.
constexpr int64_t kMaxDecodedPixels = int64_t{64} << 20;

// A PNG or JPEG picture drawn over the background colour (blue in the low
// byte) into a 32-bit bitmap of the picture's size, the fourth byte 255.
// False (bitmap untouched) for other formats, damaged data or a picture
// above kMaxDecodedPixels.
bool DecodePictureOnBackground(std::string_view data, uint32_t background, TBitmap& bitmap);

// The bitmap as a JPEG of that quality (1 to 100; others are clamped). False
// for an empty bitmap or an encoder failure.
bool BitmapToJpeg(const TBitmap& bitmap, int32_t quality, std::string& jpeg);

}  // namespace sorvane

// Pixel sizes of pictures, Flash movies and Flash videos read from the first
// bytes of their data, without decoding them (saved images get their width
// and height this way). Every reader stays inside the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane {

// Width and height in pixels (Flash movies: twips divided by 20).
struct TMediaSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

// The MIME type picks the reader by the first of "gif", "png", "jpeg"/"jpg",
// "j2c", "jp2"/"j2k", "bmp", "flash", "flv" it contains. False when the data
// has 9 bytes or fewer, no reader matches, or the reader finds no size.
bool GetMediaSize(std::u16string_view mime_type, const uint8_t* data, size_t length,
                  TMediaSize& size);
bool GetMediaSize(std::u16string_view mime_type, std::string_view data, TMediaSize& size);

// Reads the file's first 10,240 bytes (a JPEG whole), takes the MIME type
// from them and reads the size. The MIME type is set even when the size is not.
bool GetFileMediaSize(const std::u16string& file_name, std::u16string& mime_type, TMediaSize& size);

// zlib-inflates the data, starting with a buffer of first_size bytes (0: the
// input length rounded up to 256) and growing by that step. A stream that ends
// early keeps what it gave; any other error gives an empty result. Output past
// max_size is not produced (the result is cut there).
constexpr size_t kInflateBufferLimit = size_t{64} << 20;
std::string InflateBuffer(std::string_view data, size_t first_size = 0,
                          size_t max_size = kInflateBufferLimit);

}  // namespace sorvane

// A real PNG of one colour, which the engine draws at its size: the
// pictures of the test sites of the zqweb element tests. Header-only.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace sorvane::capture::testing {

namespace solid_png {

inline std::string Big32(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (24 - 8 * i));
  return out;
}

inline std::string Chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
  return Big32(static_cast<uint32_t>(data.size())) + body + Big32(static_cast<uint32_t>(crc));
}

}  // namespace solid_png

// width x height pixels of the colour (red, 0x40, 0x20).
inline std::string SolidPng(uint32_t width, uint32_t height, uint8_t red) {
  using solid_png::Big32;
  using solid_png::Chunk;
  std::string raw;
  for (uint32_t y = 0; y < height; ++y) {
    raw += '\0';
    for (uint32_t x = 0; x < width; ++x) raw += std::string{static_cast<char>(red), 0x40, 0x20};
  }
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         Chunk("IHDR", Big32(width) + Big32(height) + std::string("\x08\x02\0\0\0", 5)) +
         Chunk("IDAT", packed) + Chunk("IEND", "");
}

}  // namespace sorvane::capture::testing

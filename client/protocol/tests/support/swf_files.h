// Small Flash files for the tests: tags, an uncompressed file around them
// and a compressed one with the length it announces.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace sorvane::protocol::testing {

inline std::string Le16(uint32_t value) {
  return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff)};
}
inline std::string Le32(uint32_t value) {
  return Le16(value & 0xffff) + Le16(value >> 16);
}

// A tag with its short header, or the long one when asked or needed.
inline std::string Tag(int code, const std::string& body, bool long_form = false) {
  if (!long_form && body.size() < 63) return Le16(code << 6 | static_cast<int>(body.size())) + body;
  return Le16(code << 6 | 63) + Le32(static_cast<uint32_t>(body.size())) + body;
}

// A 550 x 400 pixel frame (twips), 24 fps, one frame.
inline std::string Body(const std::string& tags) {
  // nbits 15: 0..11000, 0..8000 in 65 bits, padded to 9 bytes.
  const uint64_t fields[4] = {0, 11000, 0, 8000};
  std::string bits = "01111";
  for (uint64_t field : fields)
    for (int i = 14; i >= 0; --i) bits += ((field >> i) & 1) ? '1' : '0';
  while (bits.size() % 8 != 0) bits += '0';
  std::string rect;
  for (size_t i = 0; i < bits.size(); i += 8)
    rect += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
  return rect + Le16(24 << 8) + Le16(1) + tags;
}

inline std::string Fws(const std::string& tags) {
  const std::string body = Body(tags);
  return "FWS" + std::string(1, '\x0a') + Le32(static_cast<uint32_t>(body.size() + 8)) + body;
}

inline std::string Cws(const std::string& body, uint32_t announced) {
  uLongf size = compressBound(body.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(body.data()), body.size());
  packed.resize(size);
  return "CWS" + std::string(1, '\x0a') + Le32(announced) + packed;
}

}  // namespace sorvane::protocol::testing

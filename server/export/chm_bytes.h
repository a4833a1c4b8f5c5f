// Little-endian numbers in the byte strings of compiled help files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvane::chm {

// Numbers are cut to their low 16 or 32 bits: PutWord of 0x12345 appends 45 23. The Put functions
// grow the string, while the Set functions overwrite two or four bytes that must already be there
// from the given offset.
inline void PutWord(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

inline void PutDword(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void SetWord(std::string& out, size_t at, uint32_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline void SetDword(std::string& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace sorvane::chm

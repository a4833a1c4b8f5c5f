#include "common/guid.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "common/string_functions.h"

namespace sorvane {

std::u16string NewGuidId() {
  // Ids are handed to clients, so they come from the system's random source
  // rather than from a seeded generator.
  std::random_device device;
  auto next64 = [&device] { return (static_cast<uint64_t>(device()) << 32) | device(); };
  uint64_t high = next64();
  uint64_t low = next64();
  high = (high & ~0xF000ull) | 0x4000ull;                        // version 4
  low = (low & ~0xC000000000000000ull) | 0x8000000000000000ull;  // variant 1
  char text[37];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%04X-%012llX",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return Utf8ToWide(text);
}

}  // namespace sorvane

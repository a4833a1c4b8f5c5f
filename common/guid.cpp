#include "common/guid.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/string_functions.h"

namespace sorvane {
namespace {

// Ids are handed to clients, so they come from the system's random source
// rather than from a seeded generator. The source is read a block at a time
// per thread (opening a random device for every id was a tenth of a small
// save); a forked child never reuses its parent's block.
class RandomBlock {
 public:
  void Take(void* out, size_t count) {
    if (left_ < count || owner_ != getpid()) Refill();
    std::memcpy(out, block_ + sizeof(block_) - left_, count);
    left_ -= count;
  }

 private:
  void Refill() {
    size_t filled = 0;
    while (filled < sizeof(block_)) {
      const ssize_t got = getrandom(block_ + filled, sizeof(block_) - filled, 0);
      if (got > 0) {
        filled += static_cast<size_t>(got);
      } else if (got < 0 && errno != EINTR) {
        // No getrandom: the device the standard library reads instead.
        std::random_device device;
        for (; filled < sizeof(block_); ++filled) block_[filled] = static_cast<uint8_t>(device());
      }
    }
    left_ = sizeof(block_);
    owner_ = getpid();
  }

  uint8_t block_[512];
  size_t left_ = 0;
  pid_t owner_ = 0;
};

}  // namespace

std::u16string NewGuidId() {
  thread_local RandomBlock random;
  uint64_t high = 0;
  uint64_t low = 0;
  random.Take(&high, sizeof(high));
  random.Take(&low, sizeof(low));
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

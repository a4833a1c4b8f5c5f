// LZX compression of the compressed section of compiled help files: 32 KiB
// frames, each one verbatim block (LZ77 matches coded with Huffman trees)
// or, where that would not be smaller, one uncompressed block; the state is
// reset every few frames so that readers can start at any reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::platform {

struct LzxFrames {
  std::string content;
  // Where each frame starts in content.
  std::vector<std::uint64_t> frame_offsets;
};

class LzxEncoder {
 public:
  static constexpr std::size_t kFrameSize = 0x8000;
  // The window: two frames.
  static constexpr int kWindowBits = 16;

  // data: whole frames. A reset before every frames_per_reset-th frame.
  static LzxFrames Compress(std::string_view data, std::size_t frames_per_reset);
};

}  // namespace sorvane::platform

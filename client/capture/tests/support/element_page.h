// The element finder's fixture page (fixtures/snapshots/elements.json):
// the bytes its addresses serve. Pictures of several sizes, one picture
// under two addresses, one of the same size and checksum with other
// bytes, a video, a Flash file, a style sheet and a frame's picture.
// Header-only: tests of other folders use it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace sorvane::capture::testing {

inline std::string Be32(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (24 - 8 * i));
  return out;
}

// A PNG signature and header of the given size, then extra bytes.
inline std::string Png(uint32_t width, uint32_t height, const std::string& extra) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + "IHDR" + Be32(width) + Be32(height) +
         std::string("\x08\x06\0\0\0", 5) + Be32(0) + extra;
}

inline const std::string kElementPage = "http://site.test/page/";

// Address -> (type, bytes).
inline std::map<std::string, std::pair<std::string, std::string>> ElementPageFiles() {
  const std::string small = Png(40, 30, std::string("\x10\x20", 2));
  const std::string& p = kElementPage;
  return {
      {p + "pics/back.png", {"", Png(100, 20, "back")}},
      {p + "pics/small.png", {"", small}},
      {p + "pics/large.png", {"", Png(400, 300, "large")}},
      {p + "other/Small-again.png", {"", small}},
      // The small picture's size and checksum, other bytes.
      {p + "pics/twin.png", {"", Png(40, 30, std::string("\x11\x1e", 2))}},
      {p + "pics/button.png", {"", Png(30, 20, "button")}},
      {p + "pics/inside-object.png", {"", Png(10, 10, "inside")}},
      {p + "frame/fpic.png", {"", Png(64, 64, "frame")}},
      {p + "media/clip.mp4",
       {"video/mp4", std::string("\0\0\0\x18"
                                 "ftypisom\0\0\0\0isom",
                                 20)}},
      {p + "flash/player.swf",
       {"application/x-shockwave-flash", std::string("FWS\x08\x20\0\0\0\x00\x00\x0c\x01\0\0", 14)}},
      {p + "styles/more.css", {"text/css", "h1 { background: url(\"rule.png\") }"}},
      {p + "styles/rule.png", {"", Png(8, 8, "rule")}},
  };
}

}  // namespace sorvane::capture::testing

// The Flash file reader: the header and the tag list of a SWF file held in
// memory, compressed ("CWS") or not ("FWS"), and whether it defines a
// video stream. A compressed body is inflated only as far as the header
// says and never past a fixed bound, so a small file that inflates to
// gigabytes costs no more memory than that bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::protocol {

// The most of a SWF body that is inflated or copied.
inline constexpr size_t kMaxSwfBody = 8u * 1024 * 1024;
// The most tags listed: a body of empty tags must not cost more than it.
inline constexpr size_t kMaxSwfTags = 65536;

// Tag codes read.
inline constexpr int kSwfEnd = 0;
inline constexpr int kSwfShowFrame = 1;
inline constexpr int kSwfDefineSprite = 39;
inline constexpr int kSwfDefineVideoStream = 60;

// One tag: its code and body inside the reader's buffer.
class TTag {
 public:
  TTag(int id, const uint8_t* body, uint32_t length) : id(id), tagbuf(body), taglen(length) {}
  // Copies len bytes of the body; false when fewer remain.
  bool Read(void* destination, size_t len);
  // Moves on by len bytes; false when that leaves the body.
  bool Skip(size_t& position, size_t len);
  bool Skip(size_t len);

  int id;
  const uint8_t* tagbuf;  // null for an empty body
  uint32_t taglen;
  uint32_t tagpos = 0;
};

struct TSwfRect {
  int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;  // Xmin, Xmax, Ymin, Ymax in twips
};

class TSWF {
 public:
  // False for no SWF file or one without a readable body; a damaged file
  // gives the tags up to the damage.
  bool ReadSWF(std::string_view buffer);

  int fileVersion = 0;
  bool compressed = false;
  uint32_t fileSize = 0;  // as the header states it
  TSwfRect MovieSize;
  uint16_t frameRate = 0;  // 8.8 fixed point, as stored
  uint16_t frameCount = 0;
  std::vector<TTag> Tags;
  // The body after the 8-byte header (inflated), at most kMaxSwfBody.
  const std::string& Body() const { return swfbuf; }

 private:
  bool ReadBytes(void* destination, size_t len);
  uint32_t ReadBits(int count);
  int32_t ReadSignedBits(int count);
  void ReadTags();

  std::string swfbuf;
  size_t swfpos = 0;
  int bitpos = 8;
  uint8_t CurByte = 0;
};

// Whether the file defines a video stream with frames; decided: enough of
// it was seen to tell (a top-level frame shown, more than five top-level
// tags, or the stream found).
bool SWFHasVideoStream(std::string_view buffer, bool& decided);

}  // namespace sorvane::protocol

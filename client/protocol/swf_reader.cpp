/*
 * Turns the bytes of a SWF file into a flat list of tags and scans that list for a video stream.
 * ReadSWF checks the signature, fills swfbuf with the plain or inflated body, reads the frame
 * rectangle bit by bit and two 16-bit fields, then lets ReadTags go on from the position reached.
 * The tags point into swfbuf and own no bytes, so they are usable only while their TSWF lives and
 * isn't read again.
 */
#include "client/protocol/swf_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace sorvane::protocol {
namespace {

uint32_t Le16(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8;
}
uint32_t Le32(const uint8_t* at) {
  return Le16(at) | Le16(at + 2) << 16;
}

// Inflates at most limit bytes of a zlib stream; what came out before a
// damage or the end of the input is kept.
std::string InflatePrefix(std::string_view input, size_t limit) {
  std::string out(limit, '\0');
  if (limit == 0) return out;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), UINT32_MAX));
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(limit);
  int result = Z_OK;
  // Stops at the stream's end, an error, a full output or used-up input; the resize then cuts off
  // the filler bytes that were never written.
  while (result == Z_OK && stream.avail_out > 0 && stream.avail_in > 0)
    result = inflate(&stream, Z_SYNC_FLUSH);
  out.resize(limit - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

}  // namespace

// A refused read leaves tagpos where it was, whereas a refused Skip moves it to the end. The min
// keeps the subtraction from wrapping.
bool TTag::Read(void* destination, size_t len) {
  if (len > taglen - std::min(tagpos, taglen)) return false;
  if (len > 0) std::memcpy(destination, tagbuf + tagpos, len);
  tagpos += static_cast<uint32_t>(len);
  return true;
}

bool TTag::Skip(size_t& position, size_t len) {
  position = tagpos;
  return Skip(len);
}

bool TTag::Skip(size_t len) {
  if (len > taglen - std::min(tagpos, taglen)) {
    tagpos = taglen;
    return false;
  }
  tagpos += static_cast<uint32_t>(len);
  return true;
}

// Setting bitpos to 8 drops the unread bits of the current byte, so byte fields start at the next
// whole byte.
bool TSWF::ReadBytes(void* destination, size_t len) {
  bitpos = 8;
  if (len > swfbuf.size() - swfpos) return false;
  std::memcpy(destination, swfbuf.data() + swfpos, len);
  swfpos += len;
  return true;
}

// Takes the highest bit first; bitpos 8 means CurByte is used up. From a byte 0x78 (01111000),
// five bits give 15 and three zero bits stay for the next field. When the body ends early, the
// bits gathered so far are returned.
uint32_t TSWF::ReadBits(int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    if (bitpos == 8) {
      if (swfpos >= swfbuf.size()) return value;
      CurByte = static_cast<uint8_t>(swfbuf[swfpos++]);
      bitpos = 0;
    }
    value = (value << 1) | ((CurByte >> (7 - bitpos)) & 1u);
    ++bitpos;
  }
  return value;
}

// Extends the sign bit: the five bits 11110 read as 30 and become -2. A count of 32 fills the
// value already, and shifting by 32 would be undefined.
int32_t TSWF::ReadSignedBits(int count) {
  uint32_t value = ReadBits(count);
  if (count > 0 && count < 32 && (value & (1u << (count - 1))) != 0) value |= ~0u << count;
  return static_cast<int32_t>(value);
}

bool TSWF::ReadSWF(std::string_view buffer) {
  Tags.clear();
  swfbuf.clear();
  swfpos = 0;
  bitpos = 8;
  if (buffer.size() <= 7) return false;
  if ((buffer[0] != 'F' && buffer[0] != 'C') || buffer[1] != 'W' || buffer[2] != 'S') return false;
  const auto* header = reinterpret_cast<const uint8_t*>(buffer.data());
  fileVersion = header[3];
  fileSize = Le32(header + 4);
  compressed = buffer[0] == 'C';
  const std::string_view rest = buffer.substr(8);
  if (compressed) {
    // Only what the header announces, and never past the bound.
    const size_t wanted = std::min<size_t>(fileSize > 8 ? fileSize - 8 : 0, kMaxSwfBody);
    swfbuf = InflatePrefix(rest, wanted);
    if (swfbuf.size() <= 10) swfbuf.clear();
  } else {
    swfbuf.assign(rest.substr(0, std::min(rest.size(), kMaxSwfBody)));
  }
  if (swfbuf.empty()) return false;
  const int bits = static_cast<int>(ReadBits(5));
  MovieSize.Left = ReadSignedBits(bits);
  MovieSize.Right = ReadSignedBits(bits);
  MovieSize.Top = ReadSignedBits(bits);
  MovieSize.Bottom = ReadSignedBits(bits);
  uint8_t pair[2] = {0, 0};
  if (ReadBytes(pair, 2)) frameRate = static_cast<uint16_t>(Le16(pair));
  if (ReadBytes(pair, 2)) frameCount = static_cast<uint16_t>(Le16(pair));
  ReadTags();
  return true;
}

void TSWF::ReadTags() {
  const auto* body = reinterpret_cast<const uint8_t*>(swfbuf.data());
  const size_t end = swfbuf.size();
  size_t pos = swfpos;
  // pos never passes end, so end - pos can't wrap. The low six bits are the length and the rest
  // the code: 0x0F04 is code 60 with 4 bytes. A length of 63 announces a 32-bit length instead.
  while (end - pos >= 2 && Tags.size() < kMaxSwfTags) {
    const uint32_t code_and_length = Le16(body + pos);
    pos += 2;
    const int code = static_cast<int>(code_and_length >> 6);
    uint32_t length = code_and_length & 63u;
    if (length == 63) {
      if (end - pos < 4) return;
      length = Le32(body + pos);  // unsigned: a huge length fails the end check
      pos += 4;
    }
    if (code == kSwfDefineSprite) {
      // Only the sprite's id and frame count are its own; its tags follow.
      if (length < 4) return;
      length = 4;
    }
    if (length > end - pos) return;
    Tags.emplace_back(code, length > 0 ? body + pos : nullptr, length);
    pos += length;
  }
}

// The list is flat, so in_sprite tracks the nesting: a sprite's own tag is counted, those inside
// it up to its End tag are not. A video stream counts at either level.
bool SWFHasVideoStream(std::string_view buffer, bool& decided) {
  decided = false;
  TSWF swf;
  if (!swf.ReadSWF(buffer)) return false;
  bool in_sprite = false;
  int counted = 0;
  bool result = false;
  for (TTag& tag : swf.Tags) {
    if (!in_sprite) ++counted;
    if (tag.id == kSwfEnd) {
      in_sprite = false;
    } else if (tag.id == kSwfShowFrame) {
      if (!in_sprite) decided = true;
    } else if (tag.id == kSwfDefineSprite) {
      in_sprite = true;
    } else if (tag.id == kSwfDefineVideoStream) {
      uint8_t frames[2] = {0, 0};
      // A stream tag too short for its id and frame count is no stream.
      if (tag.Skip(2) && tag.Read(frames, 2) && Le16(frames) != 0) {
        decided = true;
        result = true;
        break;
      }
    }
  }
  if (counted > 5) decided = true;
  return result;
}

}  // namespace sorvane::protocol

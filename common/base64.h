// Base64 in the standard alphabet with "=" padding: one-line encoding, the
// MIME form with a CR LF after every 76 characters, and a lenient decoder.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace sorvane {

// The encoded length of count bytes: 4 * ((count + 2) / 3).
inline int64_t Base64EncodedLength(int64_t count) {
  return count <= 0 ? 0 : 4 * ((count + 2) / 3);
}

// Writes Base64EncodedLength(count) characters to target.
void Base64EncodeBuf(const void* source, char* target, int64_t count);
// The encoding in one line.
std::string Base64Encode(std::string_view bytes);
// The MIME form: 57-byte lines of 76 characters separated by CR LF, no line
// break after the last line. True when every write succeeded.
bool Base64EncodeStream(std::istream& source, std::ostream& target);
// Skips every byte outside the alphabet (line breaks, blanks, "="); three
// leftover characters give two bytes, two give one, one is dropped.
std::string Base64Decode(std::string_view text);
// Whether text is Base64 as a sender writes it: alphabet characters, line
// breaks and blanks, at most two "=" at the end only, and no group cut
// short to a single character.
bool IsValidBase64(std::string_view text);

}  // namespace sorvane

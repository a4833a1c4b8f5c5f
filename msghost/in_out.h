// The browser's native-messaging framing on standard input and output: a
// 32-bit little-endian length, then that many bytes of UTF-8 JSON.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::msghost {

// The longest message read; a longer announced length is a failure.
constexpr uint32_t kMaxMessageLength = uint32_t{64} << 20;

// Reads four bytes from the file (standard input by default) as a
// little-endian length. Throws when the input ends before them.
uint32_t ReadMessageLength(int fd = 0);
// Reads count bytes unchanged. Throws when the input ends early or count
// passes kMaxMessageLength.
std::string ReadMessageText(uint32_t count, int fd = 0);
// The four bytes of a length, least significant first.
std::array<char, 4> MessageLengthPrefix(uint32_t length);
// Writes the prefix and the text and flushes; throws on a write error.
void WriteReply(std::string_view text, int fd = 1);

}  // namespace sorvane::msghost

/*
 * Reads and writes length-prefixed messages on file descriptors. A caller takes the length with
 * ReadMessageLength and passes it to ReadMessageText, in that order, since both consume the same
 * stream. Failures are thrown as runtime_error.
 */
#include "msghost/in_out.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace sorvane::msghost {

namespace {

// A pipe may deliver a message in pieces, so it reads on until count bytes are there; end of input
// before that throws.
void ReadExactly(int fd, char* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the message ended early");
    done += static_cast<size_t>(n);
  }
}

void WriteAll(int fd, const char* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the reply could not be written");
    done += static_cast<size_t>(n);
  }
}

}  // namespace

uint32_t ReadMessageLength(int fd) {
  unsigned char bytes[4];
  ReadExactly(fd, reinterpret_cast<char*>(bytes), 4);
  // Widening each byte first keeps the shift by 24 out of a signed int's sign bit. Bytes 10 00 00
  // 00 (hex) give 16.
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

std::string ReadMessageText(uint32_t count, int fd) {
  // Checked before the buffer is allocated, so a huge announced length costs no memory.
  if (count > kMaxMessageLength) throw std::runtime_error("the message is too long");
  std::string text(count, '\0');
  if (count > 0) ReadExactly(fd, text.data(), count);
  return text;
}

std::array<char, 4> MessageLengthPrefix(uint32_t length) {
  return {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
          static_cast<char>((length >> 16) & 0xFF), static_cast<char>((length >> 24) & 0xFF)};
}

void WriteReply(std::string_view text, int fd) {
  const std::array<char, 4> prefix = MessageLengthPrefix(static_cast<uint32_t>(text.size()));
  std::string message(prefix.data(), prefix.size());
  message += text;
  WriteAll(fd, message.data(), message.size());
  // Written straight to the descriptor: nothing is buffered to flush.
}

}  // namespace sorvane::msghost

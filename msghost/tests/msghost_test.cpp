// The framing of the message host and its answers to anything but the one
// query it knows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "msghost/in_out.h"
#include "msghost/worker.h"

namespace sorvane::msghost {
namespace {

// A pipe holding the bytes, closed for writing; its reading end.
int PipeWith(const std::string& bytes) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  // With the writing end closed, a reader that wants more than these bytes meets end of file
  // instead of blocking.
  close(fds[1]);
  return fds[0];
}

TEST(MessageFramingTest, LengthIsLittleEndianAndTextIsTakenAsItIs) {
  const std::string text = "{\"a\":\"\r\n\x1a\"}";
  ASSERT_EQ(text.size(), 11u);
  // The explicit size keeps the zero bytes, which would otherwise end the string after \x0b (11).
  std::string message("\x0b\x00\x00\x00", 4);
  // The trailing "rest" shows that reading stops after the announced 11 bytes.
  message += text + "rest";
  const int fd = PipeWith(message);
  EXPECT_EQ(ReadMessageLength(fd), 11u);
  EXPECT_EQ(ReadMessageText(11, fd), text);
  close(fd);

  const auto prefix = MessageLengthPrefix(0x01020304);
  EXPECT_EQ(std::string(prefix.data(), 4), std::string("\x04\x03\x02\x01", 4));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  WriteReply("{}", fds[1]);
  close(fds[1]);
  char buffer[16];
  const ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  // Four length bytes, lowest first, then the two of "{}": six in all.
  EXPECT_EQ(std::string(buffer, n), std::string("\x02\x00\x00\x00{}", 6));
}

TEST(MessageFramingTest, ShortInputAndHugeLengthsAreFailures) {
  // Two of the four length bytes, then end of file.
  int fd = PipeWith(std::string("\x05\x00", 2));
  EXPECT_THROW(ReadMessageLength(fd), std::runtime_error);
  close(fd);
  fd = PipeWith("abc");
  EXPECT_THROW(ReadMessageText(10, fd), std::runtime_error);
  close(fd);
  EXPECT_THROW(ReadMessageText(kMaxMessageLength + 1, 0), std::runtime_error);
  // A zero length needs no read, so even descriptor -1 gives an empty text.
  EXPECT_EQ(ReadMessageText(0, -1), "");
}

TEST(MessageHostAnswerTest, OnlyCheckServerIsAnswered) {
  // The name is case-sensitive and must be the string value of "query" in an object; none of these
  // texts reaches CheckServerQuery, so no server is started.
  for (const std::string& text :
       {std::string(), std::string("not json"), std::string("{\"query\":\"checkserver\"}"),
        std::string("{\"query\":5}"), std::string("[\"checkServer\"]"),
        std::string("{\"other\":\"checkServer\"}")}) {
    EXPECT_EQ(AnswerMessage(text), "{}") << text;
  }
}

}  // namespace
}  // namespace sorvane::msghost

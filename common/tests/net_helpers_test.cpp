/*
 * Checks the choice of a listening port and several small text parsers for headers, quoted words,
 * substrings and the charset in an HTML head. The port tests occupy real loopback ports through
 * Holder objects, so the function under test meets ports that are truly taken. The parser tests
 * feed in near misses and cut-off text, where the right answer is often an empty string.
 */
#include "common/net_helpers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace sorvane {
namespace {

// A listening loopback socket held for the test's life; port 0 takes a free one.
struct Holder {
  int fd = -1;
  int port = 0;
  // After a failure fd is -1 and port stays 0, so a caller must look at fd first. On success
  // getsockname supplies the real port, which matters when 0 was asked for.
  explicit Holder(int want) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(want));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(fd);
      fd = -1;
      return;
    }
    port = ntohs(addr.sin_port);
  }
  ~Holder() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor a second time, perhaps after the number had been given
  // to another socket.
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
};

// The temporary Holder closes its socket as the return statement ends, so the port is no longer
// held when the caller gets its number.
int FreePort() {
  return Holder(0).port;
}

TEST(NetHelpersTest, ListenSocketTakesTheFirstFreeFallbackPort) {
  Holder taken(0);
  ASSERT_GE(taken.fd, 0);
  const int fallback = FreePort();
  int bound = 0;
  // The first port stays busy because taken lives to the end of the test, so the search has to
  // move on to the fallback.
  const int fd = OpenListenSocket(taken.port, fallback, bound);
  ASSERT_NE(fd, kInvalidSocket);
  EXPECT_EQ(bound, fallback);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // The socket must listen on the loopback address alone, out of reach of other machines.
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);
  ::close(fd);

  const int free = FreePort();
  const int direct = OpenListenSocket(free, 0, bound);
  ASSERT_NE(direct, kInvalidSocket);
  EXPECT_EQ(bound, free);
  ::close(direct);
}

TEST(NetHelpersTest, ListenSocketFailsWhenEveryPortIsTaken) {
  Holder taken(0);
  ASSERT_GE(taken.fd, 0);
  // An unlikely value that shows a failed call leaves the output untouched.
  int bound = -7;
  EXPECT_EQ(OpenListenSocket(taken.port, 0, bound), kInvalidSocket);
  EXPECT_EQ(bound, -7);

  // The fallback range stops at the last port rather than wrapping to 0
  // (which would bind a random port).
  std::vector<std::unique_ptr<Holder>> held;
  // Takes all 136 ports from 65400 to 65535. Pointers are used because a Holder can be neither
  // copied nor moved, which a growing vector of plain objects would need.
  for (int p = 65400; p <= 65535; ++p) held.push_back(std::make_unique<Holder>(p));
  for (const auto& h : held) {
    if (h->fd < 0) GTEST_SKIP() << "a port of the range is used by another program";
  }
  EXPECT_EQ(OpenListenSocket(taken.port, 65400, bound), kInvalidSocket);
}

TEST(NetHelpersTest, GetHeaderValue) {
  // The block sets traps for the lookup of Content-Length: a longer name that ends the same way,
  // and the same words inside the value of another header. It also mixes CR LF with a bare LF,
  // pads a value with spaces and ends without a line break.
  const std::string block =
      "POST /request HTTP/1.1\r\nHost: x\r\nX-Content-Length: 99\r\n"
      "Referer: a content-length: 77\r\nContent-Length:  12 \r\nCONTENT-TYPE:text/plain\nLast:v";
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"content-length:", "12"},
      {"Content-Type:", "text/plain"},
      {"host:", "x"},
      {"last:", "v"},
      {"accept:", ""},
      {"", ""},
      {"x-content-length:", "99"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetHeaderValue(block, c.name), c.value) << c.name;

  EXPECT_EQ(GetHeaderValue("Host: x\r\nContent-Length: 12\r\n", "content-length:"), "12");
  EXPECT_EQ(GetHeaderValue("X-Content-Length: 5\r\n", "content-length:"), "");
  // Truncated blocks, from buffers of exactly their size.
  for (const char* text : {"Content-Len", "Content-Length:", "Content-Length: 4", "\r\n\r"}) {
    std::vector<char> buf(text, text + std::char_traits<char>::length(text));
    const std::string got =
        GetHeaderValue(std::string_view(buf.data(), buf.size()), "content-length:");
    // A value without a line end may count or not; what matters is that the call stays inside the
    // buffer.
    EXPECT_TRUE(got.empty() || got == "4") << text;
  }
}

TEST(NetHelpersTest, SplitQuoted) {
  // The old word shows that the output is emptied before it is filled.
  std::vector<std::u16string> words{u"stale"};
  SplitQuoted(u"a \"b c\" d", &words);
  EXPECT_EQ(words, (std::vector<std::u16string>{u"a", u"b c", u"d"}));
  // Runs of white space inside quotes shrink to one space and the ends are trimmed, giving "x y".
  // The empty quotes yield no word, and the control character turns into a space without splitting
  // "z w".
  SplitQuoted(u"  \"  x \t\r\n y \"   \"\"  z\x01w  ", &words);
  EXPECT_EQ(words, (std::vector<std::u16string>{u"x y", u"z w"}));
  SplitQuoted(u"", &words);
  EXPECT_TRUE(words.empty());
  SplitQuoted(u"a", nullptr);

  std::vector<std::string> bytes;
  // A quote that is never closed runs to the end of the text.
  SplitQuotedAnsi("one \"caf\xC3\xA9 two\" \"unclosed three", &bytes);
  EXPECT_EQ(bytes, (std::vector<std::string>{"one", "caf\xC3\xA9 two", "unclosed three"}));
}

TEST(NetHelpersTest, ContainsAny) {
  EXPECT_TRUE(ContainsAny(u"hello world", {u"xyz", u"wor"}));
  // "World" fails because case counts, and an empty needle matches nothing, although a plain
  // substring search would find it anywhere.
  EXPECT_FALSE(ContainsAny(u"hello world", {u"World", u""}));
  EXPECT_FALSE(ContainsAny(u"hello", {}));
  EXPECT_TRUE(AnsiContainsAny("hello", {"", "ll"}));
  EXPECT_FALSE(AnsiContainsAny("hello", {""}));
}

TEST(NetHelpersTest, GetMetaCharset) {
  struct Case {
    const char* html;
    const char* charset;
  };
  // The charset comes back in lower case and without the spaces around it. Only a content-type tag
  // before the end of the head counts, so the refresh tag and the tag after </head> give nothing,
  // as does text that breaks off before the value.
  const Case cases[] = {
      {"<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Windows-1251\">",
       "windows-1251"},
      {"<head><meta name=x content=y><meta http-equiv='content-type' content='text/html; "
       "charset = koi8-r '></head>",
       "koi8-r"},
      {"<head><meta http-equiv=\"refresh\" content=\"charset=x\"></head>", ""},
      {"<head></head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">", ""},
      {"<head><meta http-equiv=\"content-type\" content=\"text/html\"></head>", ""},
      {"<head><meta http-equiv=\"content-type\" content=\"text/html; charset", ""},
      {"<meta", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetMetaCharset(c.html), c.charset) << c.html;
}

}  // namespace
}  // namespace sorvane

/*
 * Checks the Base64 encoder, decoder, stream encoder and validity check against fixed vectors,
 * against each other and against a slow encoder written here from the definition. Decoded text
 * mostly goes through a helper that hands over a buffer with nothing behind it, and generated
 * input is seeded, so a failing case comes back on the next run. A round trip alone would miss an
 * error that encoder and decoder share, which is why the reference encoder is compared as well.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace sorvane {
namespace {

// Decodes from a buffer of exactly the text's size, so that a read past
// its end shows under the address sanitizer.
std::string DecodeExact(std::string_view text) {
  // A literal has a zero behind its text that could hide a read one byte too far; the vector's
  // contents end with the last character.
  std::vector<char> buf(text.begin(), text.end());
  return Base64Decode(std::string_view(buf.data(), buf.size()));
}

// The seed alone fixes the bytes, so a failure can be repeated. Each character keeps the low eight
// bits of one draw, so zeros and bytes above 0x7F can occur.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

TEST(Base64Test, KnownVectors) {
  // The last pair reaches both symbols of the alphabet: FB FF is 111110 111111 1111, which gives
  // 62 '+', 63 '/' and, filled up with two zero bits, 60 '8'.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    EXPECT_EQ(DecodeExact(encoded), plain);
  }
  char buf[8] = {};
  // Four bytes make two groups, so the output takes all eight characters and leaves no room for a
  // terminator; the comparison below passes the length for that reason.
  Base64EncodeBuf("foob", buf, 4);
  EXPECT_EQ(std::string(buf, 8), "Zm9vYg==");
  EXPECT_EQ(Base64EncodedLength(0), 0);
  EXPECT_EQ(Base64EncodedLength(4), 8);
}

TEST(Base64Test, DecodeSkipsEverythingOutsideTheAlphabet) {
  EXPECT_EQ(DecodeExact("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(DecodeExact(" Z m 9 v Y m F y "), "foobar");
  // Two leftover characters hold 12 bits, enough for one byte, so missing padding loses nothing.
  EXPECT_EQ(DecodeExact("Zm9vYg"), "foob");
  EXPECT_EQ(DecodeExact("Zm9vYmE"), "fooba");    // three leftover characters: two bytes
  EXPECT_EQ(DecodeExact("Zm9vY"), "foo");        // one leftover character is dropped
  // The letters stand for 25, 32, 25, 32; their 24 bits regroup as 66 06 60 instead of giving the
  // letter f twice.
  EXPECT_EQ(DecodeExact("Zg==Zg=="), "f\x06`");  // padding is only skipped
  EXPECT_EQ(DecodeExact("=\x80\xFF*Zm9v!"), "foo");
  EXPECT_EQ(DecodeExact("===="), "");
}

TEST(Base64Test, RoundTripOfEveryShortLength) {
  for (size_t n = 0; n < 300; ++n) {
    const std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
    const std::string encoded = Base64Encode(bytes);
    ASSERT_EQ(encoded.size(), static_cast<size_t>(Base64EncodedLength(static_cast<int64_t>(n))));
    ASSERT_EQ(DecodeExact(encoded), bytes) << n;
  }
}

std::string EncodeStream(const std::string& bytes) {
  std::istringstream in(bytes);
  std::ostringstream out;
  // An ASSERT cannot be used in a function that returns a value, so a failure is only recorded and
  // the text still goes back to the caller.
  EXPECT_TRUE(Base64EncodeStream(in, out));
  return out.str();
}

TEST(Base64Test, StreamWritesMimeLines) {
  EXPECT_EQ(EncodeStream(""), "");
  EXPECT_EQ(EncodeStream("foo"), "Zm9v");
  // 57 bytes encode to 76 characters, one full line. The line ends stand between lines, with none
  // after the third.
  const std::string lines3 = RandomBytes(57 * 3, 1);
  const std::string expected3 = Base64Encode(lines3.substr(0, 57)) + "\r\n" +
                                Base64Encode(lines3.substr(57, 57)) + "\r\n" +
                                Base64Encode(lines3.substr(114));
  EXPECT_EQ(EncodeStream(lines3), expected3);

  // 2,736 bytes and more cross a read block.
  for (size_t n : {size_t{2736}, size_t{2737}, size_t{2736 * 2 + 58}, size_t{100000}}) {
    // The size doubles as the seed, so each length has its own bytes.
    const std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
    const std::string text = EncodeStream(bytes);
    std::string joined;
    for (size_t pos = 0; pos < n; pos += 57) {
      const std::string line = Base64Encode(bytes.substr(pos, 57));
      joined += line;
      // A read block is 48 lines of 57 bytes, 2,736 in all, and its last line gets a line end even
      // when the input stops there. For n = 2736 the last line starts at 2679, is number 48 and is
      // full, so the text ends in a line end; for 2737 the single byte after it ends without one.
      const bool fullBlockEnd = (pos / 57 + 1) % 48 == 0 && pos + 57 <= n;
      if (pos + 57 < n || fullBlockEnd) joined += "\r\n";
    }
    EXPECT_EQ(text, joined) << n;
    EXPECT_EQ(DecodeExact(text), bytes) << n;
  }
}

TEST(Base64Test, StreamReportsAFailedWrite) {
  std::istringstream in("some bytes");
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(Base64EncodeStream(in, out));
}

TEST(Base64Test, ValidTextIsTheAlphabetWithBlanksAndEndPadding) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Padding may be left out, but if present it must complete the group exactly. One character over
  // a whole group is refused since six bits make no byte. Blanks may stand even between two
  // padding signs.
  for (const Case& c :
       {Case{"", true}, Case{"QUJD", true}, Case{"QUI=", true}, Case{"QQ==", true},
        Case{"QQ", true}, Case{"QUJ", true}, Case{"Q", false}, Case{"QUJDR", false},
        Case{"QQ===", false}, Case{"QQ=A", false}, Case{"Q=Q=", false}, Case{"QU\r\nJD", true},
        Case{" QU\tJD ", true}, Case{"QQ=\r\n=", true}, Case{"QU-D", false}, Case{"QUJ\xC3", false},
        Case{"QUI", true}, Case{"QUI==", false}}) {
    EXPECT_EQ(IsValidBase64(c.text), c.valid) << '"' << c.text << '"';
  }
  // 100,000 leaves a remainder of one when divided by three, so the text ends in two padding signs
  // and the '!' below comes after them.
  const std::string big = Base64Encode(std::string(100000, '\x7F'));
  EXPECT_TRUE(IsValidBase64(big));
  EXPECT_FALSE(IsValidBase64(big + "!"));
}

// Long texts go through the block-wise paths: any byte outside the alphabet,
// anywhere in a block, is skipped by the decoder and fails the check unless
// it is a blank, exactly as in the byte-wise paths.
TEST(Base64Test, LongTextsDecodeAndCheckAlikeWithAnyOtherByteAnywhere) {
  // 150 is a multiple of three, so the text has no padding, and an inserted '=' must fail the
  // check even at the very end.
  const std::string bytes = RandomBytes(150, 7);
  const std::string encoded = Base64Encode(bytes);
  ASSERT_EQ(encoded.size(), 200u);
  const auto is_blank = [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; };
  const auto in_alphabet = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
  };
  // Every other byte in one place, the alphabet's neighbours in every place.
  for (int c = 0; c < 256; ++c) {
    if (in_alphabet(static_cast<unsigned char>(c))) continue;
    std::string text = encoded;
    text.insert(37, 1, static_cast<char>(c));
    ASSERT_EQ(DecodeExact(text), bytes) << c;
    ASSERT_EQ(IsValidBase64(text), is_blank(static_cast<char>(c))) << c;
  }
  for (const char c : {'\n', ' ', '=', '@', '[', '`', '{', ':', ',', '-', '.', '\0', '\x80'}) {
    // The upper bound is included so that the byte is also put after the last character.
    for (size_t at = 0; at <= encoded.size(); ++at) {
      std::string text = encoded;
      text.insert(at, 1, c);
      ASSERT_EQ(DecodeExact(text), bytes) << static_cast<int>(c) << " at " << at;
      ASSERT_EQ(IsValidBase64(text), is_blank(c)) << static_cast<int>(c) << " at " << at;
    }
  }
  const std::string large = RandomBytes(100000, 8);
  const std::string large_text = Base64Encode(large);
  EXPECT_EQ(DecodeExact(large_text), large);
  EXPECT_TRUE(IsValidBase64(large_text));
  // A bad byte deep inside: the check fails; the decoder skips it and goes
  // on block-wise after it.
  std::string broken = large_text;
  // This replaces a character instead of inserting one, so all later bits move up by six; the
  // expected bytes therefore come from the text with that character cut out.
  broken[70001] = '*';
  EXPECT_FALSE(IsValidBase64(broken));
  EXPECT_EQ(DecodeExact(broken),
            DecodeExact(large_text.substr(0, 70001) + large_text.substr(70002)));
}

// The encoding by its definition, six bits at a time.
std::string ReferenceEncode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : bytes) {
    // Older bits fall off the top of the word without harm: at most four wait from the last byte,
    // so no more than 12 are ever in use.
    bits = (bits << 8) | static_cast<unsigned char>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  // One leftover byte leaves two bits and two leave four; zeros fill them up to six. For "f"
  // (0x66) the first symbol is 25 'Z', and the remaining 10 becomes 100000, 32 'g', followed by
  // two padding signs.
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

TEST(Base64Test, EncodingsOfEveryLengthFollowTheDefinition) {
  for (size_t n = 0; n < 300; ++n) {
    // The added 1000 gives other bytes than the round trip test uses for the same length.
    const std::string bytes = RandomBytes(n, static_cast<unsigned>(n) + 1000);
    ASSERT_EQ(Base64Encode(bytes), ReferenceEncode(bytes)) << n;
  }
  std::string every;
  for (int round = 0; round < 3; ++round) {
    // An XOR with a constant maps the 256 values one to one, so each round holds every byte value
    // in a different order.
    for (int c = 0; c < 256; ++c) every += static_cast<char>(c ^ (round * 85));
  }
  EXPECT_EQ(Base64Encode(every), ReferenceEncode(every));
  const std::string large = RandomBytes(100003, 9);
  EXPECT_EQ(Base64Encode(large), ReferenceEncode(large));
}

}  // namespace
}  // namespace sorvane

/*
 * Checks the conversions between UTF-16 and UTF-8, code pages given by number and charsets given
 * by name, comparing exact bytes and code units. Conversions that return a string put a
 * replacement where a character does not fit: U+FFFD towards UTF-16, "?" towards a code page. The
 * charset functions return a bool instead and fill an out parameter, so a caller can tell that a
 * name is unknown or, when encoding, that a character is lacking.
 */
#include "platform/code_pages.h"

#include <gtest/gtest.h>

using namespace sorvane::platform;

TEST(CodePages, Utf8RoundTripsEveryPlane) {
  // One character for each UTF-8 length from one to four bytes, then a closing letter. U+1F600 is
  // a surrogate pair, so 6 UTF-16 units become 1+2+3+4+1 = 11 bytes.
  const std::u16string text = u"a\u00e9\u20ac\U0001F600z";
  const std::string bytes = Utf16ToUtf8(text);
  EXPECT_EQ(bytes, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  EXPECT_EQ(Utf8ToUtf16(bytes), text);
  EXPECT_TRUE(IsValidUtf8(bytes));
}

// The number of replacements matters. A sequence that starts well but breaks off gives one for all
// its bytes, as E2 82 does. Bytes that can't belong to a valid sequence give one each: C0 never
// starts one, and after ED only 80 to 9F may follow, so ED A0 80 gives three.
TEST(CodePages, BadUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xC3", u"\uFFFD"},                      // truncated at the end
      {"a\x80z", u"a\uFFFDz"},                  // stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE2\x82", u"\uFFFD"},                  // truncated three-byte sequence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
    EXPECT_FALSE(IsValidUtf8(c.in));
  }
}

TEST(CodePages, LoneSurrogateBecomesReplacement) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(CodePages, Windows1252BothWays) {
  // Windows-1252 assigns nothing to 81, and it comes out as U+0081, not as a replacement
  // character.
  EXPECT_EQ(AnsiToUtf16("\x80\x9F\xE9\x81"), u"\u20ac\u0178\u00e9\u0081");
  EXPECT_EQ(Utf16ToAnsi(u"\u20ac\u00e9\u0416"), "\x80\xE9?");
}

TEST(CodePages, Cp437BothWays) {
  EXPECT_EQ(Cp437ToUtf16("\x81\xE1\xFF"), u"\u00fc\u00df\u00a0");
  // Code page 437 has no euro sign, hence the "?".
  EXPECT_EQ(Utf16ToCp437(u"\u00fc\u00df\u20ac"), "\x81\xE1?");
}

TEST(CodePages, OtherCodePagesGoThroughIconv) {
  // KOI8-R "привет"
  const std::string koi = "\xD0\xD2\xC9\xD7\xC5\xD4";
  EXPECT_EQ(CodePageToUtf16(koi, 20866), u"\u043f\u0440\u0438\u0432\u0435\u0442");
  EXPECT_EQ(Utf16ToCodePage(u"\u043f\u0440\u0438\u0432\u0435\u0442", 20866), koi);
  // 28591 is ISO-8859-1, which lacks the euro sign too.
  EXPECT_EQ(Utf16ToCodePage(u"a\u20acb", 28591), "a?b");
  EXPECT_TRUE(IsCodePageSupported(1251));
  EXPECT_FALSE(IsCodePageSupported(12345));
  // An unknown page still gives one replacement for each byte, not an empty string.
  EXPECT_EQ(CodePageToUtf16("ab", 12345), u"\uFFFD\uFFFD");
}

TEST(CodePages, TextIntoCharsetsByTheNamesPagesGive) {
  const std::string koi = "\xD0\xD2\xC9\xD7\xC5\xD4";
  const std::u16string privet = u"\u043f\u0440\u0438\u0432\u0435\u0442";
  // A marker value: it shows further down that a refused conversion leaves the output untouched.
  std::string bytes = "kept";
  ASSERT_TRUE(Utf16ToCharset("koi8-r", privet, bytes));
  EXPECT_EQ(bytes, koi);
  ASSERT_TRUE(Utf16ToCharset("UTF-8", u"\u20ac", bytes));
  EXPECT_EQ(bytes, "\xE2\x82\xAC");
  ASSERT_TRUE(Utf16ToCharset("windows-1252", u"\u20ac\u00e9", bytes));
  EXPECT_EQ(bytes, "\x80\xE9");
  // A character the set lacks, or a literal "?" that must stay one, decides nothing wrongly.
  bytes = "kept";
  EXPECT_FALSE(Utf16ToCharset("koi8-r", u"a\u20acb", bytes));
  EXPECT_FALSE(Utf16ToCharset("windows-1252", u"\u0416", bytes));
  EXPECT_EQ(bytes, "kept");
  // Looking for "?" in the result would not do as a test for lacking characters: it would refuse
  // this text.
  ASSERT_TRUE(Utf16ToCharset("koi8-r", u"why?", bytes));
  EXPECT_EQ(bytes, "why?");
  EXPECT_FALSE(Utf16ToCharset("no-such-set", u"a", bytes));
}

TEST(CodePages, CharsetNamesAsPagesGiveThem) {
  struct Case {
    std::string charset;
    std::string bytes;
    bool known;
    std::u16string text;
  };
  // Names come from pages, so they are matched without regard to case, and odd ones are refused.
  // iconv would take "//TRANSLIT" as an option, not as part of the name.
  for (const Case& c : {
           Case{"UTF-8", "caf\xC3\xA9", true, u"caf\u00e9"},
           Case{"iso-8859-1", "\x80", true, u"\u20ac"},  // read as Windows-1252
           Case{"windows-1251", "\xCC", true, u"\u041c"},
           Case{"Shift_JIS", "\x82\xa0", true, u"\u3042"},
           Case{"no-such-charset", "x", false, u""},
           Case{"utf-8//TRANSLIT", "x", false, u""},
           Case{"../../x", "x", false, u""},
           Case{"", "x", false, u""},
       }) {
    std::u16string text;
    EXPECT_EQ(CharsetToUtf16(c.charset, c.bytes, text), c.known) << c.charset;
    if (c.known) {
      EXPECT_TRUE(text == c.text) << c.charset;
    }
  }
}

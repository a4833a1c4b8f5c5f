/*
 * Pins down the text helpers: cleaning, searching, escapes and entities, line and word readers,
 * natural comparison, tag parsing and hashes, mostly as tables of input and expected result.
 * Several helpers have a wide and a byte form, and tests call both to keep them in step. Positions
 * in text count from 1, and the line and word readers move the caller's position forward, so
 * repeated calls walk through the text. The last test feeds the readers cut-off input to prove
 * that they stop at its end.
 */
#include "common/string_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/html_entities.h"

using namespace sorvane;

namespace {

struct ByteCase {
  const char* in;
  const char* out;
};

struct WideCase {
  const char16_t* in;
  const char16_t* out;
};

struct ThrowingDestructor {
  explicit ThrowingDestructor(bool* destroyed) : destroyed_(destroyed) {}
  // Destructors are noexcept by default, and a throw from one would end the process.
  // noexcept(false) lets the exception reach SafeFreeAndNil, and the flag lives outside the object
  // so that it can be read after the object is gone.
  ~ThrowingDestructor() noexcept(false) {
    *destroyed_ = true;
    throw 1;
  }
  bool* destroyed_;
};

}  // namespace

// ---- Memory and streams ----

TEST(StringFunctions, SafeFreeAndNilSwallowsDestructorException) {
  bool destroyed = false;
  auto obj = std::make_unique<ThrowingDestructor>(&destroyed);
  SafeFreeAndNil(obj);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(obj, nullptr);
  SafeFreeAndNil(obj);  // an empty owner is fine
}

TEST(StringFunctions, SafeGetMemGivesZeroedBlockOrNothing) {
  auto block = SafeGetMem(16);
  ASSERT_TRUE(block);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_FALSE(SafeGetMem(0));
  // A request for about half the address space cannot be met, and the answer is an empty pointer
  // instead of an exception.
  EXPECT_FALSE(SafeGetMem(static_cast<size_t>(-1) / 2));
}

TEST(StringFunctions, StreamsRoundTripBytes) {
  // The explicit length of 6 keeps the zero byte; without it the string would end after the first
  // letter.
  const std::string bytes("a\0b\xFF\r\n", 6);
  std::stringstream s = AnsiStrToStream(bytes);
  EXPECT_EQ(s.tellg(), 0);
  char first = 0;
  s.get(first);
  EXPECT_EQ(first, 'a');
  EXPECT_EQ(StreamToAnsiStr(&s), bytes);  // from position 0 whatever was read
  EXPECT_EQ(StreamToAnsiStr(nullptr), "");
  std::stringstream empty = AnsiStrToStream("");
  EXPECT_EQ(StreamToAnsiStr(&empty), "");
}

TEST(StringFunctions, SafeSetStreamSizeCutsPadsAndFailsSafely) {
  std::stringstream s = AnsiStrToStream("abcdef");
  // The read position starts beyond the new size, so cutting to 3 must also pull it back from 5 to
  // 3.
  s.seekg(5);
  ASSERT_TRUE(SafeSetStreamSize(s, 3));
  EXPECT_EQ(s.str(), "abc");
  EXPECT_EQ(s.tellg(), 3);
  ASSERT_TRUE(SafeSetStreamSize(s, 5));
  // Growing from 3 to 5 pads with zero bytes, hence the explicit length in the expected string.
  EXPECT_EQ(s.str(), std::string("abc\0\0", 5));
  // A size that cannot be set, negative or too large, returns false and leaves the stream empty,
  // not with its old content.
  EXPECT_FALSE(SafeSetStreamSize(s, -1));
  EXPECT_EQ(s.str(), "");
  s.str("xyz");
  EXPECT_FALSE(SafeSetStreamSize(s, INT64_MAX));
  EXPECT_EQ(s.str(), "");
}

TEST(StringFunctions, SafeDateTimeToStr) {
  setenv("LC_ALL", "C", 1);  // the user's locale format, made known
  // 2020-02-29 13:45:30 in TDateTime.
  const double value = 43890.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  // Whole days count from 1899-12-30 and the fraction is the time of day: 49530 of 86400 seconds
  // is 13:45:30. Date and time are searched separately, so their order in the text does not
  // matter.
  const std::u16string text = SafeDateTimeToStr(value);
  EXPECT_NE(text.find(u"13:45:30"), std::u16string::npos) << WideToUtf8(text);
  EXPECT_NE(text.find(u"02/29/20"), std::u16string::npos) << WideToUtf8(text);  // C locale in CI
  EXPECT_EQ(SafeDateTimeToStr(std::nan("")), u"");
  EXPECT_EQ(SafeDateTimeToStr(1e300), u"");
  EXPECT_EQ(SafeDateTimeToStr(3e6), u"");  // past year 9999
}

// ---- Conversions ----

TEST(StringFunctions, Utf8AndWide) {
  EXPECT_EQ(WideToUtf8(u""), "");
  EXPECT_EQ(Utf8ToWide(""), u"");
  // U+1F600 takes two UTF-16 units but four UTF-8 bytes, so lengths differ between the two forms.
  EXPECT_EQ(WideToUtf8(u"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToWide("\xC3\xA9\xF0\x9F\x98\x80"), u"\u00e9\U0001F600");
  EXPECT_EQ(Utf8ToWide("a\xC3"), u"a\uFFFD");  // truncated sequence
}

TEST(StringFunctions, AnsiOrUtf8ToStr) {
  EXPECT_EQ(AnsiOrUtf8ToStr("caf\xC3\xA9"), u"caf\u00e9");
  // A lone E9 opens a UTF-8 sequence that never continues, so the text is read as ANSI instead.
  EXPECT_EQ(AnsiOrUtf8ToStr("caf\xE9"), u"caf\u00e9");  // not UTF-8: ANSI
  EXPECT_EQ(AnsiOrUtf8ToStr("\x80"), u"\u20ac");        // Windows-1252 euro
  EXPECT_EQ(AnsiOrUtf8ToStr("plain"), u"plain");
  EXPECT_EQ(AnsiOrUtf8ToStr(""), u"");
}

TEST(StringFunctions, CodePages) {
  EXPECT_EQ(CodePageToWide("\xE9", 1252), u"\u00e9");
  EXPECT_EQ(WideToCodePage(u"\u00e9\u20ac", 1252), "\xE9\x80");
  // The same letter is byte E9 in code page 1252 and 82 in 437, so the page number really selects
  // the table.
  EXPECT_EQ(CodePageToWide("\x82", 437), u"\u00e9");
}

TEST(StringFunctions, CodePointToUtf8) {
  // The rows sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
  // and 0x10000. For example, 0x7FF fills all eleven payload bits and gives DF BF. Four bytes
  // carry 21 bits, so 0x1FFFFF is the last value encoded and 0x200000 gives an empty string.
  struct Case {
    uint32_t code;
    std::string bytes;
  };
  const Case cases[] = {
      {0x41, "A"},
      {0, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},  // a surrogate is encoded like any value
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
      {0x200000, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePointToUtf8(c.code), c.bytes) << std::hex << c.code;
}

TEST(StringFunctions, LocaleAnsiCodePage) {
  // The low part of the id is not enough to choose a page: 0x081A and 0x0C1A share language 0x1A
  // but give 1250 and 1251. Zero is the answer when no ANSI page is known for the id.
  const std::pair<uint32_t, int> cases[] = {
      {0x0409, 1252}, {0x0407, 1252}, {0x0419, 1251}, {0x0405, 1250}, {0x0408, 1253},
      {0x041F, 1254}, {0x040D, 1255}, {0x0401, 1256}, {0x0426, 1257}, {0x042A, 1258},
      {0x041E, 874},  {0x0411, 932},  {0x0804, 936},  {0x0412, 949},  {0x0404, 950},
      {0x081A, 1250}, {0x0C1A, 1251}, {0x0439, 0},    {0x0437, 0},    {0xFFFF, 0},
      {0x0400, 1252},
  };
  for (const auto& [lcid, cp] : cases) EXPECT_EQ(LocaleAnsiCodePage(lcid), cp) << std::hex << lcid;
}

// ---- Cleaning ----

TEST(StringFunctions, CleaningTable) {
  struct Case {
    // The pointer type picks the wide overload of functions such as TrimQuotes that also exist for
    // bytes.
    std::u16string (*fn)(std::u16string_view);
    const char16_t* in;
    const char16_t* out;
  };
  const Case cases[] = {
      {TrimQuotes, u"  \"'Title'\" \t", u"Title"},
      {TrimQuotes, u"\"a\"b\"", u"a\"b"},
      {TrimQuotes, u"\"\"", u""},
      {TrimQuotes, u" \" x \" ", u" x "},  // blanks inside the quotes stay
      {EscapeLineBreaks, u"a\nb\r\nc", u"a\001b\002\001c"},
      {UnescapeLineBreaks, u"a\001b\002\001c", u"a\nb\r\nc"},
      {LineBreaksToSpaces, u"a\r\nb\nc", u"a  b c"},
      {DeleteControlChars, u"a\001\tb\n\rc\037", u"a\tb\n\rc"},
      {ControlCharsToSpaces, u"a\001\tb\n", u"a  b "},
      {CollapseSpaces, u"  a   b\t\t c ", u" a b\t\t c "},
      {NormalizeLineBreaks, u"a\rb\nc\r\nd\n\re", u"a\r\nb\r\nc\r\nd\r\n\r\ne"},
      {NormalizeLineBreaks, u"\r", u"\r\n"},
      {DeleteAmpersands, u"&File && Edit&", u"File  Edit"},
  };
  // LineBreaksToSpaces and ControlCharsToSpaces replace one character by one blank, so \r\n
  // becomes two blanks and the length stays the same. CollapseSpaces shortens runs of blanks but
  // leaves tabs alone. NormalizeLineBreaks takes \n\r as two breaks, unlike the line readers,
  // which take it as one.
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << WideToUtf8(c.in);
}

TEST(StringFunctions, ByteCleaningTwins) {
  // The literal is split because a hex escape takes in all hex digits that follow; joined, the b
  // would become part of \x1F.
  EXPECT_EQ(AnsiControlCharsToSpaces("a\x01\x1F"
                                     "b"),
            "a  b");
  EXPECT_EQ(AnsiCollapseSpaces("a   b  "), "a b ");
  EXPECT_EQ(AnsiNormalizeLineBreaks("a\nb\rc\r\n"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(TrimQuotes(std::string_view(" 'x' ")), "x");
  EXPECT_EQ(DeleteControlChars(std::string_view("a\x02\tb")), "a\tb");
}

TEST(StringFunctions, EscapeLineBreaksRoundTrip) {
  // \n and \r each have their own mark, \001 and \002, so a mix of \r\n, a lone \n and a lone \r
  // comes back exactly as it was.
  const std::u16string text = u"line one\r\nline two\nthree\r";
  const std::u16string escaped = EscapeLineBreaks(text);
  EXPECT_EQ(escaped.find_first_of(u"\r\n"), std::u16string::npos);
  EXPECT_EQ(UnescapeLineBreaks(escaped), text);
  EXPECT_EQ(UnescapeLineBreaks(EscapeLineBreaks(std::string_view("a\r\nb"))), "a\r\nb");
}

TEST(StringFunctions, CutTextAtWord) {
  std::u16string title(100, u'x');
  title[39] = u' ';  // a blank at position 40
  // The cut falls before the blank at position 40, which leaves 39 characters.
  EXPECT_EQ(CutTextAtWord(title, 60), title.substr(0, 39));

  std::u16string no_blank(100, u'x');
  no_blank[20] = u' ';  // before position 25: not a cut point
  // With no blank late enough in the text, the cut is made at the limit itself, through the middle
  // of a word.
  EXPECT_EQ(CutTextAtWord(no_blank, 60), no_blank.substr(0, 60));

  const struct {
    const char16_t* in;
    int64_t n;
    const char16_t* out;
  } cases[] = {
      {u"Title -", 100, u"Title "},                        // the blank is not dropped
      {u"News ...", 100, u"News "}, {u"ab.", 100, u"ab"},  // one mark even from a short text
      {u"ab..", 100, u"ab."},                              // but only one
      {u"Short", 100, u"Short"},    {u"", 10, u""},
      {u"abcdef", 3, u"abc"},       {u"abcdef", 0, u""},
  };
  // Trailing marks are removed even when the text is shorter than the limit, and a limit of 0
  // gives an empty text.
  for (const auto& c : cases) EXPECT_EQ(CutTextAtWord(c.in, c.n), c.out) << WideToUtf8(c.in);
  EXPECT_EQ(CutTextAtWord(std::string_view("Title |"), 100), "Title ");
}

// ---- Search and replace ----

TEST(StringFunctions, LastCharPos) {
  // The search runs backwards from the given position and answers with a position from 1, or 0 if
  // nothing is found. From 3 it sees a/b and finds the slash at 2. A start past the end is treated
  // as the end, and a zero or negative start finds nothing.
  EXPECT_EQ(LastCharPos(u'/', u"a/b/c", 5), 4);
  EXPECT_EQ(LastCharPos(u'/', u"a/b/c", 3), 2);
  EXPECT_EQ(LastCharPos(u'/', u"a/b/c", 100), 4);
  EXPECT_EQ(LastCharPos(u'/', u"a/b/c", 1), 0);
  EXPECT_EQ(LastCharPos(u'/', u"a/b/c", 0), 0);
  EXPECT_EQ(LastCharPos(u'/', u"a/b/c", -5), 0);
  EXPECT_EQ(LastCharPos(u'/', u"", 5), 0);
  EXPECT_EQ(LastCharPos('.', std::string_view("a.b.c"), 5), 4);
}

TEST(StringFunctions, StringReplaceEx) {
  const struct {
    const char16_t* text;
    const char16_t* old;
    const char16_t* repl;
    // Bit 1 replaces all matches instead of the first one, and bit 2 ignores case. With aXbxc, 2
    // therefore changes the capital X alone, while 0 skips it and changes the small x.
    int flags;
    const char16_t* out;
  } cases[] = {
      {u"aXbxc", u"x", u"-", 3, u"a-b-c"},
      {u"aXbxc", u"x", u"-", 1, u"aXb-c"},
      {u"aXbxc", u"x", u"-", 2, u"a-bxc"},
      {u"aXbxc", u"x", u"-", 0, u"aXb-c"},
      {u"", u"x", u"-", 3, u""},
      {u"abc", u"", u"-", 3, u"abc"},
      {u"aaa", u"aa", u"b", 1, u"ba"},
      {u"abc", u"abc", u"", 1, u""},
      {u"\u00e9t\u00c9", u"\u00c9", u"E", 3, u"EtE"},  // Unicode upper-casing
      {u"\u0436\u0416", u"\u0416", u"zh", 3, u"zhzh"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringReplaceEx(c.text, c.old, c.repl, c.flags), c.out)
        << WideToUtf8(c.text) << " " << c.flags;
  EXPECT_EQ(ReplaceAll(u"a.b.c", u".", u"::"), u"a::b::c");
}

TEST(StringFunctions, AnsiStringReplaceEx) {
  EXPECT_EQ(AnsiStringReplaceEx("aXbxc", "x", "-", 3), "a-b-c");
  EXPECT_EQ(AnsiStringReplaceEx("aXbxc", "x", "-", 2), "a-bxc");
  EXPECT_EQ(AnsiStringReplaceEx("\xE9t\xC9", "\xC9", "E", 3), "EtE");  // ANSI upper-casing
  EXPECT_EQ(AnsiStringReplaceEx("", "x", "-", 3), "");
  EXPECT_EQ(AnsiReplaceAll("a\r\nb\r\n", "\r\n", "\n"), "a\nb\n");
  // Long inputs go through the builder past its first growth.
  const std::string big(20000, 'x');
  // The output is twice as long as the input, so the result cannot be sized from the input length.
  EXPECT_EQ(AnsiReplaceAll(big, "x", "yy"), std::string(40000, 'y'));
}

TEST(StringFunctions, EndsWithAny) {
  EXPECT_TRUE(EndsWithAny(u"page.html", {u".htm", u".html"}));
  // Endings are compared with case, so callers must fold the text first if they want .HTML to
  // match.
  EXPECT_FALSE(EndsWithAny(u"page.HTML", {u".htm", u".html"}));
  EXPECT_FALSE(EndsWithAny(u"page", {}));
  EXPECT_TRUE(EndsWithAny(std::string_view("a.zip"), {".zip"}));
}

// ---- URL escapes and references ----

TEST(StringFunctions, UnescapeUrlText) {
  const WideCase cases[] = {
      {u"%u00e9t%E9", u"\u00e9t\u00e9"},
      {u"%U00e9", u"%U00e9"},
      {u"%zz", u"%zz"},
      {u"a%20b%2Fc", u"a b/c"},
      {u"%80", u"\u20ac"},  // ANSI byte, not Latin-1
      {u"%u20AC%u20ac", u"\u20ac\u20ac"},
      {u"%00%41", u"\u4100"},  // a byte without a character pairs up
      {u"%00x", u"%00x"},
      {u"%u12", u"%u12"},  // truncated: kept, nothing read past the end
      {u"%u123", u"%u123"},
      {u"%4", u"%4"},
      {u"%", u"%"},
      {u"%00%4", u"%00%4"},
      {u"100%", u"100%"},
  };
  // %00 has no character of its own and joins the next escape as the low byte: %00%41 is 0x00 +
  // 0x41 * 256 = 0x4100. If no complete escape follows, as in %00x or %00%4, the text stays as
  // written. An upper-case %U is not an escape.
  for (const auto& c : cases) EXPECT_EQ(UnescapeUrlText(c.in), c.out) << WideToUtf8(c.in);
}

TEST(StringFunctions, UrlDecodeAnsi) {
  const ByteCase cases[] = {
      {"a%20b", "a b"}, {"%e9%E9", "\xE9\xE9"}, {"%zz", "%zz"}, {"%2", "%2"},
      {"%", "%"},       {"a%", "a%"},           {"%%41", "%A"},
  };
  // In %%41 the first percent sign has no two hex digits behind it, so it is copied and the scan
  // resumes at the next character, which gives %A.
  for (const auto& c : cases) EXPECT_EQ(UrlDecodeAnsi(c.in), c.out) << c.in;
  EXPECT_EQ(UrlDecodeAnsi("%00"), std::string(1, '\0'));
}

TEST(StringFunctions, TryHexToInt) {
  // The odd starting value shows that the output is rewritten even on failure: the empty text
  // returns false and sets it to 0.
  uint32_t v = 99;
  EXPECT_TRUE(TryHexToInt(u"1aF", v));
  EXPECT_EQ(v, 0x1AFu);
  EXPECT_FALSE(TryHexToInt(u"12g4", v));
  EXPECT_EQ(v, 0x12u);  // the digits before the failure
  EXPECT_FALSE(TryHexToInt(u"", v));
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(TryHexToInt(std::string_view("FFFFFFFF"), v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  // A sign is not a digit, so negative numbers are refused.
  EXPECT_FALSE(TryHexToInt(std::string_view("-1"), v));
}

TEST(StringFunctions, DecodeNumericEntities) {
  const WideCase cases[] = {
      {u"&lt;a&gt; &#65;&#x42;&eacute;&nbsp;&foo;", u"<a> AB\u00e9 &foo;"},
      {u"&#X42;", u"&#X42;"},  // only a lower-case x
      {u"&amp;lt;", u"&lt;"},  // one pass
      {u"&;", u"&;"},
      {u"&", u"&"},
      {u"a & b", u"a & b"},
      {u"&lt", u"&lt"},  // truncated: no ";"
      {u"&#", u"&#"},
      {u"&#;", u"&#;"},
      {u"&#x;", u"&#x;"},
      {u"&#12a;", u"&#12a;"},
      {u"&Eacute;&EACUTE;", u"\u00c9&EACUTE;"},  // names are case-sensitive
      {u"&euro;", u"&euro;"},
      {u"&ensp;&emsp;&thinsp;", u"   "},
      {u"&brkbar;&die;&hibar;&Dstrok;", u"\u00a6\u00a8\u00af\u00d0"},
      {u"&hellip;&diams;&thetasym;", u"\u2026\u2666\u03d1"},
      {u"&&lt;", u"&<"},
      {u"AT&T;x", u"AT&T;x"},
      {u"&#128512;", u"\U0001F600"},  // past 16 bits: a surrogate pair
      {u"&#x10FFFF;", u"\U0010FFFF"},
      {u"&#x110000;", u"\uFFFD"},
      {u"&#99999999999999999999;", u"\uFFFD"},
  };
  // Whatever does not form a complete known reference is copied through, and the scan resumes
  // right after the ampersand, which is why the second one in &&lt; still decodes. 128512 is
  // 0x1F600 and becomes the units D83D DE00. Numbers above 0x10FFFF, even ones too long for an
  // integer, become U+FFFD instead of wrapping around.
  for (const auto& c : cases) EXPECT_EQ(DecodeNumericEntities(c.in), c.out) << WideToUtf8(c.in);
}

TEST(StringFunctions, EntityTable) {
  EXPECT_EQ(HtmlEntityCode(std::string_view("quot")), 34);
  EXPECT_EQ(HtmlEntityCode(std::string_view("yuml")), 255);
  EXPECT_EQ(HtmlEntityCode(std::string_view("Yuml")), 376);
  EXPECT_EQ(HtmlEntityCode(std::string_view("rang")), 9002);
  // A non-breaking space is mapped to the plain blank 32, not to 160, so later code sees ordinary
  // spaces.
  EXPECT_EQ(HtmlEntityCode(std::string_view("nbsp")), 32);
  // Unknown names give -1, which no real character code can equal.
  EXPECT_EQ(HtmlEntityCode(std::string_view("euro")), -1);
  EXPECT_EQ(HtmlEntityCode(std::string_view("")), -1);
  EXPECT_EQ(HtmlEntityCode(std::u16string_view(u"\u00e9")), -1);
}

TEST(StringFunctions, FoldCharToAscii) {
  const std::pair<int, const char*> cases[] = {
      {'A', "a"},  {'z', "z"}, {'5', "5"},  {138, "s"},    {154, "s"},    {140, "oe"},
      {156, "oe"}, {159, "y"}, {221, "y"},  {253, "y"},    {255, "y"},    {192, "a"},
      {197, "a"},  {229, "a"}, {198, "ae"}, {230, "ae"},   {199, "c"},    {231, "c"},
      {200, "e"},  {235, "e"}, {204, "i"},  {239, "i"},    {208, "d"},    {209, "n"},
      {241, "n"},  {210, "o"}, {214, "o"},  {216, "o"},    {240, "o"},    {248, "o"},
      {217, "u"},  {252, "u"}, {223, "ss"}, {215, "\xD7"}, {222, "\xDE"}, {254, "\xFE"},
  };
  for (const auto& [byte, folded] : cases)
    EXPECT_EQ(FoldCharToAscii(static_cast<char>(byte)), folded) << byte;
}

TEST(StringFunctions, EntityToChar) {
  const ByteCase cases[] = {
      {"&eacute;", "e"},
      {"&Eacute;", "e"},
      {"&Ccedil;", "c,"},
      {"&ccedil;", "c,"},
      {"&eth;", "o"},
      {"&ETH;", "d"},
      {"&AElig;", "ae"},
      {"&aelig;", "ae"},
      {"&szlig;", "ss"},
      {"&thorn;", "\xFE"},
      {"&THORN;", "\xDE"},
      {"&Yacute;", "y"},
      {"&yacute;", "y"},
      {"&yuml;", "y"},
      {"&Dstrok;", "d"},
      {"&times;", ""},
      {"&divide;", ""},
      {"&amp;", ""},
      {"&nbsp;", ""},
      {"eacute", ""},
      {"&eacute", ""},
      {"&;", ""},
      {"", ""},
      {"&EACUTE;", ""},
  };
  // Results differ from FoldCharToAscii in places: &Ccedil; gives "c," where byte 199 gives "c",
  // and &times; gives nothing where byte 215 returns itself. A name must match in case and have
  // both the ampersand and the semicolon.
  for (const auto& c : cases) EXPECT_EQ(EntityToChar(c.in), c.out) << c.in;
  // The table holds the 63 letter references of Latin-1.
  int letters = 0;
  // Latin-1 has 62 letters between 192 and 255, leaving out 215 and 247; Dstrok, a second name for
  // the code of ETH, makes 63. A name missing from the table yields an empty string and lowers the
  // count.
  for (const char* name :
       {"Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave",
        "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
        "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "Oslash", "Ugrave", "Uacute", "Ucirc",
        "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",
        "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute",
        "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",
        "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",   "Dstrok"})
    letters += !EntityToChar("&" + std::string(name) + ";").empty();
  EXPECT_EQ(letters, 63);
}

// ---- Lines and words ----

TEST(StringFunctions, FindAnsiLineEnd) {
  const struct {
    const char* text;
    int64_t pos;
    int64_t end;
  } cases[] = {
      {"ab\r\ncd", 1, 5}, {"ab\n\rcd", 1, 5}, {"ab\n\ncd", 1, 4}, {"ab\r\rcd", 1, 4},
      {"ab\rcd", 1, 4},   {"abcd", 1, 5},     {"ab\r\ncd", 5, 7}, {"ab\r", 1, 4},
      {"", 1, 1},         {"ab", 3, 3},       {"ab", 99, 3},      {"ab\n", 0, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindAnsiLineEnd(c.text, c.pos), c.end) << c.text << " @" << c.pos;
  EXPECT_EQ(FindLineEnd(u"ab\n\rcd", 1), 5);
}

TEST(StringFunctions, ReadLines) {
  const std::string text = "one\r\ntwo\n\rthree";
  int64_t pos = 1;
  // The break is returned with its line, so an empty line is not an empty string, and an empty
  // result safely means the end. The position moves 1, 6, 11, 16 for this text of 15 characters.
  EXPECT_EQ(ReadAnsiLine(text, pos), "one\r\n");
  EXPECT_EQ(ReadAnsiLine(text, pos), "two\n\r");
  EXPECT_EQ(ReadAnsiLine(text, pos), "three");
  EXPECT_EQ(pos, 16);
  EXPECT_EQ(ReadAnsiLine(text, pos), "");
  EXPECT_EQ(pos, 16);
  pos = 1000;
  EXPECT_EQ(ReadAnsiLine(text, pos), "");
  // A position already past the end is left alone, not pulled back to length + 1.
  EXPECT_EQ(pos, 1000);
  EXPECT_EQ(FirstAnsiLine("head\nbody"), "head\n");
  EXPECT_EQ(FirstAnsiLine(""), "");

  std::u16string wide = u"a\rb";
  int64_t wpos = 1;
  EXPECT_EQ(ReadLine(wide, wpos), u"a\r");
  EXPECT_EQ(ReadLine(wide, wpos), u"b");
}

TEST(StringFunctions, ReadAnsiWord) {
  const std::string text = "  ab  cd";
  int64_t pos = 1;
  // Blanks before the word are skipped, so a caller can loop until an empty result without
  // trimming.
  EXPECT_EQ(ReadAnsiWord(text, pos), "ab");
  EXPECT_EQ(ReadAnsiWord(text, pos), "cd");
  EXPECT_EQ(pos, 9);
  EXPECT_EQ(ReadAnsiWord(text, pos), "");
  EXPECT_EQ(pos, 9);

  pos = 1;
  EXPECT_EQ(ReadAnsiWord(" x", pos), "x");
  pos = 1;
  EXPECT_EQ(ReadAnsiWord("  \t\r\n", pos), "");
  // Text with blanks alone still moves the position to its end, 5 + 1, which keeps such a loop
  // from reading them again.
  EXPECT_EQ(pos, 6);
  pos = 1;
  EXPECT_EQ(ReadAnsiWord("caf\xE9 x", pos), "caf\xE9");  // bytes above 127 are word bytes
}

TEST(StringFunctions, SmallPredicates) {
  // An empty text holds no offending character, so it passes; callers that need content must check
  // for it separately.
  EXPECT_TRUE(IsAlphaNumeric(u""));
  EXPECT_TRUE(IsAlphaNumeric(u"abcXYZ019"));
  EXPECT_FALSE(IsAlphaNumeric(u"ab_c"));
  EXPECT_FALSE(IsAlphaNumeric(u"\u00e9"));
  EXPECT_FALSE(IsAlphaNumeric(std::string_view("a b")));
  EXPECT_TRUE(
      HasUtf16Bom("\xFF\xFE"
                  "a"));
  // Both byte orders are accepted, but two bytes are required, and the UTF-8 mark is not taken for
  // a UTF-16 one.
  EXPECT_TRUE(HasUtf16Bom("\xFE\xFF"));
  EXPECT_FALSE(HasUtf16Bom("\xFF"));
  EXPECT_FALSE(HasUtf16Bom("\xEF\xBB\xBF"));
  EXPECT_EQ(CommonPrefixLength(u"abcd", u"abXd"), 2);
  EXPECT_EQ(CommonPrefixLength(u"", u"ab"), 0);
  EXPECT_EQ(AnsiCommonPrefixLength("abc", "abc"), 3);
  EXPECT_EQ(AnsiCommonPrefixLength("Abc", "abc"), 0);
}

TEST(StringFunctions, SplitNameValue) {
  // The preset values show that a text without an equals sign leaves both outputs untouched.
  std::string name = "keep", value = "keep";
  EXPECT_FALSE(SplitAnsiNameValue("no equals", name, value));
  EXPECT_EQ(name, "keep");
  EXPECT_EQ(value, "keep");
  // The first equals sign splits, so later ones belong to the value, and blanks around both parts
  // are trimmed.
  EXPECT_TRUE(SplitAnsiNameValue("  key = a=b  ", name, value));
  EXPECT_EQ(name, "key");
  EXPECT_EQ(value, "a=b");
  EXPECT_TRUE(SplitAnsiNameValue("=", name, value));
  EXPECT_EQ(name, "");
  EXPECT_EQ(value, "");
  std::u16string wn, wv;
  EXPECT_TRUE(SplitNameValue(u"n\t=\tv", wn, wv));
  EXPECT_EQ(wn, u"n");
  EXPECT_EQ(wv, u"v");
}

// ---- Comparison ----

TEST(StringFunctions, NaturalCompareText) {
  const struct {
    const char16_t* a;
    const char16_t* b;
    int result;
  } cases[] = {
      {u"file2", u"file10", -1},
      {u"File10", u"file10", 0},
      {u"a01", u"a1", 1},
      {u"a1", u"a1b", -1},
      {u"", u"", 0},
      {u"", u"a", -1},
      {u"b", u"a", 1},
      {u"x9y", u"x10y", -1},
      {u"x10y2", u"x10y10", -1},
      {u"a007", u"a7", 1},
      {u"a0", u"a00", -1},
      {u"a12", u"a13", -1},
      {u"99999999999999999999999", u"100000000000000000000000", -1},  // no overflow
      {u"a1", u"a", 1},
      {u"a", u"1", 1},
      {u"\u00c9cole", u"\u00e9cole", 0},
  };
  for (const auto& c : cases) {
    // Runs of digits compare by value, so file2 comes before file10. When the values are equal,
    // the run with fewer leading zeros comes first: a1 before a01. Numbers too long for 64 bits
    // must still order correctly, so they cannot simply be converted to integers.
    EXPECT_EQ(NaturalCompareText(c.a, c.b), c.result) << WideToUtf8(c.a) << " " << WideToUtf8(c.b);
    // Swapping the arguments must flip the sign; a sort using this comparison could otherwise
    // misbehave.
    EXPECT_EQ(NaturalCompareText(c.b, c.a), -c.result) << WideToUtf8(c.b) << " " << WideToUtf8(c.a);
  }
  EXPECT_EQ(NaturalCompareText(std::string_view("File2"), std::string_view("file10")), -1);
  EXPECT_EQ(NaturalCompareText(std::string_view("\xC9"), std::string_view("\xE9")), 0);
}

// ---- Tag scanning ----

TEST(StringFunctions, ParseTagAttributes) {
  std::string name;
  std::vector<std::string> names, values;
  int64_t pos = 0;
  ASSERT_EQ(ParseTagAttributes("<meta a=1 b=\"x y\" c>rest", name, names, pos, values), 0);
  EXPECT_EQ(name, "meta");
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // An attribute without a value gets an empty string, so names and values keep matching indexes.
  EXPECT_EQ(values, (std::vector<std::string>{"1", "x y", ""}));
  EXPECT_EQ(pos, 21);  // after the ">"

  EXPECT_EQ(ParseTagAttributes("<a =x>", name, names, pos, values), -1);
  // On failure the position points at the trouble, here the equals sign with no name before it.
  EXPECT_EQ(pos, 4);
}

TEST(StringFunctions, ParseTagAttributesTable) {
  using List = std::vector<std::string>;
  const struct {
    const char* tag;
    int result;
    const char* name;
    List names;
    List values;
    int64_t pos;
  } cases[] = {
      {"<title>", 0, "title", {}, {}, 8},
      {"<br />", 0, "br", {}, {}, 7},
      {"<img src='a b.png'/>", 0, "img", {"src"}, {"a b.png"}, 21},
      {"<meta http-equiv = \"Content-Type\"\r\n\tcontent='text/html; charset=utf-8'>",
       0,
       "meta",
       {"http-equiv", "content"},
       {"Content-Type", "text/html; charset=utf-8"},
       72},
      {"<a x y=2 z>", 0, "a", {"x", "y", "z"}, {"", "2", ""}, 12},
      {"<a href=\"x>y\">", 0, "a", {"href"}, {"x>y"}, 15},  // ">" inside quotes
      {"<a href=\"unclosed", 0, "a", {"href"}, {"unclosed"}, 18},
      {"<a b", 0, "a", {"b"}, {""}, 5},
      {"<", 0, "", {}, {}, 2},
      {"<a b=>", -1, "a", {"b"}, {""}, 5},
      {"<a b=", -1, "a", {"b"}, {""}, 5},
      {"<a b =   ", -1, "a", {"b"}, {""}, 6},
      {"<a = b>", -1, "a", {}, {}, 4},
      {"", -1, "", {}, {}, 1},
      {"a b=1", -1, "", {}, {}, 1},
  };
  for (const auto& c : cases) {
    // Old content in the outputs would show up in the results if the parser appended without
    // clearing first.
    std::string name = "old";
    List names{"old"}, values{"old"};
    int64_t pos = -7;
    EXPECT_EQ(ParseTagAttributes(c.tag, name, names, pos, values), c.result) << c.tag;
    // On success the position is just after the closing bracket, or length + 1 if the tag is cut
    // off: <a b has 4 characters and gives 5. An equals sign lacking its name or value fails at
    // its own position, so <a b=> gives 5 as well, but with -1.
    EXPECT_EQ(pos, c.pos) << c.tag;
    // After a failure just the return value and the position are checked, so callers should not
    // count on the lists.
    if (c.result == 0) {
      EXPECT_EQ(name, c.name) << c.tag;
      EXPECT_EQ(names, c.names) << c.tag;
      EXPECT_EQ(values, c.values) << c.tag;
    }
  }
  std::u16string wname;
  std::vector<std::u16string> wnames, wvalues;
  int64_t wpos = 0;
  EXPECT_EQ(ParseTagAttributes(u"<p class=\u00e9>", wname, wnames, wpos, wvalues), 0);
  EXPECT_EQ(wvalues, std::vector<std::u16string>{u"\u00e9"});
}

// ---- Hashes ----

TEST(StringFunctions, RotateLeft32) {
  EXPECT_EQ(RotateLeft32(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 0), 0x12345678u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(RotateLeft32(0x12345678u, 36), 0x23456781u);
  // The count works modulo 32, so 36 acts as 4 and -4 as a left turn by 28. Counts of 0 and 32
  // matter because shifting a 32-bit value by 32 is undefined in C++.
  EXPECT_EQ(RotateLeft32(0x12345678u, -4), 0x81234567u);
}

TEST(StringFunctions, ElfHash) {
  // The classic ELF symbol hash from 0.
  EXPECT_EQ(ElfHash("", 0), 0u);
  EXPECT_EQ(ElfHash("a", 0), 0x61u);
  // Each step shifts the hash left by 4 bits and adds the byte: 0x61 becomes 0x610, plus 0x62 is
  // 0x672.
  EXPECT_EQ(ElfHash("ab", 0), 0x672u);
  EXPECT_EQ(ElfHash("printf", 0), 0x077905A6u);
  EXPECT_EQ(ElfHash("exit", 0), 0x0006CF04u);
  EXPECT_EQ(ElfHash("\xFF", 0), 0xFFu);  // bytes are unsigned
  EXPECT_EQ(ElfHash("", 7), 7u);
  // The second argument is the starting hash: 1 shifted to 0x10, plus 0x61, is 0x71. With no text
  // the start value comes back.
  EXPECT_EQ(ElfHash("a", 1), 0x71u);
}

TEST(StringFunctions, StrHashText) {
  // Names the page cache and the exporters agree on.
  EXPECT_EQ(StrHashText("a"), "A373BB100000061");
  EXPECT_EQ(StrHashText("http://example.com/"), StrHashText("http://example.com/"));
  EXPECT_NE(StrHashText("http://example.com/a"), StrHashText("http://example.com/b"));
  for (const char* text : {"", "a", "http://example.com/very/long/path?query=1", "\xFF\xFE"}) {
    const std::string hash = StrHashText(text);
    // The length stays at 15 even for empty text, so names built from the hash have a fixed width.
    EXPECT_EQ(hash.size(), 15u) << text;
    EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hash;
  }
}

// ---- Truncated input ----

// Every reader of outside text, fed every prefix of texts that end in the
// middle of an escape, a reference, a line break or a tag. Each prefix lives
// in a block of exactly its size, so a sanitizer build sees any read past it.
TEST(StringFunctions, ReadersStayInsideTruncatedInput) {
  const std::string texts[] = {
      "%u00e9%E9%00%41%zz%4",
      "&#x42;&#65;&eacute;&lt",
      "<meta a=1 b=\"x y\" c='d' e = f />",
      "one\r\ntwo\n\rthree\r",
      "  ab  cd ",
  };
  for (const std::string& text : texts) {
    for (size_t len = 0; len <= text.size(); ++len) {
      std::vector<char> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(len));
      const std::string_view b(bytes.data(), bytes.size());
      // The texts are plain ASCII, so copying bytes to 16-bit units keeps their values and the
      // wide readers see the same prefix.
      std::vector<char16_t> units(bytes.begin(), bytes.end());
      const std::u16string_view w(units.data(), units.size());
      // One past the last character is the furthest position a reader may report; for the empty
      // prefix that is 1.
      const int64_t end = static_cast<int64_t>(len) + 1;

      // The results are dropped here because this part is about where the functions read, not what
      // they return.
      UnescapeUrlText(w);
      UrlDecodeAnsi(b);
      DecodeNumericEntities(w);
      uint32_t value = 0;
      TryHexToInt(b, value);
      TryHexToInt(w, value);
      EntityToChar(b);
      for (int64_t pos = 1; pos <= end; ++pos) {
        EXPECT_LE(FindAnsiLineEnd(b, pos), end);
        EXPECT_LE(FindLineEnd(w, pos), end);
      }
      int64_t pos = 1;
      while (!ReadAnsiLine(b, pos).empty()) ASSERT_LE(pos, end);
      pos = 1;
      while (!ReadAnsiWord(b, pos).empty()) ASSERT_LE(pos, end);
      // The last call skips trailing blanks too, so the position ends exactly at the end for each
      // prefix.
      EXPECT_EQ(pos, end);

      std::string name;
      std::vector<std::string> names, values;
      ParseTagAttributes(b, name, names, pos, values);
      EXPECT_GE(pos, 1);
      EXPECT_LE(pos, end);
      // The lists must stay the same length even when the parser gives up halfway through an
      // attribute, or indexing one by the other would run past its end.
      EXPECT_EQ(names.size(), values.size());
    }
  }
}

/*
 * Converts text between UTF-16 and byte encodings. UTF-8, UTF-16, Windows-1252 and CP437 are done
 * here by arithmetic or table; another code page number is first mapped to an iconv name, and a
 * character set name from a page goes to iconv once it is checked and is neither UTF-8 nor read as
 * Windows-1252. iconv works with UTF-16LE on one side, so its input or output passes through the
 * little-endian byte helpers. Bad input gives a replacement character rather than an error, but
 * for names other than UTF-8 Utf16ToCharset converts its result back and refuses one that differs.
 */
#include "platform/code_pages.h"

#include <iconv.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>

namespace sorvane::platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 0x80-0x9F; the five holes map to the C1 controls, as Windows does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// CP437 0x80-0xFF.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Decodes one UTF-8 sequence at bytes[i]; returns its length, or 0 when it is
// not well formed (then `len_bad` is the length of the maximal bad subpart).
size_t DecodeUtf8(std::string_view bytes, size_t i, char32_t& code, size_t& len_bad) {
  // The cast matters because char may be signed: 0xE2 would then be negative and pass for ASCII.
  const auto b0 = static_cast<uint8_t>(bytes[i]);
  // Starts at one so that a caller stepping over bad input by len_bad moves on by at least a byte.
  len_bad = 1;
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  size_t need;
  char32_t min;
  // The lead byte gives the number of continuation bytes and its own payload bits. 0xC0 and 0xC1
  // could start only overlong forms and 0xF5 and up only values above U+10FFFF, so they fall to
  // the last branch with stray continuation bytes. For E2 82 AC, need is 2 and code goes 0x2,
  // 0x82, 0x20AC.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, code = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    // Input that ends inside a sequence is bad with the bytes accepted so far: for a final E2 82,
    // len_bad is 2 and the pair gets one replacement.
    if (i + k >= bytes.size()) return 0;
    const auto b = static_cast<uint8_t>(bytes[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    const char32_t next = (code << 6) | (b & 0x3F);
    // Refuse overlongs, surrogates and values above U+10FFFF as early as the
    // second byte tells, so the bad subpart is as short as possible.
    if (k == 1) {
      if ((b0 == 0xE0 && b < 0xA0) || (b0 == 0xED && b > 0x9F) || (b0 == 0xF0 && b < 0x90) ||
          (b0 == 0xF4 && b > 0x8F))
        return 0;
    }
    code = next;
    // Raised only once the byte has passed its tests, so a byte that breaks the sequence is left
    // to be decoded afresh: in E2 41 the 41 still comes out as A.
    len_bad = k + 1;
  }
  if (code < min) return 0;
  return need + 1;
}

// Expects a code point up to U+10FFFF that is not a surrogate and does not check it; Utf16ToUtf8
// sees to that before calling.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The table covers the last N byte values: with 128 entries first is 128, so byte 0x80 reads
// table[0] and byte 0x41 stays U+0041.
template <size_t N>
std::u16string HighTableToUtf16(std::string_view bytes, const std::array<char16_t, N>& table) {
  constexpr unsigned first = 256 - N;
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    out[i] = b < first ? char16_t(b) : table[b - first];
  }
  return out;
}

// Searches the table in order; the index plus 256 - N is the byte, so U+00C7 at index 0 of the
// CP437 table gives 0x80.
template <size_t N>
char HighTableFromUtf16(char16_t ch, const std::array<char16_t, N>& table, unsigned plain_up_to) {
  if (ch < plain_up_to) return static_cast<char>(ch);
  for (size_t k = 0; k < N; ++k)
    if (table[k] == ch) return static_cast<char>(256 - N + k);
  return '?';
}

// Units are copied as they are: surrogates are not paired up or checked, and a byte order mark
// stays in the text as U+FEFF.
std::u16string Utf16FromBytes(std::string_view bytes, bool big_endian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
    out += big_endian ? char16_t((a << 8) | b) : char16_t((b << 8) | a);
  }
  return out;
}

std::string Utf16ToBytes(std::u16string_view text, bool big_endian) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t ch : text) {
    const char hi = static_cast<char>(ch >> 8), lo = static_cast<char>(ch & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

// Owns one iconv descriptor for the length of a conversion. iconv_open reports failure as -1, not
// null, so ok() must be tested before Run. Copying is off because two owners would close the same
// descriptor.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input; an input unit that does not convert is skipped
  // (`skip` bytes) and `bad` is appended in its place.
  std::string Run(std::string_view in, size_t skip, std::string_view bad) {
    std::string out;
    std::string buf(4096, '\0');
    auto* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
      char* dst = buf.data();
      size_t room = buf.size();
      // iconv advances src and dst and lowers left and room itself, so each pass resumes where the
      // last one stopped. The output is appended before the result is looked at, because a call
      // that fails may have converted a good stretch first.
      const size_t rc = iconv(cd_, &src, &left, &dst, &room);
      out.append(buf.data(), buf.size() - room);
      if (rc != static_cast<size_t>(-1)) continue;
      // A full buffer is no fault of the input: the next pass goes on with the whole buffer free
      // again.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (truncated at the end): replace and go on.
      out.append(bad);
      // Capped at what is left, so a truncated last unit cannot take src past the end or make the
      // unsigned left wrap around.
      const size_t n = left < skip ? left : skip;
      src += n;
      left -= n;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buf.data();
    size_t room = buf.size();
    // With no input but an output buffer, iconv writes what a stateful encoding needs to close the
    // text, such as the ISO-2022-JP escape back to ASCII.
    iconv(cd_, nullptr, nullptr, &dst, &room);
    out.append(buf.data(), buf.size() - room);
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::u16string Utf8ToUtf16(std::string_view bytes) {
  // Never more units than bytes: a four-byte sequence gives two, a bad byte
  // one replacement.
  std::u16string out(bytes.size(), u'\0');
  char16_t* to = out.data();
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {  // fast path for ASCII runs
      *to++ = char16_t(b);
      ++i;
      continue;
    }
    char32_t code = 0;
    size_t bad = 1;
    const size_t len = DecodeUtf8(bytes, i, code, bad);
    if (len == 0) {
      *to++ = kReplacement;
      i += bad;
      continue;
    }
    // Code points above U+FFFF take a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose top
    // ten bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      *to++ = char16_t(0xD800 + (code >> 10));
      *to++ = char16_t(0xDC00 + (code & 0x3FF));
    } else {
      *to++ = char16_t(code);
    }
    i += len;
  }
  out.resize(static_cast<size_t>(to - out.data()));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Only a first guess: a unit can need up to three bytes, and the string grows when it must.
  out.reserve(text.size() + text.size() / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t ch = text[i];
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      // Reverses the split in Utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
      // 0x1F600. The extra step of i consumes the low half, which would otherwise be taken for a
      // lone surrogate.
      AppendUtf8(out, 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (ch >= 0xD800 && ch <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, ch);
    }
  }
  return out;
}

// Shares the decoder with Utf8ToUtf16, so it is true exactly when that function has nothing to
// replace. Empty input is valid.
bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    char32_t code = 0;
    size_t bad = 1;
    const size_t len = DecodeUtf8(bytes, i, code, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F; other bytes are their own code point. So
// 0x80 becomes U+20AC and 0xE9 stays U+00E9.
std::u16string AnsiToUtf16(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    out[i] = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
  }
  return out;
}

// Works unit by unit, so a surrogate pair gives two question marks.
std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
      out[i] = static_cast<char>(ch);
    } else {
      out[i] = '?';
      // The holes are in the table too, so U+0081 goes back to byte 0x81, while U+0080 is not
      // there and stays a question mark.
      for (size_t k = 0; k < kCp1252High.size(); ++k)
        if (kCp1252High[k] == ch) out[i] = static_cast<char>(0x80 + k);
    }
  }
  return out;
}

std::u16string Cp437ToUtf16(std::string_view bytes) {
  return HighTableToUtf16(bytes, kCp437High);
}

std::string Utf16ToCp437(std::u16string_view text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = HighTableFromUtf16(text[i], kCp437High, 0x80);
  return out;
}

std::string IconvNameOfCodePage(int code_page) {
  switch (code_page) {
    case 20127:
      return "ASCII";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 28591:
      return "ISO-8859-1";
    case 28592:
      return "ISO-8859-2";
    case 28593:
      return "ISO-8859-3";
    case 28594:
      return "ISO-8859-4";
    case 28595:
      return "ISO-8859-5";
    case 28596:
      return "ISO-8859-6";
    case 28597:
      return "ISO-8859-7";
    case 28598:
      return "ISO-8859-8";
    case 28599:
      return "ISO-8859-9";
    case 28603:
      return "ISO-8859-13";
    case 28605:
      return "ISO-8859-15";
    case 932:
      return "CP932";
    case 936:
      return "GBK";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 54936:
      return "GB18030";
    case 51932:
      return "EUC-JP";
    case 51949:
      return "EUC-KR";
    case 50220:
      return "ISO-2022-JP";
    case 65000:
      return "UTF-7";
    case 10000:
      return "MACINTOSH";
    case 874:
      return "CP874";
    default:
      break;
  }
  // These pages have iconv names made from the number, so 1251 gives CP1251. An empty result tells
  // the callers that the page has no name here.
  if ((code_page >= 1250 && code_page <= 1258) || code_page == 850 || code_page == 852 ||
      code_page == 866 || code_page == 437)
    return "CP" + std::to_string(code_page);
  return {};
}

bool IsCodePageSupported(int code_page) {
  switch (code_page) {
    case kCodePageAnsi:
    case kCodePageOem:
    case kCodePageUtf8:
    case kCodePageUtf16LE:
    case kCodePageUtf16BE:
      return true;
    default:
      break;
  }
  const std::string name = IconvNameOfCodePage(code_page);
  // Having a name is not enough: which encodings iconv offers depends on the machine, so one is
  // opened to find out.
  return !name.empty() && Iconv("UTF-16LE", name).ok();
}

std::u16string CodePageToUtf16(std::string_view bytes, int code_page) {
  switch (code_page) {
    case kCodePageAnsi:
      return AnsiToUtf16(bytes);
    case kCodePageOem:
      return Cp437ToUtf16(bytes);
    case kCodePageUtf8:
      return Utf8ToUtf16(bytes);
    case kCodePageUtf16LE:
      return Utf16FromBytes(bytes, false);
    case kCodePageUtf16BE:
      return Utf16FromBytes(bytes, true);
    default:
      break;
  }
  const std::string name = IconvNameOfCodePage(code_page);
  if (name.empty()) return std::u16string(bytes.size(), kReplacement);
  Iconv conv("UTF-16LE", name);
  if (!conv.ok()) return std::u16string(bytes.size(), kReplacement);
  // The bytes FD FF are U+FFFD in little-endian order, to match the target encoding. An error
  // skips a single input byte, so a broken lead byte does not take the character after it along.
  return Utf16FromBytes(conv.Run(bytes, 1, std::string_view("\xFD\xFF", 2)), false);
}

std::string Utf16ToCodePage(std::u16string_view text, int code_page) {
  switch (code_page) {
    case kCodePageAnsi:
      return Utf16ToAnsi(text);
    case kCodePageOem:
      return Utf16ToCp437(text);
    case kCodePageUtf8:
      return Utf16ToUtf8(text);
    case kCodePageUtf16LE:
      return Utf16ToBytes(text, false);
    case kCodePageUtf16BE:
      return Utf16ToBytes(text, true);
    default:
      break;
  }
  const std::string name = IconvNameOfCodePage(code_page);
  if (name.empty()) return std::string(text.size(), '?');
  Iconv conv(name, "UTF-16LE");
  if (!conv.ok()) return std::string(text.size(), '?');
  // The input here is UTF-16LE, so an error skips two bytes, one whole unit; skipping one would
  // put all that follows out of step.
  return conv.Run(Utf16ToBytes(text, false), 2, "?");
}

namespace {

// A character set name as pages write it, lower-cased; empty when it holds
// anything a name is not made of.
std::string CharsetName(std::string_view charset) {
  std::string name;
  for (char c : charset) {
    // Names come from pages: only what a character set name is made of.
    const bool plain =
        std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':';
    // The whole name is refused, not shortened. A slash is among the refused characters, so iconv
    // suffixes such as //TRANSLIT, which change how it converts, cannot arrive through a name.
    if (!plain || name.size() >= 40) return {};
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

bool IsUtf8Name(std::string_view name) {
  return name == "utf-8" || name == "utf8";
}

// Browsers read Latin-1 pages as Windows-1252.
bool IsAnsiName(std::string_view name) {
  return name == "windows-1252" || name == "iso-8859-1" || name == "latin1" || name == "us-ascii";
}

}  // namespace

// The output argument is written only on success, so a caller can keep a fallback in it.
bool CharsetToUtf16(std::string_view charset, std::string_view bytes, std::u16string& text) {
  const std::string name = CharsetName(charset);
  if (name.empty()) return false;
  if (IsUtf8Name(name)) {
    text = Utf8ToUtf16(bytes);
    return true;
  }
  if (IsAnsiName(name)) {
    text = AnsiToUtf16(bytes);
    return true;
  }
  Iconv conv("UTF-16LE", name);
  if (!conv.ok()) return false;
  text = Utf16FromBytes(conv.Run(bytes, 1, std::string_view("\xFD\xFF", 2)), false);
  return true;
}

bool Utf16ToCharset(std::string_view charset, std::u16string_view text, std::string& bytes) {
  const std::string name = CharsetName(charset);
  if (name.empty()) return false;
  if (IsUtf8Name(name)) {
    bytes = Utf16ToUtf8(text);
    return true;
  }
  std::string out;
  if (IsAnsiName(name)) {
    out = Utf16ToAnsi(text);
  } else {
    Iconv conv(name, "UTF-16LE");
    if (!conv.ok()) return false;
    out = conv.Run(Utf16ToBytes(text, false), 2, "?");
  }
  // A character the set can't hold would be lost: only a faithful conversion counts.
  std::u16string back;
  // U+0416 sent to latin1 comes back as a question mark and is refused, while a question mark that
  // was in the text compares equal. The output argument is set only after this test.
  if (!CharsetToUtf16(name, out, back) || back != text) return false;
  bytes = std::move(out);
  return true;
}

}  // namespace sorvane::platform

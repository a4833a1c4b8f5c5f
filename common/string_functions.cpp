/*
 * Text, conversion, date and hash helpers for UTF-16 and for byte strings. Bodies shared by both
 * widths are templates in an unnamed namespace, and thin public functions pick the character type,
 * so both follow the same rules. Overloads of Code, UpperChar and LowerChar supply what differs
 * between the widths. Text positions in the public interface are 1-based, while the bodies index
 * from 0. Two locale objects outlive the calls; each is created on first use and never changed.
 * Failures are reported through empty results, false, null or negative values.
 */
#include "common/string_functions.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <new>
#include <stdexcept>

#include "common/date_helpers.h"
#include "common/html_entities.h"
#include "common/string_builder.h"
#include "platform/code_pages.h"

namespace sorvane {
namespace {

using platform::kCodePageAnsi;

template <typename Char>
using View = std::basic_string_view<Char>;
template <typename Char>
using Str = std::basic_string<Char>;

constexpr char16_t kReplacementChar = 0xFFFD;

// Character codes as unsigned values, so bytes above 127 compare as they do
// in the ANSI code page.
inline uint32_t Code(char c) {
  // A plain char may be signed, so 0xE9 could otherwise be -23 and count as a control character in
  // tests such as Code(c) < 32.
  return static_cast<uint8_t>(c);
}
inline uint32_t Code(char16_t c) {
  return c;
}

template <typename Char>
bool IsDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

// Returns -1 for anything but a hexadecimal digit, so callers use this one call both to test a
// character and to get its value.
template <typename Char>
int HexDigitValue(Char c) {
  if (c >= Char('0') && c <= Char('9')) return c - Char('0');
  if (c >= Char('a') && c <= Char('f')) return c - Char('a') + 10;
  if (c >= Char('A') && c <= Char('F')) return c - Char('A') + 10;
  return -1;
}

template <typename Char>
bool IsTagSpace(Char c) {
  return c == Char(' ') || c == Char('\t') || c == Char('\r') || c == Char('\n');
}

// ---- Case mapping ----

// The C.UTF-8 locale gives the Unicode case mapping whatever the user's
// locale is; without it, ASCII and Latin-1 are mapped by hand.
locale_t UnicodeLocale() {
  // Created once, even when several threads arrive together, and kept until the process ends.
  // newlocale gives null when the locale is not installed; the case functions test for that on
  // each use.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
  return locale;
}

bool IsSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Maps one unit to one unit, so a string keeps its length and its offsets; StringReplaceExT
// depends on this. ASCII is handled first without a locale call. Surrogate halves have no case of
// their own and pass through.
char16_t UpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  if (IsSurrogate(c)) return c;
  if (const locale_t loc = UnicodeLocale()) {
    const wint_t up = towupper_l(static_cast<wint_t>(c), loc);
    // A result that does not fit in one unit is refused and the character is left as it was, which
    // keeps the length unchanged.
    return up <= 0xFFFF ? static_cast<char16_t>(up) : c;
  }
  // In Latin-1 the two cases lie 32 apart, so 0xE9 becomes 0xC9. 0xF7 is the division sign, not a
  // letter, and 0xFF has its capital outside Latin-1, at 0x178.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
  if (c == 0xFF) return 0x178;
  return c;
}

char16_t LowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
  if (IsSurrogate(c)) return c;
  if (const locale_t loc = UnicodeLocale()) {
    const wint_t low = towlower_l(static_cast<wint_t>(c), loc);
    return low <= 0xFFFF ? static_cast<char16_t>(low) : c;
  }
  // The reverse of the fallback in UpperChar: 0xC9 becomes 0xE9, and the multiplication sign 0xD7
  // is left out.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  if (c == 0x178) return 0xFF;
  return c;
}

// Windows-1252 upper and lower case.
char UpperChar(char c) {
  const uint8_t b = static_cast<uint8_t>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
  // These letters do not follow the distance of 32: three pairs lie 16 apart, as 0x9A and 0x8A do,
  // and 0xFF pairs with 0x9F.
  switch (b) {
    case 0x9A:
      return static_cast<char>(0x8A);
    case 0x9C:
      return static_cast<char>(0x8C);
    case 0x9E:
      return static_cast<char>(0x8E);
    case 0xFF:
      return static_cast<char>(0x9F);
    default:
      return c;
  }
}

char LowerChar(char c) {
  const uint8_t b = static_cast<uint8_t>(c);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 32);
  // Must stay the mirror of the table in UpperChar, or a letter would not survive a change of case
  // and back.
  switch (b) {
    case 0x8A:
      return static_cast<char>(0x9A);
    case 0x8C:
      return static_cast<char>(0x9C);
    case 0x8E:
      return static_cast<char>(0x9E);
    case 0x9F:
      return static_cast<char>(0xFF);
    default:
      return c;
  }
}

// The result has exactly the length of the input, so an offset found in it is valid in the
// original text as well.
template <typename Char>
Str<Char> UpperCase(View<Char> text) {
  Str<Char> out(text);
  for (Char& c : out) c = UpperChar(c);
  return out;
}

template <typename Char>
Str<Char> LowerCase(View<Char> text) {
  Str<Char> out(text);
  for (Char& c : out) c = LowerChar(c);
  return out;
}

// ---- Shared bodies of the wide and byte forms ----

template <typename Char>
View<Char> TrimLow(View<Char> text) {
  // Removes codes 0 to 32 at both ends, so control characters go along with blanks. Text made up
  // of such codes alone gives an empty view.
  size_t begin = 0, end = text.size();
  while (begin < end && Code(text[begin]) <= 32) ++begin;
  while (end > begin && Code(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

template <typename Char>
Str<Char> TrimQuotesT(View<Char> text) {
  // Blanks are trimmed once, before the quotes, so blanks inside the quotes stay. Quotes need not
  // match or come in pairs: "'a b '" within double quotes gives a b with its trailing blank.
  text = TrimLow(text);
  auto is_quote = [](Char c) { return c == Char('"') || c == Char('\''); };
  while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
  return Str<Char>(text);
}

// Copies the text with every character passed through `map`.
template <typename Char, typename Map>
Str<Char> MapChars(View<Char> text, Map map) {
  Str<Char> out(text);
  for (Char& c : out) c = map(c);
  return out;
}

// Copies the text without the characters `drop` selects.
template <typename Char, typename Drop>
Str<Char> DropChars(View<Char> text, Drop drop) {
  Str<Char> out;
  out.reserve(text.size());
  for (Char c : text)
    if (!drop(c)) out.push_back(c);
  return out;
}

template <typename Char>
Str<Char> EscapeLineBreaksT(View<Char> text) {
  // Line feed becomes code 1 and carriage return code 2, so the text fits on one line and keeps
  // its length. Text that already holds codes 1 or 2 cannot be told apart afterwards:
  // UnescapeLineBreaksT turns those into line breaks too.
  return MapChars(text, [](Char c) {
    return c == Char('\n') ? Char(1) : c == Char('\r') ? Char(2) : c;
  });
}

template <typename Char>
Str<Char> UnescapeLineBreaksT(View<Char> text) {
  return MapChars(text, [](Char c) {
    return c == Char(1) ? Char('\n') : c == Char(2) ? Char('\r') : c;
  });
}

template <typename Char>
Str<Char> LineBreaksToSpacesT(View<Char> text) {
  return MapChars(text, [](Char c) { return c == Char('\r') || c == Char('\n') ? Char(' ') : c; });
}

template <typename Char>
Str<Char> DeleteControlCharsT(View<Char> text) {
  // Tab, line feed and carriage return survive because they carry layout. Code 127 is kept as
  // well, since the test covers just the codes below 32.
  return DropChars(text, [](Char c) {
    return Code(c) < 32 && c != Char('\t') && c != Char('\n') && c != Char('\r');
  });
}

template <typename Char>
Str<Char> ControlCharsToSpacesT(View<Char> text) {
  // Unlike DeleteControlCharsT this also replaces tabs and line breaks, each by one blank, so the
  // length stays the same and a CR LF pair leaves two blanks.
  return MapChars(text, [](Char c) { return Code(c) < 32 ? Char(' ') : c; });
}

template <typename Char>
Str<Char> CollapseSpacesT(View<Char> text) {
  Str<Char> out;
  out.reserve(text.size());
  // A blank is skipped when the output already ends in one, so "a   b" becomes "a b". Leading and
  // trailing runs shrink to one blank and do not vanish. Tabs and line breaks are not counted as
  // blanks.
  for (Char c : text)
    if (!(c == Char(' ') && !out.empty() && out.back() == Char(' '))) out.push_back(c);
  return out;
}

template <typename Char>
Str<Char> NormalizeLineBreaksT(View<Char> text) {
  Str<Char> out;
  // The extra eighth is room for added characters; the string still grows by itself when a text
  // has more line breaks than that.
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (c == Char('\r')) {
      out.push_back(c);
      // A line feed right after the carriage return belongs to the same break and is skipped here,
      // since the next line writes one in any case. Text that already uses CR LF therefore comes
      // out unchanged.
      if (i + 1 < text.size() && text[i + 1] == Char('\n')) ++i;
      out.push_back(Char('\n'));
    } else if (c == Char('\n')) {
      out.push_back(Char('\r'));
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

template <typename Char>
Str<Char> CutTextAtWordT(View<Char> text, int64_t n) {
  const int64_t len = static_cast<int64_t>(text.size());
  if (len > n) {
    // Looks backwards from position n for a blank to cut at, but not below position 25, so a long
    // first word does not leave a tiny remainder. With n = 30 and a blank as the 28th character,
    // 27 characters remain.
    for (int64_t p = n; p >= 25; --p) {
      if (text[static_cast<size_t>(p - 1)] == Char(' ')) {
        text = text.substr(0, static_cast<size_t>(p - 1));
        break;
      }
    }
  }
  auto ends_with_mark = [&text] {
    if (text.empty()) return false;
    const Char c = text.back();
    return c == Char(',') || c == Char('-') || c == Char('.') || c == Char('|');
  };
  // One trailing mark goes whatever the length; further ones go only while more than 5 characters
  // are left. This also applies to text that was short enough from the start.
  if (ends_with_mark()) text.remove_suffix(1);
  while (text.size() > 5 && ends_with_mark()) text.remove_suffix(1);
  // Reached with a text still too long when no blank was found, or when n is below 25. The cut is
  // then made in mid-word, and a negative n gives an empty result.
  if (static_cast<int64_t>(text.size()) > n)
    text = text.substr(0, static_cast<size_t>(std::max<int64_t>(n, 0)));
  return Str<Char>(text);
}

template <typename Char>
int64_t LastCharPosT(Char ch, View<Char> text, int64_t n) {
  if (n <= 0 || text.empty()) return 0;
  // Only the first n characters are searched. For "/" in "a/b/c" with n = 3 the search sees "a/b"
  // and answers 2; an n beyond the end covers the whole text.
  const size_t limit = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(text.size())));
  const size_t at = text.substr(0, limit).rfind(ch);
  return at == View<Char>::npos ? 0 : static_cast<int64_t>(at) + 1;
}

template <typename Char>
Str<Char> StringReplaceExT(View<Char> text, View<Char> old, View<Char> replacement, int flags) {
  if (text.empty()) return {};
  // An empty pattern would be found at every position without moving the scan forward, so the text
  // is returned as it is.
  if (old.empty()) return Str<Char>(text);
  Str<Char> upper_text, upper_old;
  // The search runs over upper-case copies, while the output is cut from the original text. That
  // works because UpperCase keeps lengths, so an offset means the same place in both.
  View<Char> search = text, pattern = old;
  if (flags & kReplaceIgnoreCase) {
    upper_text = UpperCase(text);
    upper_old = UpperCase(old);
    search = upper_text;
    pattern = upper_old;
  }
  TBasicStringBuilder<Char> out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = search.find(pattern, pos);
    if (at == View<Char>::npos) break;
    out.Write(text.substr(pos, at - pos));
    out.Write(replacement);
    // Continues behind the match in the source, so replacements are never searched again and
    // matches do not overlap: replacing "aa" by "b" in "aaa" gives "ba".
    pos = at + old.size();
    if (!(flags & kReplaceAll)) break;
  }
  out.Write(text.substr(std::min(pos, text.size())));
  return out.GetString();
}

template <typename Char>
bool EndsWithAnyT(View<Char> text, const std::vector<Str<Char>>& endings) {
  // The comparison respects case. An empty string in the list matches any text, and an empty list
  // matches none.
  for (const Str<Char>& e : endings)
    if (text.ends_with(e)) return true;
  return false;
}

template <typename Char>
bool TryHexToIntT(View<Char> text, uint32_t& value) {
  value = 0;
  if (text.empty()) return false;
  for (Char c : text) {
    const int d = HexDigitValue(c);
    if (d < 0) return false;
    // Arithmetic is modulo 2^32, so only the last eight digits count: "123456789" gives
    // 0x23456789. After a bad character the value holds the digits read before it, so callers must
    // look at the result first.
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

template <typename Char>
int64_t FindLineEndT(View<Char> text, int64_t pos) {
  const int64_t len = static_cast<int64_t>(text.size());
  // Positions below 1 count as 1, and one past the end gives the length plus 1, which callers can
  // take as the end of the text.
  if (pos < 1) pos = 1;
  if (pos > len) return len + 1;
  size_t i = static_cast<size_t>(pos - 1);
  while (i < text.size() && text[i] != Char('\r') && text[i] != Char('\n')) ++i;
  if (i < text.size()) {
    const Char first = text[i++];
    // Two different break characters in a row form one break, two equal ones are two breaks. In
    // "ab\r\ncd" from position 1 the answer is 5, the "c"; in "ab\n\ncd" it is 4, the start of an
    // empty line.
    if (i < text.size() && (text[i] == Char('\r') || text[i] == Char('\n')) && text[i] != first)
      ++i;
  }
  return static_cast<int64_t>(i) + 1;
}

template <typename Char>
Str<Char> ReadLineT(View<Char> text, int64_t& pos) {
  const int64_t start = std::max<int64_t>(pos, 1);
  // Past the end pos stays as it is and the result is empty. A line that exists is never empty,
  // because its line break is returned with it, so an empty result marks the end of the text.
  if (start > static_cast<int64_t>(text.size())) return {};
  const int64_t end = FindLineEndT(text, start);
  pos = end;
  return Str<Char>(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start)));
}

template <typename Char>
bool IsAlphaNumericT(View<Char> text) {
  for (Char c : text) {
    const bool alnum =
        IsDigit(c) || (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z'));
    if (!alnum) return false;
  }
  // Empty text has no character to refuse and counts as alphanumeric, while AllDigits answers
  // false for it.
  return true;
}

template <typename Char>
bool SplitNameValueT(View<Char> text, Str<Char>& name, Str<Char>& value) {
  // Splits at the first equals sign, so later ones stay in the value: "a = b=c" gives "a" and
  // "b=c". Without one, name and value keep what they held before.
  const size_t eq = text.find(Char('='));
  if (eq == View<Char>::npos) return false;
  name = Str<Char>(TrimLow(text.substr(0, eq)));
  value = Str<Char>(TrimLow(text.substr(eq + 1)));
  return true;
}

template <typename Char>
int NaturalCompareT(View<Char> a_in, View<Char> b_in) {
  // Both sides are lowered first, so names that differ only in case compare as equal.
  const Str<Char> a = LowerCase(a_in), b = LowerCase(b_in);
  size_t i = 0, j = 0;
  for (;;) {
    const bool a_end = i >= a.size(), b_end = j >= b.size();
    // The text that ends first sorts first, so "file" comes before "file2".
    if (a_end || b_end) return a_end && b_end ? 0 : (a_end ? -1 : 1);
    // Numbers are compared only when both sides have a digit here; otherwise the single characters
    // decide.
    if (!IsDigit(a[i]) || !IsDigit(b[j])) {
      if (a[i] != b[j]) return Code(a[i]) < Code(b[j]) ? -1 : 1;
      ++i, ++j;
      continue;
    }
    // Leading zeros are counted apart, so that the lengths of the remaining digit runs show which
    // number is larger.
    size_t zeros_a = 0, zeros_b = 0;
    while (i < a.size() && a[i] == Char('0')) ++i, ++zeros_a;
    while (j < b.size() && b[j] == Char('0')) ++j, ++zeros_b;
    size_t run_a = 0, run_b = 0;
    while (i + run_a < a.size() && IsDigit(a[i + run_a])) ++run_a;
    while (j + run_b < b.size() && IsDigit(b[j + run_b])) ++run_b;
    // A longer run is a larger number, so "a2" sorts before "a10". Comparing lengths and then
    // digits avoids converting to an integer, so numbers of any length work without overflow.
    if (run_a != run_b) return run_a < run_b ? -1 : 1;
    for (size_t k = 0; k < run_a; ++k)
      if (a[i + k] != b[j + k]) return a[i + k] < b[j + k] ? -1 : 1;
    // Equal numbers are ordered by their zeros, fewer first: "a1" comes before "a01". This settles
    // the result at once, even if the texts differ further on.
    if (zeros_a != zeros_b) return zeros_a < zeros_b ? -1 : 1;
    i += run_a, j += run_b;
  }
}

template <typename Char>
int64_t CommonPrefixLengthT(View<Char> a, View<Char> b) {
  // The comparison is exact, including case, and counts units, so a UTF-16 prefix can end between
  // the halves of a surrogate pair.
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return static_cast<int64_t>(n);
}

template <typename Char>
int ParseTagAttributesT(View<Char> tag, Str<Char>& tag_name, std::vector<Str<Char>>& names,
                        int64_t& position, std::vector<Str<Char>>& values) {
  // The outputs are emptied first, since callers may reuse them. From here on names and values
  // grow and shrink together, so values[k] always belongs to names[k].
  tag_name.clear();
  names.clear();
  values.clear();
  const size_t len = tag.size();
  // Text that does not begin with "<" is reported as an error at position 1, with the three
  // outputs empty.
  if (len == 0 || tag[0] != Char('<')) {
    position = 1;
    return -1;
  }
  auto skip_space = [&](size_t k) {
    while (k < len && IsTagSpace(tag[k])) ++k;
    return k;
  };
  size_t i = 1;
  while (i < len && !IsTagSpace(tag[i]) && tag[i] != Char('>')) ++i;
  tag_name = Str<Char>(tag.substr(1, i - 1));
  for (;;) {
    i = skip_space(i);
    // A tag cut off before its ">" is accepted: the loop ends here and position becomes the length
    // plus 1.
    if (i >= len) break;
    if (tag[i] == Char('>')) {
      ++i;
      break;
    }
    // An equals sign with no name before it is an error, and position points at it: 4 for "<a
    // =x>". What was read up to there stays in the outputs.
    if (tag[i] == Char('=')) {
      position = static_cast<int64_t>(i) + 1;
      return -1;
    }
    // The current character is neither blank, "=" nor ">", so the name gets at least one character
    // and each round of the loop moves forward.
    const size_t name_start = i;
    while (i < len && !IsTagSpace(tag[i]) && tag[i] != Char('=') && tag[i] != Char('>')) ++i;
    names.emplace_back(tag.substr(name_start, i - name_start));
    // The empty value is added along with the name, so the lists stay equally long for a name
    // without a value and for the error return below.
    values.emplace_back();
    size_t k = skip_space(i);
    if (k >= len || tag[k] != Char('=')) continue;  // a name without a value
    const size_t eq = k;
    k = skip_space(k + 1);
    // An equals sign needs a value after it. "<a b=>" fails with position 5, the place of the
    // sign, and "b" is already listed with an empty value.
    if (k >= len || tag[k] == Char('>')) {
      position = static_cast<int64_t>(eq) + 1;
      return -1;
    }
    size_t value_start = k;
    if (tag[k] == Char('"') || tag[k] == Char('\'')) {
      // Only the same kind of quote ends the value, so the other kind, blanks and ">" can stand
      // inside it. If the closing quote is missing, the value runs to the end of the text.
      const Char quote = tag[k];
      value_start = ++k;
      while (k < len && tag[k] != quote) ++k;
      values.back() = Str<Char>(tag.substr(value_start, k - value_start));
      if (k < len) ++k;
    } else {
      while (k < len && !IsTagSpace(tag[k]) && tag[k] != Char('>')) ++k;
      values.back() = Str<Char>(tag.substr(value_start, k - value_start));
    }
    i = k;
  }
  // The slash of "<br />" is read as a name of its own and is taken off both lists here, so
  // callers do not see it as an attribute.
  if (!names.empty() && names.back().size() == 1 && names.back()[0] == Char('/')) {
    names.pop_back();
    values.pop_back();
  }
  // Points just behind the tag: in "<a b=1>x" the index i is 7 and position is 8, the "x". A
  // caller can continue scanning from there.
  position = static_cast<int64_t>(i) + 1;
  return 0;
}

// ---- Dates ----

// TDateTime 0 is 1899-12-30.
constexpr int64_t kDateTimeEpochDays = -25569;

locale_t UserLocale() {
  // Takes the locale from the user's environment without touching the process-wide one, so number
  // formats elsewhere are not affected. When the environment names an unknown locale, the "C"
  // locale is used.
  static const locale_t locale = [] {
    locale_t loc = newlocale(LC_ALL_MASK, "", locale_t(nullptr));
    return loc ? loc : newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  }();
  return locale;
}

}  // namespace

// ---- Memory and streams ----

std::unique_ptr<uint8_t[]> SafeGetMem(size_t size) {
  // Null is the answer for size 0 as well as for a failed allocation, so a caller that needs to
  // tell them apart has to check the size. Memory that is returned is filled with zeros.
  if (size == 0) return nullptr;
  // The non-throwing form: a size no heap can give answers null at once
  // (the address sanitizer aborts on a throwing one).
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]());
}

std::stringstream AnsiStrToStream(std::string_view bytes) {
  const auto mode = std::ios::in | std::ios::out | std::ios::binary;
  try {
    // Both positions start at 0, so a write replaces bytes from the beginning and does not append.
    // Should the copy fail, the caller receives an empty stream instead of an exception.
    return std::stringstream(std::string(bytes), mode);
  } catch (...) {
    return std::stringstream(mode);
  }
}

std::string StreamToAnsiStr(std::istream* stream) {
  if (!stream) return {};
  try {
    // An earlier read that ran into the end leaves the fail flag set, and the seek would then fail
    // too. The whole stream is read whatever its position was, and it is left at the end.
    stream->clear();
    if (!stream->seekg(0, std::ios::end)) return {};
    const std::streamoff size = stream->tellg();
    if (size <= 0 || !stream->seekg(0)) return {};
    std::string out(static_cast<size_t>(size), '\0');
    stream->read(out.data(), size);
    // Keeps only the bytes that were really read, so a short read does not leave zero bytes at the
    // end.
    out.resize(static_cast<size_t>(stream->gcount()));
    return out;
  } catch (...) {
    return {};
  }
}

bool SafeSetStreamSize(std::stringstream& stream, int64_t size) {
  try {
    std::string content = stream.str();
    // Negative and impossible sizes are thrown into the handler below, so they end like a failed
    // allocation: the stream is emptied and the result is false.
    if (size < 0 || static_cast<uint64_t>(size) > content.max_size())
      throw std::length_error("size");
    // With the fail flag set, tellg and tellp would answer -1 and the positions would be lost.
    stream.clear();
    const std::streamoff get = stream.tellg(), put = stream.tellp();
    content.resize(static_cast<size_t>(size));
    // Replacing the content resets both positions, which is why they were saved above. They are
    // limited to the new size: a read position of 8 in a stream cut to 5 bytes becomes 5. Bytes
    // gained by growing are zero.
    stream.str(std::move(content));
    stream.seekg(std::clamp<std::streamoff>(get, 0, size));
    stream.seekp(std::clamp<std::streamoff>(put, 0, size));
    return true;
  } catch (...) {
    stream.str(std::string());
    stream.clear();
    return false;
  }
}

std::u16string SafeDateTimeToStr(double value) {
  // Rejects NaN and infinity as well as huge numbers before the conversion to an integer below,
  // which would be undefined for them.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return {};
  const double day = std::trunc(value);
  // The fraction counts forward from midnight for negative dates too: -1.25 is day -1, 1899-12-29,
  // at 06:00, since 0.25 of a day is 21,600,000 ms.
  int64_t ms = std::llround(std::fabs(value - day) * 86400000.0);
  // Rounding can reach a full day, which would give hour 24; the last millisecond of the day is
  // used instead.
  if (ms >= 86400000) ms = 86399999;
  const int64_t days = static_cast<int64_t>(day) + kDateTimeEpochDays;
  int year, month, mday, unused;  // the time of day comes from ms
  if (!DecodeDateTime(day, year, month, mday, unused, unused, unused, unused)) return {};
  TDateTime new_year = 0;
  TryEncodeDateTime(year, 1, 1, 0, 0, 0, 0, new_year);
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = mday;
  tm.tm_hour = static_cast<int>(ms / 3600000);
  tm.tm_min = static_cast<int>(ms / 60000 % 60);
  tm.tm_sec = static_cast<int>(ms / 1000 % 60);
  // The remainder of a negative day number lies between -6 and 0, so 11 is added to make it
  // positive. Day 0 gives 11 % 7 = 4, which is Thursday when Sunday is 0.
  tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  tm.tm_yday = static_cast<int>(day - new_year);
  const locale_t loc = UserLocale();
  if (!loc) return {};
  char buf[128];
  const size_t n = strftime_l(buf, sizeof buf, "%x %X", &tm, loc);
  // strftime_l returns 0 when the text does not fit into the buffer, whose contents are then
  // undefined.
  if (n == 0) return {};
  // The bytes are in the encoding of the user's locale, which may or may not be UTF-8, so the
  // encoding is detected.
  return AnsiOrUtf8ToStr(std::string_view(buf, n));
}

// ---- Conversions ----

std::string WideToUtf8(std::u16string_view wide) {
  return platform::Utf16ToUtf8(wide);
}

std::u16string Utf8ToWide(std::string_view bytes) {
  return platform::Utf8ToUtf16(bytes);
}

std::u16string AnsiOrUtf8ToStr(std::string_view bytes) {
  bool multi_byte = false;
  for (char c : bytes)
    if (Code(c) >= 0x80) {
      multi_byte = true;
      break;
    }
  // UTF-8 is chosen only when there is a byte from 128 up and the whole text is valid. The bytes
  // C3 A9 are read as one character, while a lone E9 is not valid UTF-8 and goes through the ANSI
  // code page.
  if (multi_byte && platform::IsValidUtf8(bytes)) return platform::Utf8ToUtf16(bytes);
  return platform::AnsiToUtf16(bytes);
}

std::u16string CodePageToWide(std::string_view bytes, int code_page) {
  return platform::CodePageToUtf16(bytes, code_page);
}

std::string WideToCodePage(std::u16string_view wide, int code_page) {
  return platform::Utf16ToCodePage(wide, code_page);
}

std::string CodePointToUtf8(uint32_t code) {
  std::string out;
  // The size of the code picks one to four bytes, each following byte carrying six bits: 0x20AC
  // becomes E2 82 AC. Codes above 0x1FFFFF match no branch and give an empty string.
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code <= 0xFFFF) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code <= 0x1FFFFF) {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return out;
}

namespace {

// One table row: an id, whole or primary depending on the table, and its code page, where 0 stands
// for none.
struct LocaleCodePage {
  uint32_t id;
  int code_page;
};

// Whole locale ids whose code page depends on the script or region.
constexpr LocaleCodePage kLocaleExceptions[] = {
    {0x0404, 950},  {0x0C04, 950},  {0x1404, 950},  {0x7C04, 950},  {0x081A, 1250},
    {0x101A, 1250}, {0x141A, 1250}, {0x181A, 1250}, {0x241A, 1250}, {0x2C1A, 1250},
    {0x0C1A, 1251}, {0x1C1A, 1251}, {0x201A, 1251}, {0x281A, 1251}, {0x301A, 1251},
    {0x082C, 1251}, {0x0843, 1251}, {0x0850, 0},    {0x045D, 0},
};

// Primary language ids (the low ten bits of a locale id) and their code pages.
constexpr LocaleCodePage kLanguageCodePages[] = {
    {0x04, 936},  {0x11, 932},  {0x12, 949},  {0x1E, 874},  {0x2A, 1258}, {0x05, 1250},
    {0x0E, 1250}, {0x15, 1250}, {0x18, 1250}, {0x1A, 1250}, {0x1B, 1250}, {0x1C, 1250},
    {0x24, 1250}, {0x02, 1251}, {0x19, 1251}, {0x22, 1251}, {0x23, 1251}, {0x28, 1251},
    {0x2F, 1251}, {0x3F, 1251}, {0x40, 1251}, {0x44, 1251}, {0x50, 1251}, {0x6D, 1251},
    {0x85, 1251}, {0x08, 1253}, {0x1F, 1254}, {0x2C, 1254}, {0x43, 1254}, {0x0D, 1255},
    {0x01, 1256}, {0x20, 1256}, {0x29, 1256}, {0x80, 1256}, {0x8C, 1256}, {0x25, 1257},
    {0x26, 1257}, {0x27, 1257}, {0x03, 1252}, {0x06, 1252}, {0x07, 1252}, {0x09, 1252},
    {0x0A, 1252}, {0x0B, 1252}, {0x0C, 1252}, {0x0F, 1252}, {0x10, 1252}, {0x13, 1252},
    {0x14, 1252}, {0x16, 1252}, {0x17, 1252}, {0x1D, 1252}, {0x21, 1252}, {0x2D, 1252},
    {0x32, 1252}, {0x34, 1252}, {0x35, 1252}, {0x36, 1252}, {0x38, 1252}, {0x3B, 1252},
    {0x3C, 1252}, {0x3E, 1252}, {0x41, 1252}, {0x52, 1252}, {0x56, 1252}, {0x5D, 1252},
    {0x62, 1252}, {0x64, 1252}, {0x68, 1252}, {0x6A, 1252}, {0x6B, 1252}, {0x6C, 1252},
    {0x6E, 1252}, {0x70, 1252}, {0x7A, 1252}, {0x7C, 1252}, {0x7E, 1252}, {0x82, 1252},
    {0x83, 1252}, {0x84, 1252}, {0x87, 1252}, {0x88, 1252},
};

}  // namespace

int LocaleAnsiCodePage(uint32_t locale_id) {
  // The neutral, user and system defaults and the invariant locale: our
  // ANSI code page.
  if (locale_id == 0 || locale_id == 0x0400 || locale_id == 0x0800 || locale_id == 0x007F)
    return kCodePageAnsi;
  if (locale_id > 0xFFFF) return 0;  // sort ids are not locales of their own
  // Whole ids go first, because the language rows would answer differently: 0x0404 gives 950 here,
  // while its low ten bits, 0x04, lead to 936. A row with 0 also ends the search.
  for (const LocaleCodePage& e : kLocaleExceptions)
    if (e.id == locale_id) return e.code_page;
  // The low ten bits drop the region, so 0x0407 and 0x0807 both become 0x07 and give 1252.
  for (const LocaleCodePage& e : kLanguageCodePages)
    if (e.id == (locale_id & 0x3FF)) return e.code_page;
  return 0;  // unknown, or a language written in Unicode only
}

// ---- Cleaning ----

char AsciiLower(char ch) {
  // Changes just the 26 ASCII letters and needs no locale, so results are the same on every
  // system. Use it for keywords and extensions; LowerCase above also maps accented letters.
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch;
}

char16_t AsciiLower(char16_t ch) {
  return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch + 32) : ch;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = AsciiLower(ch);
  return out;
}

std::u16string AsciiLower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& ch : out) ch = AsciiLower(ch);
  return out;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  // The comparison respects case, and an empty prefix matches any text.
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The result points into the caller's text and is valid only as long as that text is. Codes up to
// 32 count as blanks, control characters included.
std::u16string_view TrimView(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return text;
}

// The cast is needed because bytes from 128 up can be negative as plain char and would then be
// trimmed away like blanks.
std::string_view TrimView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::u16string TrimRightBlanks(std::u16string_view text) {
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return std::u16string(text);
}

std::u16string IntToStr(int64_t value) {
  std::string digits = std::to_string(value);
  // Digits and the minus sign are ASCII, so widening each char gives the right UTF-16 unit.
  return std::u16string(digits.begin(), digits.end());
}

std::u16string TrimQuotes(std::u16string_view text) {
  return TrimQuotesT(text);
}
std::string TrimQuotes(std::string_view text) {
  return TrimQuotesT(text);
}
std::u16string EscapeLineBreaks(std::u16string_view text) {
  return EscapeLineBreaksT(text);
}
std::string EscapeLineBreaks(std::string_view text) {
  return EscapeLineBreaksT(text);
}
std::u16string UnescapeLineBreaks(std::u16string_view text) {
  return UnescapeLineBreaksT(text);
}
std::string UnescapeLineBreaks(std::string_view text) {
  return UnescapeLineBreaksT(text);
}
std::u16string LineBreaksToSpaces(std::u16string_view text) {
  return LineBreaksToSpacesT(text);
}
std::string LineBreaksToSpaces(std::string_view text) {
  return LineBreaksToSpacesT(text);
}
std::u16string DeleteControlChars(std::u16string_view text) {
  return DeleteControlCharsT(text);
}
std::string DeleteControlChars(std::string_view text) {
  return DeleteControlCharsT(text);
}
std::u16string ControlCharsToSpaces(std::u16string_view text) {
  return ControlCharsToSpacesT(text);
}
std::string AnsiControlCharsToSpaces(std::string_view bytes) {
  return ControlCharsToSpacesT(bytes);
}
std::u16string CollapseSpaces(std::u16string_view text) {
  return CollapseSpacesT(text);
}
std::string AnsiCollapseSpaces(std::string_view bytes) {
  return CollapseSpacesT(bytes);
}
std::u16string NormalizeLineBreaks(std::u16string_view text) {
  return NormalizeLineBreaksT(text);
}
std::string AnsiNormalizeLineBreaks(std::string_view bytes) {
  return NormalizeLineBreaksT(bytes);
}
std::u16string CutTextAtWord(std::u16string_view text, int64_t n) {
  return CutTextAtWordT(text, n);
}
std::string CutTextAtWord(std::string_view text, int64_t n) {
  return CutTextAtWordT(text, n);
}
std::u16string DeleteAmpersands(std::u16string_view caption) {
  // Every ampersand goes, so a doubled one disappears completely and does not leave a single one.
  return DropChars(caption, [](char16_t c) { return c == u'&'; });
}
std::string DeleteAmpersands(std::string_view caption) {
  return DropChars(caption, [](char c) { return c == '&'; });
}

// ---- Search and replace ----

int64_t LastCharPos(char16_t ch, std::u16string_view text, int64_t n) {
  return LastCharPosT(ch, text, n);
}
int64_t LastCharPos(char ch, std::string_view text, int64_t n) {
  return LastCharPosT(ch, text, n);
}

std::u16string StringReplaceEx(std::u16string_view text, std::u16string_view old,
                               std::u16string_view replacement, int flags) {
  return StringReplaceExT(text, old, replacement, flags);
}
std::string AnsiStringReplaceEx(std::string_view bytes, std::string_view old,
                                std::string_view replacement, int flags) {
  return StringReplaceExT(bytes, old, replacement, flags);
}
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view old,
                          std::u16string_view replacement) {
  return StringReplaceExT(text, old, replacement, kReplaceAll);
}
std::string AnsiReplaceAll(std::string_view bytes, std::string_view old,
                           std::string_view replacement) {
  return StringReplaceExT(bytes, old, replacement, kReplaceAll);
}

bool EndsWithAny(std::u16string_view text, const std::vector<std::u16string>& endings) {
  return EndsWithAnyT(text, endings);
}
bool EndsWithAny(std::string_view text, const std::vector<std::string>& endings) {
  return EndsWithAnyT(text, endings);
}

// ---- URL escapes and character references ----

namespace {

// The character of one ANSI byte; 0 when the byte gives none on its own.
char16_t AnsiByteToChar(uint8_t byte) {
  // 0 is the answer for "no character", so a zero byte is treated that way too. UnescapeUrlText
  // then tries to read it as half of a two-byte escape.
  if (byte == 0) return 0;
  const char c = static_cast<char>(byte);
  const std::u16string s = platform::AnsiToUtf16(std::string_view(&c, 1));
  return s.size() == 1 && s[0] != kReplacementChar ? s[0] : char16_t(0);
}

// The value of `count` hexadecimal digits at text[at]; -1 when they are not
// all there.
int HexAt(std::u16string_view text, size_t at, size_t count) {
  // Checked before any digit is read, so an escape cut off by the end of the text is refused.
  // Callers ask for 2 or 4 digits, which fit easily into an int.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (size_t k = 0; k < count; ++k) {
    const int d = HexDigitValue(text[at + k]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// Appends a character reference's value; beyond the 16-bit range as a
// surrogate pair, beyond Unicode as U+FFFD.
void AppendCodePoint(TStringBuilder& out, uint32_t code) {
  if (code <= 0xFFFF) {
    out.WriteChar(static_cast<char16_t>(code));
  } else if (code <= 0x10FFFF) {
    // The 20 bits left after the subtraction are split in two halves. For 0x1F600 they are 0xF600,
    // which gives the pair D83D DE00.
    code -= 0x10000;
    out.WriteChar(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.WriteChar(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  } else {
    out.WriteChar(kReplacementChar);
  }
}

// The value of a numeric reference body ("#65", "#x42"); -1 when it is not
// one. Values past Unicode are held at 0x110000.
int64_t NumericReferenceValue(std::u16string_view body) {
  if (body.size() < 2 || body[0] != u'#') return -1;
  // Only a small "x" starts the hexadecimal form; with "#X42" the capital fails as a decimal digit
  // and the result is -1.
  const bool hex = body[1] == u'x';
  const std::u16string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return -1;
  int64_t value = 0;
  for (char16_t c : digits) {
    const int d = hex ? HexDigitValue(c) : (IsDigit(c) ? c - u'0' : -1);
    if (d < 0) return -1;
    // The limit is applied after each digit, so no number of digits can overflow. 0x110000 is just
    // past Unicode, and AppendCodePoint writes U+FFFD for it.
    value = std::min<int64_t>(value * (hex ? 16 : 10) + d, 0x110000);
  }
  return value;
}

}  // namespace

std::u16string UnescapeUrlText(std::u16string_view text) {
  TStringBuilder out;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c != u'%') {
      out.WriteChar(c);
      ++i;
      continue;
    }
    // The form with "u" and four digits holds a whole UTF-16 unit. If the digits are not all
    // there, the two-digit attempt below fails on the "u" and the percent sign is kept as text.
    if (i + 1 < text.size() && text[i + 1] == u'u') {
      const int unit = HexAt(text, i + 2, 4);
      if (unit >= 0) {
        out.WriteChar(static_cast<char16_t>(unit));
        i += 6;
        continue;
      }
    }
    const int low = HexAt(text, i + 1, 2);
    if (low >= 0) {
      if (const char16_t ch = AnsiByteToChar(static_cast<uint8_t>(low))) {
        out.WriteChar(ch);
        i += 3;
        continue;
      }
      // A byte that is no character by itself is joined with the escape after it, low byte first:
      // "%00%41" gives the unit 0x4100.
      const int high = i + 3 < text.size() && text[i + 3] == u'%' ? HexAt(text, i + 4, 2) : -1;
      if (high >= 0) {
        out.WriteChar(static_cast<char16_t>(high << 8 | low));
        i += 6;
        continue;
      }
    }
    // Not a usable escape: the percent sign stays, and the characters behind it are read as
    // ordinary text.
    out.WriteChar(u'%');
    ++i;
  }
  return out.GetString();
}

std::string UrlDecodeAnsi(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Both digits must be present and valid, otherwise the percent sign is copied. A decoded byte
    // is not looked at again, so "%2541" gives "%41", and a plus sign stays a plus sign.
    if (bytes[i] == '%' && i + 2 < bytes.size() && HexDigitValue(bytes[i + 1]) >= 0 &&
        HexDigitValue(bytes[i + 2]) >= 0) {
      out.push_back(
          static_cast<char>(HexDigitValue(bytes[i + 1]) * 16 + HexDigitValue(bytes[i + 2])));
      i += 2;
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

bool TryHexToInt(std::u16string_view text, uint32_t& value) {
  return TryHexToIntT(text, value);
}
bool TryHexToInt(std::string_view text, uint32_t& value) {
  return TryHexToIntT(text, value);
}

std::u16string DecodeNumericEntities(std::u16string_view text) {
  TStringBuilder out;
  size_t semicolon = 0;  // the next ";" at or after the scan, found once per run
  bool semicolon_known = false;
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find(u'&', i);
    if (amp == std::u16string_view::npos) break;
    out.Write(text.substr(i, amp - i));
    i = amp;
    // A new search is needed only when the known semicolon lies behind the ampersand. If none was
    // found before, none can follow later, so a text full of ampersands is not searched to its end
    // each time.
    if (!semicolon_known || (semicolon != std::u16string_view::npos && semicolon <= amp)) {
      semicolon = text.find(u';', amp + 1);
      semicolon_known = true;
    }
    if (semicolon != std::u16string_view::npos && semicolon > amp + 1) {
      const std::u16string_view body = text.substr(amp + 1, semicolon - amp - 1);
      int64_t code = NumericReferenceValue(body);
      // Names are looked up only for bodies without "#", so a malformed number is never taken for
      // a name. The body has at least one character because the semicolon lies beyond amp + 1.
      if (code < 0 && body[0] != u'#') code = HtmlEntityCode(body);
      if (code >= 0) {
        AppendCodePoint(out, static_cast<uint32_t>(code));
        i = semicolon + 1;
        continue;
      }
    }
    // Only the ampersand is passed over, so a reference starting inside the failed one is still
    // found: "&#x&#65;" becomes "&#xA". Decoded characters are not scanned again, and "&#38;#65;"
    // gives "&#65;".
    out.WriteChar(u'&');
    ++i;
  }
  out.Write(text.substr(std::min(i, text.size())));
  return out.GetString();
}

namespace {

// Folded forms of the Windows-1252 letters from 128 up; null where the byte
// stays itself.
struct FoldRange {
  // Both ends belong to the range, so a single letter has first equal to last.
  uint8_t first, last;
  const char* folded;
};
constexpr FoldRange kFolds[] = {
    {138, 138, "s"},  {154, 154, "s"},  {140, 140, "oe"}, {156, 156, "oe"}, {159, 159, "y"},
    {221, 221, "y"},  {253, 253, "y"},  {255, 255, "y"},  {192, 197, "a"},  {224, 229, "a"},
    {198, 198, "ae"}, {230, 230, "ae"}, {199, 199, "c"},  {231, 231, "c"},  {200, 203, "e"},
    {232, 235, "e"},  {204, 207, "i"},  {236, 239, "i"},  {208, 208, "d"},  {209, 209, "n"},
    {241, 241, "n"},  {210, 214, "o"},  {216, 216, "o"},  {240, 240, "o"},  {242, 246, "o"},
    {248, 248, "o"},  {217, 220, "u"},  {249, 252, "u"},  {223, 223, "ss"},
};

}  // namespace

std::string FoldCharToAscii(char byte) {
  const uint8_t b = static_cast<uint8_t>(byte);
  // ASCII capitals are lowered here, and the table gives lower-case text as well, so both cases of
  // a listed letter fold to the same result. That result can be two characters long, as "ae" for
  // 198.
  if (b >= 'A' && b <= 'Z') return std::string(1, static_cast<char>(b + 32));
  for (const FoldRange& f : kFolds)
    if (b >= f.first && b <= f.last) return f.folded;
  return std::string(1, byte);
}

std::string EntityToChar(std::string_view reference) {
  // The shortest reference has one character between "&" and ";"; anything else gives an empty
  // string.
  if (reference.size() < 3 || reference.front() != '&' || reference.back() != ';') return {};
  const std::string_view name = reference.substr(1, reference.size() - 2);
  const int code = HtmlEntityCode(name);
  // The letters of Latin-1: 192 to 255 without the signs 215 and 247.
  if (code < 192 || code > 255 || code == 215 || code == 247) return {};
  // Comes before the general folding, which would turn codes 199 and 231 into a plain "c".
  if (name == "Ccedil" || name == "ccedil") return "c,";
  // Codes 192 to 255 are the same in Latin-1 and Windows-1252, so the code can be used directly as
  // the byte that the folding table expects.
  return FoldCharToAscii(static_cast<char>(code));
}

// ---- Lines and words ----

int64_t FindAnsiLineEnd(std::string_view bytes, int64_t pos) {
  return FindLineEndT(bytes, pos);
}
int64_t FindLineEnd(std::u16string_view text, int64_t pos) {
  return FindLineEndT(text, pos);
}
std::string ReadAnsiLine(std::string_view bytes, int64_t& pos) {
  return ReadLineT(bytes, pos);
}
std::u16string ReadLine(std::u16string_view text, int64_t& pos) {
  return ReadLineT(text, pos);
}

std::string FirstAnsiLine(std::string_view bytes) {
  int64_t pos = 1;
  // The line break, if there is one, is part of the returned line.
  return ReadLineT(bytes, pos);
}

std::string ReadAnsiWord(std::string_view bytes, int64_t& pos) {
  size_t i = static_cast<size_t>(std::max<int64_t>(pos, 1) - 1);
  while (i < bytes.size() && Code(bytes[i]) <= 32) ++i;
  if (i >= bytes.size()) {
    // Unlike ReadLineT, which leaves pos alone at the end, this moves it to the length plus 1,
    // past any trailing blanks.
    pos = static_cast<int64_t>(bytes.size()) + 1;
    return {};
  }
  const size_t start = i;
  while (i < bytes.size() && Code(bytes[i]) > 32) ++i;
  // Stops on the blank behind the word, which the next call skips. In "ab cd" from position 1 the
  // word is "ab" and pos becomes 3.
  pos = static_cast<int64_t>(i) + 1;
  return std::string(bytes.substr(start, i - start));
}

bool IsAlphaNumeric(std::u16string_view text) {
  return IsAlphaNumericT(text);
}
bool IsAlphaNumeric(std::string_view text) {
  return IsAlphaNumericT(text);
}

bool SplitAnsiNameValue(std::string_view bytes, std::string& name, std::string& value) {
  return SplitNameValueT(bytes, name, value);
}
bool SplitNameValue(std::u16string_view text, std::u16string& name, std::u16string& value) {
  return SplitNameValueT(text, name, value);
}

bool HasUtf16Bom(std::string_view bytes) {
  // Accepts both byte orders and does not say which one was found.
  return bytes.size() >= 2 &&
         ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

// ---- Comparison ----

int NaturalCompareText(std::u16string_view a, std::u16string_view b) {
  return NaturalCompareT(a, b);
}
int NaturalCompareText(std::string_view a, std::string_view b) {
  return NaturalCompareT(a, b);
}
int64_t CommonPrefixLength(std::u16string_view a, std::u16string_view b) {
  return CommonPrefixLengthT(a, b);
}
int64_t AnsiCommonPrefixLength(std::string_view a, std::string_view b) {
  return CommonPrefixLengthT(a, b);
}

// ---- Tag scanning ----

int ParseTagAttributes(std::string_view tag, std::string& tag_name, std::vector<std::string>& names,
                       int64_t& position, std::vector<std::string>& values) {
  return ParseTagAttributesT(tag, tag_name, names, position, values);
}
int ParseTagAttributes(std::u16string_view tag, std::u16string& tag_name,
                       std::vector<std::u16string>& names, int64_t& position,
                       std::vector<std::u16string>& values) {
  return ParseTagAttributesT(tag, tag_name, names, position, values);
}

// ---- Hashes ----

uint32_t RotateLeft32(uint32_t value, int n) {
  // Masking makes any n valid: 33 rotates by 1, and -1 becomes 31, a rotation to the right by 1. A
  // shift by 32 is undefined in C++, so 0 is answered separately.
  const unsigned s = static_cast<unsigned>(n) & 31u;
  return s == 0 ? value : (value << s) | (value >> (32 - s));
}

uint32_t ElfHash(std::string_view bytes, uint32_t start) {
  uint32_t h = start;
  for (char c : bytes) {
    h = (h << 4) + Code(c);
    const uint32_t top = h & 0xF0000000u;
    // The top four bits are folded into bits 4 to 7 and then cleared, which keeps the hash within
    // 28 bits. From 0x0ABCDEF1 the byte 0x41 gives 0xABCDEF51 and then 0x0BCDEFF1. Passing one
    // result as the next start hashes a text in pieces.
    if (top != 0) h = (h ^ (top >> 24)) & ~top;
  }
  return h;
}

std::string StrHashText(std::string_view bytes) {
  uint32_t multiplicative = 0;
  // The product wraps modulo 2^32, which is well defined for unsigned values and part of the hash.
  for (char c : bytes) multiplicative = multiplicative * 65599u + Code(c);
  // Any byte clears the top four bits, so the ELF part has 7 digits; the
  // mask keeps the empty text (the bare start value) at 7 as well.
  const uint32_t elf = ElfHash(bytes, kStrHashElfStart) & 0x0FFFFFFFu;
  // The text is always 15 digits, 7 and then 8, with leading zeros kept, so equal hashes give
  // equal strings; the buffer has room for them and the closing zero.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%07X%08X", static_cast<unsigned>(elf),
                static_cast<unsigned>(multiplicative));
  return buf;
}

bool AllDigits(std::u16string_view text) {
  // Empty text is refused explicitly, because all_of answers true for an empty range. Only ASCII
  // digits count.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace sorvane

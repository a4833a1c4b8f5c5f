// The system's own text helpers: conversions between UTF-8, code pages and
// wide text; cleaning of titles and captions; replacement with flags; URL
// escapes and HTML character references; folding of accented letters for
// matching; lines and words of byte text; natural comparison; a small
// tag-attribute scanner; memory and stream helpers; the two string hashes
// that derived file names are made of.
//
// Wide text is std::u16string, byte text std::string (UTF-8 or the ANSI code
// page, Windows-1252). Most functions exist in both forms: where the byte form
// has a name of its own it carries the "Ansi" prefix, otherwise it is an
// overload of the same name.
//
// Positions are 1-based, in what the functions take and in what they give
// (LastCharPos, FindLineEnd, ReadLine, ReadAnsiWord, ParseTagAttributes, ...),
// so that a position is 0 only where it means "not found"; string_view
// indexes are 0-based, so callers subtract 1 when they index.
//
// Nothing here throws; failures show in the result (false, -1, empty).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace sorvane {

// ---- Memory and streams ----------------------------------------------------

// A zeroed block of `size` bytes; empty when the allocation fails.
std::unique_ptr<uint8_t[]> SafeGetMem(size_t size);

// Releases an owned object and clears its owner. Destructors are noexcept
// in this code base; a type that declares a throwing destructor has its
// exception swallowed here, so a release never breaks the caller's cleanup.
template <typename T>
void SafeFreeAndNil(std::unique_ptr<T>& obj) noexcept {
  T* raw = obj.release();
  if (!raw) return;
  if constexpr (std::is_nothrow_destructible_v<T>) {
    std::default_delete<T>()(raw);
  } else {
    try {
      std::default_delete<T>()(raw);
    } catch (...) {
    }
  }
}

// A new memory stream holding the bytes, positioned at 0.
std::stringstream AnsiStrToStream(std::string_view bytes);
// The whole content from position 0; empty for a null or failed stream. The
// stream's read position is left at the end.
std::string StreamToAnsiStr(std::istream* stream);
// Sets the size of a memory stream (cut or padded with zero bytes), keeping
// the positions within the new size; when that fails, the size becomes 0 and
// the result is false.
bool SafeSetStreamSize(std::stringstream& stream, int64_t size);
// A TDateTime (days from 1899-12-30) as date and time text in the user's
// locale format ("%x %X"); empty for a value outside years 1 to 9999.
std::u16string SafeDateTimeToStr(double value);

// ---- Conversions -------------------------------------------------------------

// True for a text of one or more ASCII digits and nothing else.
bool AllDigits(std::u16string_view text);
std::string WideToUtf8(std::u16string_view wide);
// Invalid sequences become U+FFFD.
std::u16string Utf8ToWide(std::string_view bytes);
// UTF-8 when the bytes are valid UTF-8 with at least one multi-byte sequence,
// else the ANSI code page.
std::u16string AnsiOrUtf8ToStr(std::string_view bytes);
// Through any Windows code page number (1252 and 437 by our own tables).
std::u16string CodePageToWide(std::string_view bytes, int code_page);
std::string WideToCodePage(std::u16string_view wide, int code_page);
// The bytes of one code point: 1 byte below 0x80, 2 below 0x800, 3 up to
// 0xFFFF (surrogate values included, as any other), 4 up to 0x1FFFFF; empty
// above.
std::string CodePointToUtf8(uint32_t code);
// The default ANSI code page of a Windows locale id; 0 for locales without
// one (Unicode-only) and for unknown ids.
int LocaleAnsiCodePage(uint32_t locale_id);

// ---- Cleaning ------------------------------------------------------------------

// Trims characters <= 32 at both ends, then every leading and trailing '"'
// and '\''.
std::u16string TrimQuotes(std::u16string_view text);
std::string TrimQuotes(std::string_view text);
// LF -> char 1, CR -> char 2, so a value fits on one line of a record file.
std::u16string EscapeLineBreaks(std::u16string_view text);
std::string EscapeLineBreaks(std::string_view text);
std::u16string UnescapeLineBreaks(std::u16string_view text);
std::string UnescapeLineBreaks(std::string_view text);
// Each CR and each LF becomes a blank.
std::u16string LineBreaksToSpaces(std::u16string_view text);
std::string LineBreaksToSpaces(std::string_view text);
// Removes every character below 32 except TAB, LF and CR.
std::u16string DeleteControlChars(std::u16string_view text);
std::string DeleteControlChars(std::string_view text);
// Every character below 32 becomes a blank.
std::u16string ControlCharsToSpaces(std::u16string_view text);
std::string AnsiControlCharsToSpaces(std::string_view bytes);
// Every run of blanks becomes one blank (other white space untouched).
std::u16string CollapseSpaces(std::u16string_view text);
std::string AnsiCollapseSpaces(std::string_view bytes);
// Lone CR and lone LF become CR LF; existing CR LF pairs stay.
std::u16string NormalizeLineBreaks(std::u16string_view text);
std::string AnsiNormalizeLineBreaks(std::string_view bytes);
// Shortens a title to at most n characters, preferably at a blank after
// position 25, and drops a final ",", "-", "." or "|".
std::u16string CutTextAtWord(std::u16string_view text, int64_t n);
std::string CutTextAtWord(std::string_view text, int64_t n);
// Removes every "&" (menu accelerator marks).
std::u16string DeleteAmpersands(std::u16string_view caption);
std::string DeleteAmpersands(std::string_view caption);

// ---- Small ASCII and number helpers -----------------------------------------

// A..Z become a..z; every other character stays.
char AsciiLower(char ch);
char16_t AsciiLower(char16_t ch);
std::string AsciiLower(std::string_view text);
std::u16string AsciiLower(std::u16string_view text);
// True when text begins with prefix (case-sensitive).
bool StartsWith(std::u16string_view text, std::u16string_view prefix);
// Without the characters <= 32 at both ends (bytes >= 0x80 are kept). The
// result points into text.
std::u16string_view TrimView(std::u16string_view text);
std::string_view TrimView(std::string_view text);
// Without the characters <= 32 at the end.
std::u16string TrimRightBlanks(std::u16string_view text);
// The decimal digits of a number, with "-" when negative.
std::u16string IntToStr(int64_t value);

// ---- Search and replace ------------------------------------------------------

// The 1-based position of the last `ch` within the first n characters; 0 when
// absent or n <= 0.
int64_t LastCharPos(char16_t ch, std::u16string_view text, int64_t n);
int64_t LastCharPos(char ch, std::string_view text, int64_t n);

constexpr int kReplaceAll = 1;         // every occurrence, not only the first
constexpr int kReplaceIgnoreCase = 2;  // compare upper-cased copies
// An empty `old` never matches.
std::u16string StringReplaceEx(std::u16string_view text, std::u16string_view old,
                               std::u16string_view replacement, int flags);
std::string AnsiStringReplaceEx(std::string_view bytes, std::string_view old,
                                std::string_view replacement, int flags);
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view old,
                          std::u16string_view replacement);
std::string AnsiReplaceAll(std::string_view bytes, std::string_view old,
                           std::string_view replacement);
// True when the text ends with one of the endings (case-sensitive).
bool EndsWithAny(std::u16string_view text, const std::vector<std::u16string>& endings);
bool EndsWithAny(std::string_view text, const std::vector<std::string>& endings);

// ---- URL escapes and character references ------------------------------------

// Decodes "%uXXXX" (a UTF-16 unit) and "%XX" (an ANSI byte; a byte that gives
// no character on its own pairs with a following "%XX" as low and high byte).
std::u16string UnescapeUrlText(std::u16string_view text);
// Each "%" with two hexadecimal digits becomes that byte.
std::string UrlDecodeAnsi(std::string_view bytes);
// True when the text is non-empty and all hexadecimal digits; `value` holds
// the digits read (modulo 2^32), also those before a failure.
bool TryHexToInt(std::u16string_view text, uint32_t& value);
bool TryHexToInt(std::string_view text, uint32_t& value);
// Replaces "&#NNN;", "&#xHHH;" and named references (HTML 4.01, names
// case-sensitive); unknown references stay as they are.
std::u16string DecodeNumericEntities(std::u16string_view text);
// The lower-case ASCII form of one Windows-1252 byte for matching: accents
// removed, ligatures spelled out ("ae", "oe", "ss").
std::string FoldCharToAscii(char byte);
// The folded form of a named Latin-1 letter reference written with "&" and
// ";" ("&eacute;" -> "e"); empty when unknown.
std::string EntityToChar(std::string_view reference);

// ---- Lines and words -----------------------------------------------------------

// The 1-based position after the line starting at pos: CR LF and LF CR count
// as one break and are stepped over; the length + 1 at the end of the text.
int64_t FindAnsiLineEnd(std::string_view bytes, int64_t pos);
int64_t FindLineEnd(std::u16string_view text, int64_t pos);
// The line at pos with its break; pos moves past it. Empty (pos unchanged)
// when nothing is left.
std::string ReadAnsiLine(std::string_view bytes, int64_t& pos);
std::u16string ReadLine(std::u16string_view text, int64_t& pos);
std::string FirstAnsiLine(std::string_view bytes);
// Skips bytes <= 32, then takes the run of bytes > 32; pos moves past it.
std::string ReadAnsiWord(std::string_view bytes, int64_t& pos);
// True when every character is an ASCII letter or digit (also for "").
bool IsAlphaNumeric(std::u16string_view text);
bool IsAlphaNumeric(std::string_view text);
// Splits at the first "=" and trims both parts; false (outputs untouched)
// without "=".
bool SplitAnsiNameValue(std::string_view bytes, std::string& name, std::string& value);
bool SplitNameValue(std::u16string_view text, std::u16string& name, std::u16string& value);
// True when the bytes begin with FF FE or FE FF.
bool HasUtf16Bom(std::string_view bytes);

// ---- Comparison ----------------------------------------------------------------

// -1, 0 or 1, ignoring case, with runs of digits compared by value ("file2"
// before "file10").
int NaturalCompareText(std::u16string_view a, std::u16string_view b);
int NaturalCompareText(std::string_view a, std::string_view b);
int64_t CommonPrefixLength(std::u16string_view a, std::u16string_view b);
int64_t AnsiCommonPrefixLength(std::string_view a, std::string_view b);

// ---- Tag scanning --------------------------------------------------------------

// Scans a tag text starting with "<" into its name and attribute lists (one
// value per name, empty where none was given). 0 on success, with `position`
// 1-based after the ">"; -1 on a syntax error, with `position` that of the
// offending "=".
int ParseTagAttributes(std::string_view tag, std::string& tag_name, std::vector<std::string>& names,
                       int64_t& position, std::vector<std::string>& values);
int ParseTagAttributes(std::u16string_view tag, std::u16string& tag_name,
                       std::vector<std::u16string>& names, int64_t& position,
                       std::vector<std::u16string>& values);

// ---- Hashes ----------------------------------------------------------------------

// The start value of the ELF hash in StrHashText. The page cache of the
// browser side names its entries with the same hashes, so it must not change.
constexpr uint32_t kStrHashElfStart = 363033528;  // 0x15A373B8

uint32_t RotateLeft32(uint32_t value, int n);
// The ELF (PJW) hash of the bytes, begun from `start`.
uint32_t ElfHash(std::string_view bytes, uint32_t start);
// 15 upper-case hexadecimal digits: 7 of ElfHash(bytes, kStrHashElfStart),
// then 8 of h = h * 65599 + byte (from 0, 32-bit).
std::string StrHashText(std::string_view bytes);

}  // namespace sorvane

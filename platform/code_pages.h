// Text conversion at the operating-system boundary: UTF-8 and UTF-16, the
// "ANSI" code page (Windows-1252, by our own table), CP437 for zip names,
// and iconv for every other code page a web page may name.
#pragma once

#include <string>
#include <string_view>

namespace sorvane::platform {

constexpr int kCodePageAnsi = 1252;
constexpr int kCodePageOem = 437;
constexpr int kCodePageUtf8 = 65001;
constexpr int kCodePageUtf16LE = 1200;
constexpr int kCodePageUtf16BE = 1201;

// Invalid sequences become U+FFFD, one per maximal bad subsequence.
std::u16string Utf8ToUtf16(std::string_view bytes);
// Lone surrogates become U+FFFD; a pair becomes one 4-byte sequence.
std::string Utf16ToUtf8(std::u16string_view text);
// True when the bytes are well-formed UTF-8 (overlongs and surrogates refused).
bool IsValidUtf8(std::string_view bytes);

// Windows-1252 in both directions; characters it lacks become "?".
std::u16string AnsiToUtf16(std::string_view bytes);
std::string Utf16ToAnsi(std::u16string_view text);

// CP437, the code page of zip entry names without the UTF-8 flag.
std::u16string Cp437ToUtf16(std::string_view bytes);
std::string Utf16ToCp437(std::u16string_view text);

// Any Windows code page number. Unknown code pages and bytes that do not
// convert give "?" (to bytes) or U+FFFD (to text); nothing is dropped silently.
std::u16string CodePageToUtf16(std::string_view bytes, int code_page);
std::string Utf16ToCodePage(std::u16string_view text, int code_page);
// True when the code page can be converted here.
bool IsCodePageSupported(int code_page);

// Bytes in a character set named as web pages name it ("utf-8",
// "windows-1251", "shift_jis", ...). False when the name is unknown.
bool CharsetToUtf16(std::string_view charset, std::string_view bytes, std::u16string& text);
// Text into a character set named that way. False when the name is unknown or
// a character of the text has no place in the set (nothing is replaced).
bool Utf16ToCharset(std::string_view charset, std::u16string_view text, std::string& bytes);

// The iconv name of a Windows code page, empty when none is known.
std::string IconvNameOfCodePage(int code_page);

}  // namespace sorvane::platform

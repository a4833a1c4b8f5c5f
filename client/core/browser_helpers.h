// Small helpers the browser-side library adds to the foundation: text,
// files, the registry, MIME types, addresses, the clipboard's HTML, and the
// sandbox questions of the browser it runs in. Free functions without state,
// except the one cached answer named below.
#pragma once

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "common/registry.h"
#include "platform/window_endpoint.h"

namespace sorvane::client {

// --- Text ------------------------------------------------------------------

// Resizes a byte block; false, with the block unchanged, when memory runs out.
bool SafeReallocMem(std::string& block, size_t size);

// Takes the first token off the left-trimmed text. A token in double (or
// single) quotes runs to the matching quote, both quotes removed; without
// the closing quote the text is dropped and the token is empty. Otherwise,
// with stop_at_delimiters, the token ends before the first control
// character, blank, "," or ")" after its first character (the delimiter
// stays in text); without it, the token runs to the next ")", which goes
// with it (no ")" drops the text).
void CutQuotedToken(std::u16string& text, bool stop_at_delimiters, std::u16string& token);

// Trimmed; a quoted value loses its opening quote and is cut before the next
// quote of the same kind (kept whole when there is none); any other value is
// cut before its first blank.
std::string UnquoteAttrValue(std::string_view value);

// The part between a matching pair of enclosing quotes; else the text.
std::u16string StripQuotes(std::u16string_view text);

// A text longer than max_length: its first max_length/2 characters, "..."
// and its last max_length - max_length/2 - 2 characters; else the text.
std::u16string ShortenMiddle(std::u16string_view text, int32_t max_length);

// The characters from pos (1-based) up to the next line feed; pos moves past
// it. Without a following line feed: empty, and pos becomes 1.
std::u16string NextLine(std::u16string_view text, int64_t& pos);

// The digits of a non-negative number with a blank between each group of
// three from the right.
std::u16string FormatThousands(int64_t value);

// --- Files, resources and environment ----------------------------------------

// The library keeps no resources in its file here: always none.
std::optional<std::stringstream> ResourceToStream(std::u16string_view name);

// The file's bytes in a stream positioned at its end; none when the file is
// empty or unreadable.
std::optional<std::stringstream> LoadFileToStream(std::u16string_view path);

// The name without its extension (the dot and what follows it in the last
// component).
std::u16string RemoveFileExt(std::u16string_view name);

// Expands $NAME, ${NAME} and %NAME% from the environment in place (an
// unknown variable becomes empty) and trims; false, with the text
// unchanged, for an unclosed "${" or "%". Never runs anything.
bool ExpandEnvVars(std::u16string& text);

// True when the key exists and has at least one sub-key.
bool RegKeyHasSubKeys(TRegRoot root, std::u16string_view key);

// The folder shared libraries of the product are looked for first: the
// library's own program folder, with a trailing "/".
std::u16string GetCommonFilesDir();

// A free name "zq_" + name in the temporary folder, with the extension the
// MIME type calls for.
std::u16string TempFileNameForMime(std::u16string_view mime, std::u16string_view name);

// When the MIME type gives an extension that the file's (lower-cased) one
// differs from: copies the file to a free name with that extension appended
// and returns it; else empty. The source stays.
std::u16string RenameToMimeExt(std::u16string_view path, std::u16string_view mime);

// --- Threads and help ------------------------------------------------------

// The calling thread's main window, the owner of its dialogs: set once per
// thread (a later call, or 0, changes nothing).
void SetThreadMainWindow(platform::WindowHandle window);
// The window set above while it exists; 0 otherwise.
platform::WindowHandle ThreadMainWindow();
std::u16string GetHelpFileName();

// --- Base64 and MIME types ---------------------------------------------------

// Standard Base64 with "=" padding; empty for a count of 0 or less.
std::string Base64EncodeBytes(const void* buffer, int64_t count);

bool IsJavaScriptMime(std::u16string_view mime);
bool IsFlvMime(std::u16string_view mime);
bool IsPlayableVideoMime(std::u16string_view mime);
bool IsPdfMime(std::u16string_view mime);
bool IsByteRangesMime(std::u16string_view mime);
bool IsOctetStreamMime(std::u16string_view mime);

// --- Addresses (case-sensitive) ------------------------------------------------

bool IsHttpScheme(std::u16string_view scheme);
bool IsHttpUrl(std::u16string_view url);
bool IsNonFtpScheme(std::u16string_view scheme);
bool IsNonFtpUrl(std::u16string_view url);
// "feed:" goes when what follows has a ":" before its first "/".
std::u16string StripFeedPrefix(std::u16string_view url);
// The last two labels; the whole host when it has fewer than two dots.
std::u16string GetDomainOfHost(std::u16string_view host);

// The hosts whose streamed video is assembled from byte ranges.
inline constexpr std::u16string_view kRangeVideoHost1 = u"googlevideo.com";
inline constexpr std::u16string_view kRangeVideoHost2 = u"vimeocdn.com";
// The stream key of a range-video address: "signature" of a
// "/videoplayback?" address of the first host, "token" of a
// "/flv-streaming/" address of the second; empty otherwise.
std::u16string VideoStreamKey(std::u16string_view url);

// --- Clipboard HTML ----------------------------------------------------------

// The text between "<!--StartFragment-->" and "<!--EndFragment-->" (any
// case, start first), control characters made blanks, trimmed; empty when
// a marker is missing.
std::string ExtractClipboardFragment(std::string_view html);

// --- Browser and sandbox -----------------------------------------------------

// Window messages need no filter here: nothing to do.
void AllowWindowMessage(platform::WindowHandle window, uint32_t message);

// The protected-mode save dialog of the designed browser does not exist
// here: the "missing" result 1, nothing shown.
int32_t IEShowSaveDialog(std::u16string& file_name);
int32_t IECancelSave();
// False: no name was chosen through the browser.
bool IEAskSaveFileName(std::u16string& file_name);

// No process runs in an app container here: false.
bool IsAppContainer();

}  // namespace sorvane::client

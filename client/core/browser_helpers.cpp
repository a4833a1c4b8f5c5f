/*
 * Gives the browser code small helpers: cutting tokens and lines out of text, making file names
 * that fit a MIME type, expanding environment variables, and sorting addresses and MIME types into
 * kinds. MIME checks lower the text before comparing, while scheme checks take it as it stands.
 * Functions that find nothing return an empty string, false or nullopt, so callers test the
 * result. The only state kept between calls is a main window handle, one for each thread. The
 * resource, save dialog and sandbox functions do no work and give fixed answers.
 */
#include "client/core/browser_helpers.h"

#include <cstdlib>
#include <new>
#include <thread>

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/system_functions.h"
#include "common/url_helpers.h"
#include "platform/folders.h"

namespace sorvane::client {

namespace {

bool IsBlankOrControl(char16_t ch) {
  // Takes in tab, line ends and the zero character along with the space; a no-break space is above
  // the limit and counts as text.
  return ch <= u' ';
}

std::u16string LowerAscii(std::u16string_view text) {
  return AsciiLower(text);
}

bool LowerStartsWith(std::u16string_view text, std::u16string_view prefix) {
  // Only the text is lowered, so the prefix must be passed in lower case or it can't match.
  return StartsWith(LowerAscii(text), prefix);
}

std::u16string_view Trim(std::u16string_view text) {
  return TrimView(text);
}

}  // namespace

// --- Text ------------------------------------------------------------------

bool SafeReallocMem(std::string& block, size_t size) {
  // A size beyond what a string can hold throws length_error, not bad_alloc, so both are caught.
  // On failure the block keeps its old size and bytes.
  try {
    block.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// Takes one token off the front of text and leaves the remainder there, so repeated calls walk
// through a list. Leading blanks are dropped in every mode, and a quote at the start takes
// precedence over stop_at_delimiters.
void CutQuotedToken(std::u16string& text, bool stop_at_delimiters, std::u16string& token) {
  token.clear();
  size_t start = 0;
  while (start < text.size() && IsBlankOrControl(text[start])) ++start;
  text.erase(0, start);
  if (text.empty()) return;
  const char16_t first = text[0];
  if (first == u'"' || first == u'\'') {
    const size_t close = text.find(first, 1);
    // A quote that is never closed gives no token and empties the text, so a caller looping until
    // the text is empty still comes to an end.
    if (close == std::u16string::npos) {
      text.clear();
      return;
    }
    token = text.substr(1, close - 1);
    text.erase(0, close + 1);
    return;
  }
  if (stop_at_delimiters) {
    // Starts at 1, so the first character belongs to the token whatever it is and the text gets
    // shorter with each call. The delimiter stays: "a.png, b" gives "a.png" and leaves ", b".
    size_t end = 1;
    while (end < text.size()) {
      const char16_t ch = text[end];
      if (ch < u' ' || ch == u' ' || ch == u',' || ch == u')') break;
      ++end;
    }
    token = text.substr(0, end);
    text.erase(0, end);
    return;
  }
  const size_t close = text.find(u')');
  if (close == std::u16string::npos) {
    text.clear();
    return;
  }
  // In this mode blanks and commas belong to the token and the bracket is used up: "a b) c" gives
  // "a b" and leaves " c".
  token = text.substr(0, close);
  text.erase(0, close + 1);
}

std::string UnquoteAttrValue(std::string_view value) {
  const std::string_view trimmed = TrimView(value);
  if (trimmed.empty()) return {};
  const char first = trimmed[0];
  if (first == '"' || first == '\'') {
    const std::string_view rest = trimmed.substr(1);
    const size_t close = rest.find(first);
    // With no closing quote the rest of the value is taken, unlike CutQuotedToken, which drops it.
    // An unquoted value ends at its first space.
    return std::string(close == std::string_view::npos ? rest : rest.substr(0, close));
  }
  return std::string(trimmed.substr(0, trimmed.find(' ')));
}

std::u16string StripQuotes(std::u16string_view text) {
  // The length check keeps a single quote character from counting as both its own opening and
  // closing one.
  if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') &&
      text.back() == text.front()) {
    return std::u16string(text.substr(1, text.size() - 2));
  }
  return std::u16string(text);
}

std::u16string ShortenMiddle(std::u16string_view text, int32_t max_length) {
  // A negative limit means no limit; text that fits is returned unchanged.
  if (max_length < 0 || text.size() <= static_cast<size_t>(max_length)) {
    return std::u16string(text);
  }
  const int32_t head = max_length / 2;
  const int32_t tail = std::max(0, max_length - head - 2);
  return std::u16string(text.substr(0, static_cast<size_t>(head))) + u"..." +
         std::u16string(text.substr(text.size() - static_cast<size_t>(tail)));
}

std::u16string NextLine(std::u16string_view text, int64_t& pos) {
  // pos counts from 1, and values below 1 mean the start. With "ab\ncd\n" and pos 1 the feed is at
  // index 2, so "ab" is returned and pos becomes 4, the "c".
  const size_t from = pos < 1 ? 0 : static_cast<size_t>(pos - 1);
  const size_t feed = from < text.size() ? text.find(u'\n', from) : std::u16string_view::npos;
  if (feed == std::u16string_view::npos) {
    // pos back at 1 marks that no line feed was left. An empty line returns an empty string too,
    // but moves pos on, so callers must look at pos to tell the two apart.
    pos = 1;
    return {};
  }
  pos = static_cast<int64_t>(feed) + 2;
  return std::u16string(text.substr(from, feed - from));
}

std::u16string FormatThousands(int64_t value) {
  const std::u16string digits = IntToStr(value < 0 ? 0 : value);
  std::u16string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes in wherever the digits still to come are a multiple of three: for 1234567 that
    // is before index 1 (six left) and index 4 (three left), giving "1 234 567". Negative values
    // are shown as 0.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += u' ';
    out += digits[i];
  }
  return out;
}

// --- Files, resources and environment ----------------------------------------

std::optional<std::stringstream> ResourceToStream(std::u16string_view) {
  return std::nullopt;
}

std::optional<std::stringstream> LoadFileToStream(std::u16string_view path) {
  std::string bytes = LoadFileToAnsiStr(path);
  // An empty file and one that gave no bytes look the same here: both return nullopt.
  if (bytes.empty()) return std::nullopt;
  std::stringstream stream(std::move(bytes), std::ios::in | std::ios::out | std::ios::binary);
  // Both positions are left at the end, so writes append, and a reader must seek to the start
  // first.
  stream.seekp(0, std::ios::end);
  stream.seekg(0, std::ios::end);
  return stream;
}

std::u16string RemoveFileExt(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  const size_t slash = name.find_last_of(u"/\\");
  // A dot before the last separator belongs to a folder: "dir.d/file" stays whole, while
  // "dir.d/file.txt" becomes "dir.d/file".
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) {
    return std::u16string(name);
  }
  return std::u16string(name.substr(0, dot));
}

// Handles %NAME%, ${NAME} and $NAME. The result is built in a separate string, so when a closing
// mark is missing the function returns false with text unchanged. Unset variables become empty,
// and inserted values are not expanded again.
bool ExpandEnvVars(std::u16string& text) {
  auto variable = [](std::u16string_view name) -> std::u16string {
    const char* value = std::getenv(WideToUtf8(name).c_str());
    return value ? Utf8ToWide(value) : std::u16string();
  };
  auto is_name_char = [](char16_t ch) {
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') ||
           ch == u'_';
  };
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const char16_t ch = text[i];
    if (ch == u'%') {
      const size_t close = text.find(u'%', i + 1);
      if (close == std::u16string::npos) return false;
      out += variable(std::u16string_view(text).substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (ch == u'$' && i + 1 < text.size() && text[i + 1] == u'{') {
      const size_t close = text.find(u'}', i + 2);
      if (close == std::u16string::npos) return false;
      out += variable(std::u16string_view(text).substr(i + 2, close - i - 2));
      i = close + 1;
    } else if (ch == u'$' && i + 1 < text.size() && is_name_char(text[i + 1])) {
      // The bare form has no closing mark and runs as far as letters, digits and underscores go:
      // "$HOME/x" takes HOME. A "$" followed by anything else is copied as it is.
      size_t end = i + 1;
      while (end < text.size() && is_name_char(text[end])) ++end;
      out += variable(std::u16string_view(text).substr(i + 1, end - i - 1));
      i = end;
    } else {
      out += ch;
      ++i;
    }
  }
  // Trimmed after expansion, so blanks at either end of a variable's value go as well.
  text = std::u16string(Trim(out));
  return true;
}

bool RegKeyHasSubKeys(TRegRoot root, std::u16string_view key) {
  std::vector<std::u16string> names;
  // False covers both a key that could not be listed and one without subkeys.
  return RegListSubKeys(root, key, names) && !names.empty();
}

std::u16string GetCommonFilesDir() {
  const std::string folder = platform::ProgramFolder();
  // The slash is added only to a known folder; otherwise an empty name would turn into "/", the
  // root.
  return folder.empty() ? std::u16string() : Utf8ToWide(folder) + u"/";
}

std::u16string TempFileNameForMime(std::u16string_view mime, std::u16string_view name) {
  // The extension is settled before the name is made unique, because changing it afterwards could
  // lead to a name already in use.
  const std::u16string fixed = FixExtForMime(mime, u"zq_" + std::u16string(name));
  return UniqueFileName(GetTempFolder() + fixed);
}

std::u16string RenameToMimeExt(std::u16string_view path, std::u16string_view mime) {
  const std::u16string ext = ExtFromMime(mime);
  // An empty result has three causes: no extension known for the type, a name that already has it,
  // or a failed copy. In each case there is no new file name to use.
  if (ext.empty()) return {};
  bool had_query = false;
  if (GetUrlFileExt(FileNameOf(path), had_query) == LowerAscii(ext)) return {};
  // The extension is added to the whole path and does not replace one already there.
  const std::u16string target = UniqueFileName(std::u16string(path) + ext);
  if (!ForceCopyFile(path, target, true)) return {};
  return target;
}

// --- Threads and help ------------------------------------------------------

namespace {
thread_local platform::WindowHandle thread_main_window = 0;
}  // namespace

void SetThreadMainWindow(platform::WindowHandle window) {
  // The first window other than 0 stays for the thread's lifetime; later calls change nothing.
  if (thread_main_window == 0 && window != 0) thread_main_window = window;
}

platform::WindowHandle ThreadMainWindow() {
  // The handle is checked at each call, so a window closed since then gives 0, not a dead handle.
  return thread_main_window != 0 && platform::IsWindow(thread_main_window) ? thread_main_window : 0;
}

std::u16string GetHelpFileName() {
  return GetHelpFilePath();
}

// --- Base64 and MIME types ---------------------------------------------------

std::string Base64EncodeBytes(const void* buffer, int64_t count) {
  if (count <= 0 || buffer == nullptr) return {};
  return Base64Encode(
      std::string_view(static_cast<const char*>(buffer), static_cast<size_t>(count)));
}

bool IsJavaScriptMime(std::u16string_view mime) {
  return LowerStartsWith(mime, u"text/javascript") ||
         LowerStartsWith(mime, u"application/x-javascript");
}

bool IsFlvMime(std::u16string_view mime) {
  return LowerStartsWith(mime, u"video/flv") || LowerStartsWith(mime, u"video/x-flv");
}

bool IsPlayableVideoMime(std::u16string_view mime) {
  const std::u16string lower = LowerAscii(mime);
  // "video/" is six characters, so anything that short has no kind after it. Kinds are compared as
  // prefixes, which lets parameters follow, as in "video/mp4; codecs=...".
  if (lower.size() <= 6 || !StartsWith(lower, u"video/")) return false;
  const std::u16string_view rest = std::u16string_view(lower).substr(6);
  for (std::u16string_view kind : {u"flv", u"x-flv", u"quicktime", u"mp4"}) {
    if (rest.substr(0, kind.size()) == kind) return true;
  }
  return false;
}

bool IsPdfMime(std::u16string_view mime) {
  return LowerStartsWith(mime, u"application/pdf");
}

bool IsByteRangesMime(std::u16string_view mime) {
  return LowerStartsWith(mime, u"multipart/byteranges");
}

bool IsOctetStreamMime(std::u16string_view mime) {
  // Looks anywhere in the text, unlike the checks above, which want the type at the start.
  return LowerAscii(mime).find(u"application/octet-stream") != std::u16string::npos;
}

// --- Addresses -----------------------------------------------------------------

bool IsHttpScheme(std::u16string_view scheme) {
  // The scheme is expected with its colon and in lower case; "http" or "HTTP:" does not match.
  return scheme == u"http:" || scheme == u"https:";
}

bool IsHttpUrl(std::u16string_view url) {
  return StartsWith(url, u"http:") || StartsWith(url, u"https:");
}

bool IsNonFtpScheme(std::u16string_view scheme) {
  // An empty scheme gives false too, so false does not by itself mean ftp.
  return !scheme.empty() && scheme != u"ftp:";
}

bool IsNonFtpUrl(std::u16string_view url) {
  return !url.empty() && !StartsWith(url, u"ftp:");
}

std::u16string StripFeedPrefix(std::u16string_view url) {
  if (!StartsWith(url, u"feed:")) return std::u16string(url);
  const std::u16string_view rest = url.substr(5);
  const size_t colon = rest.find(u':');
  const size_t slash = rest.find(u'/');
  if (colon != std::u16string_view::npos && colon < slash) return std::u16string(rest);
  return std::u16string(url);
}

std::u16string GetDomainOfHost(std::u16string_view host) {
  const size_t last = host.rfind(u'.');
  // A dot at index 0 must stop here: last - 1 would wrap round and the next search would cover the
  // whole host again.
  if (last == std::u16string_view::npos || last == 0) return std::u16string(host);
  const size_t second = host.rfind(u'.', last - 1);
  if (second == std::u16string_view::npos) return std::u16string(host);
  // Keeps the last two parts: "img.cdn.example.com" gives "example.com". Hosts with fewer than two
  // dots come back whole.
  return std::u16string(host.substr(second + 1));
}

std::u16string VideoStreamKey(std::u16string_view url) {
  std::u16string scheme, host, path;
  SplitUrl(url, scheme, host, path);
  const std::u16string lower_host = LowerAscii(host);
  const std::u16string lower_path = LowerAscii(path);
  auto ends_with = [](std::u16string_view text, std::u16string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
  };
  std::u16string_view key;
  // Host and path must both fit before a key is chosen, and each host has its own key name. Any
  // other address gives an empty string.
  if (ends_with(lower_host, kRangeVideoHost1) &&
      lower_path.find(u"/videoplayback?") != std::u16string::npos) {
    key = u"signature";
  } else if (ends_with(lower_host, kRangeVideoHost2) &&
             lower_path.find(u"/flv-streaming/") != std::u16string::npos) {
    key = u"token";
  } else {
    return {};
  }
  const size_t query = path.find(u'?');
  if (query == std::u16string::npos) return {};
  // Taken from the path as given, not from the lowered copy, because the value's letter case must
  // be kept. Only the names are lowered for the comparison.
  std::u16string_view rest = std::u16string_view(path).substr(query + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find(u'&');
    const std::u16string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find(u'=');
    if (eq != std::u16string_view::npos && LowerAscii(pair.substr(0, eq)) == key) {
      return std::u16string(pair.substr(eq + 1));
    }
    if (amp == std::u16string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return {};
}

// --- Clipboard HTML ----------------------------------------------------------

std::string ExtractClipboardFragment(std::string_view html) {
  // The lowered copy serves only to find the marks in any letter case. ASCII lowering keeps the
  // length, so its offsets fit html: a start mark at 100 is 20 characters long, and the fragment
  // begins at 120.
  const std::string lower = AsciiLower(html);
  constexpr std::string_view kStart = "<!--startfragment-->";
  constexpr std::string_view kEnd = "<!--endfragment-->";
  const size_t start = lower.find(kStart);
  if (start == std::string::npos) return {};
  const size_t from = start + kStart.size();
  const size_t end = lower.find(kEnd, from);
  // Both marks are required, the end one after the start one; otherwise nothing is returned, not a
  // partial fragment.
  if (end == std::string::npos) return {};
  return std::string(TrimView(AnsiControlCharsToSpaces(html.substr(from, end - from))));
}

// --- Browser and sandbox -----------------------------------------------------

void AllowWindowMessage(platform::WindowHandle, uint32_t) {}

int32_t IEShowSaveDialog(std::u16string& file_name) {
  // The name is cleared so that a caller who ignores the result does not go on with an old one.
  file_name.clear();
  return 1;
}

int32_t IECancelSave() {
  return 1;
}

bool IEAskSaveFileName(std::u16string& file_name) {
  file_name.clear();
  return false;
}

bool IsAppContainer() {
  return false;
}

}  // namespace sorvane::client

/*
 * Cuts, joins, compares and rewrites addresses held as text, without any I/O. CombineUrl and
 * CanonicalizeUrl split a reference into its RFC 3986 parts with SplitReference, edit the parts
 * and write them back with JoinReference. SplitUrlEx and the smaller helpers cut the text
 * directly, and SplitUrlEx also takes drive paths, network paths and an "mhtml:" prefix. SameUrl
 * and SameUrlKeys both build on CanonicalForCompare, so a change to what counts as equal has to be
 * made in both. No state is kept between calls, so the functions need no particular order.
 */
#include "common/url_helpers.h"

#include <algorithm>
#include <vector>

#include "platform/code_pages.h"

namespace sorvane {
namespace {

// Changes A to Z only, so the result does not depend on the locale and the text keeps its length.
template <typename Char>
Char AsciiLower(Char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<Char>(ch + ('a' - 'A')) : ch;
}

template <typename Char>
Char AsciiUpper(Char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<Char>(ch - ('a' - 'A')) : ch;
}

template <typename String>
String LowerAscii(String text) {
  for (auto& ch : text) ch = AsciiLower(ch);
  return text;
}

template <typename Char>
bool IsAsciiAlpha(Char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

template <typename Char>
bool IsAsciiAlnum(Char ch) {
  return IsAsciiAlpha(ch) || (ch >= '0' && ch <= '9');
}

// Gives -1 for anything that is not a hex digit; DecodeEscapes relies on that sign to test a digit
// before using its value.
template <typename Char>
int HexValue(Char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

template <typename Char>
bool IsSeparator(Char ch) {
  return ch == '/' || ch == '\\';
}

// Compares case-sensitively, character by character, so a narrow ASCII prefix works on both text
// widths. "MHTML:" does not match "mhtml:".
template <typename Char>
bool StartsWith(std::basic_string_view<Char> text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (text[i] != static_cast<Char>(prefix[i])) return false;
  return true;
}

// An empty search text gives npos here, unlike std::string::find. The loop bound keeps the whole
// match inside the text.
template <typename Char>
size_t FindAscii(std::basic_string_view<Char> text, std::string_view what, size_t from = 0) {
  if (what.empty() || text.size() < what.size()) return std::basic_string_view<Char>::npos;
  for (size_t i = from; i + what.size() <= text.size(); ++i)
    if (StartsWith(text.substr(i), what)) return i;
  return std::basic_string_view<Char>::npos;
}

// A letter, ":" and "\" first.
template <typename Char>
bool IsDrivePath(std::basic_string_view<Char> url) {
  return url.size() >= 3 && IsAsciiAlpha(url[0]) && url[1] == ':' && url[2] == '\\';
}

template <typename Char>
bool IsNetworkPath(std::basic_string_view<Char> url) {
  return url.size() >= 2 && url[0] == '\\' && url[1] == '\\';
}

template <typename Char>
std::basic_string<Char> ExtractUrlFolderT(std::basic_string_view<Char> url) {
  using String = std::basic_string<Char>;
  if (url.empty()) return String();
  // The query and fragment go first, so a "/" inside them is not taken for the end of the folder.
  // With no mark found, the npos count keeps the whole text.
  size_t cut = url.find(Char('?'));
  url = url.substr(0, cut);
  cut = url.find(Char('#'));
  url = url.substr(0, cut);
  size_t scheme_end = FindAscii(url, "://");
  size_t from = scheme_end == String::npos ? 0 : scheme_end + 3;
  size_t last = String::npos;
  for (size_t i = from; i < url.size(); ++i)
    if (IsSeparator(url[i])) last = i;
  String folder(last == String::npos ? url : url.substr(0, last + 1));
  if (folder.empty() || !IsSeparator(folder.back())) folder.push_back(Char('/'));
  return folder;
}

template <typename Char>
std::basic_string<Char> GetUrlSchemeT(std::basic_string_view<Char> url) {
  using String = std::basic_string<Char>;
  if ((url.size() >= 3 && url[1] == ':' && url[2] == '\\') || IsNetworkPath(url)) {
    const char file[] = "file:";
    // Built from a character range so the same literal serves both text widths; five characters
    // leave out the terminating zero.
    return String(file, file + 5);
  }
  size_t colon = url.find(Char(':'));
  if (colon == String::npos || colon == 0) return String();
  for (size_t i = 0; i < colon; ++i)
    if (!IsAsciiAlnum(url[i])) return String();
  return LowerAscii(String(url.substr(0, colon + 1)));
}

// ---- RFC 3986 references ----

template <typename Char>
struct UrlParts {
  using String = std::basic_string<Char>;
  String scheme;  // without ":"
  // The has_ flags tell a missing part from an empty one: "a?" has a query that is empty, and
  // JoinReference needs the flag to write the "?" back.
  bool has_authority = false;
  String authority;
  String path;
  bool has_query = false;
  String query;
  bool has_fragment = false;
  String fragment;
};

template <typename Char>
bool IsValidScheme(std::basic_string_view<Char> scheme) {
  if (scheme.empty() || !IsAsciiAlpha(scheme[0])) return false;
  for (Char ch : scheme)
    if (!IsAsciiAlnum(ch) && ch != '+' && ch != '-' && ch != '.') return false;
  return true;
}

template <typename Char>
UrlParts<Char> SplitReference(std::basic_string_view<Char> ref) {
  UrlParts<Char> parts;
  size_t pos = 0;
  size_t colon = ref.find(Char(':'));
  if (colon != std::basic_string_view<Char>::npos) {
    auto scheme = ref.substr(0, colon);
    if (IsValidScheme(scheme) && scheme.find_first_of(std::basic_string<Char>{'/', '?', '#'}) ==
                                     std::basic_string_view<Char>::npos) {
      parts.scheme.assign(scheme);
      pos = colon + 1;
    }
  }
  // The size test comes first because ref[pos + 1] may lie past the end of a short reference.
  if (ref.substr(pos, 2).size() == 2 && ref[pos] == '/' && ref[pos + 1] == '/') {
    parts.has_authority = true;
    pos += 2;
    size_t end = pos;
    while (end < ref.size() && ref[end] != '/' && ref[end] != '?' && ref[end] != '#') ++end;
    parts.authority.assign(ref.substr(pos, end - pos));
    pos = end;
  }
  size_t end = pos;
  while (end < ref.size() && ref[end] != '?' && ref[end] != '#') ++end;
  parts.path.assign(ref.substr(pos, end - pos));
  pos = end;
  // The path scan stops at the first "?" or "#", so a "?" behind a "#" belongs to the fragment and
  // is not looked at here.
  if (pos < ref.size() && ref[pos] == '?') {
    parts.has_query = true;
    end = ref.find(Char('#'), pos);
    if (end == std::basic_string_view<Char>::npos) end = ref.size();
    parts.query.assign(ref.substr(pos + 1, end - pos - 1));
    pos = end;
  }
  if (pos < ref.size() && ref[pos] == '#') {
    parts.has_fragment = true;
    parts.fragment.assign(ref.substr(pos + 1));
  }
  return parts;
}

// The reverse of SplitReference: parts that were split and not edited give the same text back. The
// authority, query and fragment are written by their flags, the scheme whenever it is not empty.
template <typename Char>
std::basic_string<Char> JoinReference(const UrlParts<Char>& parts) {
  std::basic_string<Char> out;
  if (!parts.scheme.empty()) {
    out += parts.scheme;
    out.push_back(Char(':'));
  }
  if (parts.has_authority) {
    out.push_back(Char('/'));
    out.push_back(Char('/'));
    out += parts.authority;
  }
  out += parts.path;
  if (parts.has_query) {
    out.push_back(Char('?'));
    out += parts.query;
  }
  if (parts.has_fragment) {
    out.push_back(Char('#'));
    out += parts.fragment;
  }
  return out;
}

// RFC 3986, section 5.2.4.
template <typename Char>
std::basic_string<Char> RemoveDotSegments(std::basic_string_view<Char> input) {
  using View = std::basic_string_view<Char>;
  // Moves the path from input to output one segment at a time. For "/a/b/../c" the output grows to
  // "/a/b", the "/../" cuts it back to "/a", and "/c" follows, giving "/a/c". Each turn shortens
  // the input, which ends the loop.
  std::basic_string<Char> output;
  // Cuts the output at its last "/", that slash included, or empties it when it has none. Extra
  // ".." segments therefore stop at the root.
  auto drop_last_segment = [&output]() {
    size_t slash = output.rfind(Char('/'));
    output.erase(slash == std::basic_string<Char>::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (StartsWith(input, "../")) {
      input.remove_prefix(3);
    } else if (StartsWith(input, "./")) {
      input.remove_prefix(2);
    } else if (StartsWith(input, "/./")) {
      input.remove_prefix(2);
    } else if (input == View(std::basic_string<Char>{'/', '.'})) {
      input = View();
      // A trailing "/." names the folder itself, so its slash is kept: "/a/." gives "/a/".
      output.push_back(Char('/'));
    } else if (StartsWith(input, "/../")) {
      // Removes three of the four characters; the "/" left over starts the next segment.
      input.remove_prefix(3);
      drop_last_segment();
    } else if (input == View(std::basic_string<Char>{'/', '.', '.'})) {
      input = View();
      drop_last_segment();
      output.push_back(Char('/'));
    } else if (input == View(std::basic_string<Char>{'.'}) ||
               input == View(std::basic_string<Char>{'.', '.'})) {
      input = View();
    } else {
      // A segment is moved with its leading "/" but without the following one, which the next turn
      // needs in order to recognise "/./" and "/../".
      size_t next = input.find(Char('/'), input[0] == '/' ? 1 : 0);
      if (next == View::npos) next = input.size();
      output.append(input.substr(0, next));
      input.remove_prefix(next);
    }
  }
  return output;
}

// Schemes whose paths browsers read with "\" as a separator.
template <typename Char>
bool IsSpecialScheme(const std::basic_string<Char>& scheme) {
  // The scheme comes here without its colon. The length test demands an exact match, since
  // StartsWith alone would also accept longer names.
  auto lower = LowerAscii(scheme);
  for (std::string_view name : {"http", "https", "ftp", "file"})
    if (lower.size() == name.size() && StartsWith(std::basic_string_view<Char>(lower), name))
      return true;
  return false;
}

template <typename Char>
void BackslashesToSlashes(std::basic_string<Char>& path) {
  std::replace(path.begin(), path.end(), Char('\\'), Char('/'));
}

// A drive or network path as the "file:" address it names.
template <typename Char>
std::basic_string<Char> PathAsFileUrl(std::basic_string_view<Char> path) {
  std::basic_string<Char> url;
  const char* prefix = IsDrivePath(path) ? "file:///" : "file:";
  for (const char* p = prefix; *p; ++p) url.push_back(Char(*p));
  url.append(path);
  for (size_t i = 5; i < url.size(); ++i)
    if (url[i] == '\\') url[i] = Char('/');
  return url;
}

template <typename Char>
std::basic_string<Char> CombineUrlT(std::basic_string_view<Char> base_text,
                                    std::basic_string_view<Char> relative) {
  using String = std::basic_string<Char>;
  // Holds the converted text for as long as base_text points into it, so it has to be declared out
  // here and not inside the block below.
  String converted;
  if (IsDrivePath(base_text) || IsNetworkPath(base_text)) {
    converted = PathAsFileUrl(base_text);
    base_text = converted;
  }
  UrlParts<Char> ref = SplitReference(relative);
  UrlParts<Char> target;
  // A reference with its own scheme is complete, and the base is not used at all, not even when
  // the schemes are equal.
  if (!ref.scheme.empty()) {
    target = ref;
    if (IsSpecialScheme(target.scheme)) BackslashesToSlashes(target.path);
    target.path = RemoveDotSegments(std::basic_string_view<Char>(target.path));
    return JoinReference(target);
  }
  UrlParts<Char> base = SplitReference(base_text);
  if (base.scheme.empty()) return String();
  if (IsSpecialScheme(base.scheme)) {
    // Browsers read "\" as "/" in such addresses ("\\host\x" names a host).
    BackslashesToSlashes(base.path);
    // The reference is split a second time because changing the slashes can change its parts:
    // "\\host\x" was only a path, while "//host/x" has an authority. The replacement stops at the
    // first "?" or "#", so backslashes behind it stay.
    String text(relative);
    size_t tail = text.find_first_of(String{'?', '#'});
    std::replace(text.begin(), tail == String::npos ? text.end() : text.begin() + tail, Char('\\'),
                 Char('/'));
    ref = SplitReference(std::basic_string_view<Char>(text));
  }
  target.scheme = base.scheme;
  if (ref.has_authority) {
    target.has_authority = true;
    target.authority = ref.authority;
    target.path = RemoveDotSegments(std::basic_string_view<Char>(ref.path));
    target.has_query = ref.has_query;
    target.query = ref.query;
  } else {
    target.has_authority = base.has_authority;
    target.authority = base.authority;
    // With an empty path, "?x" replaces the base query, while "" and "#f" keep it. The base
    // fragment is not carried over in any case.
    if (ref.path.empty()) {
      target.path = base.path;
      target.has_query = ref.has_query || base.has_query;
      target.query = ref.has_query ? ref.query : base.query;
    } else {
      if (ref.path[0] == '/') {
        target.path = RemoveDotSegments(std::basic_string_view<Char>(ref.path));
      } else {
        String merged;
        if (base.has_authority && base.path.empty()) {
          merged = String(1, Char('/')) + ref.path;
        } else {
          size_t slash = base.path.rfind(Char('/'));
          // Everything behind the last "/" of the base path is its file name and is dropped; with
          // no "/" the whole base path goes.
          merged = (slash == String::npos ? String() : base.path.substr(0, slash + 1)) + ref.path;
        }
        target.path = RemoveDotSegments(std::basic_string_view<Char>(merged));
      }
      target.has_query = ref.has_query;
      target.query = ref.query;
    }
  }
  target.has_fragment = ref.has_fragment;
  target.fragment = ref.fragment;
  return JoinReference(target);
}

// ---- canonicalization ----

bool IsUnsafe(char16_t ch, bool spaces_only) {
  if (ch == ' ') return true;
  if (spaces_only) return false;
  // Covers control characters, DEL and everything beyond ASCII. "%" is not among the unsafe
  // characters, so an existing "%20" is not escaped a second time.
  if (ch < 0x20 || ch >= 0x7F) return true;
  switch (ch) {
    case '"':
    case '<':
    case '>':
    case '`':
    case '{':
    case '}':
    case '|':
    case '^':
      return true;
    default:
      return false;
  }
}

void AppendEscaped(std::u16string& out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out.push_back(u'%');
  out.push_back(static_cast<char16_t>(kHex[byte >> 4]));
  out.push_back(static_cast<char16_t>(kHex[byte & 15]));
}

// Escapes each unsafe character as its UTF-8 bytes: U+00E9 becomes "%C3%A9". With spaces_only,
// other characters pass through unchanged, including those beyond ASCII.
std::u16string EncodeUnsafe(std::u16string_view text, bool spaces_only) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char16_t ch = text[i];
    if (!IsUnsafe(ch, spaces_only)) {
      out.push_back(ch);
      ++i;
      continue;
    }
    size_t len = 1;
    // A surrogate pair is converted as one unit, because neither half has a UTF-8 form of its own.
    if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000)
      len = 2;
    for (unsigned char byte : platform::Utf16ToUtf8(text.substr(i, len))) AppendEscaped(out, byte);
    i += len;
  }
  return out;
}

// Runs of "%XX" become their bytes, read as UTF-8 when they are that, else
// as the ANSI code page.
std::u16string DecodeEscapes(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    std::string bytes;
    // The whole run is collected before it is converted, since the bytes of one character may
    // spread over several escapes. An incomplete escape such as "%4" at the end is copied as it
    // stands. Decoding happens once: "%2541" gives "%41".
    while (i + 2 < text.size() && text[i] == '%' && HexValue(text[i + 1]) >= 0 &&
           HexValue(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 3;
    }
    if (!bytes.empty()) {
      out += platform::IsValidUtf8(bytes) ? platform::Utf8ToUtf16(bytes)
                                          : platform::AnsiToUtf16(bytes);
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// Compares the whole rest, not just its end, and only in lower case, which CanonicalForCompare has
// already produced.
bool EndsWithIndex(std::u16string_view rest) {
  return rest == u"index.htm" || rest == u"index.html";
}

bool SameCanonical(const std::u16string& a, const std::u16string& b) {
  if (a == b) return true;
  const std::u16string& s = a.size() < b.size() ? a : b;
  const std::u16string& l = a.size() < b.size() ? b : a;
  if (l.compare(0, s.size(), s) != 0) return false;
  std::u16string_view rest = std::u16string_view(l).substr(s.size());
  // The rest cannot be empty here: the texts differ and the shorter is a prefix of the longer.
  if (rest[0] == '#') return true;
  if (rest.size() == 1 && (rest[0] == '/' || rest[0] == '&')) return true;
  return !s.empty() && s.back() == '/' && EndsWithIndex(rest);
}

std::u16string CanonicalForCompare(std::u16string_view url) {
  std::u16string text(url);
  // The result may be ignored because a failed call leaves text unchanged; such an address is then
  // compared as given, only in lower case.
  CanonicalizeUrl(text, kCanonDecode);
  return LowerAscii(text);
}

}  // namespace

std::u16string CutUrlQuery(std::u16string_view url) {
  url = url.substr(0, url.find(u'?'));
  return std::u16string(url.substr(0, url.find(u'#')));
}

// Turns "&amp;" into "&", but only behind the first "=", "?" or "@"; the text up to that mark is
// copied as it is. "a?x=1&amp;y=2" gives "a?x=1&y=2". Replaced text is not scanned again, so
// "&amp;amp;" behind the mark gives "&amp;".
std::u16string FixUrlAmpersands(std::u16string_view url) {
  size_t mark = url.find_first_of(u"=?@");
  if (mark == std::u16string_view::npos) return std::u16string(url);
  std::u16string out(url.substr(0, mark + 1));
  std::u16string_view rest = url.substr(mark + 1);
  size_t pos = 0;
  while (true) {
    size_t amp = rest.find(u"&amp;", pos);
    if (amp == std::u16string_view::npos) break;
    out.append(rest.substr(pos, amp - pos));
    out.push_back(u'&');
    pos = amp + 5;
  }
  out.append(rest.substr(pos));
  return out;
}

// The query and fragment are cut before the search, so their slashes do not count. An address
// ending in a separator gives an empty name.
std::u16string ExtractUrlFileName(std::u16string_view url) {
  std::u16string cut = CutUrlQuery(url);
  size_t last = cut.find_last_of(u"/\\");
  return last == std::u16string::npos ? cut : cut.substr(last + 1);
}

std::u16string ExtractUrlFolder(std::u16string_view url) {
  return ExtractUrlFolderT(url);
}
std::string ExtractUrlFolder(std::string_view url) {
  return ExtractUrlFolderT(url);
}

void SplitUrlEx(std::u16string_view url, std::u16string& scheme, std::u16string& host,
                std::u16string& path, std::u16string& port) {
  scheme.clear();
  host.clear();
  path.clear();
  port.clear();
  if (url.empty()) return;
  std::u16string rest;
  if (IsDrivePath(url) || IsNetworkPath(url)) {
    scheme = u"file:";
    rest = std::u16string(url);
  } else {
    std::u16string stripped = StripMhtmlPrefix(url);
    size_t colon = stripped.find(u':');
    // With no "/" at all, find gives npos, which is larger than any position, so "mailto:x" still
    // counts as having a scheme.
    if (colon != std::u16string::npos &&
        stripped.find(u'/', 0) > colon) {  // a "/" before ":" means no scheme
      scheme = stripped.substr(0, colon + 1);
      size_t from = colon + 1;
      while (from < stripped.size() && stripped[from] == '/') ++from;
      rest = stripped.substr(from);
    } else {
      rest = stripped;
    }
  }
  if (LowerAscii(scheme) == u"file:") {
    std::u16string local = FileUrlToPath(rest);
    size_t last = local.rfind(u'\\');
    if (last == std::u16string::npos) {
      path = u"\\" + local;
    } else {
      host = local.substr(0, last);
      path = u"\\" + local.substr(last + 1);
    }
    return;
  }
  // The host ends where the path, query or fragment begins.
  size_t end = rest.find_first_of(u"/?#");
  host = rest.substr(0, end);
  if (end == std::u16string::npos) {
    path = u"/";
  } else {
    path = rest.substr(end);
    if (path[0] != '/') path.insert(path.begin(), u'/');
  }
  // The user part goes before the port is looked for; otherwise the colon in "user:word@h" would
  // be taken for the port's.
  size_t at = host.rfind(u'@');
  if (at != std::u16string::npos) host.erase(0, at + 1);
  size_t port_colon = std::u16string::npos;
  if (!host.empty() && host[0] == '[') {  // an IPv6 literal keeps its colons
    size_t close = host.find(u']');
    // For "[::1]:8080" the colon counts only directly behind the "]", giving host "[::1]" and port
    // "8080".
    if (close != std::u16string::npos && close + 1 < host.size() && host[close + 1] == ':')
      port_colon = close + 1;
  } else {
    port_colon = host.find(u':');
  }
  if (port_colon != std::u16string::npos) {
    port = host.substr(port_colon + 1);
    host.erase(port_colon);
  }
}

// The port is still cut from host but is not handed out, so the address cannot be rebuilt from
// these three outputs when it had one.
void SplitUrl(std::u16string_view url, std::u16string& scheme, std::u16string& host,
              std::u16string& path) {
  std::u16string port;
  SplitUrlEx(url, scheme, host, path, port);
}

std::u16string NormalizeFileUrl(std::u16string_view url) {
  std::u16string scheme, host, path;
  SplitUrl(url, scheme, host, path);
  if (LowerAscii(scheme) != u"file:") return std::u16string(url);
  return u"file://" + host + path;
}

bool IsMhtmlUrl(std::u16string_view url) {
  return StartsWith(url, "mhtml:");
}

std::u16string StripMhtmlPrefix(std::u16string_view url) {
  if (!IsMhtmlUrl(url)) return std::u16string(url);
  std::u16string_view rest = url.substr(6);
  size_t colon = rest.find(u':');
  if (colon == std::u16string_view::npos) return std::u16string(url);
  if (rest.substr(0, colon).find(u'/') != std::u16string_view::npos) return std::u16string(url);
  return std::u16string(rest);
}

void SplitUrlScheme(std::u16string_view url, std::u16string& scheme, std::u16string& rest) {
  scheme.clear();
  size_t colon = url.find(u':');
  if (colon == std::u16string_view::npos ||
      url.substr(0, colon).find(u'/') != std::u16string_view::npos) {
    rest = std::u16string(url);
    return;
  }
  scheme = std::u16string(url.substr(0, colon + 1));
  size_t from = colon + 1;
  while (from < url.size() && url[from] == '/') ++from;
  rest = std::u16string(url.substr(from));
}

std::u16string UrlWithoutScheme(std::u16string_view url) {
  std::u16string scheme, rest;
  SplitUrlScheme(url, scheme, rest);
  return rest;
}

std::u16string GetUrlScheme(std::u16string_view url) {
  return GetUrlSchemeT(url);
}
std::string GetUrlScheme(std::string_view url) {
  return GetUrlSchemeT(url);
}

std::u16string StripFileScheme(std::u16string_view url) {
  if (!StartsWith(url, "file:")) return std::u16string(url);
  size_t from = 5;
  while (from < url.size() && url[from] == '/') ++from;
  return std::u16string(url.substr(from));
}

// Only "%20" is decoded; other escapes stay as text. Input without "file:" is converted as well,
// which SplitUrlEx uses for the rest it has already cut.
std::u16string FileUrlToPath(std::u16string_view url) {
  std::u16string stripped = StripFileScheme(url);
  std::u16string out;
  out.reserve(stripped.size());
  for (size_t i = 0; i < stripped.size(); ++i) {
    if (stripped.compare(i, 3, u"%20") == 0) {
      out.push_back(u' ');
      // Two steps here and one from the loop pass over the three characters of "%20".
      i += 2;
    } else {
      out.push_back(stripped[i] == '/' ? u'\\' : stripped[i]);
    }
  }
  return out;
}

bool CanonicalizeUrl(std::u16string& url, uint32_t flags) {
  if (url.empty() || url.size() >= kCanonUrlBufferLen) return false;
  UrlParts<char16_t> parts = SplitReference(std::u16string_view(url));
  if (!parts.scheme.empty()) {
    parts.scheme = LowerAscii(parts.scheme);
    if (parts.has_authority) {
      // Lower-casing starts behind the last "@", since the user part may depend on its case while
      // a host name does not.
      size_t at = parts.authority.rfind(u'@');
      size_t host_from = at == std::u16string::npos ? 0 : at + 1;
      for (size_t i = host_from; i < parts.authority.size(); ++i)
        parts.authority[i] = AsciiLower(parts.authority[i]);
    }
    // Paths such as the one in "mailto:a" have no segments to resolve and are left alone.
    if (!(flags & kCanonNoMeta) &&
        (parts.has_authority || (!parts.path.empty() && parts.path[0] == '/')))
      parts.path = RemoveDotSegments(std::u16string_view(parts.path));
  }
  std::u16string joined = JoinReference(parts);
  // In browser mode the query and fragment are left as they are.
  size_t tail_from =
      (flags & kCanonBrowserMode) ? joined.find_first_of(u"?#") : std::u16string::npos;
  std::u16string_view head = std::u16string_view(joined).substr(0, tail_from);
  std::u16string_view tail = tail_from == std::u16string::npos
                                 ? std::u16string_view()
                                 : std::u16string_view(joined).substr(tail_from);
  std::u16string result;
  if (flags & kCanonDecode)
    result = DecodeEscapes(head);
  else if (flags & kCanonNoEncode)
    result = std::u16string(head);
  else
    result = EncodeUnsafe(head, (flags & kCanonEncodeSpacesOnly) != 0);
  result.append(tail);
  // Checked again because escaping lengthens the text: one space becomes three characters.
  if (result.size() >= kCanonUrlBufferLen) return false;
  url = std::move(result);
  return true;
}

std::u16string CombineUrl(std::u16string_view base, std::u16string_view relative) {
  return CombineUrlT(base, relative);
}

std::string CombineUrl(std::string_view base, std::string_view relative) {
  return CombineUrlT(base, relative);
}

bool SameUrl(std::u16string_view a, std::u16string_view b) {
  if (SameCanonical(CanonicalForCompare(a), CanonicalForCompare(b))) return true;
  size_t hash_a = a.find(u'#');
  size_t hash_b = b.find(u'#');
  bool in_a = hash_a != std::u16string_view::npos;
  bool in_b = hash_b != std::u16string_view::npos;
  if (in_a == in_b) return false;
  if (in_a) a = a.substr(0, hash_a);
  if (in_b) b = b.substr(0, hash_b);
  return SameCanonical(CanonicalForCompare(a), CanonicalForCompare(b));
}

namespace {

// What SameCanonical leaves of a canonical address when it compares it with
// a longer or shorter one: everything from "#" on, and any trailing "/",
// "&", "/index.htm" and "/index.html". Two addresses that SameCanonical
// takes as one give the same text here.
std::u16string SameCanonicalCore(std::u16string text) {
  // Without a "#", min turns npos into the text's size and nothing is erased; erase would throw on
  // npos itself.
  text.erase(std::min(text.find(u'#'), text.size()));
  // Repeated because one ending can hide another: "h/a/index.htm/" loses its "/", then
  // "/index.htm", and ends as "h/a".
  while (!text.empty()) {
    if (text.back() == u'/' || text.back() == u'&') {
      text.pop_back();
    } else if (text.ends_with(u"/index.htm")) {
      text.resize(text.size() - 10);
    } else if (text.ends_with(u"/index.html")) {
      text.resize(text.size() - 11);
    } else {
      break;
    }
  }
  return text;
}

}  // namespace

std::vector<std::u16string> SameUrlKeys(std::u16string_view url) {
  // SameUrl compares the canonical forms, and once more without the fragment
  // when only one side has one.
  std::vector<std::u16string> keys{SameCanonicalCore(CanonicalForCompare(url))};
  const size_t hash = url.find(u'#');
  if (hash != std::u16string_view::npos) {
    std::u16string cut = SameCanonicalCore(CanonicalForCompare(url.substr(0, hash)));
    // The second key is added only when it differs, as can happen when the full address is too
    // long for CanonicalizeUrl and the cut one is not.
    if (cut != keys.front()) keys.push_back(std::move(cut));
  }
  return keys;
}

std::u16string ReverseHostLabels(std::u16string_view host) {
  if (host.empty()) return std::u16string();
  std::vector<std::u16string_view> labels;
  size_t from = 0;
  while (true) {
    size_t dot = host.find(u'.', from);
    labels.push_back(host.substr(from, dot == std::u16string_view::npos ? dot : dot - from));
    if (dot == std::u16string_view::npos) break;
    from = dot + 1;
  }
  std::u16string out;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    out.append(*it);
    out.push_back(u'.');
  }
  return out;
}

std::u16string HostToTitle(std::u16string_view host) {
  if (host.size() < 2 || host.find(u'.', 1) == std::u16string_view::npos)
    return std::u16string(host);
  size_t last_dot = host.rfind(u'.');
  std::u16string_view last = host.substr(last_dot + 1);
  if (last.size() < 2) return std::u16string(host);
  size_t prev_dot = last_dot == 0 ? std::u16string_view::npos : host.rfind(u'.', last_dot - 1);
  size_t prev_from = prev_dot == std::u16string_view::npos ? 0 : prev_dot + 1;
  std::u16string first(host.substr(prev_from, last_dot - prev_from));
  std::u16string second(last);
  // The label can be empty when two dots meet, as in "a..com", where only "Com" remains.
  if (!first.empty()) first[0] = AsciiUpper(first[0]);
  second[0] = AsciiUpper(second[0]);
  return first + second;
}

// The last segment of from_path counts as a file. From "C:\a\b\x.htm" to "C:\a\c\y.htm" the common
// part is "C:\a\", one separator remains in "b\x.htm", and the result is "../c\y.htm". Letter case
// is ignored for ASCII, and the separators of to_path stay as they are.
std::u16string MakeRelativePath(std::u16string_view from_path, std::u16string_view to_path) {
  size_t common = 0;
  size_t last_separator = std::u16string_view::npos;
  size_t limit = std::min(from_path.size(), to_path.size());
  while (common < limit && AsciiLower(from_path[common]) == AsciiLower(to_path[common])) {
    if (IsSeparator(from_path[common])) last_separator = common;
    ++common;
  }
  size_t ups = 0;
  for (size_t i = common; i < from_path.size(); ++i)
    if (IsSeparator(from_path[i])) ++ups;
  // Starts behind the last common separator, not at the first difference: for "a/abc" and "a/abd"
  // the shared "ab" belongs to the name and must stay in the result.
  std::u16string_view rest =
      last_separator == std::u16string_view::npos ? to_path : to_path.substr(last_separator + 1);
  std::u16string out;
  for (size_t i = 0; i < ups; ++i) out += u"../";
  out.append(rest);
  return out;
}

}  // namespace sorvane

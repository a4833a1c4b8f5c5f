// Address helpers: queries and fragments, file names and folders of an
// address, splitting into scheme, host, path and port, the "mhtml:" and
// "file:" prefixes, same-page comparison, host names, relative paths between
// stored files, and our own canonicalizer and relative-reference resolver
// (RFC 3986) in place of the system's URL library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// Cut at the first "?", then at the first "#".
std::u16string CutUrlQuery(std::u16string_view url);
// From the first of "=", "?" and "@" on, every "&amp;" becomes "&".
std::u16string FixUrlAmpersands(std::u16string_view url);
// The text after the last "/" or "\" of the address without query.
std::u16string ExtractUrlFileName(std::u16string_view url);
// The address without query up to its last "/" or "\" (after "://"),
// always ending in a separator; empty for an empty address.
std::u16string ExtractUrlFolder(std::u16string_view url);
// Byte-text twin, for documents whose addresses are 8-bit.
std::string ExtractUrlFolder(std::string_view url);

// Splits an address; drive paths ("C:\") and network paths ("\\") are files.
void SplitUrl(std::u16string_view url, std::u16string& scheme, std::u16string& host,
              std::u16string& path);
void SplitUrlEx(std::u16string_view url, std::u16string& scheme, std::u16string& host,
                std::u16string& path, std::u16string& port);

// "file://" + host + path for a "file:" address; others unchanged.
std::u16string NormalizeFileUrl(std::u16string_view url);
// The first six characters are "mhtml:" (case-sensitive).
bool IsMhtmlUrl(std::u16string_view url);
// The address inside "mhtml:" when it starts with a scheme; else unchanged.
std::u16string StripMhtmlPrefix(std::u16string_view url);
// scheme: up to and including the first ":" (none when it holds "/");
// rest: after the ":" with leading "/" skipped (the whole text without scheme).
void SplitUrlScheme(std::u16string_view url, std::u16string& scheme, std::u16string& rest);
std::u16string UrlWithoutScheme(std::u16string_view url);
// Lower-case scheme with its ":"; "file:" for drive and network paths;
// empty when the part before ":" is not ASCII letters and digits.
std::u16string GetUrlScheme(std::u16string_view url);
std::string GetUrlScheme(std::string_view url);
// Removes a leading "file:" (case-sensitive) and the "/" right after it.
std::u16string StripFileScheme(std::u16string_view url);
// StripFileScheme, "/" to "\", "%20" to a blank.
std::u16string FileUrlToPath(std::u16string_view url);

// Canonicalization flags (the meaning the system's canonicalizer gives them).
constexpr uint32_t kCanonEncodeSpacesOnly = 0x04000000;  // encode only blanks
constexpr uint32_t kCanonBrowserMode = 0x02000000;       // leave what follows "?" or "#" as it is
constexpr uint32_t kCanonNoMeta = 0x08000000;            // keep "." and ".." segments
constexpr uint32_t kCanonDecode = 0x10000000;            // decode percent escapes
constexpr uint32_t kCanonNoEncode = 0x20000000;          // encode no unsafe characters
// Buffer size of the canonical form, terminator included.
constexpr size_t kCanonUrlBufferLen = 2048;

// Canonical form of an address: scheme and host lower-cased, dot segments
// removed from the path, unsafe characters percent-encoded (or escapes
// decoded). False and url unchanged when it fails (empty, too long, or a
// result that does not fit the 2,048-character buffer).
bool CanonicalizeUrl(std::u16string& url, uint32_t flags);

// Resolves a relative reference against a base address as RFC 3986 does
// (section 5.2), without encoding anything. A drive or network path base is
// taken as the "file:" address it names. Empty when it fails (no usable base
// for a relative reference).
std::u16string CombineUrl(std::u16string_view base, std::u16string_view relative);
std::string CombineUrl(std::string_view base, std::string_view relative);

// True when the two addresses name the same page (see the rules in the source).
bool SameUrl(std::u16string_view a, std::u16string_view b);
// One or two keys such that SameUrl(a, b) holds only when a key of a equals a
// key of b, so that addresses can be grouped before SameUrl is asked.
std::vector<std::u16string> SameUrlKeys(std::u16string_view url);

// "a.b.c" gives "c.b.a.".
std::u16string ReverseHostLabels(std::u16string_view host);
// The last two labels capitalized and joined ("video.com" gives "VideoCom").
std::u16string HostToTitle(std::u16string_view host);
// The relative link from one stored file to another ("../c\y.jpg").
std::u16string MakeRelativePath(std::u16string_view from_path, std::u16string_view to_path);

}  // namespace sorvane

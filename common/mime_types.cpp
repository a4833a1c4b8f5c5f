/*
 * Recognizes file types from their leading bytes and maps between MIME types and file name
 * extensions. A stream is reduced to its first 512 bytes, which go through the same signature
 * check as bytes in memory; the first byte picks the test to run. Unrecognized input gives an
 * empty string. The functions keep no state between calls.
 */
#include "common/mime_types.h"

#include <cstring>

#include "common/string_functions.h"

namespace sorvane {

namespace {

bool HasAt(std::string_view bytes, size_t pos, std::string_view what) {
  // The size test comes first, since substr throws when pos lies past the end.
  return bytes.size() >= pos + what.size() && bytes.substr(pos, what.size()) == what;
}

// The MP4 family: an "ftyp" box first, told apart by its brand.
std::u16string MimeFromFtyp(std::string_view b) {
  // Twelve bytes cover the box length (4), "ftyp" (4) and the brand (4).
  if (b.size() < 12 || !HasAt(b, 4, "ftyp")) return {};
  const std::string_view brand = b.substr(8, 4);
  if (brand == "qt  ") return u"video/quicktime";
  if (brand == "M4V " || brand == "isom" || brand == "mp42" || brand == "f4v ") {
    return u"video/mp4";
  }
  return {};
}

}  // namespace

std::u16string MimeFromSignature(std::string_view b) {
  if (b.empty()) return {};
  const size_t n = b.size();
  // Where plain char is signed, 0x89 and 0xFF would be negative and miss their cases without this
  // cast.
  switch (static_cast<unsigned char>(b[0])) {
    case 0x1A:
      return n > 3 && HasAt(b, 0, "\x1A\x45\xDF\xA3") ? u"video/webm" : u"";
    case '%':
      return n > 4 && HasAt(b, 0, "%PDF-") ? u"application/pdf" : u"";
    case 0x30:
      return n > 3 && HasAt(b, 0, "\x30\x26\xB2\x75") ? u"video/x-ms-wmv" : u"";
    case 'B':
      // "BM" alone could easily begin ordinary text, so the four reserved header bytes must be
      // zero as well.
      return n >= 10 && b[1] == 'M' && b[6] == 0 && b[7] == 0 && b[8] == 0 && b[9] == 0
                 ? u"image/bmp"
                 : u"";
    case 'C':
      return HasAt(b, 0, "CWS") ? u"application/x-shockwave-flash" : u"";
    case 'F':
      if (HasAt(b, 0, "FWS")) return u"application/x-shockwave-flash";
      return HasAt(b, 0, "FLV") ? u"video/flv" : u"";
    case 'G':
      return HasAt(b, 0, "GIF") ? u"image/gif" : u"";
    case 0x89:
      return n > 3 && HasAt(b, 0, "\x89PNG") ? u"image/png" : u"";
    case 0xFF:
      return HasAt(b, 0, "\xFF\xD8\xFF") ? u"image/jpeg" : u"";
    default:
      // An MP4 file starts with a box length, not a fixed byte, so it is tested here.
      return MimeFromFtyp(b);
  }
}

std::u16string MimeFromStream(std::istream* stream) {
  if (stream == nullptr) return {};
  const auto was = stream->tellg();
  stream->clear();
  stream->seekg(0, std::ios::end);
  const auto size = stream->tellg();
  // Also true for -1, the result when the stream can't seek.
  if (size < 10) {
    stream->clear();
    stream->seekg(was);
    return {};
  }
  char buf[512];
  stream->seekg(0);
  stream->read(buf, sizeof buf);
  const auto got = static_cast<size_t>(stream->gcount());
  // Reading a stream shorter than 512 bytes sets the end and fail bits; seekg would fail unless
  // they are cleared first.
  stream->clear();
  stream->seekg(was);
  return MimeFromSignature(std::string_view(buf, got));
}

std::u16string ExtFromMime(std::u16string_view mime) {
  static const struct {
    std::u16string_view type, ext;
  } kExts[] = {
      {u"image/gif", u".gif"},
      {u"image/png", u".png"},
      {u"image/bmp", u".bmp"},
      {u"image/jpeg", u".jpg"},
      {u"application/x-shockwave-flash", u".swf"},
      {u"application/pdf", u".pdf"},
      {u"video/flv", u".flv"},
      {u"video/x-flv", u".flv"},
      {u"video/mp4", u".mp4"},
      {u"video/webm", u".webm"},
      {u"video/x-ms-wmv", u".wmv"},
      {u"video/quicktime", u".mov"},
      {u"text/html", u".htm"},
      {u"text/css", u".css"},
  };
  const std::u16string lower = AsciiLower(mime);
  for (const auto& e : kExts) {
    // A prefix match lets parameters follow the type: "Image/PNG; q=1" gives ".png".
    if (StartsWith(lower, e.type)) return std::u16string(e.ext);
  }
  return {};
}

// Expects a lower-case extension with its dot; ".HTM" gives an empty result.
std::u16string MimeFromExt(std::u16string_view ext) {
  if (ext == u".htm" || ext == u".html") return u"text/html";
  if (ext == u".css") return u"text/css";
  if (ext == u".js") return u"text/javascript";
  if (ext == u".gif") return u"image/gif";
  if (ext == u".jpg") return u"image/jpeg";
  return {};
}

std::u16string FixExtForMime(std::u16string_view mime, std::u16string_view fileName) {
  const std::u16string want = ExtFromMime(mime);
  if (want.empty()) return std::u16string(fileName);
  const size_t dot = fileName.rfind(u'.');
  const std::u16string_view have =
      dot == std::u16string_view::npos ? std::u16string_view{} : fileName.substr(dot);
  if (have == want || (want == u".htm" && have == u".html") ||
      (want == u".jpg" && have == u".jpeg")) {
    return std::u16string(fileName);
  }
  // An ending longer than five characters, dot included, counts as part of the name: for
  // image/png, "notes.version2" becomes "notes.version2.png", while "photo.dat" becomes
  // "photo.png".
  if (have.size() > 5) return std::u16string(fileName) + want;
  return std::u16string(fileName.substr(0, fileName.size() - have.size())) + want;
}

bool IsImageMime(std::u16string_view mime) {
  return StartsWith(AsciiLower(mime), u"image/");
}

bool IsFlashMime(std::u16string_view mime) {
  return StartsWith(mime, u"application/x-shockwave-flash");
}

bool IsVideoType(std::u16string_view mime) {
  // ASF is left out although other "video/" types, such as "video/x-ms-wmv", give true.
  return StartsWith(mime, u"video/") && !StartsWith(mime, u"video/x-ms-asf");
}

}  // namespace sorvane

/*
 * Splits a web archive into its parts and hands out a part's decoded body by location. ParseMHT
 * takes the boundary from the top headers, then goes from boundary to boundary, reading each
 * part's headers through the line reader and noting where the body begins and ends. Bodies are not
 * copied at that point: the list holds offsets, so TakeMHTPart must be given the same archive text
 * that was parsed. Decoding happens there, on request.
 */
#include "client/capture/mht_reader.h"

#include "common/base64.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {
namespace {

bool IsBreak(char ch) {
  return ch == '\r' || ch == '\n';
}
bool IsBlank(char ch) {
  // The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where char is
  // signed and passing as blanks.
  return static_cast<unsigned char>(ch) <= 32;
}

// Reads the archive line by line; a line can be pushed back.
class TLineReader {
 public:
  explicit TLineReader(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    line_start_ = pos_;
    size_t end = pos_;
    while (end < text_.size() && !IsBreak(text_[end])) ++end;
    line = text_.substr(pos_, end - pos_);
    pos_ = end;
    if (pos_ < text_.size()) {
      char first = text_[pos_++];
      // Two different break characters in a row are one line end, two equal ones are two: "\r\n"
      // ends one line, while "\n\n" ends a line and leaves an empty one, which closes the headers.
      if (pos_ < text_.size() && IsBreak(text_[pos_]) && text_[pos_] != first) ++pos_;
    }
    return true;
  }
  // Goes back one line only, to the start of the line read last.
  void PushBack() { pos_ = line_start_; }
  size_t pos() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t line_start_ = 0;
};

bool IsContinuation(std::string_view line) {
  return !line.empty() && IsBlank(line[0]);
}

// The quoted boundary of a Content-Type value, or empty.
std::string FindBoundary(std::string_view line) {
  size_t at = line.find("boundary=\"");
  if (at == std::string_view::npos) return {};
  size_t start = at + 10;
  size_t close = line.find('"', start);
  if (close == std::string_view::npos) return {};
  return std::string(line.substr(start, close - start));
}

// A parameter value: trimmed, inside its double quotes or up to a blank.
std::string ParamValue(std::string_view params, std::string_view name) {
  size_t at = params.find(name);
  if (at == std::string_view::npos) return {};
  std::string_view rest = TrimView(params.substr(at + name.size()));
  if (!rest.empty() && rest[0] == '"') {
    size_t close = rest.find('"', 1);
    // The closing quote's index is one more than the value's length: in "abc" with its quotes it
    // is 4, and 3 characters are taken. Without a closing quote the rest of the text is the value.
    return std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  size_t end = 0;
  while (end < rest.size() && !IsBlank(rest[end]) && rest[end] != ';') ++end;
  return std::string(rest.substr(0, end));
}

std::u16string Location(std::string_view value) {
  std::u16string location = Utf8ToWide(TrimView(value));
  return StripMhtmlPrefix(location);
}

struct TPartHeaders {
  std::u16string location;
  std::string type, encoding, charset;
};

void ReadContentType(TLineReader& reader, std::string_view first, TPartHeaders& headers) {
  std::string value(first.substr(13));
  std::string_view line;
  while (reader.Next(line)) {
    if (!IsContinuation(line)) {
      // The line after the folded value belongs to the caller: it may be the next header or the
      // empty line that ends the headers.
      reader.PushBack();
      break;
    }
    // Joined without a separator, since a continuation line starts with a blank of its own.
    value += line;
  }
  size_t semi = value.find(';');
  headers.type = std::string(TrimView(std::string_view(value).substr(0, semi)));
  if (semi == std::string::npos) return;
  std::string_view params = std::string_view(value).substr(semi + 1);
  std::string name = ParamValue(params, "name=");
  // The name serves as location until a later Content-Location or Content-ID header replaces it.
  if (!name.empty()) headers.location = Utf8ToWide(name);
  std::string charset = ParamValue(params, "charset=");
  if (!charset.empty()) headers.charset = charset;
}

void ReadPartHeaders(TLineReader& reader, TPartHeaders& headers) {
  std::string_view line;
  while (reader.Next(line) && !line.empty()) {
    if (line.substr(0, 13) == "Content-Type:") {
      ReadContentType(reader, line, headers);
    } else if (line.starts_with("Content-Transfer-Encoding:")) {
      headers.encoding = std::string(TrimView(line.substr(26)));
    } else if (line.starts_with("Content-Location:")) {
      headers.location = Location(line.substr(17));
    } else if (line.starts_with("Content-ID:")) {
      std::u16string id = Utf8ToWide(TrimView(line.substr(11)));
      // The angle brackets come off: "<img1>" is kept as "img1", and "<>" gives an empty location.
      if (!id.empty() && id[0] == u'<') id = id.size() > 2 ? id.substr(1, id.size() - 2) : u"";
      headers.location = id;
    }
  }
}

std::string FindTopBoundary(TLineReader& reader) {
  std::string_view line;
  while (reader.Next(line) && !line.empty()) {
    if (line.substr(0, 13) != "Content-Type:") continue;
    std::string boundary = FindBoundary(line);
    // The boundary often stands on a folded line below Content-Type, so the continuation lines are
    // searched until one has it or the header ends.
    while (boundary.empty() && reader.Next(line) && IsContinuation(line)) {
      boundary = FindBoundary(line);
    }
    return boundary;
  }
  return {};
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
      continue;
    }
    // A soft line break joins two lines.
    if (i + 1 < text.size() && IsBreak(text[i + 1])) {
      ++i;
      // Skips the second character of a "\r\n" pair, so "ab=\r\ncd" gives "abcd".
      if (i + 1 < text.size() && IsBreak(text[i + 1]) && text[i + 1] != text[i]) ++i;
      continue;
    }
    // Both digits must lie inside the text; an "=4" at the very end is not an escape.
    int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      // A broken escape keeps its "=", and the characters after it are then copied or decoded as
      // usual.
      out += '=';
      continue;
    }
    // For "=3D" this is 3 * 16 + 13 = 61, the "=" character itself.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

void TMHTList::Add(std::u16string location, TMHTObj part) {
  parts_.emplace_back(AsciiLower(location), std::move(part));
}

const TMHTObj* TMHTList::Find(std::u16string_view location) const {
  std::u16string key = AsciiLower(location);
  // Parts with the same location all stay in the list; searching from the back lets the one added
  // last win.
  for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

TMHTList ParseMHT(std::string_view mht, std::u16string& main_url) {
  TMHTList parts;
  TLineReader reader(mht);
  std::string boundary = FindTopBoundary(reader);
  // Without a boundary the list is empty and main_url keeps the caller's value.
  if (boundary.empty()) return parts;
  main_url.clear();
  size_t found = mht.find(boundary, reader.pos());
  bool first = true;
  // A boundary counts only with a line break right behind it. The closing one is followed by "--",
  // which ends the loop.
  while (found != std::string_view::npos && found + boundary.size() < mht.size() &&
         IsBreak(mht[found + boundary.size()])) {
    size_t pos = found + boundary.size();
    while (pos < mht.size() && IsBreak(mht[pos])) ++pos;
    reader.Seek(pos);
    TPartHeaders headers;
    ReadPartHeaders(reader, headers);
    pos = reader.pos();
    while (pos < mht.size() && IsBreak(mht[pos])) ++pos;
    size_t body_start = pos;
    found = mht.find(boundary, body_start);
    // A part with no boundary after it has no known end and is left out.
    if (found == std::string_view::npos) break;
    // The first loop below steps back over the dashes before the boundary, the second over the
    // blanks before those. With the body "Hi\r\n--" from offset 0 and the boundary at 6, end goes
    // from 5 to 3 and then to 1, the "i". The end is inclusive, and blanks closing the body are
    // dropped.
    int64_t end = static_cast<int64_t>(found) - 1;
    while (end >= static_cast<int64_t>(body_start) && !IsBlank(mht[end])) --end;
    while (end >= static_cast<int64_t>(body_start) && IsBlank(mht[end])) --end;
    if (end >= static_cast<int64_t>(body_start)) {
      TMHTObj part{static_cast<int64_t>(body_start), end, headers.type, headers.encoding,
                   headers.charset};
      // The first part with a body names the main page; empty parts before it are passed over.
      if (first) main_url = headers.location;
      first = false;
      parts.Add(headers.location, std::move(part));
    }
  }
  return parts;
}

bool TakeMHTPart(const TMHTList& parts, std::string_view mht, std::u16string_view location,
                 std::u16string& mime, std::string& body) {
  const TMHTObj* part = parts.Find(location);
  if (!part || part->fe >= static_cast<int64_t>(mht.size())) return false;
  std::string_view raw = mht.substr(part->fb, part->fe - part->fb + 1);
  mime = Utf8ToWide(part->ContentType);
  if (part->ContentEncoding == "base64") {
    // The line breaks that fold the Base64 text are taken out before decoding.
    std::string text;
    text.reserve(raw.size());
    for (char ch : raw) {
      if (!IsBreak(ch)) text += ch;
    }
    body = Base64Decode(text);
  } else if (AsciiLower(part->ContentEncoding) == "quoted-printable") {
    body = DecodeQuotedPrintable(raw);
  } else {
    body = std::string(raw);
  }
  return true;
}

}  // namespace sorvane::capture

#include "server/tasks/pdf_extract.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace sorvane {

namespace {

// Inflates one stream; false when it is no zlib stream, is damaged or would
// grow past limit. The output grows in steps of the input length rounded up
// to 256 bytes.
bool Inflate(std::string_view in, size_t limit, std::string& out) {
  out.clear();
  if (in.empty()) return false;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  const size_t chunk = (in.size() + 255) / 256 * 256;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    const size_t used = out.size();
    if (used >= limit) break;
    const size_t grow = std::min(chunk, limit - used);
    out.resize(used + grow);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    zs.avail_out = static_cast<uInt>(grow);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(used + grow - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // truncated input
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

bool IsSep(char c) {
  return c == ' ' || c == '\r' || c == '\n';
}

// A two-letter operator at pos with a blank, CR or LF right before and
// after; the start and the end of the content count as such.
bool IsOperator(std::string_view s, size_t pos, std::string_view op) {
  if (pos + 2 > s.size() || s.compare(pos, 2, op) != 0) return false;
  return (pos == 0 || IsSep(s[pos - 1])) && (pos + 2 == s.size() || IsSep(s[pos + 2]));
}

// The number that ends right before pos (blanks skipped): digits and "."
// only, so a minus sign is not read. False when there is none.
bool NumberBefore(std::string_view s, size_t pos, double& value) {
  size_t end = pos;
  while (end > 0 && IsSep(s[end - 1])) --end;
  size_t start = end;
  while (start > 0 && ((s[start - 1] >= '0' && s[start - 1] <= '9') || s[start - 1] == '.'))
    --start;
  if (start == end) return false;
  // Read with "." as the decimal point whatever the locale says.
  const std::string text(s.substr(start, end - start));
  double whole = 0, scale = 0;
  for (char c : text) {
    if (c == '.') {
      if (scale == 0) scale = 1;
      continue;
    }
    if (scale == 0) {
      whole = whole * 10 + (c - '0');
    } else {
      scale /= 10;
      whole += (c - '0') * scale;
    }
  }
  value = whole;
  return true;
}

// Copies the string that starts after "(" at pos; gives the position after it.
size_t CopyString(std::string_view s, size_t pos, std::string& out) {
  bool copying = true;
  while (pos < s.size()) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c == '\\' && pos + 1 < s.size()) {
      if (copying) out += s[pos + 1];
      pos += 2;
      continue;
    }
    if (c == ')') return pos + 1;
    if (c >= 32) {
      if (copying) out += static_cast<char>(c);
    } else {
      copying = false;
    }
    ++pos;
  }
  return pos;
}

// The text objects of one inflated content stream.
void ScanContent(std::string_view s, std::string& out) {
  bool inText = false;
  size_t pos = 0;
  while (pos < s.size()) {
    if (!inText) {
      if (IsOperator(s, pos, "BT")) {
        inText = true;
        pos += 2;
      } else {
        ++pos;
      }
      continue;
    }
    const char c = s[pos];
    if (c == '(') {
      double number = 0;
      if (NumberBefore(s, pos, number)) {
        if (number > 1000) {
          out += '\t';
        } else if (number > 100) {
          out += ' ';
        }
      }
      pos = CopyString(s, pos + 1, out);
      continue;
    }
    if (IsOperator(s, pos, "TD")) {
      double number = 0;
      if (!NumberBefore(s, pos, number)) {
        out += '\t';
      } else if (number > 1) {
        out += "\r\n";
      }
      pos += 2;
      continue;
    }
    if (IsOperator(s, pos, "ET")) {
      out += "\r\n";
      inText = false;
      pos += 2;
      continue;
    }
    ++pos;
  }
}

// After "stream" its line end (CR LF or LF).
size_t SkipLineEnd(std::string_view s, size_t pos) {
  if (pos < s.size() && s[pos] == '\r') ++pos;
  if (pos < s.size() && s[pos] == '\n') ++pos;
  return pos;
}

}  // namespace

std::string PDFExtract(std::string_view pdf, size_t maxStream, size_t maxTotal) {
  std::string out;
  try {
    size_t pos = 0;
    size_t total = 0;
    std::string inflated;
    for (;;) {
      const size_t start = pdf.find("stream", pos);
      const size_t end = pdf.find("endstream", pos);
      if (start == std::string_view::npos || end == std::string_view::npos || start > end) break;
      const size_t dataStart = SkipLineEnd(pdf, start + 6);
      size_t dataEnd = end;
      if (dataEnd > dataStart && pdf[dataEnd - 1] == '\n') --dataEnd;
      if (dataEnd > dataStart && pdf[dataEnd - 1] == '\r') --dataEnd;
      if (dataEnd > dataStart && total < maxTotal) {
        const size_t limit = std::min(maxStream, maxTotal - total);
        if (Inflate(pdf.substr(dataStart, dataEnd - dataStart), limit, inflated)) {
          total += inflated.size();
          ScanContent(inflated, out);
        }
      }
      if (total >= maxTotal) break;
      pos = end + 9;
    }
  } catch (...) {
    return {};
  }
  return out;
}

}  // namespace sorvane

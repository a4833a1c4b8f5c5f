/*
 * Builds a multipart MIME message piece by piece on disk. The first DoStream creates the file and
 * writes the message header, each call appends a part header and the Base64 text of its bytes, and
 * Close adds the final delimiter. One boundary, drawn when the file is begun, ties the header, the
 * parts and the end together. The bytes of a part are encoded in chunks, so its encoded text is
 * not held in memory as a whole.
 */
#include "server/export/mht_writer.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "common/base64.h"
#include "common/date_helpers.h"
#include "common/string_functions.h"
#include "platform/code_pages.h"

namespace sorvane {

namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kBoundaryHead = "----=_NextPart_000_0000_";
// 48 lines of 57 bytes: whole Base64 lines per read.
constexpr size_t kBase64Chunk = 2736;
constexpr size_t kLineBytes = 57;

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08X", value);
  return text;
}

// Two draws seeded from the clock give 17 characters, eight hex digits on each side of the dot.
// Base64 text has no "-", so the delimiter cannot occur inside a part's body.
std::string NewBoundaryTail() {
  std::mt19937 random(
      static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<uint32_t> draw(0, 1999999999u);
  const uint32_t first = draw(random);
  const uint32_t second = draw(random);
  return Hex8(first) + "." + Hex8(second);
}

size_t Utf8Length(std::u16string_view text) {
  return WideToUtf8(text).size();
}

}  // namespace

TMHT::TMHT(std::u16string subject, std::u16string fname)
    : MHTName(std::move(fname)), subj(std::move(subject)) {}

TMHT::~TMHT() = default;

std::string TMHT::EncodeSubject(std::u16string_view text) {
  bool plain = true;
  for (char16_t c : text) {
    if (c > 126) {
      plain = false;
      break;
    }
  }
  if (plain) return platform::Utf16ToAnsi(text.substr(0, 256));
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    // Starts with 20 UTF-16 units and grows or shrinks to fit 45 UTF-8 bytes. With two-byte
    // letters, 20 units are 40 bytes, growth stops at 23 units (46 bytes), and one step back
    // leaves 22 units (44 bytes). 45 bytes become 60 Base64 characters, 72 with the markers, which
    // is within the 75 allowed for an encoded word.
    size_t len = std::min<size_t>(20, text.size() - start);
    if (Utf8Length(text.substr(start, len)) <= 44 && start + len < text.size()) {
      while (Utf8Length(text.substr(start, len)) <= 44 && start + len < text.size()) ++len;
      if (Utf8Length(text.substr(start, len)) > 45) --len;
    }
    while (len > 1 && Utf8Length(text.substr(start, len)) >= 46) --len;
    if (!out.empty()) out += "\r\n        ";
    out += "=?utf-8?B?" + Base64Encode(WideToUtf8(text.substr(start, len))) + "?=";
    start += len;
  }
  return out;
}

// "pic/x.png?v=a/b" gives "x.png": the query is cut first, so a slash inside it does not count. A
// location that ends in "/" gives an empty name.
std::u16string TMHT::PartName(std::u16string_view location) {
  std::u16string_view name = location.substr(0, location.find(u'?'));
  const size_t slash = name.rfind(u'/');
  if (slash != std::u16string_view::npos) name = name.substr(slash + 1);
  return std::u16string(name);
}

void TMHT::BeginFile(std::u16string_view mime) {
  boundary_ = NewBoundaryTail();
  file_.Create(MHTName);
  started_ = true;
  std::string head;
  head += "From: <Varnholt Sorvane Export>\r\n";
  head += "Subject: " + EncodeSubject(subj) + "\r\n";
  head += "Date: " + DateTimeToMailDate(NowLocal()) + "\r\n";
  head += "MIME-Version: 1.0\r\n";
  head += "Content-Type: multipart/related;\r\n";
  head += "        boundary=\"" + std::string(kBoundaryHead) + boundary_ + "\";\r\n";
  head += "        type=\"" + platform::Utf16ToAnsi(mime) + "\"\r\n";
  head += "X-MimeOLE: Produced By RX Mime V2.x\r\n";
  head += "\r\n";
  head += "This is a multi-part message in MIME format.";
  file_.Write(head);
}

void TMHT::DoStream(std::string_view bytes, std::u16string_view fn, std::u16string_view mime) {
  if (!started_) BeginFile(mime);
  std::u16string location(fn);
  for (char16_t& c : location) {
    if (c == u'\\') c = u'/';
  }
  std::string head;
  head += "\r\n\r\n--" + std::string(kBoundaryHead) + boundary_ + "\r\n";
  head += "Content-Type: " + platform::Utf16ToAnsi(mime) + ";\r\n";
  head += "        name=\"" + platform::Utf16ToAnsi(PartName(location)) + "\"\r\n";
  head += "Content-Transfer-Encoding: base64\r\n";
  head += "Content-Location: " + WideToUtf8(location) + "\r\n";
  head += "\r\n";
  file_.Write(head);
  // 48 whole lines at a time; CR LF between lines, none after the last.
  std::string chunk;
  // A full line is 76 characters plus CR LF, 78 in all.
  chunk.reserve(kBase64Chunk / kLineBytes * 78);
  char line[80];
  size_t done = 0;
  while (done < bytes.size()) {
    chunk.clear();
    const size_t end = std::min(bytes.size(), done + kBase64Chunk);
    for (size_t at = done; at < end; at += kLineBytes) {
      const size_t n = std::min(kLineBytes, end - at);
      // at counts from the start of the part, not of the chunk, so the break between two chunks is
      // written too. 100 bytes give a line of 76 characters, CR LF and a line of 60. The chunk
      // size is a multiple of 57, so padding can appear only at the very end.
      if (at > 0) chunk += kCRLF;
      Base64EncodeBuf(bytes.data() + at, line, static_cast<int64_t>(n));
      chunk.append(line, static_cast<size_t>(Base64EncodedLength(static_cast<int64_t>(n))));
    }
    file_.Write(chunk);
    done = end;
  }
}

void TMHT::EndFile() {
  file_.Write("\r\n\r\n--" + std::string(kBoundaryHead) + boundary_ + "--\r\n");
  file_.Close();
}

void TMHT::Close() {
  if (!started_ || closed_) return;
  // Set before the write, so a second Close after a failed one does not write the delimiter again.
  closed_ = true;
  EndFile();
}

}  // namespace sorvane

/*
 * Checks how a web archive in MIME form is split into parts and how a part is read back. ParseMHT
 * lists the parts and reports the main address, and TakeMHTPart then finds one by its location and
 * gives its type and decoded body. The list does not replace the archive text: both are passed to
 * each lookup, so they must belong together. One test reads an archive file with both kinds of
 * line ending, and the others build small archives to fix single rules on headers, delimiters and
 * duplicates.
 */
#include "client/capture/mht_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace sorvane::capture {
namespace {

// Binary mode keeps the CRLF line ends on every platform, which the comparison with the LF-only
// copy depends on. A file that can't be opened gives an empty string.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(SORVANE_SOURCE_DIR) + "/client/capture/tests/fixtures/" + name,
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Part(const TMHTList& parts, const std::string& mht, std::u16string_view location,
                 std::u16string* mime = nullptr) {
  std::u16string type;
  std::string body;
  if (!TakeMHTPart(parts, mht, location, type, body)) return "<none>";
  if (mime) *mime = type;
  return body;
}

std::string LfOnly(std::string text) {
  std::string out;
  for (char ch : text) {
    if (ch != '\r') out += ch;
  }
  return out;
}

// An archive as Python's email package writes it: a folded top header, a
// quoted-printable page, Base64 members under Content-Location and Content-ID.
TEST(MhtReader, ReadsAnArchiveWrittenByPythonsEmailPackage) {
  // The archive is read once as stored and once with every CR removed, and both must give the same
  // parts, types and bodies.
  for (const std::string& mht : {ReadFixture("page.mht"), LfOnly(ReadFixture("page.mht"))}) {
    std::u16string main_url;
    TMHTList parts = ParseMHT(mht, main_url);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(main_url, u"http://example.test/page.html");
    std::u16string mime;
    // The address is asked for with its scheme in capitals, so locations must be compared without
    // regard to case.
    std::string page = Part(parts, mht, u"HTTP://example.test/page.html", &mime);
    EXPECT_EQ(mime, u"text/html");
    EXPECT_EQ(page,
              "<html><body><p class=\"x\">Caf\xC3\xA9 long line long line long line long "
              "line long line long line long line long line long line long line long line "
              "long line </p><img src=\"pic.gif\"></body></html>");
    std::string gif = Part(parts, mht, u"http://example.test/pic.gif", &mime);
    EXPECT_EQ(mime, u"image/gif");
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.size(), 42u);
    // A part known by its Content-ID is looked up by the bare id, without the angle brackets of
    // the header.
    EXPECT_EQ(Part(parts, mht, u"style1@example.test", &mime), "body { color: red; }\n");
    EXPECT_EQ(mime, u"text/css");
    EXPECT_EQ(Part(parts, mht, u"http://example.test/other.gif"), "<none>");
  }
}

// The top text follows the semicolon directly, so callers start it with a blank. The empty line
// after it ends the archive's header.
std::string Archive(const std::string& top, const std::string& parts) {
  return "Content-Type: multipart/related;" + top + "\r\n\r\n" + parts;
}

TEST(MhtReader, HeaderRulesAndDelimiters) {
  // Carries two names, with the Content-ID after the Content-Location, and an encoding spelled
  // "Base64". Decoded, QUJD would be ABC, so the body shows whether decoding took place.
  const std::string part_a =
      "--B\r\nContent-Location: http://a.test/a\r\nContent-ID: <a-id>\r\n"
      "Content-Transfer-Encoding: Base64\r\nContent-Type: text/plain\r\n\r\nQUJD\r\n";
  // This part has neither location nor id, so the name in its Content-Type is what it is found by.
  // The additional empty line before the body and the line break before the next delimiter are not
  // part of the body.
  const std::string part_b =
      "--B\r\nContent-Type: text/plain; name=\"b.txt\"; charset=\"iso-8859-1\"\r\n"
      "\r\n\r\nsecond body\r\n";
  std::u16string main_url;
  // An unquoted boundary gives no parts.
  EXPECT_TRUE(ParseMHT(Archive(" boundary=B", part_a + part_b + "--B--\r\n"), main_url).empty());

  std::string mht = Archive(" boundary=\"B\"", part_a + part_b + "--B--\r\ntrailing text\r\n");
  TMHTList parts = ParseMHT(mht, main_url);
  ASSERT_EQ(parts.size(), 2u);
  // The later Content-ID names the part; "Base64" in another case stays undecoded.
  EXPECT_EQ(main_url, u"a-id");
  EXPECT_EQ(Part(parts, mht, u"a-id"), "QUJD");
  EXPECT_EQ(Part(parts, mht, u"http://a.test/a"), "<none>");
  // A Content-Type last before the empty line; the last part before the
  // closing delimiter is kept.
  std::u16string mime;
  EXPECT_EQ(Part(parts, mht, u"b.txt", &mime), "second body");
  EXPECT_EQ(mime, u"text/plain");

  // A part with no delimiter after it is dropped.
  std::string open_ended = Archive(" boundary=\"B\"", part_a + part_b);
  EXPECT_EQ(ParseMHT(open_ended, main_url).size(), 1u);
}

// The locations x and X count as the same. Both parts stay in the list, so its size is 2, and it
// is the lookup that prefers the later one.
TEST(MhtReader, LaterPartOfTheSameLocationWins) {
  std::string mht = Archive(" boundary=\"B\"",
                            "--B\r\nContent-Location: x\r\n\r\none\r\n"
                            "--B\r\nContent-Location: X\r\n\r\ntwo\r\n--B--\r\n");
  std::u16string main_url;
  TMHTList parts = ParseMHT(mht, main_url);
  EXPECT_EQ(parts.size(), 2u);
  EXPECT_EQ(Part(parts, mht, u"x"), "two");
}

}  // namespace
}  // namespace sorvane::capture

// The MHT writer's bytes: the message header, the parts with their Base64
// lines, the closing delimiter, the encoded subject and the part names.
#include "server/export/mht_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

// Writes small messages through TMHT into a temporary folder and compares the finished files with
// texts built in the tests. A test hands DoStream the body, address and type of each part, calls
// Close, and then reads the file back from disk. The rules for subjects and part names are checked
// directly through static calls, without a file. Each test gets its own fixture object and so its
// own TempHome.
class MhtWriterTest : public ::testing::Test {
 protected:
  std::u16string Path(const std::string& name) { return Utf8ToWide(home.root() + "/" + name); }
  platform::testing::TempHome home;
};

TEST_F(MhtWriterTest, WritesTheMessageByteForByte) {
  const std::u16string path = Path("page.mht");
  std::string body(200, 'x');
  // Byte values 0 to 199, zero included, so a body cut at a null or changed as text would fail the
  // comparison.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i);
  std::string boundary;
  {
    TMHT mht(u"Plain title", path);
    mht.DoStream(body, u"C:\\dir\\page.htm?x=1", u"text/html");
    mht.DoStream("", u"http://example.com/empty.css", u"text/css");
    // Fetched inside the block because the writer is gone after it, and the expected text needs
    // the value.
    boundary = mht.Boundary();
    mht.Close();
  }
  ASSERT_EQ(boundary.size(), 17u);
  EXPECT_EQ(boundary[8], '.');
  const std::string file = LoadFileToAnsiStr(path);
  const std::string b = "----=_NextPart_000_0000_" + boundary;
  const size_t date = file.find("Date: ");
  ASSERT_NE(date, std::string::npos);
  const size_t dateEnd = file.find("\r\n", date);
  // The test doesn't fix the date, so that line is cut out with its line end and the rest is
  // compared exactly.
  const std::string head = file.substr(0, date) + file.substr(dateEnd + 2);

  std::string encoded = Base64Encode(body);
  std::string lines;
  // 200 bytes give 67 groups of three, so 268 characters: three lines of 76 and one of 40. The
  // break goes in front of a line, so the last one ends without it.
  for (size_t at = 0; at < encoded.size(); at += 76) {
    if (at) lines += "\r\n";
    lines += encoded.substr(at, 76);
  }
  // The empty part still has its headers and blank line, followed directly by the delimiter.
  // Backslashes turn into slashes in the location, and the name drops folder and query.
  const std::string expected =
      "From: <Varnholt Sorvane Export>\r\n"
      "Subject: Plain title\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/related;\r\n"
      "        boundary=\"" +
      b +
      "\";\r\n"
      "        type=\"text/html\"\r\n"
      "X-MimeOLE: Produced By RX Mime V2.x\r\n"
      "\r\n"
      "This is a multi-part message in MIME format."
      "\r\n\r\n--" +
      b +
      "\r\n"
      "Content-Type: text/html;\r\n"
      "        name=\"page.htm\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Location: C:/dir/page.htm?x=1\r\n"
      "\r\n" +
      lines + "\r\n\r\n--" + b +
      "\r\n"
      "Content-Type: text/css;\r\n"
      "        name=\"empty.css\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Location: http://example.com/empty.css\r\n"
      "\r\n"
      "\r\n\r\n--" +
      b + "--\r\n";
  EXPECT_EQ(head, expected);
}

TEST_F(MhtWriterTest, LongPartsKeep76CharacterLinesAcrossReads) {
  const std::u16string path = Path("long.mht");
  // 10000 bytes become 13336 characters: 175 full lines and a last one of 36.
  const std::string body(10000, '\xAB');
  {
    TMHT mht(u"t", path);
    mht.DoStream(body, u"http://example.com/a.bin", u"application/octet-stream");
    mht.Close();
  }
  const std::string file = LoadFileToAnsiStr(path);
  const size_t start = file.find("\r\n\r\n", file.find("Content-Location:")) + 4;
  // Base64 has no hyphen, so the first match after the headers is the delimiter.
  const size_t end = file.find("\r\n\r\n--", start);
  const std::string part = file.substr(start, end - start);
  size_t at = 0;
  std::string joined;
  while (at < part.size()) {
    size_t next = part.find("\r\n", at);
    if (next == std::string::npos) next = part.size();
    const size_t len = next - at;
    // The last line may be shorter, so its length goes unchecked.
    if (next < part.size()) {
      EXPECT_EQ(len, 76u);
    }
    joined += part.substr(at, len);
    at = next + 2;
  }
  EXPECT_EQ(Base64Decode(joined), body);
}

TEST_F(MhtWriterTest, EncodesSubjects) {
  EXPECT_EQ(TMHT::EncodeSubject(std::u16string(300, u'a')), std::string(256, 'a'));
  // Thirty three-byte characters: two words of fifteen.
  const std::u16string cyrillic(30, u'\u4E2D');
  const std::string words = TMHT::EncodeSubject(cyrillic);
  const std::string piece = WideToUtf8(std::u16string(15, u'\u4E2D'));
  // Fifteen characters are 45 bytes, so 60 Base64 characters; with the 12 of the markers a word is
  // exactly 72 long.
  EXPECT_EQ(words, "=?utf-8?B?" + Base64Encode(piece) + "?=\r\n        =?utf-8?B?" +
                       Base64Encode(piece) + "?=");
  // One character above 126 makes the whole subject encoded words.
  const std::string mixed = TMHT::EncodeSubject(u"Caf\u00E9 notes");
  EXPECT_EQ(mixed, "=?utf-8?B?" + Base64Encode(WideToUtf8(u"Caf\u00E9 notes")) + "?=");
  // Every word stays within 72 characters.
  const std::string many = TMHT::EncodeSubject(std::u16string(100, u'\u00E9'));
  size_t at = 0;
  while (at < many.size()) {
    size_t next = many.find("\r\n        ", at);
    if (next == std::string::npos) next = many.size();
    EXPECT_LE(next - at, 72u);
    // Skips the line end and eight spaces. After the last word this passes the size and ends the
    // loop.
    at = next + 10;
  }
}

TEST_F(MhtWriterTest, PartNames) {
  EXPECT_EQ(TMHT::PartName(u"C:/dir/page.htm?x=1"), u"page.htm");
  EXPECT_EQ(TMHT::PartName(u"page.htm"), u"page.htm");
  // A slash inside the query must not count, or the name would be "b".
  EXPECT_EQ(TMHT::PartName(u"http://example.com/a/?q=/b"), u"");
}

TEST_F(MhtWriterTest, NoPartNoFile) {
  const std::u16string path = Path("none.mht");
  {
    TMHT mht(u"t", path);
    mht.Close();
  }
  // A negative size means there is no file, so constructing and closing a writer must not create
  // one.
  EXPECT_LT(GetFileSizeOf(path), 0);
}

TEST_F(MhtWriterTest, FullDiskRaisesDiskFull) {
  TMHT mht(u"t", u"/dev/full");
  // Writes to /dev/full fail for lack of space. Buffering can delay the error, so both DoStream
  // and Close stand inside the check.
  EXPECT_THROW(
      {
        mht.DoStream(std::string(1 << 20, 'x'), u"http://example.com/a", u"text/html");
        mht.Close();
      },
      EDiskFull);
}

}  // namespace
}  // namespace sorvane

/*
 * Checks the guess of a media type from leading bytes, the mappings between types and file
 * extensions, and the repair of a file name whose extension does not suit its type. The cases are
 * mostly tables in which an accepted input stands next to a slightly shorter or altered one that
 * must give an empty result. Those pairs fix the shortest input a signature needs, so a looser or
 * stricter match shows up at once.
 */
#include "common/mime_types.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

// Copies the bytes into a buffer of exactly their length with no terminator behind it, so that a
// memory checker can catch a read past the end. An empty input may arrive as a null pointer with
// size 0.
std::u16string Sig(std::string_view bytes) {
  std::vector<char> buf(bytes.begin(), bytes.end());
  return MimeFromSignature(std::string_view(buf.data(), buf.size()));
}

// The length 8 is given because the literal begins with zero bytes and would otherwise count as
// empty. The brand then lands at offset 8.
std::string Ftyp(const char* brand) {
  return std::string(
             "\0\0\0\x18"
             "ftyp",
             8) +
         brand;
}

TEST(MimeTypesTest, Signatures) {
  // The bitmap rows need lengths for the same reason. They show that "BM" alone is not enough:
  // nine bytes are too few, and a nonzero byte at offset 8 rejects the data.
  const std::pair<std::string, const char16_t*> cases[] = {
      {"\x1A\x45\xDF\xA3", u"video/webm"},
      {"\x1A\x45\xDF", u""},
      {"%PDF-1", u"application/pdf"},
      {"%PDF-", u"application/pdf"},
      {"%PDF", u""},
      {"\x30\x26\xB2\x75", u"video/x-ms-wmv"},
      {std::string("BM\x36\x00\x00\x00\x00\x00\x00\x00", 10), u"image/bmp"},
      {std::string("BM\x36\x00\x00\x00\x00\x00\x01\x00", 10), u""},
      {std::string("BM\x36\x00\x00\x00\x00\x00\x00", 9), u""},
      {"CWS", u"application/x-shockwave-flash"},
      {"FWS\x09", u"application/x-shockwave-flash"},
      {"FLV\x01", u"video/flv"},
      {"GIF89a", u"image/gif"},
      {"GI", u""},
      {"\x89PNG", u"image/png"},
      {"\x89PN", u""},
      {"\xFF\xD8\xFF", u"image/jpeg"},
      {"\xFF\xD8", u""},
      {Ftyp("qt  "), u"video/quicktime"},
      {Ftyp("isom"), u"video/mp4"},
      {Ftyp("mp42"), u"video/mp4"},
      {Ftyp("M4V "), u"video/mp4"},
      {Ftyp("f4v "), u"video/mp4"},
      {Ftyp("heic"), u""},
      {Ftyp("is"), u""},
      {"", u""},
      {"hello world", u""},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(Sig(bytes), type) << bytes;
}

TEST(MimeTypesTest, FromStream) {
  EXPECT_EQ(MimeFromStream(nullptr), u"");
  // Seven bytes, although the signature test accepts "GIF89a" with six; the empty result therefore
  // comes from a minimum length of the stream function itself.
  std::istringstream shortGif("GIF89a\x01");
  EXPECT_EQ(MimeFromStream(&shortGif), u"");
  std::istringstream gif(std::string("GIF89a\x01\x00\x01\x00", 10) + std::string(1000, 'x'));
  // Only filler lies at offset 100, so a correct answer proves that the start of the stream was
  // read, and the check below that the position was put back.
  gif.seekg(100);
  EXPECT_EQ(MimeFromStream(&gif), u"image/gif");
  EXPECT_EQ(gif.tellg(), 100);
}

TEST(MimeTypesTest, Extensions) {
  // Case is ignored and "image/gifx" still matches, so extra characters after a known type do no
  // harm. Types without an extension give an empty string.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"image/gif", u".gif"},       {u"IMAGE/GIF", u".gif"},
      {u"image/gifx", u".gif"},      {u"image/png", u".png"},
      {u"image/bmp", u".bmp"},       {u"image/jpeg", u".jpg"},
      {u"image/jpg", u""},           {u"image/pjpeg", u""},
      {u"video/flv", u".flv"},       {u"video/x-flv", u".flv"},
      {u"video/mp4", u".mp4"},       {u"video/webm", u".webm"},
      {u"video/x-ms-wmv", u".wmv"},  {u"video/quicktime", u".mov"},
      {u"text/html", u".htm"},       {u"text/css", u".css"},
      {u"application/pdf", u".pdf"}, {u"application/x-shockwave-flash", u".swf"},
      {u"text/plain", u""},          {u"", u""},
  };
  for (const auto& [type, ext] : cases) EXPECT_EQ(ExtFromMime(type), ext);

  EXPECT_EQ(MimeFromExt(u".htm"), u"text/html");
  EXPECT_EQ(MimeFromExt(u".html"), u"text/html");
  EXPECT_EQ(MimeFromExt(u".css"), u"text/css");
  EXPECT_EQ(MimeFromExt(u".js"), u"text/javascript");
  EXPECT_EQ(MimeFromExt(u".gif"), u"image/gif");
  EXPECT_EQ(MimeFromExt(u".jpg"), u"image/jpeg");
  // This direction is not the mirror of the one above: it is case-sensitive, and .png has no type
  // here although image/png has an extension.
  EXPECT_EQ(MimeFromExt(u".JPG"), u"");
  EXPECT_EQ(MimeFromExt(u".png"), u"");
}

TEST(MimeTypesTest, FixExtForMime) {
  struct Case {
    const char16_t* type;
    const char16_t* name;
    const char16_t* fixed;
  };
  // An extension that already suits the type stays, even in its longer form. Otherwise the last
  // ending is replaced, but one as long as ".php5backup" counts as part of the name and the new
  // one is appended. A type without an extension leaves the name alone.
  const Case cases[] = {
      {u"image/jpeg", u"a.jpeg", u"a.jpeg"},  {u"image/jpeg", u"a.jpg", u"a.jpg"},
      {u"image/png", u"a.jpg", u"a.png"},     {u"text/html", u"a.php5backup", u"a.php5backup.htm"},
      {u"text/html", u"a.html", u"a.html"},   {u"text/html", u"index", u"index.htm"},
      {u"text/html", u"a.b.asp", u"a.b.htm"}, {u"text/plain", u"a.jpg", u"a.jpg"},
      {u"image/gif", u"a.", u"a.gif"},
  };
  for (const Case& c : cases) EXPECT_EQ(FixExtForMime(c.type, c.name), c.fixed);
}

TEST(MimeTypesTest, Kinds) {
  EXPECT_TRUE(IsImageMime(u"image/png"));
  EXPECT_TRUE(IsImageMime(u"Image/PNG"));
  EXPECT_FALSE(IsImageMime(u"text/html"));
  EXPECT_TRUE(IsFlashMime(u"application/x-shockwave-flash"));
  EXPECT_FALSE(IsFlashMime(u"application/pdf"));
  EXPECT_TRUE(IsVideoType(u"video/mp4"));
  // Video types are picked one by one; the "video/" prefix is not enough.
  EXPECT_FALSE(IsVideoType(u"video/x-ms-asf"));
  EXPECT_FALSE(IsVideoType(u"audio/mp4"));
}

}  // namespace
}  // namespace sorvane

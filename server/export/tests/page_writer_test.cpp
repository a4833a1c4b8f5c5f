// Address to path conversion, checksums, the names of resources in MHT and
// HTML exports with their duplicates, long words in gallery texts and the
// card measures of the gallery pages.
#include "server/export/page_writer.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/string_functions.h"
#include "server/export/gallery_pages.h"
#include "server/export/mht_writer.h"
#include "support/export_fixture.h"

namespace sorvane {
namespace {

using testing::ExportFixture;

// Checks how exported pages and their resources are named, from single helper functions up to
// whole exports. The first tests call the conversion, checksum and word-breaking functions with
// fixed input. The fixture tests build item data in memory, run it through the exporter and look
// at the MHT text or the files on disk. The last one changes a stored item and builds a gallery
// page directly from it.
TEST(UrlToPathTest, Cases) {
  struct Case {
    std::u16string address;
    std::u16string path;
  } cases[] = {
      {u"http://example.com/a/", u"example.com/a/index.htm"},
      {u"http://example.com/feed.xml", u"example.com/feed.htm"},
      {u"http://example.com/page.aspx", u"example.com/page.htm"},
      {u"http://example.com/a%20b/c.html#top", u"example.com/a b/c.html"},
      {u"http://example.com//x//y.png", u"example.com/x/y.png"},
      {u"http://example.com/q&amp;a.htm", u"example.com/q@a.htm"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlToPath(c.address), c.path) << WideToUtf8(c.address);
  const std::u16string longPath = UrlToPath(u"http://example.com/" + std::u16string(300, u'x'));
  // The full path would have 312 characters. It is cut to 225, of which the first 210 must be
  // unchanged; the last 15 are left open here.
  EXPECT_EQ(longPath.size(), 225u);
  EXPECT_EQ(longPath.substr(0, 210), (u"example.com/" + std::u16string(300, u'x')).substr(0, 210));
}

TEST(PageWriterTest, ChecksumAndAddresses) {
  EXPECT_EQ(DataChecksum(""), 0u);
  EXPECT_EQ(DataChecksum("\x01"), 2u);
  // The values fit a sum that adds each byte and then doubles: (0 + 1) * 2 = 2, then (2 + 1) * 2 =
  // 6.
  EXPECT_EQ(DataChecksum("\x01\x01"), 6u);
  EXPECT_EQ(ExportAddress(u"https://a.org/x"), u"https://a.org/x");
  // An address with another scheme keeps host and path but gets http.
  EXPECT_EQ(ExportAddress(u"ftp://a.org/x"), u"http://a.org/x");
  EXPECT_EQ(HtmlPageExt(u"text/html"), u".htm");
  EXPECT_EQ(HtmlPageExt(u""), u".htm");
}

TEST(GalleryTest, BreakLongWords) {
  const std::u16string word(45, u'w');
  // With a limit of 40 the word keeps 36 characters, so the result is 39 long with its dots. A
  // word of 39 stays whole.
  EXPECT_EQ(BreakLongWords(word, 40), std::u16string(36, u'w') + u"...");
  EXPECT_EQ(BreakLongWords(u"short words stay", 40), u"short words stay");
  EXPECT_EQ(BreakLongWords(std::u16string(39, u'w'), 40), std::u16string(39, u'w'));
  // Builds 100 letters and 200 spaces. No word reaches the limit of 400, yet 300 characters come
  // back as 253, so the length of the whole text is limited separately.
  const std::u16string many = BreakLongWords(
      std::u16string(300, u'a').replace(0, 300, 100, u'b').append(std::u16string(200, u' ')), 400);
  EXPECT_EQ(many.size(), 253u);
}

class ResourceNamesTest : public ::testing::Test, public ExportFixture {
 protected:
  // The locations of an MHT export of one item data.
  std::vector<std::string> MhtLocations(const TItemData& data) {
    const std::string out = Out("mht");
    TExportParams p = Params(etToDisk, atMHT, "", out + "/x.mht");
    // The exporter takes ownership of this copy, so the caller's data stays as it was.
    p.itemData = std::make_unique<TItemData>(data);
    EXPECT_EQ(Export(std::move(p)), exrOk);
    const std::string mht = LoadFileToAnsiStr(Utf8ToWide(out + "/x.mht"));
    std::vector<std::string> locations;
    size_t at = 0;
    // Base64 lines contain no colon or space, so the search finds headers and not part bodies. The
    // label is 18 characters long.
    while ((at = mht.find("Content-Location: ", at)) != std::string::npos) {
      at += 18;
      locations.push_back(mht.substr(at, mht.find("\r\n", at) - at));
    }
    // Kept so that a test can search the message itself after the call.
    last = mht;
    return locations;
  }
  std::string last;
};

TEST_F(ResourceNamesTest, DuplicatesBySizeAndChecksum) {
  TItemData data = testing::PageData(u"http://e.com/p.html", u"P",
                                     "<img src=\"a.png\"><img src=\"b/a.png\">", false);
  const std::string png = "\x89PNG\r\n\x1a\nsame";
  data.content.files.push_back(testing::File(u"http://e.com/a.png", u"image/png", png));
  // The same address and bytes again: written once.
  data.content.files.push_back(testing::File(u"http://e.com/a.png", u"image/png", png));
  // Another picture under the same name: numbered before the extension.
  data.content.files.push_back(testing::File(u"http://e.com/a.png?v=2", u"image/png", png + "x"));
  // A 0-byte file is left out.
  data.content.files.push_back(testing::File(u"http://e.com/empty.png", u"image/png", ""));
  // A JPEG named ".jpeg" keeps it; one named ".png" gets ".jpg".
  data.content.files.push_back(
      testing::File(u"http://e.com/photo.jpeg", u"image/jpeg", testing::TinyJpeg()));
  // The extra byte keeps this file from being a duplicate of photo.jpeg. Its type says PNG, so the
  // ".jpg" in the result comes from the bytes.
  data.content.files.push_back(
      testing::File(u"http://e.com/wrong.png", u"image/png", testing::TinyJpeg() + "!"));
  const auto locations = MhtLocations(data);
  // Six files and the page give five parts, as the repeated picture and the empty file drop out.
  // The page comes first, then the files in the order they were added.
  EXPECT_EQ(locations, (std::vector<std::string>{
                           "http://e.com/p.html", "http://e.com/a.png", "http://e.com/a.png?v=2",
                           "http://e.com/photo.jpeg", "http://e.com/wrong.jpg"}));
}

TEST_F(ResourceNamesTest, HtmlNamesAreCutAndNumbered) {
  const std::string out = Out("html");
  TItemData data = testing::PageData(u"http://e.com/p.html", u"P", "<p>x</p>", false);
  // The name is cut to 60 characters and the extension is put after the cut, so the file keeps its
  // type.
  const std::u16string longName(100, u'n');
  data.content.files.push_back(
      testing::File(u"http://e.com/" + longName + u".css", u"text/css", "a{}"));
  data.content.files.push_back(testing::File(u"http://e.com/x/s.css", u"text/css", "b{}"));
  // Both addresses end in s.css but share one output folder, so the second becomes s1.css.
  data.content.files.push_back(testing::File(u"http://e.com/y/s.css", u"text/css", "c{}"));
  TExportParams p = Params(etToDisk, atHTML, "", out + "/page.htm");
  p.itemData = std::make_unique<TItemData>(data);
  EXPECT_EQ(Export(std::move(p)), exrOk);
  const auto files = testing::FilesBelow(out + "/page_files");
  EXPECT_TRUE(files.count(WideToUtf8(std::u16string(60, u'n')) + ".css"));
  EXPECT_TRUE(files.count("s.css"));
  EXPECT_TRUE(files.count("s1.css"));
  // FilesBelow lists subfolders too, so this also shows that the folder is flat.
  EXPECT_EQ(files.size(), 3u);
}

TEST_F(ResourceNamesTest, RssMainFileStaysUnchanged) {
  // The link matches the stored picture below, which in an HTML page could lead to a rewritten
  // address.
  const std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><a href=\"x.png\"/></rss>";
  TItemData data = testing::PageData(u"http://e.com/feed", u"Feed", rss, false);
  data.content.MainFile.mime = u"text/xml";
  data.content.files.push_back(testing::File(u"http://e.com/x.png", u"image/png", "\x89PNGzz"));
  MhtLocations(data);
  const size_t at = last.find("\r\n\r\n", last.find("Content-Location: http://e.com/feed"));
  // 40 Base64 characters stand for the first 30 bytes and fit in the first line of 76, so no line
  // break can split the match.
  EXPECT_NE(last.find(Base64Encode(rss).substr(0, 40), at), std::string::npos);
}

TEST_F(ResourceNamesTest, GalleryMeasures) {
  TCat* top = tb.Cat(topId);
  tb->LoadCat(*top);
  TItem* a = tb.Item(pageA);
  // The 100 by 200 picture is shown at 150 by 300, one and a half times its size. The card is 75
  // wider and 95 higher than that.
  a->SetImgWidth(100);
  a->SetImgHeight(200);
  TListEx<TItem*> items;
  items.push_back(a);
  TListEx<TCat*> cats;
  cats.push_back(tb.Cat(subId));
  const std::string page = MakeCatGallery(tb->BaseId(), *top, u"", items, cats);
  EXPECT_NE(page.find("div.card {width: 225px; height: 395px;"), std::string::npos) << page;
  // The margins fit centring the 119 by 99 folder picture in the same space plus 5: (300 - 99) / 2
  // + 5 = 105 and (150 - 119) / 2 + 5 = 20, in whole numbers.
  EXPECT_NE(page.find("<img width=119 height=99 src=\"qdzq://show/doc/folder.gif\" vspace=105 "
                      "hspace=20"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<img width=150 height=300 src=\"data:image/jpeg;base64,"),
            std::string::npos);
  // Titles from the user are quoted in the page.
  a->SetTitle(u"<script>x</script>");
  // The list holds a pointer to the item, so the second page sees the new title without being set
  // up again.
  const std::string quoted = MakeCatGallery(tb->BaseId(), *top, u"", items, cats);
  EXPECT_EQ(quoted.find("<script>x"), std::string::npos);
}

}  // namespace
}  // namespace sorvane

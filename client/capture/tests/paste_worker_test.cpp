// Paste from the clipboard, without the dialog: which links are taken and
// how they reach the loader, the pages made from text and HTML, and what
// the question shows.
#include "client/capture/paste_worker.h"

#include <gtest/gtest.h>

#include "common/interface_language.h"
#include "common/string_functions.h"
#include "platform/clipboard.h"
#include "platform/spawn.h"

namespace sorvane::capture {
namespace {

TEST(PasteWorker, TakesLinksUpToTheFirstWordAndKeepsTheirEscapes) {
  // Blanks and line breaks both separate links. The scan stops at "word", so the link to c.test
  // after it is lost although it is well formed.
  EXPECT_EQ(ClipboardLinks(u"  http://a.test/x\r\nhttps://b.test/y  word http://c.test/"),
            (std::vector<std::u16string>{u"http://a.test/x", u"https://b.test/y"}));
  EXPECT_EQ(ClipboardLinks(u"HTTP://a.test/ http://b.test/"), std::vector<std::u16string>{});
  // Decoded, these would end the quoted argument or start a list line.
  EXPECT_EQ(ClipboardLinks(u"http://a.test/q?x=%22%20-i%201%20%22 http://b.test/%0D%0A7%20x"),
            (std::vector<std::u16string>{u"http://a.test/q?x=%22%20-i%201%20%22",
                                         u"http://b.test/%0D%0A7%20x"}));
  // A control character leaves the link out.
  EXPECT_EQ(ClipboardLinks(u"http://a.test/\u007f http://b.test/"),
            (std::vector<std::u16string>{u"http://b.test/"}));
}

TEST(PasteWorker, OneLinkOnTheLineSeveralInAListFile) {
  // The quotes and the blank inside this link must survive quoting. Splitting the line again shows
  // that they stay one argument and add no others.
  const std::u16string quoted = u"http://a.test/\"x y\"";
  const std::u16string one = LoaderParameters(12, {quoted}, u"", 800, 600);
  EXPECT_EQ(platform::SplitCommandLine(u"zqls " + one),
            (std::vector<std::u16string>{u"zqls", u"-d", u"12", quoted, u"800", u"600", u"1"}));
  // With several links, the list path takes the place of both the number and the link, and the
  // switch changes from -d to -dm. The blank in the path must not split it.
  const std::u16string many =
      LoaderParameters(12, {u"http://a.test/", u"http://b.test/"}, u"/tmp/my list", 800, 600);
  EXPECT_EQ(platform::SplitCommandLine(u"zqls " + many),
            (std::vector<std::u16string>{u"zqls", u"-dm", u"/tmp/my list", u"800", u"600", u"1"}));
  // The 12 missing from the -dm line is repeated before each link here. "%0D%0A" stays six plain
  // characters, so it can't begin a new entry, and U+00E9 is written as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(LoaderListFile(12, {u"http://a.test/%0D%0A", u"http://b.test/\u00e9"}),
            "12 http://a.test/%0D%0A\r\n12 http://b.test/\xc3\xa9\r\n");
}

TEST(PasteWorker, TitlesOfPlainText) {
  struct TCase {
    std::string text, title;
  };
  const std::string word200(200, 'w');
  std::string accented;
  for (int i = 0; i < 70; ++i) accented += "\xc3\xa9";  // 140 bytes, 2 each
  // A sentence end cuts the title only when enough text precedes it: 19 bytes do, the 5 of "Short"
  // don't. A lone CR ends the line just as CRLF does.
  const TCase cases[] = {
      {"  First sentence here. Then more", "First sentence here"},
      {"Short. Text", "Short. Text"},
      {"line one\r\nline two", "line one"},
      {"cr first\rthen\nlf", "cr first"},
      {word200, word200.substr(0, 128)},
      // The last blank at or before byte 80 (and from byte 25 on).
      {std::string(30, 'a') + " " + std::string(60, 'b') + " " + std::string(20, 'c'),
       std::string(30, 'a')},
      // A blank before byte 25 is no place to cut: 128 bytes at most.
      {std::string(10, 'a') + " " + std::string(100, 'b'),
       std::string(10, 'a') + " " + std::string(100, 'b')},
      // 128 bytes would split the 64th character: the cut keeps 63.
      {"x" + accented, "x" + accented.substr(0, 126)},
  };
  for (const TCase& c : cases) EXPECT_EQ(TitleFromText(c.text), c.title) << c.text;
}

TEST(PasteWorker, TextAndTitleAreEscapedInThePage) {
  TClipboardPage page;
  ASSERT_TRUE(PageFromText("a<b & c", page));
  // The title field keeps the raw characters; escaping happens only where the title is written
  // into html.
  EXPECT_EQ(page.title, u"a<b & c");
  EXPECT_NE(page.html.find("<title>a&lt;b &amp; c</title>"), std::string::npos);
  EXPECT_NE(page.html.find("<p>a&lt;b &amp; c</p>"), std::string::npos);
  // The same page object is filled again, so html must be replaced and not added to.
  ASSERT_TRUE(PageFromText("</title><script>alert(1)</script>", page));
  EXPECT_EQ(page.html.find("<script>"), std::string::npos);
  EXPECT_NE(
      page.html.find("<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"),
      std::string::npos);
  EXPECT_FALSE(PageFromText("", page));
  std::u16string url;
  // With no HTML given, the plain text is used, escaped and wrapped in its own paragraph.
  EXPECT_EQ(AppendContent("", "x<y", url), "<p>x&lt;y</p>");
}

TEST(PasteWorker, HtmlFormatGivesAddressTitleAndNoMarkers) {
  const std::string html =
      "<html><head><title>zq: The page</title></head><body><b>bold</b></body></html>";
  std::string raw = platform::MakeHtmlFormat(html);
  // The address goes in after the first header line. This moves all that follows by 35 bytes
  // without updating any offset in the header, yet html must still begin at "<html>".
  raw.insert(raw.find("\r\n") + 2, "SourceURL:http://site.test/p.html\r\n");
  TClipboardPage page;
  ASSERT_TRUE(PageFromHtmlFormat(raw, page));
  EXPECT_EQ(page.url, u"http://site.test/p.html");
  // The leading "zq: " is dropped from the title.
  EXPECT_EQ(page.title, u"The page");
  EXPECT_TRUE(page.html.starts_with("<html>"));
  // This ending is shared by the start and end markers, so one search covers both.
  EXPECT_EQ(page.html.find("Fragment-->"), std::string::npos);
  EXPECT_NE(page.html.find("<b>bold</b>"), std::string::npos);

  // Offsets that point anywhere are not trusted.
  const std::string lying =
      "Version:0.9\r\nStartFragment:0000099999\r\nEndFragment:0000000005\r\n"
      "<html><body><!--StartFragment-->x<!--EndFragment--></body></html>";
  // The start lies far past the end of the data and the end lies before the start, so the page has
  // to be found from the text itself.
  ASSERT_TRUE(PageFromHtmlFormat(lying, page));
  EXPECT_EQ(page.html, "<html><body>x</body></html>");
  std::u16string url;
  // A new page takes the whole document, but appending takes only what stands between the markers,
  // here "x".
  EXPECT_EQ(AppendContent(lying, "", url), "<p>x</p>");
}

TEST(PasteWorker, TheQuestionShowsWhatCanBeDone) {
  // The captions below are compared in English, so the language must be set before they are
  // prepared.
  SetLanguage(u"en");
  TPasteQuestion folder;
  folder.IsURL = false;
  folder.IsHTML = false;
  folder.FolderTitle = u"A folder with a long title here";
  PreparePasteQuestion(folder);
  // The 31-character title is cut to its first 21 characters plus three dots; short titles such as
  // "Data" need no cut.
  EXPECT_EQ(folder.captions[TPasteQuestion::rbPage],
            u"&Save clipboard contents in the folder \"A folder with a long ...\"");
  EXPECT_EQ(folder.captions[TPasteQuestion::rbAdd], u"&Append clipboard contents to the page");
  EXPECT_FALSE(folder.enabled[TPasteQuestion::rbPaste]);
  EXPECT_FALSE(folder.enabled[TPasteQuestion::rbBookmark]);
  EXPECT_FALSE(folder.enabled[TPasteQuestion::rbAdd]);
  EXPECT_FALSE(folder.HTMLPageEnabled);
  // Checked and enabled are separate: this box is checked while disabled. With HTML on the
  // clipboard, as in the second question, it starts unchecked.
  EXPECT_TRUE(folder.HTMLPageChecked);
  EXPECT_TRUE(folder.HTMLChecked);

  TPasteQuestion item;
  item.IsURL = true;
  item.IsHTML = true;
  item.FolderTitle = u"Data";
  item.HasItem = true;
  item.ItemHasContent = true;
  item.ItemTitle = u"Page";
  PreparePasteQuestion(item);
  EXPECT_EQ(item.captions[TPasteQuestion::rbAdd],
            u"&Append clipboard contents to the page \"Page\"");
  EXPECT_TRUE(item.enabled[TPasteQuestion::rbPaste]);
  EXPECT_TRUE(item.enabled[TPasteQuestion::rbAdd]);
  EXPECT_TRUE(item.HTMLEnabled);
  EXPECT_FALSE(item.HTMLChecked);
  EXPECT_FALSE(item.HTMLPageChecked);
  // A bookmark has no content to append to.
  item.ItemHasContent = false;
  // The second call on the same question must work out the state afresh, since rbAdd was left
  // enabled by the first.
  PreparePasteQuestion(item);
  EXPECT_FALSE(item.enabled[TPasteQuestion::rbAdd]);
}

}  // namespace
}  // namespace sorvane::capture

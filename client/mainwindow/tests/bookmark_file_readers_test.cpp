// The bookmark HTML, Opera hotlist and shortcut-folder readers over fixture
// files written into the test's own HOME, including damaged and hostile ones.
#include "client/mainwindow/bookmark_file_readers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/bookmark_outline.h"

namespace sorvane::mainwindow {
namespace {

using platform::testing::TempHome;

// Each entry covers a different form: the HREF value is double-quoted, single-quoted or bare, one
// line ends in CRLF, and one H3 tag is never closed. The last title holds the single byte EF,
// which is not valid UTF-8 although the header declares that charset.
const char kNetscapeFile[] =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>Bookmarks</TITLE>\n"
    "<H1>Bookmarks</H1>\n"
    "<DL><p>\n"
    "    <DT><H3 ADD_DATE=\"1\">Reading &amp; notes</H3>\n"
    "    <DL><p>\n"
    "        <DT><A HREF=\"https://example.org/a?x=1&y=2\" ADD_DATE=\"2\">Caf\xC3\xA9 &#8211; "
    "A</A>\n"
    "        <HR>\n"
    "        <DT><H3>Inner</H3>\n"
    "        <DL><p>\n"
    "            <DT><A HREF='https://example.org/q'>Quoted</A>\n"
    "        </DL><p>\n"
    "    </DL><p>\n"
    "    <DT><A HREF=https://example.org/bare LAST_VISIT=\"3\">Bare</A>\r\n"
    "    <DT><H3 no close\n"
    "    <DT><A HREF=\"http://example.org/latin\">Na\xEFve</A>\n"
    "    <DD>A description line is not an entry\n"
    "</DL><p>\n";

TEST(BookmarkHtml, ReadsFoldersBookmarksAndSeparatorsInFileOrder) {
  TempHome home;
  std::string path = home.root() + "/bookmarks.html";
  TempHome::WriteFile(path, kNetscapeFile);
  TBookmarkRead read = ReadBookmarkHtml(path);
  EXPECT_EQ(read.Error, "");
  // In the outline an entry is caption=address, a folder is caption[children], and a separator is
  // a dash. The unclosed H3 and the DD line leave no node, the &y in the address stays as it is,
  // &#8211; becomes the en dash E2 80 93, and the stray EF byte is taken as Latin-1 and becomes C3
  // AF.
  EXPECT_EQ(Outline(read.Root),
            "Reading & notes[Caf\xC3\xA9 \xE2\x80\x93 A=https://example.org/a?x=1&y=2,-,"
            "Inner[Quoted=https://example.org/q]],"
            "Bare=https://example.org/bare,"
            "Na\xC3\xAFve=http://example.org/latin");
}

// A failed read is reported through Error next to a usable, empty Root, so a caller can walk the
// tree without checking first.
TEST(BookmarkHtml, MissingFileGivesEmptyTreeAndError) {
  TempHome home;
  TBookmarkRead read = ReadBookmarkHtml(home.root() + "/none.html");
  EXPECT_TRUE(read.Root.Children.empty());
  EXPECT_NE(read.Error, "");
}

// Hostile and damaged files: each is read without a crash into a bounded tree.
TEST(BookmarkHtml, DamagedAndHostileFilesStayBounded) {
  // 200000 folders, each opened inside the one before and none closed, press on the entry bound
  // and the depth bound at once.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<DT><H3>f</H3>\n<DL><p>\n";
  deep += "<DT><A HREF=\"u\">leaf</A>\n";
  TBookmarkRead read = ParseBookmarkHtml(deep);
  EXPECT_LE(CountBookmarkNodes(read.Root), kMaxBookmarkEntries);
  // Counts the levels below the root by following first children, which is where the nested chain
  // runs because each folder's first entry is the next folder.
  size_t depth = 0;
  for (const TBookmarkNode* node = &read.Root; !node->Children.empty();
       node = &node->Children.front())
    ++depth;
  EXPECT_LE(depth, kMaxBookmarkDepth + 1);

  std::string garbage;
  // 7919 is odd, so every run of 256 bytes holds each byte value once. 7919 % 256 is 239, so each
  // byte is 17 below the one before, modulo 256: '<' (60) is always followed by '+' (43), no tag
  // can start, and the tree stays empty.
  for (unsigned i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919u) % 256);
  EXPECT_EQ(Outline(ParseBookmarkHtml(garbage).Root), "");

  // One long line: the address and title are cut to the bound.
  std::string long_line =
      "<DT><A HREF=\"" + std::string(1 << 20, 'u') + "\">" + std::string(1 << 20, 't') + "</A>";
  TBookmarkRead long_read = ParseBookmarkHtml(long_line);
  // A fatal check, because the next lines index the first child.
  ASSERT_EQ(long_read.Root.Children.size(), 1u);
  EXPECT_EQ(long_read.Root.Children[0].URL.size(), kMaxBookmarkTextLength);
  EXPECT_EQ(long_read.Root.Children[0].Caption.size(), kMaxBookmarkTextLength);

  // Lines cut off mid-tag, extra closings and an anchor without its end.
  EXPECT_EQ(Outline(ParseBookmarkHtml("</DL>\n</DL>\n<DT><A HREF=\"x\n<DT><H3>>\n<A HREF").Root),
            "=x,>[=]");
}

TEST(BookmarkHtml, OversizedFileIsNotRead) {
  TempHome home;
  std::string path = home.root() + "/big.html";
  // The comma expression creates the empty file before truncate runs, since truncate works only on
  // an existing path. It then extends the file to one byte over the bound without writing the
  // contents out.
  ASSERT_EQ(truncate((TempHome::WriteFile(path, ""), path.c_str()),
                     static_cast<off_t>(kMaxBookmarkFileSize + 1)),
            0);
  TBookmarkRead read = ReadBookmarkHtml(path);
  EXPECT_TRUE(read.Root.Children.empty());
  EXPECT_NE(read.Error.find("too big"), std::string::npos);
}

// A line with only a dash closes the innermost open folder: the first closes Empty, the second the
// unnamed folder, the third Work = things, so the last #URL lands at the top level.
const char kHotlist[] =
    "Opera Hotlist version 2.0\n"
    "Options: encoding = utf8, version=3\n"
    "\n"
    "#FOLDER\n"
    "\tID=1\n"
    "\tNAME=Work = things\n"
    "\n"
    "#URL\n"
    "\tID=2\n"
    "\tURL=http://example.org/one\n"
    "\tNAME=One &amp; only\n"
    "\n"
    "#SEPERATOR\n"
    "\n"
    "#folder\n"
    "\tNAME=Empty\n"
    "-\n"
    "\n"
    "#FOLDER\n"
    "-\n"
    "#url\n"
    "\tNAME=No address\n"
    "-\n"
    "\n"
    "#URL\n"
    "   URL=http://example.org/top  \n"
    "\n"
    "#NOTE\n"
    "\tNAME=skipped\n";

TEST(OperaHotlist, ReadsFoldersAndEntriesUpToTheirDash) {
  TempHome home;
  std::string path = home.root() + "/opera6.adr";
  TempHome::WriteFile(path, kHotlist);
  TBookmarkRead read = ReadOperaHotlist(path);
  EXPECT_EQ(read.Error, "");
  // Section names match in any case, and a value runs from the first '=' on, so the folder name
  // keeps its own '='. A missing name or address shows as one space, while #SEPERATOR and #NOTE
  // add nothing.
  EXPECT_EQ(Outline(read.Root),
            "Work = things[One & only=http://example.org/one,Empty[], [],No address= ],"
            " =http://example.org/top");
}

TEST(OperaHotlist, DamagedAndHostileFilesStayBounded) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "#FOLDER\nNAME=f\n\n";
  TBookmarkRead read = ParseOperaHotlist(deep);
  EXPECT_LE(CountBookmarkNodes(read.Root), kMaxBookmarkEntries);
  // Every even index becomes a dash, giving 50000 closing lines with no folder open; they must
  // leave the root in place and add nothing.
  std::string dashes(100000, '\n');
  for (size_t i = 0; i < dashes.size(); i += 2) dashes[i] = '-';
  EXPECT_EQ(Outline(ParseOperaHotlist(dashes).Root), "");
  std::string garbage;
  // The product wraps for large i, which is defined for unsigned and harmless here because 256
  // divides the wrap-around modulus. Each byte is 25 above the last, so every newline (10) is
  // followed by '#' (35), and lines that look like section starts do occur.
  for (unsigned i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 104729u) % 256);
  EXPECT_NO_FATAL_FAILURE(ParseOperaHotlist(garbage));
}

// The key matches in any case but only straight after a line break: BASEURL= is passed over, and a
// URL= that opens the text does not count. Without an address the result is empty.
TEST(UrlShortcut, AddressIsTheRestOfTheFirstUrlLine) {
  struct Case {
    std::string text;
    std::string url;
  } cases[] = {
      {"[InternetShortcut]\r\nURL=http://example.org/a\r\nIconIndex=0\r\n", "http://example.org/a"},
      {"[InternetShortcut]\nurl=http://example.org/b", "http://example.org/b"},
      {"[DEFAULT]\r\nBASEURL=http://base/\r\n[InternetShortcut]\r\nUrl=http://x/\0tail",
       "http://x/"},
      {"URL=at the start is no line\r\n", ""},
      {"[InternetShortcut]\r\nIconFile=x\r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlOfShortcut(c.text), c.url) << c.text;
  // The length is passed because a string built from the bare literal would end at the NUL. It
  // counts 4 for the first line with its break, 4 for URL=, 9 for the address, 1 for the NUL and 4
  // for the tail, 22 in all; the address must stop at the NUL.
  std::string with_nul("[x]\nURL=http://n/\0more", 22);
  EXPECT_EQ(UrlOfShortcut(with_nul), "http://n/");
}

TEST(UrlFolder, SubFoldersFirstThenShortcutsSortedAndDeduplicated) {
  TempHome home;
  namespace fs = std::filesystem;
  std::string root = home.root() + "/Favorites";
  fs::create_directories(root + "/Links");
  fs::create_directories(root + "/A folder/Deeper");
  fs::create_directories(root + "/Links/Empty");
  auto shortcut = [](const std::string& path, const std::string& url) {
    TempHome::WriteFile(path, "[InternetShortcut]\r\nURL=" + url + "\r\n");
  };
  shortcut(root + "/Zeta.url", "http://example.org/z");
  shortcut(root + "/Alpha & Co.URL", "http://example.org/a");
  // Differs from the file above only in the case of its suffix, so both give the caption Alpha &
  // Co. This needs a case-sensitive file system; otherwise the second write would replace the
  // first. The .URL file is the one kept, upper case coming first in byte order.
  shortcut(root + "/Alpha & Co.url", "http://example.org/duplicate");
  TempHome::WriteFile(root + "/No address.url", "[InternetShortcut]\r\n");
  // Left out for its suffix although it holds a URL line, just as the shortcut above is left out
  // for having no address. The empty folder Links/Empty, in contrast, is kept.
  TempHome::WriteFile(root + "/notes.txt", "URL=http://example.org/not-a-shortcut");
  shortcut(root + "/A folder/Deeper/Deep.url", "http://example.org/d");
  shortcut(root + "/Links/Link.url", "http://example.org/l");
  TBookmarkRead read = ReadUrlFolder(root);
  EXPECT_EQ(read.Error, "");
  EXPECT_EQ(Outline(read.Root),
            "A folder[Deeper[Deep=http://example.org/d]],Links[Empty[],Link=http://example.org/l],"
            "Alpha & Co=http://example.org/a,Zeta=http://example.org/z");
}

TEST(UrlFolder, LoopsAndOversizedShortcutsStayBounded) {
  TempHome home;
  namespace fs = std::filesystem;
  std::string root = home.root() + "/Favorites";
  fs::create_directories(root);
  // The link points back at its own parent, so every level shows Loop and Ok again and the walk
  // has no natural end.
  fs::create_directory_symlink(root, root + "/Loop");
  // The address stands at the very start, yet the file is expected to be left out as a whole for
  // its size rather than read in part.
  TempHome::WriteFile(root + "/Big.url",
                      "[InternetShortcut]\nURL=http://big/\n" + std::string(1 << 20, 'x'));
  TempHome::WriteFile(root + "/Ok.url", "[InternetShortcut]\nURL=http://ok/\n");
  TBookmarkRead read = ReadUrlFolder(root);
  size_t depth = 0;
  for (const TBookmarkNode* node = &read.Root; !node->Children.empty();
       node = &node->Children.front())
    ++depth;
  // The system stops resolving the link chain first, or the depth bound does.
  EXPECT_GT(depth, 2u);
  EXPECT_LE(depth, kMaxBookmarkDepth + 1);
  // Loop comes first as a folder and Ok second, which leaves no place for Big. The check is fatal
  // because the next lines index the second child.
  ASSERT_EQ(read.Root.Children.size(), 2u);
  // Outline lists only what is below the node it is given, so an empty string means that Ok has no
  // children; its caption is checked separately.
  EXPECT_EQ(Outline(read.Root.Children[1]), "");
  EXPECT_EQ(WideToUtf8(read.Root.Children[1].Caption), "Ok");
  EXPECT_NE(ReadUrlFolder(root + "/missing").Error, "");
}

}  // namespace
}  // namespace sorvane::mainwindow

/*
 * Checks the CHM writer from two sides: what it holds in memory (contents text, titles, keywords,
 * strings) and what a saved file gives back when other readers open it. The fixture's tests that
 * save follow one order: settings, BeginHeaders, topics and streams, EndHeaders, Save, and then
 * streams are fetched by name and compared at fixed offsets. Topics are numbered from 0 as they
 * are added, and that number links the tables, so the same one is looked for in #TOPICS, #URLTBL
 * and the full-text index. The last test needs no file and takes apart the result of
 * BuildKeywordIndex.
 */
#include "server/export/chm_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/tests/support/temp_home.h"
#include "support/chm_tools.h"
#include "support/fts_reader.h"

namespace sorvane {
namespace {

using platform::testing::TempHome;

// BeginFolder and AddPage return topic numbers, which index Titles and Locals. Titles keep the
// plain text, while the contents text escapes quotes as &quot; and turns a character outside the
// code page into "?": é becomes the byte E9, the Chinese character is lost. A folder with an empty
// address gets no Local parameter.
TEST(ChmFileTest, TableOfContentsKeepsTitlesAndQuotesNames) {
  TempHome home;
  TChmFileWithTOC chm(home.root() + "/out.chm");
  ASSERT_EQ(chm.CreateRes(), 0u);
  chm.BeginTOC();
  EXPECT_EQ(chm.BeginFolder(u"Say \"hi\"", ""), 0);
  EXPECT_EQ(chm.AddPage(u"Caf\u00e9 \u4e2d", "p1/index.htm"), 1);
  chm.EndFolder();
  chm.EndTOC();
  EXPECT_EQ(chm.Toc(),
            "<HTML>\r\n<HEAD>\r\n<meta name=\"GENERATOR\" content=\"Varnholt Sorvane\">\r\n"
            "</HEAD><BODY>\r\n<OBJECT type=\"text/site properties\">\r\n"
            "  <param name=\"ImageType\" value=\"Folder\">\r\n</OBJECT>\r\n<UL>\r\n"
            "<LI> <OBJECT type=\"text/sitemap\">\r\n"
            "<param name=\"Name\" value=\"Say &quot;hi&quot;\">\r\n</OBJECT>\r\n<UL>\r\n"
            "<LI> <OBJECT type=\"text/sitemap\">\r\n"
            "<param name=\"Name\" value=\"Caf\xe9 ?\">\r\n"
            "<param name=\"Local\" value=\"p1/index.htm\">\r\n</OBJECT>\r\n"
            "</UL>\r\n</UL>\r\n</BODY></HTML>\r\n");
  // Two topics were added by hand; the third is toc.hhc itself, which joins the list with an empty
  // title.
  ASSERT_EQ(chm.Titles().size(), 3u);
  EXPECT_EQ(chm.Titles()[0], "Say \"hi\"");
  EXPECT_EQ(chm.Titles()[2], "");
  EXPECT_EQ(chm.Locals()[2], "toc.hhc");
}

// Keywords belong to the topic started last, so "plain" collects topics 0 and 1 under one key.
// Outer blanks go, and the parts of a comma list are joined again with exactly one comma and one
// blank. Save is not called, so the path is never written to.
TEST(ChmFileTest, KeywordsAreNormalisedPerTopic) {
  TChmFile chm("/tmp/unused.chm");
  chm.NewTopic("a", "a.htm");
  chm.AddKeyWord("  plain  ");
  chm.AddKeyWord(" one ,two,  three ");
  chm.NewTopic("b", "b.htm");
  chm.AddKeyWord("plain");
  ASSERT_EQ(chm.KeyWords().count("plain"), 1u);
  EXPECT_EQ(chm.KeyWords().at("plain"), (std::vector<int>{0, 1}));
  EXPECT_EQ(chm.KeyWords().count("one, two, three"), 1u);
}

TEST(ChmFileTest, StreamsAreRefusedByNameAndTheFileIsWrittenWhole) {
  TempHome home;
  std::string path = home.root() + "/out.chm";
  TChmFile chm(path);
  chm.AddStream("page.htm", "<p>page</p>");
  try {
    // Names are compared without regard to case, so PAGE.htm collides with page.htm. The message
    // quotes the name as it was asked for, not as it was first stored.
    chm.AddStream("PAGE.htm", "again");
    FAIL() << "a taken name was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Create stream \"" + path +
                                         "\\PAGE.htm\": The name specified for the storage "
                                         "object already exists");
  }
  // A name that ends in a slash has no file part and is refused as well.
  EXPECT_THROW(chm.AddStream("folder/", "x"), std::runtime_error);
  EXPECT_EQ(TempHome::ReadFile(path), "");  // nothing on disk before Save
  // An assertion that stops the test, since the extraction below has nothing to work on without
  // the file.
  ASSERT_TRUE(chm.Save());
  std::string out = home.root() + "/x";
  std::string command = "extract_chmLib '" + path + "' '" + out + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(TempHome::ReadFile(out + "/page.htm"), "<p>page</p>");
}

// CreateRes already reports the missing folder, yet streams are still accepted because they are
// held in memory; the failure comes back from Save as false, not as an exception.
TEST(ChmFileTest, AMissingFolderIsReportedAndNothingIsWritten) {
  TempHome home;
  TChmFile chm(home.root() + "/missing/out.chm");
  EXPECT_EQ(chm.CreateRes(), kStgPathNotFound);
  chm.AddStream("page.htm", "x");
  EXPECT_FALSE(chm.Save());
}

// Reads a little-endian DWORD, starting with the highest byte: 09 04 00 00 gives 0x0409, that is
// 1033. The cast stops bytes from 0x80 up being sign-extended over the higher ones, and at()
// throws when a stream is shorter than expected instead of reading past its end.
uint32_t DwordAt(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

// The #SYSTEM entries: code and data, in file order.
std::vector<std::pair<int, std::string>> SystemEntries(const std::string& system) {
  std::vector<std::pair<int, std::string>> entries;
  // The first 4 bytes are a DWORD that stands before the entries. Each entry is a WORD code, a
  // WORD length and then that many bytes, so the step is 4 + length; the condition makes sure that
  // a whole entry head is left to read.
  for (size_t at = 4; at + 4 <= system.size();) {
    const int code = static_cast<unsigned char>(system[at]) | system[at + 1] << 8;
    const size_t length = static_cast<unsigned char>(system[at + 2]) |
                          static_cast<unsigned char>(system[at + 3]) << 8;
    entries.emplace_back(code, system.substr(at + 4, length));
    at += 4 + length;
  }
  return entries;
}

// Gives each test its own temporary folder, which lives as long as the test, so files saved there
// can still be read by later Stream calls.
class ChmHeaderTest : public ::testing::Test {
 protected:
  // Saves the file and reads its streams back through chmlib.
  std::string Saved(TChmFile& chm) {
    // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_TRUE(chm.Save());
    return chm.FileName();
  }
  std::string Stream(const std::string& path, const std::string& name) {
    return testing::ChmlibFile(path, name, home.root() + "/stream.bin");
  }

  TempHome home;
};

TEST_F(ChmHeaderTest, ACategoryFileCarriesEverySystemFileReadBackExactly) {
  TChmFileWithTOC chm(home.root() + "/tree.chm");
  ASSERT_TRUE(chm.Header());
  TChmHeader& header = *chm.Header();
  chm.FTSearch = true;
  // Given with backslashes; the window's topic and the #SYSTEM entry must both come back with
  // forward slashes.
  header.SetDefaultFile("QDSorvane\\11\\index.html");
  header.Title = "Tree - Varnholt Sorvane";
  header.PaneTocTab = true;
  header.SetPaneSearchTab(true);
  header.SetToolbar(true);
  header.SetToolbarCaptions(false);
  header.SetButtons(0x3006);
  header.SetPaneVisible(false);
  header.SetPaneWidth(200);
  header.SetLeft(10);
  chm.RealFName = "/somewhere/My Tree.chm";
  // From here topics get their numbers: the folder is 0, "Page one" is 1 and the contents file,
  // added last, is 2. The table checks below rely on this order.
  chm.BeginHeaders();
  chm.BeginTOC();
  chm.BeginFolder(u"Top", "QDSorvane/11/index.html");
  chm.AddStream("QDSorvane/11/index.html", "<html><body>gallery</body></html>", true, "utf-8");
  chm.AddPage(u"Page one", "example.com/one.htm");
  chm.AddStream("example.com/one.htm",
                "<html><head><title>First</title></head><body>Zebra crossing</body></html>", true,
                "");
  chm.EndFolder();
  chm.EndTOC();
  chm.EndHeaders();
  const std::string path = Saved(chm);

  const auto listed = testing::ChmlibListing(path);
  for (const char* name : {"/#ITBITS", "/#IDXHDR", "/#SYSTEM", "/#WINDOWS", "/#URLSTR", "/#URLTBL",
                           "/#TOPICS", "/#STRINGS", "/$FIftiMain", "/$OBJINST",
                           "/$WWAssociativeLinks/Property", "/$WWKeywordLinks/Property", "/toc.hhc",
                           "/QDSorvane/11/index.html", "/example.com/one.htm"})
    EXPECT_TRUE(listed.count(name)) << name;
  // Without keywords there is no index.hhk and no BTree, though the Property stream listed above
  // is still written.
  EXPECT_FALSE(listed.count("/index.hhk"));
  EXPECT_FALSE(listed.count("/$WWKeywordLinks/BTree"));
  EXPECT_EQ(listed.at("/#SYSTEM"), 0);
  EXPECT_EQ(listed.at("/example.com/one.htm"), 1);

  const std::string strings = Stream(path, "/#STRINGS");
  EXPECT_EQ(strings, header.Strings());
  // Reads the zero-terminated string at an offset in #STRINGS, the way the window's offset fields
  // refer to their texts.
  auto at = [&](int32_t offset) { return std::string(strings.c_str() + offset); };
  EXPECT_EQ(at(header.Window().WndNameOffset), "Main");
  EXPECT_EQ(at(header.Window().TitleOffset), "Tree - Varnholt Sorvane");
  EXPECT_EQ(at(header.Window().TocOffset), "toc.hhc");
  EXPECT_EQ(at(header.Window().TopicOffset), "QDSorvane/11/index.html");
  EXPECT_NE(header.Window().TopicOffset, header.Window().HomeOffset);

  const std::string system = Stream(path, "/#SYSTEM");
  EXPECT_EQ(DwordAt(system, 0), 3u);
  std::vector<int> codes;
  for (const auto& [code, data] : SystemEntries(system)) codes.push_back(code);
  // The exact order matters to the checks that follow, which pick entries by position: entries[2]
  // is code 4, entries[5] is code 6 and entries[8] is code 13.
  EXPECT_EQ(codes, (std::vector<int>{10, 9, 4, 2, 3, 6, 5, 12, 13, 15}));
  const auto entries = SystemEntries(system);
  EXPECT_EQ(entries[1].second, std::string("Varnholt Sorvane\0", 17));
  EXPECT_EQ(DwordAt(entries[2].second, 0), 1033u);
  EXPECT_EQ(DwordAt(entries[2].second, 8), 1u) << "full-text index built";
  EXPECT_EQ(DwordAt(entries[2].second, 12), 0u) << "no keywords";
  EXPECT_EQ(entries[3].second, std::string("QDSorvane/11/index.html\0", 24));
  // Taken from RealFName, not from the path the file is saved under, with folder and extension
  // removed.
  EXPECT_EQ(entries[5].second, std::string("My Tree\0", 8));
  EXPECT_EQ(entries[8].second, Stream(path, "/#IDXHDR"));
  const std::string idxhdr = entries[8].second;
  ASSERT_EQ(idxhdr.size(), 4096u);
  EXPECT_EQ(idxhdr.substr(0, 4), "T#SM");
  EXPECT_EQ(DwordAt(idxhdr, 12), 3u) << "two pages and the contents";

  const std::string windows = Stream(path, "/#WINDOWS");
  // An 8-byte head and one entry of 196 bytes make 204. The offsets below are written as 8 + n so
  // that n is the place inside the entry.
  ASSERT_EQ(windows.size(), 204u);
  EXPECT_EQ(DwordAt(windows, 4), 196u);
  EXPECT_EQ(DwordAt(windows, 8 + 12), 0x2442u | 0x100 | 0x10 | 0x20 | 0x200) << "valid options";
  EXPECT_EQ(DwordAt(windows, 8 + 16), 0x2120u | 0x400 | 0x40) << "properties";
  EXPECT_EQ(DwordAt(windows, 8 + 32), 10u) << "left";
  EXPECT_EQ(DwordAt(windows, 8 + 76), 200u) << "pane width";
  EXPECT_EQ(DwordAt(windows, 8 + 96), static_cast<uint32_t>(header.Window().TocOffset));
  EXPECT_EQ(DwordAt(windows, 8 + 112), 0x3006u) << "buttons";
  EXPECT_EQ(DwordAt(windows, 8 + 116), 0xFFFFFFFFu) << "pane closed";

  const std::string topics = Stream(path, "/#TOPICS");
  const std::string urltbl = Stream(path, "/#URLTBL");
  const std::string urlstr = Stream(path, "/#URLSTR");
  ASSERT_EQ(topics.size(), 3u * 16);
  ASSERT_EQ(urltbl.size(), 3u * 12);
  for (uint32_t i = 0; i < 3; ++i) {
    // Topics 0 and 1 stand in the contents; topic 2 is the contents file itself and gets 0 and the
    // flag 2 instead.
    const bool contents = i < 2;
    EXPECT_EQ(DwordAt(topics, i * 16), contents ? i * 16 : 0u);
    // A topic points to its #URLTBL entry by byte offset, 12 bytes each: topic 2 points to 24.
    EXPECT_EQ(DwordAt(topics, i * 16 + 8), i * 12);
    EXPECT_EQ(topics[i * 16 + 12], contents ? 6 : 2);
    EXPECT_EQ(DwordAt(urltbl, i * 12), (i + 1) * 16);
    EXPECT_EQ(DwordAt(urltbl, i * 12 + 4), i);
  }
  EXPECT_EQ(DwordAt(topics, 2 * 16 + 4), 0xFFFFFFFFu) << "the contents have no title";
  EXPECT_EQ(at(static_cast<int32_t>(DwordAt(topics, 16 + 4))), "Page one");
  // The third DWORD of a #URLTBL entry is an offset into #URLSTR, where 8 bytes come before the
  // address text. Entry 1 starts at 12, hence 12 + 8.
  EXPECT_EQ(std::string(urlstr.c_str() + DwordAt(urltbl, 12 + 8) + 8), "example.com/one.htm");
  EXPECT_EQ(std::string(urlstr.c_str() + DwordAt(urltbl, 24 + 8) + 8), "toc.hhc");

  testing::FtsReader index(Stream(path, "/$FIftiMain"));
  ASSERT_TRUE(index.valid());
  EXPECT_EQ(index.topics(), 3u);
  auto zebra = index.Find("zebra");
  ASSERT_EQ(zebra.size(), 1u);
  ASSERT_EQ(zebra[0].documents.size(), 1u);
  // The index names the document by topic number, so the word in the page's body leads to topic 1.
  EXPECT_EQ(zebra[0].documents[0].first, 1u);
  EXPECT_EQ(index.Find("first").at(0).title, true);
  EXPECT_EQ(Stream(path, "/$OBJINST").size(), 2751u);
  EXPECT_EQ(Stream(path, "/$WWKeywordLinks/Property"), std::string(4, '\0'));
  EXPECT_EQ(Stream(path, "/$WWAssociativeLinks/Property"), std::string(4, '\0'));
  EXPECT_EQ(Stream(path, "/toc.hhc"), chm.Toc());
}

// No string may cross a 4096-byte block, and its zero byte counts. 4095 characters therefore just
// fit, while 4096 can never fit and yield offset 0, the same as an empty string.
TEST_F(ChmHeaderTest, StringsStayInsideTheirBlocks) {
  TChmFile chm(home.root() + "/s.chm");
  TChmHeader& header = *chm.Header();
  header.BeginHeaders();
  EXPECT_EQ(header.AddString(""), 0);
  EXPECT_EQ(header.AddString(std::string(4096, 'a')), 0);
  const size_t start = header.Strings().size();
  // Sized so that the text and its zero byte end at 4095, leaving a single byte free in the first
  // block.
  const std::string filler(4096 - start - 2, 'f');
  EXPECT_EQ(header.AddString(filler), static_cast<int32_t>(start));
  EXPECT_EQ(header.Strings().size(), 4095u);
  // "xyz" and its zero byte do not fit into the last byte of the block.
  EXPECT_EQ(header.AddString("xyz"), 4096);
  // The gap is filled with the beginning of the string that did not fit, so the byte at 4095 is
  // "x" and the whole string starts again at 4096.
  EXPECT_EQ(header.Strings().substr(4095, 1), "x");
  EXPECT_EQ(header.Strings().substr(4096), std::string("xyz\0", 4));
  // The strings now end at 4100. This one needs a full block of 4096 bytes, so it moves on to
  // 8192.
  EXPECT_EQ(header.AddString(std::string(4095, 'b')), 8192);
}

// A 4096-byte block holds 341 entries of 12 bytes, 4092 in all, and the 4 bytes left over are
// padding. Entry 341 thus starts at 4096, and 343 topics take 343 * 12 + 4 = 4120 bytes.
TEST_F(ChmHeaderTest, ManyTopicsPadTheUrlTableAtEveryBlock) {
  TChmFile chm(home.root() + "/many.chm");
  chm.BeginHeaders();
  for (int i = 0; i < 343; ++i) chm.NewTopic("t" + std::to_string(i), std::to_string(i) + ".htm");
  chm.EndHeaders();
  const std::string path = Saved(chm);
  const std::string urltbl = Stream(path, "/#URLTBL");
  ASSERT_EQ(urltbl.size(), 343u * 12 + 4);
  EXPECT_EQ(DwordAt(urltbl, 340 * 12 + 4), 340u) << "the 341st entry";
  EXPECT_EQ(DwordAt(urltbl, 341 * 12), 4096u);
  EXPECT_EQ(DwordAt(urltbl, 341 * 12 + 4 + 4), 341u) << "the 342nd entry";
  const std::string topics = Stream(path, "/#TOPICS");
  // The offsets kept in #TOPICS must count the padding too, or later topics would lead into the
  // middle of an entry.
  EXPECT_EQ(DwordAt(topics, 341 * 16 + 8), 341u * 12 + 4);
}

TEST_F(ChmHeaderTest, ASingleItemInAnotherLanguageWithoutKeywords) {
  TChmFileWithTOC chm(home.root() + "/item.chm");
  // Set before any topic is added: the title read back right after AddTopic is already in code
  // page 1251.
  chm.Header()->SetLangID(1049);
  EXPECT_EQ(chm.Header()->CodePage(), 1251);
  chm.Header()->SetDefaultFile("example.com/page.htm");
  chm.BeginHeaders();
  chm.AddTopic(u"\u041c\u0438\u0440", "example.com/page.htm");
  EXPECT_EQ(chm.Titles()[0], "\xCC\xE8\xF0");
  chm.AddStream("example.com/page.htm", "<p>x</p>", true, "utf-8");
  chm.EndHeaders();
  const std::string path = Saved(chm);
  const std::string topics = Stream(path, "/#TOPICS");
  // BeginTOC is not called and there are no keywords, so no contents or index file joins the one
  // topic.
  ASSERT_EQ(topics.size(), 16u);
  EXPECT_EQ(DwordAt(topics, 0), 0u);
  EXPECT_EQ(topics[12], 2) << "not a contents topic";
  const std::string objinst = Stream(path, "/$OBJINST");
  ASSERT_EQ(objinst.size(), 2715u);
  // $OBJINST carries the code page and the language in two places, and both must follow SetLangID.
  for (size_t at : {size_t{0x30}, size_t{0xA8B}}) {
    EXPECT_EQ(DwordAt(objinst, at), 1251u);
    EXPECT_EQ(DwordAt(objinst, at + 4), 1049u);
  }
  EXPECT_EQ(Stream(path, "/$FIftiMain"), "") << "no full-text search asked for";
  const auto entries = SystemEntries(Stream(path, "/#SYSTEM"));
  EXPECT_EQ(DwordAt(entries[2].second, 8), 0u);
  for (const auto& [code, data] : entries) EXPECT_NE(code, 7);
  const auto listed = testing::ChmlibListing(path);
  EXPECT_FALSE(listed.count("/index.hhk"));
  EXPECT_FALSE(listed.count("/$WWKeywordLinks/Map"));
}

// Of the four different keywords two reach the index, "apple" and "apple, red". One is dropped for
// its missing parent, the other for its length of 488 characters. "apple" is added under both
// topics and must list both.
TEST_F(ChmHeaderTest, KeywordsGetTheirIndexFiles) {
  TChmFile chm(home.root() + "/kw.chm");
  chm.BeginHeaders();
  chm.NewTopic("a", "a.htm");
  chm.AddKeyWord("apple");
  chm.AddKeyWord("apple, red");
  chm.AddKeyWord("pear, green");  // no "pear" keyword: dropped
  chm.AddKeyWord(std::string(488, 'k'));
  chm.NewTopic("b", "b.htm");
  chm.AddKeyWord("apple");
  chm.EndHeaders();
  const std::string path = Saved(chm);
  const auto listed = testing::ChmlibListing(path);
  for (const char* name :
       {"/index.hhk", "/$WWKeywordLinks/BTree", "/$WWKeywordLinks/Map", "/$WWKeywordLinks/Data"})
    EXPECT_TRUE(listed.count(name)) << name;
  const std::string tree = Stream(path, "/$WWKeywordLinks/BTree");
  ASSERT_EQ(tree.size(), 76u + 2048);
  EXPECT_EQ(tree.substr(6, 3), "X44");
  EXPECT_EQ(DwordAt(tree, 38), 1u) << "blocks";
  EXPECT_EQ(DwordAt(tree, 44), 2u) << "keywords";
  const std::string leaf = tree.substr(76);
  EXPECT_EQ(leaf[2], 2) << "entries";
  EXPECT_EQ(DwordAt(leaf, 4), 0xFFFFFFFFu);
  // "apple" in UTF-16, its zero, WORD 0, no commas, then its two topics.
  EXPECT_EQ(leaf.substr(12, 12), std::string("a\0p\0p\0l\0e\0\0\0", 12));
  // After the 12 bytes of leaf head and 12 of key come two WORDs and two DWORDs, and then the
  // number of topics.
  EXPECT_EQ(DwordAt(leaf, 12 + 12 + 4 + 4 + 4), 2u);
  EXPECT_EQ(Stream(path, "/$WWKeywordLinks/Data").size(), 2u * 13);
  EXPECT_EQ(Stream(path, "/$WWKeywordLinks/Property").size(), 32u);
  bool seven = false;
  for (const auto& [code, data] : SystemEntries(Stream(path, "/#SYSTEM"))) seven |= code == 7;
  EXPECT_TRUE(seven);
  const std::string topics = Stream(path, "/#TOPICS");
  ASSERT_EQ(topics.size(), 3u * 16) << "index.hhk is a topic";
  EXPECT_EQ(topics[12], 6);
  // There is no table of contents in this file, so the flag goes by position: topic 0 gets 6,
  // while topic 1 and index.hhk, the last two, get 2.
  EXPECT_EQ(topics[16 + 12], 2) << "with keywords the last two are no contents";
  EXPECT_EQ(topics[32 + 12], 2);
}

// Enough keywords to overflow one block. Each takes 72 bytes here: 40 for the key of 19
// characters, 12 fixed, 12 for the topic count and two topics, and 8 at the end. A leaf has 2048 -
// 12 bytes, room for at most 28, so 400 keywords need 15 leaves or more.
TEST(ChmKeywordIndexTest, ManyKeywordsGetLinkedLeavesAndAnIndexLevel) {
  TChmKeywords keywords;
  for (int i = 0; i < 400; ++i) {
    char name[32];
    // The zero padding makes text order equal to number order, which the checks of the first and
    // last key depend on.
    std::snprintf(name, sizeof name, "keyword number %04d", i);
    keywords[name] = {i % 7, i % 7 + 1};
  }
  const TKeywordIndex index = BuildKeywordIndex(keywords, 1252, 1033);
  const std::string& tree = index.btree;
  ASSERT_EQ((tree.size() - 76) % 2048, 0u);
  const uint32_t blocks = DwordAt(tree, 38);
  ASSERT_EQ(blocks, (tree.size() - 76) / 2048);
  EXPECT_EQ(tree[42], 2) << "one index level";
  EXPECT_EQ(DwordAt(tree, 30), blocks - 1) << "the root is last";
  const uint32_t leaves = DwordAt(tree, 26) + 1;
  EXPECT_EQ(leaves, blocks - 1);
  // Compares the low byte of the count, which is enough while there are fewer than 256 leaves.
  EXPECT_EQ(static_cast<unsigned char>(index.map[0]), leaves);
  // The leaves are chained and hold every keyword once, in order.
  auto block = [&](uint32_t b) { return tree.substr(76 + b * 2048, 2048); };
  // Keeps the low byte of each UTF-16 unit, enough for these ASCII keys, and moves at past the two
  // zero bytes to the fields that follow.
  auto keyAt = [](const std::string& bytes, size_t& at) {
    std::string key;
    for (; bytes[at] || bytes[at + 1]; at += 2) key += bytes[at];
    at += 2;
    return key;
  };
  std::vector<std::string> all;
  std::vector<std::string> firsts;
  for (uint32_t b = 0; b < leaves; ++b) {
    const std::string leaf = block(b);
    // The leaves form a list in both directions, with 0xFFFFFFFF at either end.
    EXPECT_EQ(DwordAt(leaf, 4), b == 0 ? 0xFFFFFFFFu : b - 1);
    EXPECT_EQ(DwordAt(leaf, 8), b + 1 == leaves ? 0xFFFFFFFFu : b + 1);
    const int entries = static_cast<unsigned char>(leaf[2]) | leaf[3] << 8;
    size_t at = 12;
    for (int e = 0; e < entries; ++e) {
      const std::string key = keyAt(leaf, at);
      if (e == 0) firsts.push_back(key);
      at += 2 + 2 + 4 + 4;
      const uint32_t topics = DwordAt(leaf, at);
      at += 4 + topics * 4;
      EXPECT_EQ(DwordAt(leaf, at), 1u);
      // all.size() is still the number of keywords before this one, so it gives the record's
      // offset in Data at 13 bytes each: keyword 5 is at 65.
      EXPECT_EQ(DwordAt(leaf, at + 4), all.size() * 13);
      at += 8;
      all.push_back(key);
    }
    // The map holds the number of the leaf's first keyword. The loop has already added this leaf's
    // keys to all, so they are subtracted again.
    EXPECT_EQ(DwordAt(index.map, 2 + b * 8), all.size() - entries);
  }
  ASSERT_EQ(all.size(), 400u);
  EXPECT_EQ(all.front(), "keyword number 0000");
  EXPECT_EQ(all.back(), "keyword number 0399");
  // The root names the first keyword of every leaf after the first.
  const std::string root = block(blocks - 1);
  // The block to the left of the first key is leaf 0. It has no key of its own in the root, which
  // is why the loop starts at 1.
  EXPECT_EQ(DwordAt(root, 4), 0u);
  size_t at = 8;
  for (uint32_t b = 1; b < leaves; ++b) {
    EXPECT_EQ(keyAt(root, at), firsts[b]);
    at += 12;
    const uint32_t topics = DwordAt(root, at);
    at += 4 + topics * 4;
    // Each root entry ends with the number of the leaf that begins with its key.
    EXPECT_EQ(DwordAt(root, at), b);
    at += 4;
  }
  EXPECT_EQ(index.data.size(), 400u * 13);
}

}  // namespace
}  // namespace sorvane

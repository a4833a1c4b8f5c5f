// The viewer's record files and data model: the category tree from its
// levels, pages, a page's file table, addresses and their parsing.
#include "viewer/archive_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "support/archive_maker.h"
#include "viewer/viewer_archive.h"

namespace sorvane::viewer {
namespace {

// The "[Object]" line holds no "=", so it separates the records when several of these strings are
// joined.
std::string Cat(const std::string& title, int level, int id) {
  return "[Object]\r\nTitle=" + title + "\r\nLevel=" + std::to_string(level) +
         "\r\nId=" + std::to_string(id) + "\r\n";
}

TEST(ArchiveDataTest, LevelsNestTheCategories) {
  TCatListC cats;
  // Levels 1, 2, 2, 1 make 11 and 12 children of 10, and 20 its sibling. The bytes C3 A9 are
  // U+00E9 in UTF-8, so the last title also checks the conversion.
  cats.LoadCategories(Cat("One", 1, 10) + Cat("Child A", 2, 11) + Cat("Child B", 2, 12) +
                      Cat("Two \xc3\xa9", 1, 20));
  ASSERT_EQ(cats.size(), 4u);
  TCatC* one = cats.start();
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->id, 10);
  ASSERT_NE(one->next, nullptr);
  EXPECT_EQ(one->next->title, u"Two \u00e9");
  EXPECT_EQ(one->next->parent, nullptr);
  ASSERT_NE(one->first_child, nullptr);
  EXPECT_EQ(one->first_child->id, 11);
  EXPECT_EQ(one->first_child->next->id, 12);
  EXPECT_EQ(one->first_child->next->parent, one);
  EXPECT_EQ(CatFolder(*cats.Find(12)), "cat10\\cat12\\");
  EXPECT_EQ(CatAddress(*cats.Find(12)), "qdzq://12/");
  // No line with "=": no records.
  TCatListC none;
  none.LoadCategories("[Object]\r\n[Object]\r\njunk");
  EXPECT_EQ(none.size(), 0u);
}

TEST(ArchiveDataTest, PagesAndTheirAddresses) {
  TCatListC cats;
  cats.LoadCategories(Cat("Top", 0, 5) + Cat("Sub", 1, 6));
  TCatC& sub = *cats.Find(6);
  // The second record ends its lines with LF alone and has a ">" before its first key; the title
  // "Q" below shows that the line reader skips it.
  TCatListC::LoadPages(
      sub,
      "[Object]\r\nTitle=P\r\nId=34\r\nURL=http://a/b\r\nDate=1.2.2024\r\nih=60\r\n"
      "iw=80\r\nThumb=page34.jpg\r\n[Object]\n>Title=Q\nId=35\nih=0\niw=0\n");
  EXPECT_TRUE(sub.pages_loaded);
  ASSERT_EQ(sub.pages.size(), 2u);
  const TPageC& p = *sub.first_page;
  EXPECT_EQ(p.thumb, "page34.jpg");
  EXPECT_EQ(p.thumb_height, 60);
  EXPECT_EQ(sub.last_page->title, u"Q");
  EXPECT_EQ(sub.last_page->prev, &p);
  EXPECT_EQ(PageAddress(p), "qdzq://6.34/");
  // The folder names both ancestors, while the address above names only the page's own category.
  EXPECT_EQ(PageFolder(p), "cat5\\cat6\\page34\\");
  EXPECT_EQ(WithoutScheme(PageAddress(p)), "6.34/");

  // The pages are already in place, so this loader has nothing to read. ParseViewerAddress calls
  // it once a dot follows a known category.
  auto load = [](TCatC& cat) { cat.pages_loaded = true; };
  EXPECT_EQ(ParseViewerAddress(cats, "qdzq://6.34/", load).page, &p);
  EXPECT_EQ(ParseViewerAddress(cats, "qdzq://5/", load).cat, cats.Find(5));
  EXPECT_EQ(ParseViewerAddress(cats, "qdzq://5/", load).page, nullptr);
  // These have no digits, an unknown category, an unknown page, no page number after the dot, or a
  // number past INT32_MAX. An unknown page must not fall back to its category, so cat stays null
  // for "6.99" too.
  for (const char* nothing : {"qdzq://", "qdzq://x/", "qdzq://99/", "qdzq://6.99/", "qdzq://6./",
                              "qdzq://99999999999999999999/"}) {
    EXPECT_EQ(ParseViewerAddress(cats, nothing, load).cat, nullptr) << nothing;
  }
}

TEST(ArchiveDataTest, EngineAddressesGiveBackTheViewerForm) {
  TCatListC cats;
  cats.LoadCategories(Cat("Top", 0, 11) + Cat("Big", 1, 16777217));
  const std::pair<const char*, const char*> cases[] = {
      {"qdzq://0.0.0.11/", "qdzq://11/"},
      {"qdzq://11.0.0.5/pic.png?x#y", "qdzq://11.5/pic.png?x#y"},
      {"qdzq://11.1.0.0/", "qdzq://11.65536/"},
      {"qdzq://1.0.0.1/", "qdzq://16777217/"},  // no category 1: the large one
      {"qdzq://11.0.0.1", "qdzq://11.1"},
      {"qdzq://300.5/", "qdzq://300.5/"},  // never rewritten
      {"qdzq://qdzq/zq-logo.gif", "qdzq://qdzq/zq-logo.gif"},
      {"qdzq://1.2.3/", "qdzq://1.2.3/"},
      {"qdzq://1.2.3.4.5/", "qdzq://1.2.3.4.5/"},
      {"http://0.0.0.11/", "http://0.0.0.11/"},
  };
  for (const auto& [engine, viewer] : cases) EXPECT_EQ(RestoreViewerAddress(engine, cats), viewer);
}

TEST(ArchiveDataTest, PageFileTable) {
  TCatListC cats;
  cats.MakeItemArchive();
  TCatC* cat = cats.Find(1);
  ASSERT_NE(cat, nullptr);
  const TPageC& page = *cat->first_page;
  EXPECT_EQ(PageAddress(page), "qdzq://1.1/");
  EXPECT_EQ(PageFolder(page), "");
  TViewTable table;
  // Not 0, so that the reset done by LoadPageFiles can be seen.
  table.fuzzy_repeats = 3;
  // Of the five records the first becomes the main file and NOADDRESS is dropped for having
  // neither WURL nor URL, which leaves three entries. The PNG record has only URL, which then
  // serves as its address. The folder is passed in separately, so it appears in the member names
  // although PageFolder is empty for this page.
  table.LoadPageFiles(page,
                      "Stream 1.2 File\r\n[Object]\r\nWURL=http://ex.com/a/b/page.html?x=1#top\r\n"
                      "FName=MAIN\r\nMime=text/html\r\n"
                      "[Object]\r\nWURL=http://ex.com/a/b/s.css\r\nFName=CSS\r\n"
                      "[Object]\r\nURL=https://cdn.org/p.png\r\nFName=PNG\r\nMime=image/png\r\n"
                      "[Object]\r\nFName=NOADDRESS\r\n"
                      "[Object]\r\nWURL=relative/x.js\r\nFName=JS\r\nMime=text/javascript\r\n",
                      "cat1\\page1\\");
  // The value holds an "=" of its own, so this also shows that a line is split only at the first
  // one.
  EXPECT_EQ(table.main_url, "http://ex.com/a/b/page.html?x=1#top");
  EXPECT_EQ(table.main_member, "cat1\\page1\\MAIN");
  EXPECT_EQ(table.main_mime, "text/html");
  EXPECT_EQ(table.base_folder, "http://ex.com/a/b/");
  EXPECT_EQ(table.root, "1.1/");
  EXPECT_EQ(table.fuzzy_repeats, 0);
  ASSERT_EQ(table.entries.size(), 3u);
  EXPECT_EQ(table.entries[0].address, "ex.com/a/b/s.css");
  EXPECT_EQ(table.entries[0].mime, "");  // no "Mime": unknown, not the one before
  EXPECT_EQ(table.entries[1].address, "cdn.org/p.png");
  EXPECT_EQ(table.entries[1].member, "cat1\\page1\\PNG");
  EXPECT_EQ(table.entries[2].address, "relative/x.js");
}

TEST(ArchiveDataTest, AddressForms) {
  EXPECT_EQ(WithoutScheme("http://host/path"), "host/path");
  EXPECT_EQ(WithoutScheme("qdzq://12.34/"), "12.34/");
  // The colon follows a "/", so what stands before it is no scheme.
  EXPECT_EQ(WithoutScheme("path/with:colon"), "path/with:colon");
  EXPECT_EQ(WithoutScheme("noscheme"), "noscheme");
  EXPECT_EQ(BaseFolderAddress("http://h"), "http://h/");
  // The cut falls after the backslash, which does not count as the closing "/", so one is added.
  EXPECT_EQ(BaseFolderAddress("http://h/a\\b.htm"), "http://h/a\\/");
  // The "/" inside the query must not be taken for the end of a folder, so the query goes first.
  EXPECT_EQ(BaseFolderAddress("http://h/a/?q=/x"), "http://h/a/");
}

TEST(ArchiveDataTest, ArchiveOpensItsTreeAndDamagedCopiesFailCleanly) {
  const std::string file = std::string(std::getenv("HOME")) + "/tree";
  const std::string files =
      "[Object]\r\nWURL=http://h/p.html\r\nFName=M\r\nMime=text/html\r\n"
      "[Object]\r\nWURL=http://h/i.png\r\nFName=I\r\n";
  // The filler is 2000 bytes long, the offset from which the damage below starts.
  ASSERT_TRUE(testing::MakeViewerFile(
      file, std::string(2000, 's'),
      {{"cats.dat", Cat("Top", 0, 7)},
       {"cat7\\pages.dat", "[Object]\r\nTitle=P\r\nId=2\r\nURL=http://h/p.html\r\n"},
       {"cat7\\page2\\files.dat", files},
       {"cat7\\page2\\M", "<html>page</html>"},
       {"cat7\\page2\\I", "\x89PNG"}}));
  TViewerArchive archive;
  ASSERT_EQ(archive.Open(file), kZipNoMore);
  TCatC* top = archive.cats().start();
  ASSERT_NE(top, nullptr);
  archive.LoadPages(*top);
  ASSERT_EQ(top->pages.size(), 1u);
  TViewTable table;
  // The member names used above follow PageFolder, which gives "cat7\page2\" for page 2 of
  // top-level category 7.
  ASSERT_TRUE(archive.ShowPage(*top->first_page, table));
  int code = 0;
  EXPECT_EQ(archive.Member(table.main_member, code), "<html>page</html>");
  ASSERT_EQ(table.entries.size(), 1u);
  EXPECT_EQ(archive.Member(table.entries[0].member, code), "\x89PNG");

  const std::string good = testing::ReadAll(file);
  // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
  std::mt19937 random(12);
  for (int round = 0; round < 150; ++round) {
    std::string bytes = good;
    // Odd rounds cut the file to 2000 bytes or more but below its full length; even rounds
    // overwrite one to six bytes, some of which may keep their value by chance.
    if (round % 2) {
      bytes.resize(2000 + random() % (bytes.size() - 2000));
    } else {
      for (int flips = 1 + random() % 6; flips > 0; --flips) {
        bytes[2000 + random() % (bytes.size() - 2000)] = static_cast<char>(random());
      }
    }
    testing::WriteAll(file, bytes);
    TViewerArchive damaged;
    // Refusing a damaged copy is a valid outcome. One that still opens must have a start category,
    // and each of its pages must either show or be refused.
    if (damaged.Open(file) != kZipNoMore) continue;
    TCatC* start = damaged.cats().start();
    ASSERT_NE(start, nullptr);
    damaged.LoadPages(*start);
    for (const auto& page : start->pages) {
      TViewTable shown;
      if (!damaged.ShowPage(*page, shown)) continue;
      // The content is not compared, since the damage may have reached it; only the code is
      // checked, and it must not be above 0.
      damaged.Member(shown.main_member, code);
      EXPECT_LE(code, 0);
    }
  }
}

}  // namespace
}  // namespace sorvane::viewer

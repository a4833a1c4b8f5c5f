// The other browsers' bookmarks found where their Linux builds keep them
// below the test's own HOME: the Mozilla suite's and Netscape 6-7's
// profiles, Firefox's and the Opera hotlist.
#include "client/mainwindow/bookmark_sources.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/mainwindow/mozilla_suite_profiles.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/bookmark_outline.h"

namespace sorvane::mainwindow {
namespace {

using platform::testing::TempHome;
namespace fs = std::filesystem;

// Parent folders are made first, so a test can name a deep path in one call; create_directories
// accepts folders that are already there.
void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  TempHome::WriteFile(path, bytes);
}

// Gives a Netscape-format bookmark file holding one link. Title and address go in unescaped, so
// the caller writes HTML entities itself: "Suite &amp;amp; co" is passed below and is expected
// back as "Suite & co".
std::string Bookmarks(const std::string& title, const std::string& url) {
  return "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<DL><p>\n"
         "<DT><A HREF=\"" +
         url + "\">" + title + "</A>\n</DL><p>\n";
}

TEST(BookmarkSources, RegistryNamesProfileFolders) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // The texts hold NUL bytes, so they are written as std::string literals; built from a plain
    // char pointer they would end at the first NUL. The terminating NUL of the literal is not part
    // of the string, so the third case really ends in "t".
    std::string bytes;
    std::vector<std::string> folders;
  } cases[] = {
      {"after NUL and binary bytes",
       "\x76\x64\x44\x41\x01\x00\x02\x00Profiles\0default\0directory\0/home/u/.mozilla/default/"
       "ab.slt\0\x10\x02/srv/other profile\0"s,
       {"/home/u/.mozilla/default/ab.slt", "/srv/other profile"}},
      {"a slash inside a text starts nothing", "Profiles/default\0text/html\0"s, {}},
      {"no NUL after the path", "\0/home/u/.mozilla/x.slt"s, {}},
      {"climbing and control characters", "\0/home/u/../etc\0/home/u/a\tb\0/\0"s, {}},
  };
  // A path counts when it starts right after a NUL or another binary byte and runs to a NUL. In
  // the first case one path follows "directory\0" and the other follows the byte 0x02, and both
  // are found in file order.
  for (const Case& c : cases) EXPECT_EQ(RegistryProfileFolders(c.bytes), c.folders) << c.name;
  struct Caption {
    // The caption comes from the folder above the last one, with underscores turned into spaces
    // and words capitalised: ".../my_work_profile/x1.slt/" gives "My Work Profile". A slash at the
    // end does not shift which folder is taken, and UTF-8 letters pass through whole.
    const char* folder;
    const char* caption;
  } captions[] = {
      {"/home/u/.mozilla/default/ab.slt", "Default"},
      {"/home/u/.mozilla/my_work_profile/x1.slt/", "My Work Profile"},
      {"/home/u/.mozilla/Caf\xC3\xA9/x1.slt", "Caf\xC3\xA9"},
  };
  for (const Caption& c : captions)
    EXPECT_EQ(WideToUtf8(RegistryProfileCaption(c.folder)), c.caption) << c.folder;
}

// Every source with its bookmarks, in the menu's order; a profile the
// registry names twice or without a bookmark file is listed once or not.
TEST(BookmarkSources, FindsTheSuiteFirefoxAndOperaBelowHome) {
  TempHome home;
  const std::string mozilla = home.root() + "/.mozilla";
  const std::string suite_profile = mozilla + "/my_work/k3x9a.slt";
  using namespace std::string_literals;
  // The registry holds absolute paths, so it has to be built at run time from the temporary HOME.
  // The second entry is the first with a slash added, so a plain text comparison would not see
  // that the two are one profile.
  Write(mozilla + "/appreg", "\x76\x64\x44\x41\x00\x01\x00\x00Profiles\0my_work\0directory\0"s +
                                 suite_profile + "\0directory\0"s + suite_profile +
                                 "/\0directory\0"s + mozilla + "/empty/z9.slt\0"s);
  // This profile's folder exists, so its absence from the result is due to the missing
  // bookmarks.html and not to a missing folder.
  fs::create_directories(mozilla + "/empty/z9.slt");
  Write(suite_profile + "/bookmarks.html", Bookmarks("Suite &amp; co", "http://e.org/suite"));
  // Path is relative to the folder of this profiles.ini. The caption expected below is Name as
  // written, "default" in lower case, unlike the captions derived from registry paths.
  Write(mozilla + "/seamonkey/profiles.ini",
        "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\n"
        "Path=ab12.default\n");
  Write(mozilla + "/seamonkey/ab12.default/bookmarks.html",
        Bookmarks("Sea monkey", "http://e.org/sea"));
  const std::string firefox = mozilla + "/firefox";
  Write(firefox + "/profiles.ini", "[Profile0]\nName=fx\nIsRelative=1\nPath=p.default\n");
  // sqlite3_open creates a missing database file but not its folder.
  fs::create_directories(firefox + "/p.default");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((firefox + "/p.default/places.sqlite").c_str(), &db), SQLITE_OK);
  const char sql[] =
      "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR);"
      "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER,"
      " parent INTEGER, position INTEGER, title LONGVARCHAR, guid TEXT);"
      "INSERT INTO moz_places VALUES (1, 'http://e.org/m'), (2, 'http://e.org/t'),"
      " (3, 'http://e.org/u');"
      "INSERT INTO moz_bookmarks VALUES (1, 2, NULL, 0, 0, '', 'root________'),"
      " (2, 2, NULL, 1, 0, 'menu', 'menu________'), (3, 2, NULL, 1, 1, 'toolbar', 'toolbar_____'),"
      " (4, 2, NULL, 1, 2, 'tags', 'tags________'), (5, 2, NULL, 1, 3, 'unfiled', 'unfiled_____'),"
      " (10, 1, 1, 2, 0, 'Menu one', 'a'), (11, 1, 2, 3, 0, 'Bar one', 'b'),"
      " (12, 1, 3, 5, 0, 'Other one', 'c');";
  // A non-fatal check, so that the database is still closed when the script fails.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // The line with "-" closes the folder Work, which is why Top is expected beside Work and not
  // inside it.
  Write(home.root() + "/.opera/opera6.adr",
        "Opera Hotlist version 2.0\n\n#FOLDER\n\tNAME=Work\n\n#URL\n\tNAME=Intranet\n"
        "\tURL=http://e.org/intranet\n\n-\n\n#URL\n\tNAME=Top\n\tURL=http://e.org/top\n");
  // Outline writes a folder as caption[children] and a link as caption=address. The registry's
  // profile and the seamonkey one share a single group, the registry's first.
  EXPECT_EQ(Outline(ReadOtherBrowsersBookmarks(home.root())),
            "Netscape 6 - 7 Users Bookmarks[My Work[Suite & co=http://e.org/suite],"
            "default[Sea monkey=http://e.org/sea]],"
            "Mozilla FireFox Bookmarks[fx[Bookmarks Menu[Menu one=http://e.org/m],"
            "Bookmarks Toolbar[Bar one=http://e.org/t],Other Bookmarks[Other one=http://e.org/u]]],"
            "Opera 7 Hotlist[Work[Intranet=http://e.org/intranet],Top=http://e.org/top]");
}

TEST(BookmarkSources, NothingBelowHomeGivesAnEmptyTree) {
  TempHome home;
  fs::create_directories(home.root() + "/.mozilla/seamonkey");
  // A registry of NULs alone contains no path, and the seamonkey folder has no profiles.ini. The
  // outline must then be empty, without even the captions of empty groups.
  Write(home.root() + "/.mozilla/appreg", std::string(64, '\0'));
  EXPECT_EQ(Outline(ReadOtherBrowsersBookmarks(home.root())), "");
}

}  // namespace
}  // namespace sorvane::mainwindow

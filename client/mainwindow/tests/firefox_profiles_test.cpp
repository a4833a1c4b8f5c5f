// Firefox profiles found through a profiles.ini in the test's own HOME.
#include "client/mainwindow/firefox_profiles.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/bookmark_outline.h"

namespace sorvane::mainwindow {
namespace {

using platform::testing::TempHome;
namespace fs = std::filesystem;

TEST(FirefoxProfiles, ParsesRelativeAndAbsoluteProfiles) {
  // Line ends are mixed on purpose, CRLF and bare LF. The Install and General sections describe no
  // profile, and Profile2 has no Path, so two profiles remain. They keep the order of the file:
  // Profile1 comes before Profile0, and Default=1 does not move "work" to the front.
  const char ini[] =
      "[Install4F96D1932A9F858E]\r\nDefault=abc.default-release\r\nLocked=1\r\n\r\n"
      "[Profile1]\r\nName=default\r\nIsRelative=1\r\nPath=abc.default\r\n\r\n"
      "[Profile0]\r\nName=work\r\nIsRelative=0\r\nPath=/srv/work profile\r\nDefault=1\r\n"
      "[Profile2]\nIsRelative=1\nName=nameless path\n\n"
      "[General]\nStartWithLastProfile=1\nVersion=2\n";
  // The second argument is the folder that IsRelative=1 paths are joined to; the absolute path of
  // "work" is taken as it stands.
  std::vector<TFirefoxProfile> profiles = ParseFirefoxProfiles(ini, "/home/u/.mozilla/firefox");
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].Name, "default");
  EXPECT_EQ(profiles[0].Path, "/home/u/.mozilla/firefox/abc.default");
  EXPECT_EQ(profiles[1].Name, "work");
  EXPECT_EQ(profiles[1].Path, "/srv/work profile");
}

TEST(FirefoxProfiles, GroupsEachFileKindOncePerProfile) {
  TempHome home;
  std::string folder = FirefoxFolder();
  // Fatal, so that nothing below is written outside the temporary HOME should the folder resolve
  // elsewhere.
  ASSERT_EQ(folder, home.root() + "/.mozilla/firefox");
  fs::create_directories(folder + "/a.default");
  fs::create_directories(folder + "/b.old");
  fs::create_directories(folder + "/c.empty");
  TempHome::WriteFile(folder + "/profiles.ini",
                      "[Profile0]\nName=Only places\nIsRelative=1\nPath=a.default\n\n"
                      "[Profile1]\nName=Old & new\nIsRelative=1\nPath=b.old\n\n"
                      "[Profile2]\nName=Nothing\nIsRelative=1\nPath=c.empty\n\n"
                      "[Profile3]\nName=Gone\nIsRelative=1\nPath=missing\n");
  // Makes a places database without a guid column, which the reader has to cope with. The tables
  // are created even when rows is empty.
  auto make_places = [](const std::string& path, const std::string& rows) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string sql =
        "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR);"
        "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER,"
        " parent INTEGER, position INTEGER, title LONGVARCHAR);" +
        rows;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  // Position decides the order, not the id: row 6 at position 0 comes before row 5 at position 1.
  // Both have parent 2, a row that is not inserted, and still come out under "Bookmarks Menu".
  make_places(folder + "/a.default/places.sqlite",
              "INSERT INTO moz_places VALUES (1, 'https://example.org/');"
              "INSERT INTO moz_bookmarks VALUES (5, 2, NULL, 2, 1, 'Second folder'),"
              " (6, 2, NULL, 2, 0, 'First folder'), (7, 1, 1, 6, 0, 'Inside');");
  // A valid database with no bookmarks: the profile is still listed, as "Old & new[]".
  make_places(folder + "/b.old/places.sqlite", "");
  TempHome::WriteFile(folder + "/b.old/bookmarks.html",
                      "<DL><p>\n<DT><A HREF=\"http://old.example/\">Old</A>\n</DL>\n");
  // The groups go by kind of file, bookmarks.html first and places.sqlite second. b.old has both
  // files and appears in both groups; c.empty has neither and the folder "missing" does not exist,
  // so they appear in none.
  std::vector<TBookmarkNode> groups = ReadFirefoxBookmarks(folder);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(WideToUtf8(groups[0].Caption), "Mozilla FireFox 2 Bookmarks");
  EXPECT_EQ(Outline(groups[0]), "Old & new[Old=http://old.example/]");
  EXPECT_EQ(WideToUtf8(groups[1].Caption), "Mozilla FireFox Bookmarks");
  EXPECT_EQ(
      Outline(groups[1]),
      "Only places[Bookmarks Menu[First folder[Inside=https://example.org/],Second folder[]]],"
      "Old & new[]");
}

TEST(FirefoxProfiles, NoProfilesIniGivesNoGroups) {
  TempHome home;
  // A missing profiles.ini is an ordinary case that gives an empty list.
  EXPECT_TRUE(ReadFirefoxBookmarks(FirefoxFolder()).empty());
}

}  // namespace
}  // namespace sorvane::mainwindow

// The places database reader over databases the test makes with SQLite:
// an older one with its roots table, today's with the roots' guids, one with
// neither, locked ones, and damaged and hostile ones.
#include "client/mainwindow/places_reader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "common/string_functions.h"
#include "platform/folders.h"
#include "platform/tests/support/temp_home.h"
#include "support/bookmark_outline.h"

namespace sorvane::mainwindow {
namespace {

using platform::testing::TempHome;
namespace fs = std::filesystem;

// Holds one SQLite connection for the length of a scope. The tests rely on the destructor: a
// database made in an inner block is closed, with its locks released, before the reader opens the
// same file.
class TTestDb {
 public:
  // sqlite3_open creates the file when it does not exist, which is how the tests get their
  // databases. A failed open shows up at the first Run, which then gets an error code.
  explicit TTestDb(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~TTestDb() { sqlite3_close(db_); }
  // Copying is off because two owners would close the same handle twice.
  TTestDb(const TTestDb&) = delete;
  TTestDb& operator=(const TTestDb&) = delete;
  // Takes several statements separated by semicolons. A failure is recorded with the SQL that
  // caused it, but the test goes on, since this is an EXPECT and not an ASSERT.
  void Run(const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << " in " << sql;
    // SQLite allocated the text, so SQLite must free it, and only after it was streamed above. On
    // success the pointer is still null, which sqlite3_free accepts.
    sqlite3_free(message);
  }

 private:
  sqlite3* db_ = nullptr;
};

// The bookmarks table has no guid column here; the case that needs one adds it. In the rows below,
// type 1 is a link whose fk is an id in moz_places, type 2 is a folder, and parent with position
// gives the place in the tree.
const char kTables[] =
    "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR);"
    "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER,"
    " parent INTEGER, position INTEGER, title LONGVARCHAR);";

// Root 1, the menu folder 2, the toolbar 3, but no roots table or guids to
// name them: only the menu folder is known.
const char kTodaysRows[] =
    "INSERT INTO moz_places VALUES (1, 'https://example.org/one'), (2, 'https://example.org/two'),"
    " (3, 'https://example.org/bar');"
    "INSERT INTO moz_bookmarks VALUES (1, 2, NULL, 0, 0, ''), (2, 2, NULL, 1, 0, 'menu'),"
    " (3, 2, NULL, 1, 1, 'toolbar'),"
    " (10, 1, 2, 2, 2, 'Second & last'), (11, 2, NULL, 2, 0, 'Folder'),"
    " (12, 3, NULL, 2, 1, NULL), (13, 1, 1, 11, 0, 'Caf\xC3\xA9'),"
    " (14, 1, 1, 2, 3, NULL), (15, 1, 3, 3, 0, 'On the toolbar');";

// Folder 2's children come out by position, not by insertion: row 11 at 0, then row 10 at 2,
// although 10 was inserted first. Row 12 (type 3) and row 14 (NULL title) do not appear, and row
// 15 is missing because nothing names folder 3 as the toolbar.
const char kTodaysOutline[] =
    "Bookmarks Menu[Folder[Caf\xC3\xA9=https://example.org/one],"
    "Second & last=https://example.org/two]";

// The connection closes on return, so the caller gets the path of a finished, unlocked file that
// it may read, copy or lock through a connection of its own.
std::string MakeTodaysDb(const std::string& folder) {
  std::string path = folder + "/places.sqlite";
  TTestDb db(path);
  db.Run(kTables);
  db.Run(kTodaysRows);
  return path;
}

TEST(PlacesReader, WithoutRootsTableStartsFromTheMenuFolder) {
  TempHome home;
  TBookmarkRead read = ReadPlacesDatabase(MakeTodaysDb(home.root()));
  EXPECT_EQ(read.Error, "");
  EXPECT_EQ(Outline(read.Root), kTodaysOutline);
}

// The menu, toolbar and unfiled roots, each with its bookmarks, however the
// database names them; folders at the roots' usual ids are not taken for
// roots nothing names, and an empty root is left out.
TEST(PlacesReader, ListsTheMenuToolbarAndUnfiledRoots) {
  // Shared by all cases; the last letter of an address tells which root its bookmark belongs to: m
  // for the menu, t for the toolbar, u for unfiled.
  const char places[] =
      "INSERT INTO moz_places VALUES (1, 'https://e.org/m'), (2, 'https://e.org/t'),"
      " (3, 'https://e.org/u');";
  // Each case adds its own way of naming the roots. Where the names are incomplete, only the menu
  // falls back to its usual id 2: with just toolbar = 8 in the table, folder 2 is still read as
  // the menu, while folder 5 is not taken for unfiled. Where menu and toolbar both name folder 7,
  // it is listed once, as the menu, and folder 9 shows empty inside it because its content is
  // listed under its own root.
  struct Case {
    const char* name;
    const char* sql;
    const char* outline;
  } cases[] = {
      {"guids of today's databases",
       "ALTER TABLE moz_bookmarks ADD COLUMN guid TEXT;"
       "INSERT INTO moz_bookmarks VALUES (1, 2, NULL, 0, 0, '', 'root________'),"
       " (12, 2, NULL, 1, 0, 'menu', 'menu________'), (13, 2, NULL, 1, 1, 'toolbar', "
       "'toolbar_____'), (14, 2, NULL, 1, 3, 'unfiled', 'unfiled_____'),"
       " (3, 1, 1, 5, 0, 'At the fixed unfiled id', 'aaaaaaaaaaaa'),"
       " (20, 1, 1, 12, 0, 'In the menu', 'bbbbbbbbbbbb'),"
       " (21, 2, NULL, 13, 0, 'Bar folder', 'cccccccccccc'),"
       " (22, 1, 2, 21, 0, 'On the bar', 'dddddddddddd'),"
       " (23, 1, 3, 14, 0, 'Unsorted', 'eeeeeeeeeeee');",
       "Bookmarks Menu[In the menu=https://e.org/m],"
       "Bookmarks Toolbar[Bar folder[On the bar=https://e.org/t]],"
       "Other Bookmarks[Unsorted=https://e.org/u]"},
      {"roots table of older databases",
       "CREATE TABLE moz_bookmarks_roots (root_name VARCHAR(16) UNIQUE, folder_id INTEGER);"
       "INSERT INTO moz_bookmarks_roots VALUES ('places', 1), ('menu', 7), ('toolbar', 8),"
       " ('unfiled', 9), ('tags', 10);"
       "INSERT INTO moz_bookmarks VALUES (20, 1, 2, 8, 0, 'On the bar'),"
       " (21, 1, 3, 9, 0, 'Unsorted'), (22, 1, 1, 7, 0, 'In the menu'),"
       " (23, 1, 1, 10, 0, 'A tag');",
       "Bookmarks Menu[In the menu=https://e.org/m],Bookmarks Toolbar[On the bar=https://e.org/t],"
       "Other Bookmarks[Unsorted=https://e.org/u]"},
      {"roots table without the unfiled root",
       "CREATE TABLE moz_bookmarks_roots (root_name VARCHAR(16) UNIQUE, folder_id INTEGER);"
       "INSERT INTO moz_bookmarks_roots VALUES ('toolbar', 8);"
       "INSERT INTO moz_bookmarks VALUES (20, 1, 2, 8, 0, 'On the bar'),"
       " (21, 1, 3, 5, 0, 'Some folder 5'), (22, 1, 1, 2, 0, 'In folder 2');",
       "Bookmarks Menu[In folder 2=https://e.org/m],Bookmarks Toolbar[On the bar=https://e.org/t]"},
      {"nothing names the roots",
       "INSERT INTO moz_bookmarks VALUES (20, 1, 3, 5, 0, 'In folder 5'),"
       " (21, 1, 2, 3, 0, 'In folder 3'), (22, 1, 1, 2, 0, 'In folder 2');",
       "Bookmarks Menu[In folder 2=https://e.org/m]"},
      {"one folder named twice is read once",
       "CREATE TABLE moz_bookmarks_roots (root_name VARCHAR(16) UNIQUE, folder_id INTEGER);"
       "INSERT INTO moz_bookmarks_roots VALUES ('menu', 7), ('toolbar', 7), ('unfiled', 9);"
       "INSERT INTO moz_bookmarks VALUES (9, 2, NULL, 7, 1, 'Unfiled inside the menu'),"
       " (20, 1, 1, 7, 0, 'In the menu'), (21, 1, 3, 9, 0, 'Unsorted');",
       "Bookmarks Menu[In the menu=https://e.org/m,Unfiled inside the menu[]],"
       "Other Bookmarks[Unsorted=https://e.org/u]"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, since kTables cannot create its tables a second time in the same
    // file.
    TempHome home;
    std::string path = home.root() + "/places.sqlite";
    {
      TTestDb db(path);
      db.Run(kTables);
      db.Run(places);
      // Has to come after kTables: the guid case alters moz_bookmarks, and its rows then carry
      // seven values instead of six.
      db.Run(c.sql);
    }
    TBookmarkRead read = ReadPlacesDatabase(path);
    EXPECT_EQ(read.Error, "") << c.name;
    EXPECT_EQ(Outline(read.Root), c.outline) << c.name;
  }
}

// The roots table wins over the usual ids. Here id 2 is the toolbar and 7 the menu, so row 3 with
// parent 2 lands on the toolbar. Id 2 is also the row of the link 'first', which does not keep the
// folder's children from being read. Row 4 points at place 99, which does not exist; it is kept
// with an empty address.
TEST(PlacesReader, RootsTableNamesTheMenuFolder) {
  TempHome home;
  std::string path = home.root() + "/places.sqlite";
  {
    TTestDb db(path);
    db.Run(kTables);
    db.Run(
        "CREATE TABLE moz_bookmarks_roots (root_name VARCHAR(16) UNIQUE, folder_id INTEGER);"
        "INSERT INTO moz_bookmarks_roots VALUES ('places', 1), ('toolbar', 2), ('menu', 7);"
        "INSERT INTO moz_places VALUES (5, 'http://example.org/menu');"
        "INSERT INTO moz_bookmarks VALUES (2, 1, 5, 7, 0, 'first'), (3, 1, 5, 2, 0, 'toolbar'),"
        " (4, 1, 99, 7, 1, 'no place'), (7, 2, NULL, 1, 0, 'menu');");
  }
  TBookmarkRead read = ReadPlacesDatabase(path);
  EXPECT_EQ(read.Error, "");
  EXPECT_EQ(Outline(read.Root),
            "Bookmarks Menu[first=http://example.org/menu,no place=],"
            "Bookmarks Toolbar[toolbar=http://example.org/menu]");
}

// Tells whether a private copy of the reader is still in the cache folder. With the error code
// overload a folder that does not exist gives an empty walk and so the answer false, not an
// exception.
bool CopiesLeft() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(platform::CacheFolder(), ec))
    if (entry.path().filename().string().rfind("sorvane-places-", 0) == 0) return true;
  return false;
}

// A browser that runs holds its database locked; the reader reads a copy,
// also of what is only in the write-ahead log yet, and removes the copy.
TEST(PlacesReader, LockedDatabaseIsReadFromAPrivateCopy) {
  // The lock statement runs on a second connection that stays open during the read. In the log
  // case, row 20 is committed but still sits in the log beside the database, so a copy of the main
  // file alone would miss it; its position 9 puts it last in the menu.
  struct Case {
    const char* name;
    const char* lock;
    const char* outline;
  } cases[] = {
      {"rollback journal", "BEGIN EXCLUSIVE;", kTodaysOutline},
      {"write-ahead log",
       "PRAGMA journal_mode=WAL; PRAGMA locking_mode=EXCLUSIVE;"
       "INSERT INTO moz_bookmarks VALUES (20, 1, 3, 2, 9, 'Only in the log');",
       "Bookmarks Menu[Folder[Caf\xC3\xA9=https://example.org/one],"
       "Second & last=https://example.org/two,Only in the log=https://example.org/bar]"},
  };
  for (const Case& c : cases) {
    TempHome home;
    std::string path = MakeTodaysDb(home.root());
    // Must live until the read is over, because closing it would release the lock and also move
    // the log into the database. Declared after home, it is closed before home is destroyed.
    TTestDb browser(path);
    browser.Run(c.lock);
    TBookmarkRead read = ReadPlacesDatabase(path);
    EXPECT_EQ(read.Error, "") << c.name;
    EXPECT_EQ(Outline(read.Root), c.outline) << c.name;
    EXPECT_FALSE(CopiesLeft()) << c.name;
  }
}

// The columns have no types or keys, so SQLite stores whatever it is given. The rows try a folder
// cycle (2 holds 3, 3 holds 2 and itself), a text key that would match place 1 if it were pasted
// into a query, a type stored as text, and a title of 100000 characters.
TEST(PlacesReader, HostileIdsAndLengthsAreBounded) {
  TempHome home;
  std::string path = home.root() + "/places.sqlite";
  {
    // No keys: ids repeat and folders list their own ancestors.
    TTestDb db(path);
    db.Run(
        "CREATE TABLE moz_places (id, url);"
        "CREATE TABLE moz_bookmarks (id, type, fk, parent, position, title);"
        "INSERT INTO moz_places VALUES (1, 'http://example.org/1');"
        "INSERT INTO moz_bookmarks VALUES (3, 2, NULL, 2, 0, 'A'), (2, 2, NULL, 3, 0, 'Back'),"
        " (3, 2, NULL, 3, 1, 'Self'), (4, 1, '0 OR id = 1', 2, 1, 'Text key'),"
        " (5, '1', 1, 2, 2, 'Text type'), (6, 1, 1, 2, 3, printf('%.*c', 100000, 'x'));");
  }
  TBookmarkRead read = ReadPlacesDatabase(path);
  EXPECT_EQ(read.Error, "");
  // An ASSERT, as the lines below index into the vectors and must not run when the sizes differ.
  ASSERT_EQ(read.Root.Children.size(), 1u);
  const TBookmarkNode& menu = read.Root.Children[0];
  ASSERT_EQ(menu.Children.size(), 4u);
  // Folder 3 lists Back and Self, but both stay empty: folders already entered are not entered
  // again, which ends the cycle.
  EXPECT_EQ(Outline(menu.Children[0]), "Back[],Self[]");
  // The text key finds no place, so this entry is a link with an empty address and no children.
  EXPECT_EQ(Outline(menu.Children[1]), "");
  EXPECT_EQ(WideToUtf8(menu.Children[1].URL), "");
  // The type '1' stored as text still counts as a link, and its address is found through fk 1.
  EXPECT_EQ(WideToUtf8(menu.Children[2].URL), "http://example.org/1");
  // The long title is cut to the limit; the entry itself is kept.
  EXPECT_EQ(menu.Children[3].Caption.size(), kMaxBookmarkTextLength);
}

TEST(PlacesReader, DamagedDatabaseGivesEmptyTreeAndError) {
  TempHome home;
  std::string good = MakeTodaysDb(home.root());
  // Serves twice: as the source of the cut copies, and at the end as the proof that reading left
  // the original unchanged.
  std::string bytes = TempHome::ReadFile(good);
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"not a database", std::string(8192, '\x5a')},
      {"cut header", bytes.substr(0, 50)},
      {"wrong tables", ""},
  };
  for (const Case& c : cases) {
    std::string path = home.root() + "/damaged.sqlite";
    // All cases use one path. Without this, the last case would run its CREATE TABLE on the cut
    // header left by the case before it.
    fs::remove(path);
    // Empty content marks the one case that is a valid database but has neither bookmarks nor
    // places.
    if (c.content.empty()) {
      // The temporary is destroyed at the end of this statement, so the file is closed before the
      // reader gets it.
      TTestDb(path).Run("CREATE TABLE other (x);");
    } else {
      TempHome::WriteFile(path, c.content);
    }
    TBookmarkRead read = ReadPlacesDatabase(path);
    EXPECT_EQ(Outline(read.Root), "") << c.name;
    EXPECT_NE(read.Error, "") << c.name;
  }
  // Pages cut away after the schema: what was read before the fault stays.
  std::string cut = home.root() + "/cut.sqlite";
  // With pages of 4096 bytes this keeps the schema and the first table's page, while
  // moz_bookmarks, created second, loses its own. The read is only asked to return; no particular
  // error is expected.
  TempHome::WriteFile(cut, bytes.substr(0, 4096 * 2));
  EXPECT_NO_FATAL_FAILURE(ReadPlacesDatabase(cut));
  EXPECT_NE(ReadPlacesDatabase(home.root() + "/missing.sqlite").Error, "");
  // The original is never written.
  EXPECT_EQ(TempHome::ReadFile(good), bytes);
}

}  // namespace
}  // namespace sorvane::mainwindow

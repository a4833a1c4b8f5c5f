/*
 * Tests wildcard matching by itself and then the iterator that applies it to a real folder. The
 * mask table needs no files. The iterator tests work in a folder made by mkdtemp and pass folder
 * and mask as one path; the iterator stands on its first match once constructed, and FindNextFile
 * moves it on until it returns false.
 */
#include "common/file_iter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/code_pages.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

struct MaskCase {
  std::u16string name;
  std::u16string mask;
  bool matches;
};

// The less obvious rules: "*.*" also takes names without a dot, "*." takes only those, and a
// question mark may match nothing at the end or before a dot, but not before another character.
// Case is ignored, for Cyrillic too. The long row of "a" has no match and would take a naive
// backtracking matcher exponential time.
TEST(FileMaskTest, WindowsRules) {
  const MaskCase cases[] = {
      {u"abc.txt", u"*.*", true},
      {u"abc", u"*.*", true},
      {u"abc", u"*", true},
      {u"ABC.TXT", u"*.txt", true},
      {u"a.b.txt", u"*.txt", true},
      {u"abc.txt.bak", u"*.txt", false},
      {u"file.tar.gz", u"*.tar.gz", true},
      {u"x.html", u"*.htm", false},
      {u"abc", u"*.", true},
      {u"abc.txt", u"*.", false},
      {u"abc", u"abc.*", true},
      {u"abc.d", u"abc.*", true},
      {u"abcd", u"abc.*", false},
      {u"abc.txt", u"a?c.txt", true},
      {u"ac.txt", u"a?c.txt", false},
      {u"a.txt", u"a?.txt", true},
      {u"ab", u"ab??", true},
      {u"abcde", u"ab??", false},
      {u"abc", u"ABC", true},
      {u"abd", u"abc", false},
      {u"abc", u"*b*", true},
      {u"abc", u"*d*", false},
      {u"\u0414\u041e\u041c.txt", u"\u0434\u043e\u043c.*", true},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*a*a*a*a*c", false},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.matches)
        << Utf16ToUtf8(c.name) << " / " << Utf16ToUtf8(c.mask);
  }
}

class FileIterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In the program's own temporary folder, never /tmp itself.
    std::string tmpl_text = sorvane::platform::testing::TempHome::Base() + "/file_iter_test_XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer.
    char* tmpl = tmpl_text.data();
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Does not create folders; a test that needs one makes it first.
  void Write(const std::string& name, const std::string& data) {
    std::ofstream(root_ + "/" + name, std::ios::binary) << data;
  }
  std::u16string Mask(const std::string& mask) { return Utf8ToUtf16(root_ + "/" + mask); }

  std::string root_;
};

TEST_F(FileIterTest, ListsEntriesWithAttributes) {
  Write("a.txt", "12345");
  Write("b.htm", "");
  Write(".hidden", "");
  ASSERT_EQ(mkdir((root_ + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink((root_ + "/sub").c_str(), (root_ + "/link").c_str()), 0);

  std::map<std::u16string, uint32_t> seen;
  TFileIter iter(Mask("*.*"));
  ASSERT_TRUE(iter.IsValid());
  // The first entry is already loaded, so the body runs before FindNextFile; a plain while loop
  // would skip it.
  do {
    seen[iter.cFileName()] = iter.dwFileAttributes();
    if (iter.cFileName() == u"a.txt") {
      EXPECT_EQ(iter.FileSize(), 5u);
    }
  } while (iter.FindNextFile());

  // Must precede the lookups below: indexing the map inserts missing names with attributes 0,
  // which would change the count and satisfy the checks for an absent flag.
  EXPECT_EQ(seen.size(), 7u);  // with "." and ".."
  EXPECT_TRUE(seen.count(u".") && seen.count(u".."));
  EXPECT_EQ(seen[u"sub"] & kFileAttributeDirectory, kFileAttributeDirectory);
  EXPECT_EQ(seen[u"a.txt"] & kFileAttributeDirectory, 0u);
  // A link to a folder is a link, never a folder a walk would enter.
  EXPECT_EQ(seen[u"link"] & kFileAttributeDirectory, 0u);
  EXPECT_EQ(seen[u"link"] & kFileAttributeReparsePoint, kFileAttributeReparsePoint);
  EXPECT_EQ(seen[u".hidden"] & kFileAttributeHidden, kFileAttributeHidden);
  EXPECT_EQ(seen[u"a.txt"] & kFileAttributeHidden, 0u);
}

TEST_F(FileIterTest, MaskFiltersAndMissingGivesInvalid) {
  Write("a.txt", "");
  Write("b.htm", "");
  TFileIter htm(Mask("*.htm"));
  ASSERT_TRUE(htm.IsValid());
  EXPECT_EQ(htm.cFileName(), u"b.htm");
  EXPECT_FALSE(htm.FindNextFile());
  // Asking again after the end stays false and does not start over.
  EXPECT_FALSE(htm.FindNextFile());

  // No match, a missing folder and an empty mask all show up the same way, as an invalid iterator.
  EXPECT_FALSE(TFileIter(Mask("*.gif")).IsValid());
  EXPECT_FALSE(TFileIter(Mask("nowhere/*.*")).IsValid());
  EXPECT_FALSE(TFileIter(Mask("")).IsValid());
}

}  // namespace
}  // namespace sorvane

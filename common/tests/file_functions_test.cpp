/*
 * Tests the file helpers against a real Linux file system, in two halves. The first passes strings
 * in and compares strings out: name cleaning, suffixes, paths, URL extensions and the RSS check.
 * The second runs on FileFunctionsTest, which gives a test its own folder; Write, Read, Exists and
 * direct system calls prepare and inspect that folder through plain byte paths, while the helpers
 * under test get the same places as UTF-16 from Path. File contents and removals are thus checked
 * without relying on the helpers.
 */
#include "common/file_functions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/code_pages.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

struct NameCase {
  std::u16string in;
  std::u16string out;
};

// Most forbidden characters turn into a space, a question mark is dropped and a double quote
// becomes an apostrophe. "con" and "com2" get an underscore while "CON" stays, so that check
// depends on case. A name with nothing usable left becomes "file".
TEST(MakeValidFileNameTest, Cases) {
  const NameCase cases[] = {
      {u"a:b", u"a b"},
      {u"a : b", u"a  b"},
      {u"what?", u"what"},
      {u"\"x\"", u"'x'"},
      {u"a/b\\c|d*e<f>g", u"a b c d e f g"},
      {u"tab\there", u"tab here"},
      {u"  padded  ", u"padded"},
      {u"con", u"con_"},
      {u"com2", u"com2_"},
      {u"CON", u"CON"},
      {u"files.dat", u"file"},
      {u".", u"file"},
      {u"..", u"file"},
      {u"", u"file"},
      {u"???", u"file"},
  };
  for (const NameCase& c : cases) {
    // The input is printed on failure because the whole table shares this one line.
    EXPECT_EQ(MakeValidFileName(c.in), c.out) << Utf16ToUtf8(c.in);
  }
}

// Two limits hold together: 255 UTF-16 units and 255 bytes of UTF-8. ASCII reaches both at the
// same length; the other inputs hit the byte limit first.
TEST(MakeValidFileNameTest, Limits) {
  std::u16string ascii(300, u'a');
  EXPECT_EQ(MakeValidFileName(ascii).size(), 255u);
  // 255 Cyrillic letters take 510 bytes: cut to what a Linux name holds.
  std::u16string cyrillic(300, u'\u0434');
  std::u16string cut = MakeValidFileName(cyrillic);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_LE(Utf16ToUtf8(cut).size(), 255u);
  // At two bytes a letter, 127 letters make 254 bytes; a 128th would make 256.
  EXPECT_EQ(cut.size(), 127u);
  // A surrogate pair at the cut is never split.
  std::u16string emoji;
  for (int i = 0; i < 200; ++i) emoji += u"\U0001F600";
  std::string bytes = Utf16ToUtf8(MakeValidFileName(emoji));
  // An emoji takes four bytes, so 63 of them fit in 252; filling the last three bytes would need a
  // broken character.
  EXPECT_EQ(bytes.size(), 252u);
  EXPECT_TRUE(platform::IsValidUtf8(bytes));
}

TEST(FileNameHelpersTest, PathsAndSuffixes) {
  // Separators split the path first and each part is then cleaned like a name, so ".." comes out
  // as "file" and cannot climb to a parent.
  EXPECT_EQ(MakeValidPath(u"a/b:c\\..\\d?"), u"a/b c/file/d");
  // The colon of a drive prefix survives, and so does the empty part between two slashes.
  EXPECT_EQ(MakeValidPath(u"C:\\x//y"), u"C:/x//y");
  EXPECT_EQ(DeleteCounterSuffix(u"Page (12)"), u"Page ");
  EXPECT_EQ(DeleteCounterSuffix(u"x()"), u"x");
  // The suffix is kept when removing it would leave an empty name.
  EXPECT_EQ(DeleteCounterSuffix(u"(3)"), u"(3)");
  EXPECT_EQ(DeleteCounterSuffix(u"a(b)"), u"a(b)");
  EXPECT_EQ(DeleteHashAndPercent(u"a#b%c"), u"abc");
  EXPECT_EQ(DeleteExclamations(u"!a!"), u"a");
  EXPECT_EQ(PathJoin(u"", u"n"), u"n");
  EXPECT_EQ(PathJoin(u"/a", u"n"), u"/a/n");
  EXPECT_EQ(PathJoin(u"/a/", u"n"), u"/a/n");
  EXPECT_EQ(NormalizeFolderPath(u"\"/home/me  /docs \\x\""), u"/home/me/docs/x");
  EXPECT_EQ(SplitPathParts(u"/a//b/"), (std::vector<std::u16string>{u"a", u"b"}));
  // A path that does not start with a slash gives no parts at all.
  EXPECT_TRUE(SplitPathParts(u"a/b").empty());
  bool had_query = false;
  EXPECT_EQ(GetUrlFileExt(u"http://x/Pic.JPG?size=2", had_query), u".jpg");
  EXPECT_TRUE(had_query);
  // The extension is taken from the last dot on, even past a slash, so an address without a file
  // extension yields part of its host. had_query goes back to false here, which shows that the
  // call sets it either way.
  EXPECT_EQ(GetUrlFileExt(u"http://site.com/page", had_query), u".com/page");
  EXPECT_FALSE(had_query);
  // A backslash after the last dot does end the search: the dot belongs to a folder.
  EXPECT_EQ(GetUrlFileExt(u"c:\\a.b\\file"), u"");
}

// Both the MIME type and a marker in the data must agree. An RDF document counts only with the RSS
// namespace, and a marker behind 300 spaces is too far from the start to be found.
TEST(IsRssDataTest, MimeAndMarkers) {
  EXPECT_TRUE(IsRssData("<?xml?><rss version=\"2.0\">", u"text/xml"));
  EXPECT_FALSE(IsRssData("<?xml?><rss version=\"2.0\">", u"text/html"));
  EXPECT_TRUE(IsRssData("<rdf:RDF xmlns=\"http://purl.org/rss/1.0/\">", u"text/xml"));
  EXPECT_FALSE(IsRssData("<rdf:RDF xmlns=\"http://example.org/\">", u"text/xml"));
  EXPECT_FALSE(IsRssData(std::string(300, ' ') + "<rss version=", u"text/xml"));
  EXPECT_FALSE(IsRssData("", u"text/xml"));
}

// A fresh folder per test, with HOME, the XDG folders and TMPDIR inside it.
class FileFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty root would make the next line work on the system's own /tmp; a failed assert in
    // SetUp keeps the test body from running.
    ASSERT_FALSE(root_.empty());
    fs::create_directories(root_ + "/tmp");
    platform::testing::TempHome::Set("TMPDIR", root_ + "/tmp");
  }
  // Path("") gives the root with a trailing slash, which the tests use as a folder argument.
  std::u16string Path(const std::string& rel) { return Utf8ToUtf16(root_ + "/" + rel); }
  std::string Os(const std::string& rel) { return root_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& data) {
    fs::create_directories(fs::path(Os(rel)).parent_path());
    std::ofstream(Os(rel), std::ios::binary) << data;
  }
  // A missing file reads as an empty string, so tests that expect a file to be gone use Exists
  // instead.
  std::string Read(const std::string& rel) {
    std::ifstream in(Os(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Looks at the name itself and does not follow a link, so a dangling link still counts as
  // existing.
  bool Exists(const std::string& rel) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(Os(rel), ec));
  }

  platform::testing::TempHome home_;
  // Must stay below home_: members are initialized in order of declaration, and this reference
  // binds to what home_ holds.
  const std::string& root_ = home_.root();
};

TEST_F(FileFunctionsTest, UniqueNames) {
  Write("a.txt", "");
  Write("a(1).txt", "");
  Write("noext", "");
  fs::create_directories(Os("page_files"));
  std::u16string folder = Path("");
  EXPECT_EQ(UniqueFileNameIn(folder, u"a.txt"), u"a(2).txt");
  EXPECT_EQ(UniqueFileNameIn(folder, u"noext"), u"noext(1)");
  EXPECT_EQ(UniqueFileNameIn(folder, u"free.txt"), u"free.txt");
  EXPECT_EQ(UniqueFileName(Path("a.txt")), Path("a(2).txt"));
  // The base name "page" is taken although no file has it, because its companion folder
  // "page_files" exists.
  EXPECT_EQ(UniquePageBaseName(folder, u"page"), u"page(1)");
  EXPECT_EQ(UniquePageBaseName(folder, u"other"), u"other");
  // A dangling link takes its name too.
  ASSERT_EQ(symlink("/nonexistent", Os("gone.txt").c_str()), 0);
  EXPECT_EQ(UniqueFileNameIn(folder, u"gone.txt"), u"gone(1).txt");
}

TEST_F(FileFunctionsTest, UniqueNameLimits) {
  // Path limit: folder + name stays within 258 characters, also with a counter.
  std::u16string folder = Path("");
  std::u16string long_base(300, u'b');
  std::u16string name = UniqueFileNameIn(folder, long_base + u".txt");
  EXPECT_EQ(folder.size() + name.size(), 258u);
  EXPECT_EQ(name.substr(name.size() - 4), u".txt");
  Write(Utf16ToUtf8(name), "");
  std::u16string next = UniqueFileNameIn(folder, long_base + u".txt");
  EXPECT_EQ(folder.size() + next.size(), 258u);
  // The counter's three characters come out of the base, so the total stays at 258 and the
  // extension stays whole.
  EXPECT_EQ(next.substr(next.size() - 7), u"(1).txt");
  // An extension that alone passes the limit is cut to four characters.
  std::u16string deep = folder + std::u16string(250, u'd') + u"/";
  // Nothing of the base "x" is left either; the four characters include the dot.
  EXPECT_EQ(UniqueFileNameIn(deep, u"x.longextension"), u".lon");
  // The name part stays within the 255 bytes of a Linux name.
  std::u16string wide(200, u'\u0434');
  // With "/" as the folder the path has only 205 characters, so the 258 limit plays no part and
  // the byte limit alone must shorten the 404-byte name.
  std::u16string fitted = UniqueFileNameIn(u"/", wide + u".txt");
  EXPECT_LE(Utf16ToUtf8(fitted).size(), 255u);
  // Page base names leave room for "_files" under 252 characters.
  std::u16string page = UniquePageBaseName(folder, long_base);
  // 252 and the six characters of "_files" add up to the path limit of 258.
  EXPECT_EQ(folder.size() + page.size(), 252u);
}

TEST_F(FileFunctionsTest, FilesCopyMoveDelete) {
  Write("src.txt", "new content");
  Write("dst.txt", "old");
  EXPECT_TRUE(ForceCopyFile(Path("src.txt"), Path("dst.txt"), true));
  EXPECT_EQ(Read("dst.txt"), "new content");
  EXPECT_FALSE(ForceCopyFile(Path("missing"), Path("dst2.txt"), false));
  EXPECT_FALSE(Exists("dst2.txt"));

  // Clearing the write bits is what shows up as the read-only attribute; the forced delete must
  // succeed in spite of it.
  chmod(Os("dst.txt").c_str(), 0444);
  EXPECT_NE(GetFileAttr(Path("dst.txt")) & kFileAttributeReadOnly, 0u);
  EXPECT_TRUE(ForceDeleteFile(Path("dst.txt")));
  EXPECT_FALSE(Exists("dst.txt"));

  EXPECT_TRUE(MoveOrCopyFile(Path("src.txt"), Path("moved.txt")));
  EXPECT_FALSE(Exists("src.txt"));
  EXPECT_EQ(Read("moved.txt"), "new content");
  // The source went with the first move, so a second one has nothing to take.
  EXPECT_FALSE(MoveOrCopyFile(Path("src.txt"), Path("again.txt")));

  EXPECT_EQ(GetFileSizeOf(Path("moved.txt")), 11);
  EXPECT_EQ(GetFileSizeOf(Path("missing")), -1);
  EXPECT_EQ(LoadFileToAnsiStr(Path("moved.txt")), "new content");
  // This path is the root folder, not a file, and loads as an empty string.
  EXPECT_EQ(LoadFileToAnsiStr(Path("")), "");
  EXPECT_EQ(SaveBufToFile(Path("saved.bin"), "ab\0c", 4), 0);
  // The length is given on both sides because a plain C string would end at the zero byte.
  EXPECT_EQ(Read("saved.bin"), std::string("ab\0c", 4));
  // Parent folders are not made on saving, and the failure comes back as a nonzero result.
  EXPECT_NE(SaveBufToFile(Path("no/such/folder/x"), "a", 1), 0);
  EXPECT_EQ(GetFileAttr(Path("missing")), kInvalidFileAttributes);
}

TEST_F(FileFunctionsTest, FoldersAndSizes) {
  EXPECT_TRUE(ForceFolders(Path("x/y/z/")));
  EXPECT_TRUE(IsExistingFolder(Path("x/y/z")));
  EXPECT_TRUE(ForceFolders(u""));
  Write("blocker", "");
  // A plain file stands where a folder would be needed.
  EXPECT_NE(ForceFoldersErr(Path("blocker/sub")), 0);
  EXPECT_TRUE(IsFolderEmpty(Path("x/y/z")));
  EXPECT_TRUE(RemoveEmptyFolder(Path("x/y/z")));
  EXPECT_FALSE(RemoveEmptyFolder(Path("x")));

  Write("sized/one", "1");
  Write("sized/empty", "");
  Write("sized/sub/more", std::string(5000, 'm'));
  int64_t bytes = 0, on_disk = 0;
  // Without subfolders only "one" and "empty" count: one byte fills a whole cluster of 4096, no
  // bytes fill none.
  GetFolderSize(Path("sized"), 4096, bytes, false, on_disk);
  EXPECT_EQ(bytes, 1);
  EXPECT_EQ(on_disk, 4096);
  // 5000 bytes need two clusters, 8192. The sum is 5001 and not 5002, so the outputs are set
  // afresh and not added to the values of the call before.
  GetFolderSize(Path("sized/"), 4096, bytes, true, on_disk);
  EXPECT_EQ(bytes, 5001);
  EXPECT_EQ(on_disk, 4096 + 8192);

  int32_t count = 0;
  std::u16string sized = Path("sized");
  EXPECT_EQ(LongestPathInTree(sized, count), int32_t(sized.size() + 5));
  EXPECT_EQ(count, 2);

  EXPECT_GT(GetFreeDiskSpace(Path("")), 0);
  // A folder that does not exist yet still gets an answer, so space can be checked before the
  // folder is made.
  EXPECT_GT(GetFreeDiskSpace(Path("not/yet/made")), 0);
  EXPECT_EQ(GetFreeDiskSpace(u""), -1);
  EXPECT_GE(GetClusterSize(Path("")), 512);
  // A cluster size of 1 leaves sizes unchanged when they are rounded up to clusters.
  EXPECT_EQ(GetClusterSize(u""), 1);
  EXPECT_TRUE(IsDriveReady(Path("")));
}

TEST_F(FileFunctionsTest, TempFilesVersionsAndLocks) {
  std::u16string temp = MakeTempFileName();
  ASSERT_FALSE(temp.empty());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // file lands in the TMPDIR that SetUp chose.
  EXPECT_EQ(temp.rfind(Path("tmp/zqf"), 0), 0u);
  EXPECT_TRUE(IsExistingFile(temp));

  Write("bin/zqserv", "");
  Write("bin/other", "");
  // Both files are empty, so it is the name that brings the version, and the name must exist:
  // "zqls" was not written and gives nothing.
  EXPECT_EQ(GetFileVersionText(Path("bin/zqserv")), kSorvaneFileVersion);
  EXPECT_EQ(GetFileVersionText(Path("bin/other")), u"");
  EXPECT_EQ(GetFileVersionText(Path("bin/zqls")), u"");

  // A file held for writing without write sharing keeps a second writer out
  // and is not emptied by it.
  TFileHandle first =
      CreateFileStr(Path("held.lock"), kGenericWrite, kFileShareRead, 0, kCreateAlways);
  ASSERT_TRUE(first.IsValid());
  ASSERT_EQ(write(first.fd(), "pid", 3), 3);
  // Create-always would empty the file, so the sharing check has to come before the truncation.
  // Both handles belong to one process, where POSIX record locks would not conflict with each
  // other.
  TFileHandle second =
      CreateFileStr(Path("held.lock"), kGenericWrite, kFileShareRead, 0, kCreateAlways);
  EXPECT_FALSE(second.IsValid());
  EXPECT_EQ(Read("held.lock"), "pid");
  first.Close();
  EXPECT_TRUE(
      CreateFileStr(Path("held.lock"), kGenericWrite, kFileShareRead, 0, kCreateAlways).IsValid());
}

// A copy that fails half-way removes what it made and nothing else.
TEST_F(FileFunctionsTest, FailedCopyKeepsWhatWasThere) {
  Write("src/a.txt", "a");
  Write("src/sub/deep.txt", "d");
  Write("src/clash", "a file where the target has a folder");
  Write("src/z.txt", "z");
  Write("dst/old.txt", "old");
  Write("dst/clash/keep.txt", "keep");
  Write("dst/a.txt", "was here");

  EXPECT_FALSE(CopyFolderTree(Path("src"), Path("dst")));
  EXPECT_EQ(Read("dst/old.txt"), "old");
  EXPECT_EQ(Read("dst/clash/keep.txt"), "keep");
  EXPECT_TRUE(Exists("dst/a.txt"));  // replaced or not, a name that was there stays
  EXPECT_FALSE(Exists("dst/sub"));
  EXPECT_FALSE(Exists("dst/z.txt"));
  EXPECT_TRUE(Exists("src/sub/deep.txt"));

  // A target that did not exist goes whole, with the parents the call made.
  // Here one name makes its target path longer than Linux takes.
  Write("src/" + std::string(100, 'L'), "fails below the deep target");
  // Sixteen parts of 251 characters and "fresh" make 4021, which leaves room for a short root
  // below Linux's 4096-byte path limit. The slash and the 100-letter name then go past it, so the
  // failure comes after the folders were made.
  std::string deep = "fresh";
  for (int i = 0; i < 16; ++i) deep += "/" + std::string(250, 'n');
  EXPECT_FALSE(CopyFolderTree(Path("src"), Path(deep)));
  EXPECT_FALSE(Exists("fresh"));
}

TEST_F(FileFunctionsTest, CopyAndMoveTrees) {
  Write("src/a.txt", "a");
  Write("src/sub/deep.txt", "d");
  ASSERT_EQ(symlink("a.txt", Os("src/link").c_str()), 0);
  EXPECT_TRUE(CopyFolderTree(Path("src"), Path("copy")));
  EXPECT_EQ(Read("copy/sub/deep.txt"), "d");
  EXPECT_TRUE(fs::is_symlink(Os("copy/link")));
  // The link's text is copied as it stands, so a relative link points into the copy and not back
  // to the source.
  EXPECT_EQ(fs::read_symlink(Os("copy/link")), "a.txt");
  // A target inside the source is refused; a walk could otherwise keep meeting the folders it has
  // just made.
  EXPECT_FALSE(CopyFolderTree(Path("src"), Path("src/sub/inside")));
  EXPECT_FALSE(CopyFolderTree(Path("missing"), Path("copy2")));

  EXPECT_TRUE(MoveFolder(Path("copy"), Path("moved")));
  EXPECT_FALSE(Exists("copy"));
  EXPECT_EQ(Read("moved/a.txt"), "a");
  EXPECT_FALSE(MoveFolder(Path("copy"), Path("moved2")));
}

// Deleting a tree removes links as links and never what they point to.
TEST_F(FileFunctionsTest, DeleteTreeDoesNotFollowLinks) {
  Write("outside/precious.txt", "keep me");
  Write("outside/dir/inner.txt", "keep me too");
  Write("tree/file.txt", "x");
  Write("tree/sub/file.txt", "y");
  ASSERT_EQ(symlink(Os("outside").c_str(), Os("tree/to_dir").c_str()), 0);
  ASSERT_EQ(symlink(Os("outside/precious.txt").c_str(), Os("tree/sub/to_file").c_str()), 0);
  // Without write permission on the folder an ordinary user cannot remove entries from it, so the
  // delete has to restore that permission first.
  chmod(Os("tree/sub").c_str(), 0555);

  EXPECT_TRUE(DeleteFolderTree(Path("tree/")));
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ(Read("outside/precious.txt"), "keep me");
  EXPECT_EQ(Read("outside/dir/inner.txt"), "keep me too");

  // A tree that is itself a link: only the link goes.
  ASSERT_EQ(symlink(Os("outside").c_str(), Os("alias").c_str()), 0);
  EXPECT_TRUE(DeleteFolderTree(Path("alias")));
  EXPECT_FALSE(Exists("alias"));
  EXPECT_EQ(Read("outside/dir/inner.txt"), "keep me too");
  // A tree that is not there counts as deleted.
  EXPECT_TRUE(DeleteFolderTree(Path("never/was")));
}

}  // namespace
}  // namespace sorvane

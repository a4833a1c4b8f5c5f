/*
 * Checks that an item written by WriteItemArchive comes back equal through TZQAWork, and that bad
 * input leaves no file or the old one. The archive is a zip that holds the saved files under names
 * made from their addresses, text companions whose names start with an underscore, and the index
 * files.dat, which ties names to addresses and types. Some tests look at the entries through
 * TZipFile or at the index text itself; others write archives by hand to feed the reader unusual
 * contents. Each test works in its own temporary folder.
 */
#include "server/base/item_archive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "common/string_functions.h"
#include "common/tests/support/content_files.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/zip_file.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempHome;
using testing::ContentFile;
using testing::ExpectSameFile;

// Covers the kinds of file the archive treats differently: a main file with extracted text, a
// picture without text, a file with text but no bytes, and a style sheet with a character set.
// Calls give equal items, so a test may build a second one for comparison.
TItemData SamplePage() {
  TItemData item;
  item.MetaData.title = u"Caf\u00e9 notes";
  item.MetaData.comment = u"first line";
  item.MetaData.KeyWords = u"coffee, notes";
  item.citation.Author = u"Ann Example";
  item.citation.Publisher = u"Varnholt Press";
  item.citation.PostingDate = u"20240101";
  item.content.MainFile =
      ContentFile("<html><body>Caf\xc3\xa9</body></html>", u"http://example.com/caf\u00e9.html",
                  u"text/html", u"utf-8", u"Caf\u00e9 plain text");
  item.content.files.push_back(
      ContentFile("\x89PNG....", u"http://example.com/a.png", u"image/png"));
  // Text data without bytes, as a PDF's extracted text may come.
  item.content.files.push_back(
      ContentFile("", u"http://example.com/doc.pdf", u"application/pdf", {}, u"extracted text"));
  item.content.files.push_back(
      ContentFile("body{}", u"http://example.com/s.css", u"text/css", u"utf-8"));
  return item;
}

// Lists the entries in the order of the archive, which the tests compare as well.
std::vector<std::u16string> EntryNames(const std::u16string& archive) {
  TZipFile zip;
  zip.Open(archive, TZipMode::zmRead);
  return zip.FileNames();
}

// Entry names are at least seven upper-case hexadecimal digits, padded with zeros. The digits are
// ASCII, so widening them char by char is enough, and the buffer has room for a full 32-bit value.
std::u16string HashName(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%07X", value);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

class ItemArchiveTest : public ::testing::Test {
 protected:
  // The archives get a folder of their own, so that a listing shows nothing but what the test and
  // the writer left there.
  ItemArchiveTest() : dir_(home_.root() + "/cat") { fs::create_directory(dir_); }

  std::u16string Path(const std::string& name) const { return Utf8ToWide(dir_ + "/" + name); }
  std::string Bytes(const std::string& name) const { return TempHome::ReadFile(dir_ + "/" + name); }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Writes a hand-made archive of the given entries.
  void WriteZip(const std::string& name,
                const std::vector<std::pair<std::u16string, std::string>>& entries) {
    // Skips the item writer, so a test decides on names, order and index itself, including
    // combinations the writer would not produce.
    TZipFile zip;
    zip.Open(Path(name), TZipMode::zmWrite);
    for (const auto& [entry, data] : entries) zip.Add(data, entry);
    zip.Close();
  }

  TempHome home_;
  std::string dir_;
};

TEST_F(ItemArchiveTest, WrittenArchivePassesUnzipAndReadsBackEqual) {
  TItemData item = SamplePage();
  ASSERT_TRUE(WriteItemArchive(Path("page.zqa"), item));

  // Lets an outside program test the zip, so that writer and reader cannot merely agree with each
  // other. The unzip command has to be installed, or this check fails.
  std::string command = "unzip -tq '" + dir_ + "/page.zqa' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);

  // Names follow from the addresses and their order, so building the same structure again gives
  // the names used in the file.
  TItemDataZip named(item);
  const std::u16string png = named.content.files[0]->fname;
  const std::u16string pdf = named.content.files[1]->fname;
  const std::u16string css = named.content.files[2]->fname;
  const std::u16string main = named.content.MainFile.fname;
  EXPECT_EQ(main, HashName(ElfHash(WideToUtf8(item.content.MainFile.url), 0)));
  // A companion goes right before the file whose text it holds. The picture and the style sheet
  // have no text and so no companion; the main file comes after the others and the index last.
  std::vector<std::u16string> expected = {png,         u"_" + pdf, pdf,         css,
                                          u"_" + main, main,       u"files.dat"};
  EXPECT_EQ(EntryNames(Path("page.zqa")), expected);

  TZQAWork work(Path("page.zqa"));
  std::unique_ptr<TItemContent> content;
  // The companions must be folded back into the text of their files: the reader gives as many
  // files as were put in, not one more per companion.
  ASSERT_TRUE(work.ToItemContent(content));
  ASSERT_TRUE(content);
  ExpectSameFile(content->MainFile, item.content.MainFile);
  ASSERT_EQ(content->files.size(), item.content.files.size());
  for (size_t i = 0; i < item.content.files.size(); ++i)
    ExpectSameFile(content->files[i], item.content.files[i]);

  std::u16string url, title, fname, mime, chset;
  ASSERT_TRUE(work.GetMetaData(url, title));
  EXPECT_EQ(url, item.content.MainFile.url);
  EXPECT_EQ(title, item.MetaData.title);
  ASSERT_TRUE(work.GetMainFileData(url, fname, mime, chset));
  EXPECT_EQ(fname, main);
  EXPECT_EQ(mime, u"text/html");
  EXPECT_EQ(chset, u"utf-8");
  // Entry names are found without regard to ASCII case.
  EXPECT_EQ(work.GetFile(u"files.DAT"), work.GetFile(u"files.dat"));
  EXPECT_FALSE(work.GetFile(u"files.dat").empty());
}

// Small archives are read whole at once, big ones entry by entry: both read
// back what was written.
TEST_F(ItemArchiveTest, SmallAndBigArchivesReadBackEqual) {
  // Random bytes hardly compress, so 5 MiB of them still make an archive above 4 MiB; repeated
  // text would shrink to a small one. The fixed seed keeps the data the same in each run.
  std::mt19937 gen(5);
  std::string noise(5 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(gen());
  for (const size_t size : {size_t{100}, noise.size()}) {
    SCOPED_TRACE(size);
    TItemData item = SamplePage();
    item.content.files[0].data = noise.substr(0, size);
    const std::u16string path = Path("sized.zqa");
    ASSERT_TRUE(WriteItemArchive(path, item));
    // Makes sure that the two rounds fall on different sides of 4 MiB. Otherwise both could take
    // the same way of reading and the test would say nothing about the other.
    EXPECT_EQ(fs::file_size(WideToUtf8(path)) > (4u << 20), size == noise.size());
    TZQAWork work(path);
    std::unique_ptr<TItemContent> content;
    ASSERT_TRUE(work.ToItemContent(content));
    ASSERT_TRUE(content);
    ExpectSameFile(content->MainFile, item.content.MainFile);
    ASSERT_EQ(content->files.size(), item.content.files.size());
    for (size_t i = 0; i < item.content.files.size(); ++i)
      ExpectSameFile(content->files[i], item.content.files[i]);
  }
}

TEST_F(ItemArchiveTest, IndexRecordsAndKeys) {
  TItemData item = SamplePage();
  // If the line break were stored as it is, the rest of the comment would read back as a FName key
  // and name another entry. Both characters become spaces, hence the two spaces expected below.
  item.MetaData.comment = u"line one\r\nFName=evil";
  TItemDataZip zip(item);
  std::string index = zip.GenerateFilesDat();
  ASSERT_EQ(
      index.rfind(
          "Stream 1.2 File\r\n[Object]\r\nType=2\r\nWURL=http://example.com/caf\xc3\xa9.html\r\n"
          "FName=",
          0),
      0u)
      << index;
  // A line break in a value never starts a line of its own.
  EXPECT_NE(index.find("Comment=line one  FName=evil\r\n"), std::string::npos);
  EXPECT_NE(index.find("WTitle=Caf\xc3\xa9 notes\r\n"), std::string::npos);
  EXPECT_NE(index.find("AdD="), std::string::npos);
  // Main record, then png, pdf companion, pdf, css, then the main companion.
  size_t count = 0;
  for (size_t at = index.find("Type=3"); at != std::string::npos; at = index.find("Type=3", at + 1))
    ++count;
  EXPECT_EQ(count, 5u);
  // The companion of the main file has an empty address; its own name and the type zq/text are
  // what tie it to the file.
  EXPECT_NE(index.find("WURL=\r\nFName=_" + WideToUtf8(zip.content.MainFile.fname) +
                       "\r\nMime=zq/text\r\n"),
            std::string::npos);

  // The citation survives the trip through the index.
  TZipsStream stream(index);
  // The main record is the first in the index, and the cast checks that it has the right type. The
  // pointer stays valid as long as record owns the object.
  std::unique_ptr<TClass> record = stream.LoadClass();
  auto* main = dynamic_cast<TMainFileCont*>(record.get());
  ASSERT_TRUE(main);
  TItemCitation citation;
  // The index keeps the citation packed into two pairs of strings, so it has to be rebuilt from
  // all four before its fields can be compared.
  citation.FromAdVars(main->AdF, main->AdD, main->AdF2, main->AdD2);
  EXPECT_EQ(citation.Author, u"Ann Example");
  EXPECT_EQ(citation.PostingDate, u"20240101");
}

TEST_F(ItemArchiveTest, OnlyMainFileGivesTwoEntries) {
  TItemData item;
  item.content.MainFile = ContentFile("<p>x</p>", u"http://a.example/", u"text/html");
  ASSERT_TRUE(WriteItemArchive(Path("one.zqa"), item));
  std::vector<std::u16string> names = EntryNames(Path("one.zqa"));
  // Without text there is no companion, which leaves the main file and the index.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], u"files.dat");
}

TEST_F(ItemArchiveTest, EqualHashesGetConsecutiveNames) {
  // "AQ" and "BA" end in the same hash value: 0x41 * 16 + 0x51 == 0x42 * 16 + 0x41.
  const std::u16string first = u"http://example.com/AQ";
  const std::u16string second = u"http://example.com/BA";
  // The hash moves on by four bits a character, so the last two letters add up: 65 * 16 + 81 and
  // 66 * 16 + 65 are both 1121.
  uint32_t hash = ElfHash(WideToUtf8(first), 0);
  ASSERT_EQ(hash, ElfHash(WideToUtf8(second), 0));
  TItemData item;
  item.content.MainFile = ContentFile("m", first, u"text/html");
  item.content.files.push_back(ContentFile("1", first, u"text/plain"));
  item.content.files.push_back(ContentFile("2", second, u"text/plain"));
  TItemDataZip zip(item);
  // The files take their names before the main file does. The main file shares its address with
  // the first one, finds two names taken and ends up at hash + 2.
  EXPECT_EQ(zip.content.files[0]->fname, HashName(hash));
  EXPECT_EQ(zip.content.files[1]->fname, HashName(hash + 1));
  EXPECT_EQ(zip.content.MainFile.fname, HashName(hash + 2));

  ASSERT_TRUE(WriteItemArchive(Path("same.zqa"), item));
  TZQAWork work(Path("same.zqa"));
  std::unique_ptr<TItemContent> content;
  ASSERT_TRUE(work.ToItemContent(content));
  ASSERT_EQ(content->files.size(), 2u);
  // Different contents show that each index record still leads to its own entry.
  EXPECT_EQ(content->files[0].data, "1");
  EXPECT_EQ(content->files[1].data, "2");
  EXPECT_EQ(content->MainFile.data, "m");
}

TEST_F(ItemArchiveTest, MainUrlIsStoredWithoutMhtmlPrefixAndLastHash) {
  struct Case {
    // The first case loses both the prefix and the bare hash at the end. In the second the prefix
    // stays, and in the third a hash followed by a name stays.
    std::u16string given, stored;
  } cases[] = {
      {u"mhtml:http://a.example/p.mht#", u"http://a.example/p.mht"},
      {u"mhtml:file.mht", u"mhtml:file.mht"},
      {u"http://a.example/#top", u"http://a.example/#top"},
  };
  for (const Case& c : cases) {
    TItemData item;
    item.content.MainFile = ContentFile("x", c.given, u"text/html");
    ASSERT_TRUE(WriteItemArchive(Path("u.zqa"), item));
    TZQAWork work(Path("u.zqa"));
    std::u16string url, title;
    ASSERT_TRUE(work.GetMetaData(url, title));
    EXPECT_EQ(url, c.stored);
  }
}

TEST_F(ItemArchiveTest, NothingWrittenWithoutMainDataOrUrl) {
  // One item lacks the data and the other the address; either is enough to refuse the write.
  TItemData no_data;
  no_data.content.MainFile = ContentFile("", u"http://a.example/", u"text/html");
  TItemData no_url;
  no_url.content.MainFile = ContentFile("x", u"", u"text/html");
  EXPECT_FALSE(WriteItemArchive(Path("none.zqa"), no_data));
  EXPECT_FALSE(WriteItemArchive(Path("none.zqa"), no_url));
  // A refused write must not leave an empty or temporary file either.
  EXPECT_TRUE(FolderNames().empty());

  // An existing archive stays as it was.
  ASSERT_TRUE(WriteItemArchive(Path("old.zqa"), SamplePage()));
  std::string before = Bytes("old.zqa");
  EXPECT_FALSE(WriteItemArchive(Path("old.zqa"), no_data));
  // Comparing the bytes, not just the existence, shows that the refused call did not open the old
  // file for writing.
  EXPECT_EQ(Bytes("old.zqa"), before);
}

TEST_F(ItemArchiveTest, FailedRewriteKeepsTheOldArchive) {
  ASSERT_TRUE(WriteItemArchive(Path("page.zqa"), SamplePage()));
  const std::string before = Bytes("page.zqa");

  TItemData big = SamplePage();
  std::mt19937 random(7);
  // 4 MiB of random bytes stay far above the limit of 256 KiB even when compressed, so the write
  // is sure to hit it.
  big.content.MainFile.data.resize(4 << 20);
  for (char& c : big.content.MainFile.data) c = static_cast<char>(random());

  // A child whose files may not grow past 256 KiB stands in for a full disk.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going past the limit raises this signal, which would kill the child. When it is ignored, the
    // write call returns an error instead, and that is what the writer has to handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{256 << 10, 256 << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit leaves without running destructors or exit handlers, so the child does not remove the
    // temporary folder the parent still uses. The code is 0 when the write failed as wanted.
    _exit(WriteItemArchive(Path("page.zqa"), big) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Tells an ordinary exit from a death by signal, for which the exit status would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed";

  EXPECT_EQ(Bytes("page.zqa"), before);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"page.zqa"});  // no temporary left
  TZQAWork work(Path("page.zqa"));
  std::unique_ptr<TItemContent> content;
  ASSERT_TRUE(work.ToItemContent(content));
  EXPECT_EQ(content->MainFile.data, SamplePage().content.MainFile.data);

  // Without the limit the rewrite replaces it.
  ASSERT_TRUE(WriteItemArchive(Path("page.zqa"), big));
  TZQAWork again(Path("page.zqa"));
  // Reuses the pointer from the first reading; the new content has to replace the old one.
  ASSERT_TRUE(again.ToItemContent(content));
  EXPECT_EQ(content->MainFile.data, big.content.MainFile.data);
}

TEST_F(ItemArchiveTest, OlderAndOddIndexes) {
  // Legacy keys, an empty companion, and a record of an unknown type.
  std::string index =
      "Stream 1.2 File\r\n[Object]\r\nType=2\r\nURL=http://old.example/caf\xe9\r\nFName=M\r\n"
      "Title=Caf\xe9\r\nMime=text/html\r\n[Object]\r\nType=9\r\nFName=X\r\n"
      "[Object]\r\nType=3\r\nWURL=\r\nFName=_M\r\nMime=zq/text\r\n";
  // The entry is simply called M, not by a hash: the reader goes by the FName of the index. The
  // keys URL and Title hold the single byte E9 for the accented letter, where WURL and WTitle use
  // UTF-8.
  WriteZip("old.zqa", {{u"M", "main"}, {u"_M", ""}, {u"files.dat", index}});
  TZQAWork work(Path("old.zqa"));
  std::u16string url, title;
  ASSERT_TRUE(work.GetMetaData(url, title));
  EXPECT_EQ(url, u"http://old.example/caf\u00e9");
  EXPECT_EQ(title, u"Caf\u00e9");
  std::unique_ptr<TItemContent> content;
  ASSERT_TRUE(work.ToItemContent(content));
  EXPECT_EQ(content->MainFile.data, "main");
  // A companion that exists but is empty reads as one space, which keeps it apart from having no
  // companion at all.
  EXPECT_EQ(content->MainFile.TextData, u" ");
  // Neither the record of type 9 nor the companion may show up as a file.
  EXPECT_TRUE(content->files.empty());
}

TEST_F(ItemArchiveTest, ArchivesWithoutAUsableIndex) {
  std::string duplicate =
      "[Object]\r\nType=2\r\nWURL=http://a/\r\nFName=M\r\n[Object]\r\nType=3\r\nWURL=x\r\n"
      "FName=A\r\n[Object]\r\nType=3\r\nWURL=y\r\nFName=a\r\n";
  // The names A and a are the same entry when case is ignored, so the index is ambiguous and the
  // whole archive is refused, although its main record is in order.
  WriteZip("dup.zqa", {{u"M", "m"}, {u"A", "a"}, {u"files.dat", duplicate}});
  WriteZip("noindex.zqa", {{u"M", "m"}});
  fs::create_directory(dir_ + "/folder.zqa");
  std::ofstream(dir_ + "/junk.zqa") << "not a zip";

  for (const char* name : {"dup.zqa", "noindex.zqa", "missing.zqa", "junk.zqa", "folder.zqa"}) {
    SCOPED_TRACE(name);
    TZQAWork work(Path(name));
    std::u16string a, b, c, d;
    EXPECT_FALSE(work.GetMetaData(a, b));
    EXPECT_FALSE(work.GetMainFileData(a, b, c, d));
    // Starts with an object in place to show that a failed reading resets the pointer and does not
    // leave old content behind.
    std::unique_ptr<TItemContent> content = std::make_unique<TItemContent>();
    EXPECT_FALSE(work.ToItemContent(content));
    EXPECT_FALSE(content);
    EXPECT_TRUE(work.GetFile(u"nothing").empty());
  }
  // Single entries can be read without an index, and the lookup ignores case here too: m finds M.
  EXPECT_EQ(TZQAWork(Path("noindex.zqa")).GetFile(u"m"), "m");
}

TEST_F(ItemArchiveTest, Thumbnail) {
  TItemData item = SamplePage();
  // Without a thumbnail the call reports false and creates no file, not even an empty one.
  EXPECT_FALSE(WriteItemThumbnail(Path("t.jpg"), item));
  EXPECT_FALSE(fs::exists(dir_ + "/t.jpg"));
  // The bytes are no complete picture. They are expected in the file exactly as given, so the
  // writer must not decode or convert them.
  item.thumbnail = "\xff\xd8\xff jpeg";
  EXPECT_TRUE(WriteItemThumbnail(Path("t.jpg"), item));
  EXPECT_EQ(Bytes("t.jpg"), item.thumbnail);
}

}  // namespace
}  // namespace sorvane

// The viewer's archive reader on real viewer files: a stub with a zip
// appended, members found by name whatever the case or separator, extracted
// whole and checked; unsafe member names never listed; damaged, truncated
// and scrambled archives end with an error code, never a crash.
#include "viewer/zip_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "platform/tests/support/temp_home.h"
#include "support/archive_maker.h"

namespace sorvane::viewer {
namespace {

using testing::MakeViewerFile;
using testing::ReadAll;
using testing::TMember;
using testing::WriteAll;

// Builds real viewer files, loads their member list and extracts members by name, first from good
// files and then from damaged ones. A list maps names to offsets of local headers; this helper
// looks up the offset, extracts from the file and returns the content, or an empty string with the
// code in the optional pointer. The list holds no file data, so tests can rewrite a file and still
// extract with an older list. Load reports success as kZipNoMore, extraction as kZipOk.
std::string Extract(const std::string& file, const TMemberList& list, const std::string& name,
                    int* code = nullptr) {
  TStringBuilder out;
  // An unknown name gives -1 from Find, which is passed on as it is and must come back as an error
  // code.
  const int rc = ExtractZipEntry(file, out, list.Find(name));
  if (code) *code = rc;
  return rc == kZipOk ? out.GetText() : std::string();
}

class ZipReaderTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return std::string(::getenv("HOME")) + "/" + name; }
  std::string stub = std::string(
                         "\x7f"
                         "ELF stub with PK\x03\x04 inside\n",
                         29) +
                     std::string(3000, 's');
  // 20000 short lines with repeating numbers: large once unpacked, yet easy to compress, so
  // unpacking has to run over much more output than input.
  std::string big = [] {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    return text;
  }();
  // The order matters: last must stay the sixth entry for the test that damages the header after
  // the fifth. The names mix both separators, and B2 alone is stored uncompressed, so its bytes
  // can be altered directly.
  std::vector<TMember> members = {
      {"files.dat", "[Object]\r\nWURL=http://example.com/\r\nFName=A1\r\n"},
      {"cat2\\page3\\A1", big},
      {"cat2/page3/B2", "stored bytes", true},
      {"zq-logo.gif", "GIF89a"},
      {"cat2\\pages.dat", "[Object]\r\nId=3\r\n"},
      {"last", "the sixth"},
  };
};

TEST_F(ZipReaderTest, MembersAreFoundByAbsoluteOffsetWhateverCaseOrSeparator) {
  const std::string file = Path("viewer");
  ASSERT_TRUE(MakeViewerFile(file, stub, members));
  TMemberList list;
  EXPECT_EQ(list.Load(file), kZipNoMore);
  EXPECT_EQ(list.size(), members.size());
  // The first member's header starts exactly where the stub ends, and the offset counts from the
  // start of the file, not of the archive.
  EXPECT_EQ(list.Find("FILES.DAT"), static_cast<int64_t>(stub.size()));
  EXPECT_EQ(Extract(file, list, "cat2/PAGE3/a1"), big);
  EXPECT_EQ(Extract(file, list, "cat2\\page3\\b2"), "stored bytes");
  // A folder is not a member, even when members lie below it.
  EXPECT_EQ(list.Find("cat2\\page3"), -1);
  // The stub's own "PK\3\4" lies before the image end; the archive right after it.
  EXPECT_EQ(FindArchiveStart(file, static_cast<int64_t>(stub.size()), 90000),
            static_cast<int64_t>(stub.size()));
}

TEST_F(ZipReaderTest, TheProgramAloneHasNoArchiveBehindItsImage) {
  const std::string self = "/proc/self/exe";
  // The running test program serves as a real executable with nothing appended, so its image must
  // end where the file ends.
  const int64_t end = ExecutableImageEnd(self);
  const std::string bytes = ReadAll(self);
  EXPECT_EQ(end, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(FindArchiveStart(self, end, 90000), -1);
  TMemberList list;
  EXPECT_NE(list.Load(self), kZipNoMore);

  const std::string file = Path("with-archive");
  ASSERT_TRUE(MakeViewerFile(file, bytes, members));
  // Appending an archive must not move the end of the image, since the search for the archive
  // starts from there.
  EXPECT_EQ(ExecutableImageEnd(file), end);
  EXPECT_EQ(FindArchiveStart(file, ExecutableImageEnd(file), 90000), end);
}

// The comment is 4096 - 22 + 10 = 4084 bytes long, and with the 22 bytes of the end record that
// makes 4106. So 10 bytes of the record fall into one block and 12 into the last, and a search
// that looks at each block alone would miss it.
TEST_F(ZipReaderTest, EndRecordAcrossTwoSearchBlocksIsFound) {
  const std::string file = Path("comment");
  // The end record starts 10 bytes before the last 4,096-byte block.
  ASSERT_TRUE(MakeViewerFile(file, stub, members, 4096 - 22 + 10));
  TMemberList list;
  EXPECT_EQ(list.Load(file), kZipNoMore);
  EXPECT_EQ(list.size(), members.size());
}

TEST_F(ZipReaderTest, NamesThatLeaveTheFolderAreNeverListed) {
  for (const char* bad : {"..\\evil", "../evil", "a\\..\\..\\b", "/etc/passwd", "\\rooted", "C:\\x",
                          "c:x", ".\\dot", "a\\.", "", "nl\nname"}) {
    EXPECT_FALSE(IsSafeMemberName(bad)) << bad;
  }
  // Two dots inside a longer name are fine; only a whole path part of dots is refused.
  for (const char* good : {"files.dat", "cat1\\page2\\A1B2C3D", "cat1/pages.dat", "a..b"}) {
    EXPECT_TRUE(IsSafeMemberName(good)) << good;
  }
  const std::string file = Path("evil");
  ASSERT_TRUE(
      MakeViewerFile(file, stub, {{"..\\..\\outside", "x"}, {"/tmp/abs", "y"}, {"ok\\name", "z"}}));
  TMemberList list;
  // Unsafe names are skipped without failing the list, so one of the three members remains.
  EXPECT_EQ(list.Load(file), kZipNoMore);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list.Find("..\\..\\outside"), -1);
  EXPECT_EQ(Extract(file, list, "ok/name"), "z");
}

TEST_F(ZipReaderTest, DamageGivesItsCode) {
  const std::string file = Path("damaged");
  ASSERT_TRUE(MakeViewerFile(file, stub, members));
  const std::string good = ReadAll(file);
  TMemberList list;
  ASSERT_EQ(list.Load(file), kZipNoMore);
  // The offset is taken before any damage and stays valid, because the replacements below keep the
  // length of the file.
  const size_t local = static_cast<size_t>(list.Find("cat2/page3/B2"));

  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
    int code;
  };
  // A local header has 30 fixed bytes followed by the name, and the data comes next. Within it the
  // flags lie at offset 6 and the method at offset 8, both as two bytes with the low one first.
  const size_t data = local + 30 + std::string("cat2/page3/B2").size();
  const std::vector<Case> cases = {
      {"altered stored data", data, "S", kZipCrc},
      {"method 12", local + 8, std::string("\x0c\x00", 2), kZipMethod},
      {"method 14", local + 8, std::string("\x0e\x00", 2), kZipMethod},
      {"method 7", local + 8, std::string("\x07\x00", 2), kZipMethod},
      {"encrypted", local + 6, std::string("\x01\x00", 2), kZipEncrypted},
      {"no local header", local, "XK", kZipBadLocal},
  };
  for (const Case& c : cases) {
    // Starts from the good bytes each time, so a case never sees the damage of the one before.
    std::string bytes = good;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    WriteAll(file, bytes);
    int code = 0;
    Extract(file, list, "cat2/page3/B2", &code);
    EXPECT_EQ(code, c.code) << c.what;
  }
  // Deflated data cut short or scrambled.
  const size_t deflated = static_cast<size_t>(list.Find("cat2\\page3\\A1")) + 30 + 13 + 100;
  std::string bytes = good;
  for (size_t i = 0; i < 40; ++i) bytes[deflated + i] = static_cast<char>(0xA5 ^ i);
  WriteAll(file, bytes);
  int code = 0;
  Extract(file, list, "cat2/page3/A1", &code);
  // Scrambled data can either stop the decoder or unpack to wrong bytes that fail the checksum, so
  // both codes are right.
  EXPECT_TRUE(code == kZipBadLocal || code == kZipCrc) << code;
}

TEST_F(ZipReaderTest, DamagedHeaderAfterTheFifthEntryEndsTheListEarlyButGood) {
  const std::string file = Path("short-list");
  ASSERT_TRUE(MakeViewerFile(file, stub, members));
  std::string bytes = ReadAll(file);
  // The last central header belongs to the sixth member, as the entries are written in the order
  // given.
  const size_t sixth = bytes.rfind(std::string("PK\x01\x02", 4));
  bytes[sixth + 2] = 'X';
  WriteAll(file, bytes);
  TMemberList list;
  // A broken signature at this point counts as the end of the list, not as an error, so the first
  // five members stay usable.
  EXPECT_EQ(list.Load(file), kZipNoMore);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.Find("last"), -1);
}

TEST_F(ZipReaderTest, TruncatedOrScrambledArchivesNeverCrash) {
  const std::string file = Path("fuzz");
  ASSERT_TRUE(MakeViewerFile(file, stub, members));
  const std::string good = ReadAll(file);
  TMemberList full;
  ASSERT_EQ(full.Load(file), kZipNoMore);
  std::mt19937 random(22);
  const std::string names[] = {"files.dat", "cat2\\page3\\A1", "cat2\\page3\\B2", "zq-logo.gif"};
  int damaged = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = good;
    // Even rounds cut the file at a random length, possibly to nothing. Odd rounds overwrite one
    // to eight bytes behind the stub, so the damage falls on the archive.
    if (round % 2 == 0) {
      bytes.resize(random() % bytes.size());
    } else {
      for (int flips = 1 + random() % 8; flips > 0; --flips) {
        bytes[stub.size() + random() % (bytes.size() - stub.size())] = static_cast<char>(random());
      }
    }
    WriteAll(file, bytes);
    TMemberList list;
    const int listed = list.Load(file);
    if (listed != kZipNoMore) ++damaged;
    EXPECT_LE(list.size(), members.size());
    for (const std::string& name : names) {
      TStringBuilder out;
      // Offsets from the good listing too: a truncated file must fail cleanly.
      for (int64_t offset : {list.Find(name), full.Find(name)}) {
        out.Clear();
        const int code = ExtractZipEntry(file, out, offset);
        // Codes are zero or negative, whatever the input.
        EXPECT_LE(code, 0);
        // Damaged sizes in a header must not make the output grow far beyond the largest real
        // member.
        EXPECT_LE(out.Length(), big.size() + 4096);
      }
    }
  }
  // Makes sure the rounds really did damage; otherwise the checks above would pass without testing
  // much.
  EXPECT_GT(damaged, 100);
  EXPECT_FALSE(ZipErrorText(kZipRead).empty());
}

TEST_F(ZipReaderTest, NoArchiveOrNoFile) {
  const std::string plain = Path("plain");
  WriteAll(plain, std::string(10000, 'x'));
  TMemberList list;
  EXPECT_EQ(list.Load(plain), kZipNoArchive);
  // Loading does not tell a missing file from one without an archive, while extraction below has a
  // code of its own for it.
  EXPECT_EQ(list.Load(Path("missing")), kZipNoArchive);
  WriteAll(plain, "");
  EXPECT_EQ(list.Load(plain), kZipNoArchive);
  EXPECT_EQ(FindArchiveStart(Path("missing"), 0, 100), -1);
  TStringBuilder out;
  EXPECT_EQ(ExtractZipEntry(Path("missing"), out, 0), kZipCannotOpen);
}

}  // namespace
}  // namespace sorvane::viewer

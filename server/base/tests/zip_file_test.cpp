/*
 * Tests TZipFile against other tools in both directions: unzip and Python's zipfile check the
 * archives it writes, and it reads archives made by Python and zip, or altered byte by byte. The
 * fixture gives each test a fresh folder for its archives, scripts and captured output, and Python
 * scripts run inside it, so both sides mean the same files by the same names. A written archive
 * has to be closed before anything reads it, which is why most writers sit in a block of their
 * own. The tests need sh, python3, zip and unzip on the machine.
 */
#include "server/base/zip_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/code_pages.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

std::u16string U16(const std::string& s) {
  return platform::Utf8ToUtf16(s);
}

// A file that can't be opened gives an empty string, so a comparison with "" can't tell a missing
// file from an empty one.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces earlier content. The stream is closed on return, so a child process started next sees
// all the bytes.
void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

// Starts at the highest byte, pos + 3, and shifts down to pos: the bytes 50 4B 05 06 give
// 0x06054b50. The cast to uint8_t keeps a byte above 0x7F from being sign-extended over the upper
// bits.
uint32_t Le32At(const std::string& s, size_t pos) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[pos + i]);
  return v;
}

class ZipFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In the program's own temporary folder, never /tmp itself.
    std::string tmpl_text = sorvane::platform::testing::TempHome::Base() + "/zip_file_test.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs this writable buffer, and dir_ is
    // taken from it only afterwards.
    char* tmpl = tmpl_text.data();
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // gtest also calls this after a failed ASSERT in the test body, so failed tests leave no folder
  // behind.
  void TearDown() override { fs::remove_all(dir_); }

  std::u16string Path(const std::string& name) const { return U16((dir_ / name).string()); }

  // Runs a shell command; its output goes to a file the test may read.
  int Run(const std::string& command) {
    using platform::testing::TChildStream;
    // Every command logs to the same out.txt, so its output has to be looked at before the next
    // Run or Python call.
    return platform::testing::RunChild({.argv = {"/bin/sh", "-c", command},
                                        .output = TChildStream::Log,
                                        .errors = TChildStream::Output,
                                        .log = (dir_ / "out.txt").string()})
        .status;
  }
  // Streamed after an EXPECT or ASSERT, this is evaluated only when the check fails, so passing
  // tests don't read the log.
  std::string Output() { return ReadFile(dir_ / "out.txt"); }
  // Runs a Python script with the test folder as current folder.
  int Python(const std::string& script) {
    // A failed Python assert ends the interpreter with a nonzero status. That status is how the
    // checks inside a script reach the C++ test.
    WriteFile(dir_ / "script.py",
              "import os, sys, zipfile, zlib\nos.chdir(sys.argv[1])\n" + script);
    return Run("python3 " + (dir_ / "script.py").string() + " " + dir_.string());
  }

  fs::path dir_;
};

TEST_F(ZipFileTest, EmptyArchiveIsTheEndRecordAlone) {
  TZipFile zip;
  zip.Open(Path("empty.zip"), TZipMode::zmWrite);
  zip.Close();
  // An end record without a comment takes 22 bytes. The five letters of "hello" are stored behind
  // it, which gives the 27 below.
  EXPECT_EQ(ReadFile(dir_ / "empty.zip").size(), 22u);

  zip.Open(Path("comment.zip"), TZipMode::zmWrite);
  zip.SetComment("hello");
  zip.Close();
  EXPECT_EQ(ReadFile(dir_ / "comment.zip").size(), 27u);
  zip.Open(Path("comment.zip"), TZipMode::zmRead);
  EXPECT_EQ(zip.FileCount(), 0);
  EXPECT_EQ(zip.Comment(), "hello");
}

TEST_F(ZipFileTest, WrittenArchivePassesUnzipAndPython) {
  std::string big(200000, 'x');
  // Puts a letter on every seventh byte: 'a' at 0, 'h' at 7, 'o' at 14. The pattern repeats after
  // 7 * 26 = 182 bytes, so the data deflates well without being one single run.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  {
    TZipFile zip;
    zip.Open(Path("a.zip"), TZipMode::zmWrite);
    zip.Add(std::string_view("hello world"), u"hello.txt");
    zip.Add(std::string_view(big), u"dir/big.bin");
    zip.Add(std::string_view("stored bytes"), u"stored.txt", TZipCompression::zcStored);
    zip.Add(std::string_view(), u"empty.txt");
    // The Cyrillic letters have no place in CP437, so this name can only be stored as UTF-8.
    zip.Add(std::string_view("\xc3\xbc"), u"Gr\u00fc\u00dfe/\u0444\u0430\u0439\u043b.txt");
    zip.Close();
  }
  EXPECT_EQ(Run("unzip -t " + (dir_ / "a.zip").string()), 0) << Output();
  // Flag bit 0x800 marks a name as UTF-8. The last assert wants it on every entry, the plain ASCII
  // names included.
  ASSERT_EQ(Python(R"(
z = zipfile.ZipFile('a.zip')
assert z.testzip() is None
names = z.namelist()
print(names)
assert names == ['hello.txt', 'dir/big.bin', 'stored.txt', 'empty.txt', 'Grüße/файл.txt'], names
assert z.read('hello.txt') == b'hello world'
assert z.getinfo('stored.txt').compress_type == zipfile.ZIP_STORED
assert z.getinfo('hello.txt').compress_type == zipfile.ZIP_DEFLATED
assert z.getinfo('empty.txt').file_size == 0
assert all(i.flag_bits & 0x800 for i in z.infolist())
)"),
            0)
      << Output();

  TZipFile zip;
  zip.Open(Path("a.zip"), TZipMode::zmRead);
  ASSERT_EQ(zip.FileCount(), 5);
  EXPECT_TRUE(zip.UTF8Support());
  EXPECT_EQ(zip.Read(u"hello.txt"), "hello world");
  // Indexes follow the order of the Add calls, so 1 is the big entry.
  EXPECT_EQ(zip.Read(1), big);
  EXPECT_EQ(zip.Read(u"STORED.TXT"), "stored bytes");
  EXPECT_EQ(zip.Read(u"empty.txt"), "");
  EXPECT_EQ(zip.FileInfo(3).UncompressedSize, 0u);
  EXPECT_EQ(zip.FileInfo(3).CompressedSize, 2u);  // an empty deflate stream
  EXPECT_EQ(zip.IndexOf(u"DIR/Big.BIN"), 1);
  EXPECT_EQ(zip.IndexOf(u"gr\u00dc\u00dfe/\u0444\u0430\u0439\u043b.txt"), -1);  // ASCII only
  EXPECT_EQ(zip.IndexOf(u"Gr\u00fc\u00dfe/\u0444\u0430\u0439\u043b.txt"), 4);
  EXPECT_EQ(zip.IndexOf(u"missing"), -1);

  // The decompressor stream gives the same bytes.
  TZipHeader local;
  auto stream = zip.Read(u"dir/big.bin", local);
  std::string got(big.size() + 10, '\0');
  size_t total = 0, n;
  while ((n = stream->Read(got.data() + total, 1000)) > 0) total += n;
  // Cuts the buffer to what the stream delivered, so a stream that ends early fails the comparison
  // by its length.
  got.resize(total);
  EXPECT_EQ(got, big);
  EXPECT_EQ(local.FileName, "dir/big.bin");
}

TEST_F(ZipFileTest, PiecesPackedBeforehandReadBackEverywhere) {
  // The fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937 random(11);
  auto noise = [&random](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
  };
  std::string text;
  // The number wraps after 300 lines, so the text keeps repeating itself and deflates to a small
  // part of its size.
  for (int i = 0; text.size() < 100000; ++i)
    text += ".r" + std::to_string(i % 300) + " { a: b; }\n";
  struct Case {
    const char* name;
    std::string data;
    bool packs;  // deflate makes it much smaller
  };
  // The sizes lie around the limits of deflate's plain blocks, which hold at most 65535 bytes: 64
  // KiB of noise is 65536 bytes and needs a second block. The mixed case is half noise, so a
  // packer that judged a piece by its beginning alone would miss the gain in the rest.
  const std::vector<Case> cases = {
      {"text", text, true},
      {"noise", noise(64 << 10), false},
      {"noise then text", noise(40 << 10) + text.substr(0, 40 << 10), true},
      {"short noise", noise(3000), false},
      {"empty", "", false},
      {"one byte", "x", false},
  };
  // These are views into the strings of cases, so cases must stay alive and unchanged while pieces
  // is in use.
  std::vector<std::string_view> pieces;
  for (const Case& c : cases) pieces.push_back(c.data);
  const std::vector<TZipPacked> packed = TZipFile::PackAll(pieces);
  ASSERT_EQ(packed.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const TZipPacked& p = packed[i];
    EXPECT_EQ(p.compression, TZipCompression::zcDeflate) << c.name;
    EXPECT_EQ(p.size, c.data.size()) << c.name;
    // The checksum is that of the unpacked data, worked out here with zlib itself for comparison.
    EXPECT_EQ(p.crc32, crc32(0, reinterpret_cast<const Bytef*>(c.data.data()),
                             static_cast<uInt>(c.data.size())))
        << c.name;
    // The packed bytes may depend only on the piece, not on its neighbours or on the thread that
    // packed it.
    const TZipPacked alone = TZipFile::Pack(c.data);
    EXPECT_EQ(alone.bytes, p.bytes) << c.name << ": packed alone as among the others";
    if (c.packs) {
      // The mixed case has 81920 bytes, so its limit is 57344. The 40960 bytes of noise can't
      // shrink, which leaves 16384 for the text half.
      EXPECT_LT(p.bytes.size(), c.data.size() * 7 / 10) << c.name;
    } else {
      // Plain blocks: five bytes of head per 64 KiB at most.
      EXPECT_LE(p.bytes.size(), c.data.size() + 5 * (c.data.size() / 65535 + 1)) << c.name;
    }
  }
  // Archives packed on several threads at once (some of them on the shared
  // threads, the others on their own) come out the same.
  std::vector<std::vector<TZipPacked>> again(4);
  {
    // Each thread writes only its own element of again, which isn't resized meanwhile, and pieces
    // is only read, so no lock is needed. All threads are joined before the results are compared.
    std::vector<std::thread> threads;
    for (auto& result : again)
      threads.emplace_back([&result, &pieces] { result = TZipFile::PackAll(pieces); });
    for (std::thread& thread : threads) thread.join();
  }
  for (const auto& result : again) {
    ASSERT_EQ(result.size(), packed.size());
    for (size_t i = 0; i < packed.size(); ++i) EXPECT_EQ(result[i].bytes, packed[i].bytes);
  }

  {
    TZipFile zip;
    zip.Open(Path("p.zip"), TZipMode::zmWrite);
    for (size_t i = 0; i < cases.size(); ++i) zip.AddPacked(packed[i], U16(cases[i].name));
    // An ordinary Add after the packed entries shows that both kinds can share one archive.
    zip.Add(std::string_view(cases[2].data), u"added");
    zip.Close();
  }
  EXPECT_EQ(Run("unzip -t " + (dir_ / "p.zip").string()), 0) << Output();
  // Builds a Python list of the expected sizes in entry order. The last one belongs to "added",
  // which holds the data of cases[2] a second time.
  std::string sizes = "[";
  for (const Case& c : cases) sizes += std::to_string(c.data.size()) + ", ";
  sizes += std::to_string(cases[2].data.size()) + "]";
  ASSERT_EQ(Python("z = zipfile.ZipFile('p.zip')\n"
                   "assert z.testzip() is None\n"
                   "assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist())\n"
                   "assert [len(z.read(i)) for i in z.infolist()] == " +
                   sizes + "\n"),
            0)
      << Output();
  TZipFile zip;
  zip.Open(Path("p.zip"), TZipMode::zmRead);
  ASSERT_EQ(zip.FileCount(), static_cast<int>(cases.size()) + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    // Compared inside EXPECT_TRUE, so a mismatch prints the case's name and not the binary
    // contents.
    EXPECT_TRUE(zip.Read(static_cast<int>(i)) == cases[i].data) << cases[i].name;
    EXPECT_EQ(zip.FileInfo(static_cast<int>(i)).CompressedSize, packed[i].bytes.size());
  }
  EXPECT_TRUE(zip.Read(u"added") == cases[2].data);
}

TEST_F(ZipFileTest, Cp437NamesWhenUtf8SupportIsOff) {
  {
    TZipFile zip;
    zip.Open(Path("c.zip"), TZipMode::zmWrite);
    // Has to come before the first Add: once the archive holds an entry the call is refused, as
    // the Errors test checks.
    zip.SetUTF8Support(false);
    zip.Add(std::string_view("x"), u"caf\u00e9.txt");
    zip.Close();
  }
  // With the flag bit clear Python decodes the name as CP437, so getting é back proves which
  // encoding was written.
  ASSERT_EQ(Python(R"(
z = zipfile.ZipFile('c.zip')
assert z.namelist() == ['café.txt'], z.namelist()
assert z.infolist()[0].flag_bits & 0x800 == 0
)"),
            0)
      << Output();
  TZipFile zip;
  zip.Open(Path("c.zip"), TZipMode::zmRead);
  EXPECT_FALSE(zip.UTF8Support());
  EXPECT_EQ(zip.FileName(0), u"caf\u00e9.txt");
  // FileInfo keeps the name's raw bytes, where é is 0x82 in CP437; FileName above gives the
  // decoded form.
  EXPECT_EQ(zip.FileInfo(0).FileName, "caf\x82.txt");
}

TEST_F(ZipFileTest, EachNameIsDecodedByItsOwnFlag) {
  // Python flags only the non-ASCII name; the archive as a whole is then not UTF-8.
  ASSERT_EQ(Python(R"(
with zipfile.ZipFile('m.zip', 'w') as z:
    z.writestr('plain.txt', b'1')
    z.writestr('über.txt', b'2')
    i = zipfile.ZipInfo('caf\u00e9.txt')
    z.writestr(i, b'3')
)"),
            0)
      << Output();
  TZipFile zip;
  zip.Open(Path("m.zip"), TZipMode::zmRead);
  // The unflagged plain.txt alone makes this false. The flagged names must still be decoded as
  // UTF-8, so FileName can't go by the archive-wide answer.
  EXPECT_FALSE(zip.UTF8Support());
  EXPECT_EQ(zip.FileName(0), u"plain.txt");
  EXPECT_EQ(zip.FileName(1), u"\u00fcber.txt");
  EXPECT_EQ(zip.Read(u"\u00fcber.txt"), "2");
}

TEST_F(ZipFileTest, ArchiveBehindAStub) {
  std::string stub(1000, '\0');
  // Neighbouring bytes differ by 31 modulo 256, while 'K' is 5 below 'P', so the stub can't
  // contain "PK" and be taken for a zip record.
  for (size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<char>(i * 31);
  {
    TZipMemoryStream stub_stream(stub);
    TZipFile zip;
    // The stub is written ahead of the entries, so the first local header lands at offset 1000.
    zip.OpenForSFXWrite(Path("sfx.bin"), stub_stream);
    zip.Add(std::string_view("first entry"), u"one.txt");
    zip.Add(std::string_view("second"), u"two/two.txt");
    zip.Close();
  }
  std::string bytes = ReadFile(dir_ / "sfx.bin");
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 1000), stub);
  EXPECT_EQ(bytes.substr(1000, 4), "PK\x03\x04");
  // The end record's directory offset counts the stub.
  size_t eocd = bytes.size() - 22;
  // Counting 22 bytes back from the end finds the end record only because this archive has no
  // comment.
  ASSERT_EQ(Le32At(bytes, eocd), 0x06054b50u);
  // The offset of the central directory stands 16 bytes into the end record. Finding a central
  // header's signature at that position of the whole file shows that the stub was counted.
  uint32_t cd_offset = Le32At(bytes, eocd + 16);
  EXPECT_EQ(Le32At(bytes, cd_offset), 0x02014b50u);

  EXPECT_EQ(Run("unzip -t " + (dir_ / "sfx.bin").string()), 0) << Output();
  // unzip gives this warning when offsets leave out the bytes ahead of the archive, and the
  // warning is easier to look for than a status.
  EXPECT_EQ(Output().find("extra bytes"), std::string::npos) << Output();
  ASSERT_EQ(Python(R"(
z = zipfile.ZipFile('sfx.bin')
assert z.testzip() is None
assert z.read('two/two.txt') == b'second'
assert z.infolist()[0].header_offset == 1000
)"),
            0)
      << Output();

  TZipFile zip;
  zip.Open(Path("sfx.bin"), TZipMode::zmRead);
  EXPECT_EQ(zip.FileInfo(0).LocalHeaderOffset, 1000u);
  EXPECT_EQ(zip.Read(u"one.txt"), "first entry");
}

TEST_F(ZipFileTest, ArchiveAppendedToAStubWithoutMovedOffsets) {
  // The seven-byte line repeated 300 times puts 2100 bytes ahead of an archive whose offsets still
  // count from its own start. The entry a.txt is stated at 0 but stands at 2100, so the reader has
  // to find the shift and add it.
  ASSERT_EQ(Python(R"(
with zipfile.ZipFile('plain.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.txt', b'alpha' * 100)
    z.writestr('b.txt', b'beta')
open('cat.bin', 'wb').write(b'#!stub\n' * 300 + open('plain.zip', 'rb').read())
)"),
            0)
      << Output();
  TZipFile zip;
  zip.Open(Path("cat.bin"), TZipMode::zmRead);
  std::string alpha;
  for (int i = 0; i < 100; ++i) alpha += "alpha";
  EXPECT_EQ(zip.Read(u"a.txt"), alpha);
  EXPECT_EQ(zip.Read(u"b.txt"), "beta");
}

TEST_F(ZipFileTest, Zip64ByEntryCount) {
  // The end record counts entries in 16 bits, up to 65535, so 70000 entries call for the Zip64
  // records.
  const int kCount = 70000;
  {
    TZipFile zip;
    zip.Open(Path("many.zip"), TZipMode::zmWrite);
    for (int i = 0; i < kCount; ++i)
      zip.Add(std::string_view(std::to_string(i)), U16("f" + std::to_string(i)),
              TZipCompression::zcStored);
    zip.Close();
  }
  std::string bytes = ReadFile(dir_ / "many.zip");
  // From the back the file ends with the 22-byte end record, the 20-byte Zip64 locator and the
  // 56-byte Zip64 end record, and the checks below step over them in that order.
  size_t eocd = bytes.size() - 22;
  ASSERT_EQ(Le32At(bytes, eocd), 0x06054b50u);
  // 70000 is 0x11170, so a count that was merely cut to 16 bits would have 0x70 here.
  EXPECT_EQ(static_cast<uint8_t>(bytes[eocd + 8]), 0xFF);  // 16-bit count saturated
  EXPECT_EQ(Le32At(bytes, eocd - 20), 0x07064b50u);        // Zip64 locator
  EXPECT_EQ(Le32At(bytes, eocd - 20 - 56), 0x06064b50u);   // Zip64 end record

  EXPECT_EQ(Run("unzip -tq " + (dir_ / "many.zip").string()), 0) << Output();
  ASSERT_EQ(Python(R"(
z = zipfile.ZipFile('many.zip')
assert len(z.infolist()) == 70000
assert z.read('f69999') == b'69999'
assert z.read('f0') == b'0'
)"),
            0)
      << Output();

  TZipFile zip;
  zip.Open(Path("many.zip"), TZipMode::zmRead);
  ASSERT_EQ(zip.FileCount(), kCount);
  // Index 65536 is the first that doesn't fit in 16 bits. A reader that took the count modulo
  // 65536 would see 4464 entries and not find this name.
  EXPECT_EQ(zip.Read(u"f65536"), "65536");
  EXPECT_EQ(zip.Read(kCount - 1), std::to_string(kCount - 1));
}

TEST_F(ZipFileTest, ReadsArchivesOfOtherTools) {
  fs::create_directories(dir_ / "src" / "sub");
  WriteFile(dir_ / "src" / "a.txt", std::string(5000, 'a'));
  WriteFile(dir_ / "src" / "sub" / "b.txt", "bee");
  ASSERT_EQ(Run("cd " + (dir_ / "src").string() + " && zip -r -q ../info.zip a.txt sub"), 0)
      << Output();
  // Through a pipe zip writes sizes in a data descriptor after the data.
  ASSERT_EQ(Run("cd " + dir_.string() + " && printf 'piped data' | zip -q - - | cat > piped.zip"),
            0)
      << Output();
  // Python with its Zip64 limits lowered writes Zip64 fields for small data.
  ASSERT_EQ(Python(R"(
zipfile.ZIP64_LIMIT = 10
zipfile.ZIP_FILECOUNT_LIMIT = 2
with zipfile.ZipFile('py64.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(5):
        z.writestr('n%d.txt' % i, b'content number %d' % i)
z = zipfile.ZipFile('py64.zip')
assert z.infolist()[4].header_offset > 10
)"),
            0)
      << Output();

  TZipFile zip;
  zip.Open(Path("info.zip"), TZipMode::zmRead);
  EXPECT_EQ(zip.Read(u"a.txt"), std::string(5000, 'a'));
  EXPECT_EQ(zip.Read(u"sub/b.txt"), "bee");

  // Opened again without a Close: Open on an object that is still reading changes over to the new
  // archive.
  zip.Open(Path("piped.zip"), TZipMode::zmRead);
  ASSERT_EQ(zip.FileCount(), 1);
  TZipHeader local;
  zip.Read(0, local);
  // Flag bit 8 says that the sizes follow the data, so the local header can't be relied on for
  // them and the reader needs those of the central directory.
  EXPECT_NE(local.Flag & 8, 0);
  EXPECT_EQ(zip.Read(0), "piped data");

  zip.Open(Path("py64.zip"), TZipMode::zmRead);
  ASSERT_EQ(zip.FileCount(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(zip.Read(U16("n" + std::to_string(i) + ".txt")),
              "content number " + std::to_string(i));
}

TEST_F(ZipFileTest, ExtractAllWritesFilesAndFolders) {
  ASSERT_EQ(Python(R"(
with zipfile.ZipFile('x.zip', 'w') as z:
    z.writestr('top.txt', b'top')
    z.writestr('sub\\inner.txt', b'inner')
    z.writestr('deep/er/file.txt', b'deep')
    z.writestr('folder/', b'')
)"),
            0)
      << Output();
  // The folder "out" doesn't exist yet; extraction makes it and the folders below it.
  TZipFile::ExtractZipFile(Path("x.zip"), Path("out"));
  EXPECT_EQ(ReadFile(dir_ / "out" / "top.txt"), "top");
  // The stored name has a backslash, which extraction takes as a folder separator.
  EXPECT_EQ(ReadFile(dir_ / "out" / "sub" / "inner.txt"), "inner");
  EXPECT_EQ(ReadFile(dir_ / "out" / "deep" / "er" / "file.txt"), "deep");

  TZipFile zip;
  zip.Open(Path("x.zip"), TZipMode::zmRead);
  // With false the folders of the name are dropped, so the file lands directly in "flat".
  zip.Extract(u"deep/er/file.txt", Path("flat"), false);
  EXPECT_EQ(ReadFile(dir_ / "flat" / "file.txt"), "deep");
  // Replacing an existing file.
  WriteFile(dir_ / "out" / "top.txt", "old content, longer");
  // The file being replaced is longer than the three new bytes, so writing over it without
  // truncating would leave its tail behind.
  zip.Extract(u"top.txt", Path("out"));
  EXPECT_EQ(ReadFile(dir_ / "out" / "top.txt"), "top");
}

TEST_F(ZipFileTest, UnsafeNamesAreRefusedAndWriteNothing) {
  // The names leave the target by parent steps, absolute paths and drive letters, with both kinds
  // of slash. "ok/./x" and "a/.." would stay inside it and are refused all the same: a dot part
  // anywhere in a name is enough.
  const std::vector<std::string> names = {"../x",     "..\\x", "a/../../x",     "/abs/x",
                                          "\\abs\\x", "C:/x",  "c:x",           "ok/./x",
                                          "a/..",     "..",    "sub\\..\\..\\x"};
  std::string script = "names = [";
  // Raw Python strings keep the backslashes as they are; this works because no name ends in one.
  for (const auto& name : names) script += "r'" + name + "', ";
  script += R"(]
for n, name in enumerate(names):
    with zipfile.ZipFile('bad%d.zip' % n, 'w') as z:
        z.writestr('fine.txt', b'fine')
        i = zipfile.ZipInfo('x')
        i.filename = name
        z.writestr(i, b'evil')
)";
  ASSERT_EQ(Python(script), 0) << Output();
  for (size_t n = 0; n < names.size(); ++n) {
    SCOPED_TRACE(names[n]);
    fs::remove_all(dir_ / "target");
    fs::create_directories(dir_ / "target");
    TZipFile zip;
    zip.Open(Path("bad" + std::to_string(n) + ".zip"), TZipMode::zmRead);
    // Opening the archive and reading the name still work; the refusal comes only with extraction.
    ASSERT_EQ(zip.FileName(1), U16(names[n]));
    EXPECT_THROW(zip.ExtractAll(Path("target")), EZipException);
    EXPECT_THROW(zip.Extract(1, Path("target")), EZipException);
    // Although fine.txt comes first in the archive, it must not have been written either, so
    // ExtractAll has to check all names before it writes the first file.
    EXPECT_TRUE(fs::is_empty(dir_ / "target"));
    EXPECT_FALSE(fs::exists(dir_ / "x"));
    EXPECT_FALSE(fs::exists("/abs/x"));
  }
}

TEST_F(ZipFileTest, LinkInsideTargetDoesNotLeadOutside) {
  fs::create_directories(dir_ / "target");
  fs::create_directories(dir_ / "outside");
  // The name link/x.txt has nothing odd in it, so checking names can't catch this case; extraction
  // has to look at the folders on disk as well.
  fs::create_directory_symlink(dir_ / "outside", dir_ / "target" / "link");
  ASSERT_EQ(Python("with zipfile.ZipFile('l.zip', 'w') as z:\n"
                   "    z.writestr('link/x.txt', b'evil')\n"),
            0);
  TZipFile zip;
  zip.Open(Path("l.zip"), TZipMode::zmRead);
  EXPECT_THROW(zip.ExtractAll(Path("target")), EZipException);
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
}

TEST_F(ZipFileTest, FlippedDataByteIsReported) {
  for (auto method : {TZipCompression::zcStored, TZipCompression::zcDeflate}) {
    std::string data;
    for (int i = 0; i < 3000; ++i) data += std::to_string(i * 7919 % 1000) + ",";
    {
      TZipFile zip;
      zip.Open(Path("f.zip"), TZipMode::zmWrite);
      zip.Add(std::string_view(data), u"data.txt", method);
      zip.Close();
    }
    std::string bytes = ReadFile(dir_ / "f.zip");
    // The local header takes 30 bytes and the name data.txt 8, so the data begins at 38 and the
    // changed byte is number 100 within it.
    bytes[30 + 8 + 100] ^= 0x01;  // inside the entry's data
    WriteFile(dir_ / "f.zip", bytes);
    TZipFile zip;
    zip.Open(Path("f.zip"), TZipMode::zmRead);
    EXPECT_THROW(zip.Read(0), EZipException);
    EXPECT_THROW(zip.Extract(0, Path("out")), EZipException);
    // A failed extraction must not leave a partly written or wrong file under the entry's name.
    EXPECT_FALSE(fs::exists(dir_ / "out" / "data.txt"));
  }
}

// Every cut and every flipped byte of an archive gives its data or a zip
// error, never a crash or a read outside the archive.
TEST_F(ZipFileTest, DamagedArchivesGiveZipErrors) {
  TZipMemoryStream good;
  {
    TZipFile zip;
    zip.Open(good, TZipMode::zmWrite);
    zip.Add(std::string_view("some text that deflates, some text that deflates"), u"a.txt");
    zip.Add(std::string_view("stored"), u"dir/b.txt", TZipCompression::zcStored);
    zip.SetComment("c");
    zip.Close();
  }
  const std::string bytes = good.data();
  const std::vector<std::string> contents = {"some text that deflates, some text that deflates",
                                             "stored"};
  // A damaged archive gives a zip error, or (where the damage hit bytes no
  // reader checks, such as a time or a name) every entry's exact bytes;
  // never other bytes read as valid.
  auto read_or_error = [&contents](const std::string& data) -> testing::AssertionResult {
    TZipMemoryStream stream(data);
    TZipFile zip;
    std::vector<std::string> read;
    try {
      zip.Open(stream, TZipMode::zmRead);
      // All entries are read before anything is compared, so an error in a later entry still
      // counts as a reported error.
      for (int i = 0; i < zip.FileCount(); ++i) read.push_back(zip.Read(i));
    } catch (const EZipException&) {
      // Only EZipException is accepted; an exception of another type leaves the lambda and fails
      // the test.
      return testing::AssertionSuccess();
    }
    // Comparing the whole list also catches an archive that opens with fewer entries than were
    // written.
    if (read == contents) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "read as valid: " << read.size() << " entries";
  };
  ASSERT_TRUE(read_or_error(bytes));
  // Starts at 1 because an empty stream has its own error, checked in the Errors test; the full
  // length was checked just above.
  for (size_t n = 1; n < bytes.size(); ++n) EXPECT_TRUE(read_or_error(bytes.substr(0, n))) << n;
  // The lowest bit moves a field by little and the highest by a lot, so sizes and offsets are
  // tried both slightly and wildly wrong.
  for (size_t i = 0; i < bytes.size(); ++i)
    for (uint8_t bit : {0x01, 0x80}) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(damaged[i] ^ bit);
      EXPECT_TRUE(read_or_error(damaged)) << "byte " << i << " bit " << int(bit);
    }
}

TEST_F(ZipFileTest, InflatingIsBounded) {
  // One megabyte of zeros whose directory says it is 10 bytes.
  ASSERT_EQ(Python(R"(
with zipfile.ZipFile('bomb.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('zeros', bytes(1 << 20))
    z.writestr('huge', b'small')
data = bytearray(open('bomb.zip', 'rb').read())
cd = data.find(b'PK\x01\x02')
data[cd + 24:cd + 28] = (10).to_bytes(4, 'little')
cd2 = data.find(b'PK\x01\x02', cd + 4)
data[cd2 + 24:cd2 + 28] = (0xFFFFFFF0).to_bytes(4, 'little')
open('bomb.zip', 'wb').write(data)
)"),
            0)
      << Output();
  // The script changed the uncompressed sizes, 24 bytes into each central header. "zeros" now
  // claims 10 bytes for 1048576, and "huge" claims 0xFFFFFFF0, almost 4 GiB, for the five bytes of
  // "small".
  TZipFile zip;
  zip.Open(Path("bomb.zip"), TZipMode::zmRead);
  // Inflating has to stop once the output passes the stated size, and a stated size the data
  // doesn't reach is an error too.
  EXPECT_THROW(zip.Read(u"zeros"), EZipException);
  EXPECT_THROW(zip.Read(u"huge"), EZipException);
  EXPECT_THROW(zip.Extract(u"zeros", Path("out")), EZipException);
  EXPECT_FALSE(fs::exists(dir_ / "out" / "zeros"));
}

// A deflated entry whose directory states a size or checksum its data does
// not have is refused by name, whether it is inflated whole (a page) or
// through the stream (an entry of more than 32 MB).
TEST_F(ZipFileTest, StatedSizeAndChecksumMustMatchTheData) {
  // 2000 numbers below 97, each with a space, make less than 6000 bytes, far below the 32 MB at
  // which reading goes through the stream.
  std::string page;
  for (int i = 0; i < 2000; ++i) page += std::to_string(i * 31 % 97) + " ";
  std::string large;
  while (large.size() <= (32u << 20)) large += page;
  for (const std::string* data : {&page, &large}) {
    TZipMemoryStream good;
    {
      TZipFile zip;
      zip.Open(good, TZipMode::zmWrite);
      zip.Add(std::string_view(*data), u"d.txt");
      zip.Close();
    }
    const std::string bytes = good.data();
    // With a single entry there is one central header, and it follows the data, so the search runs
    // from the end.
    const size_t cd = bytes.rfind("PK\x01\x02");
    ASSERT_NE(cd, std::string::npos);
    struct Case {
      size_t field;  // offset in the central header
      int64_t change;
      const char* message;
    };
    // The first case changes nothing and shows that the unaltered archive reads without an error.
    // Offset 24 is the uncompressed size and offset 16 the checksum.
    const std::vector<Case> cases = {{24, 0, ""},
                                     {24, -1, "Zip file entry is larger than its stated size"},
                                     {24, 1, "Zip file entry is shorter than its stated size"},
                                     {24, 5000, "Zip file entry is shorter than its stated size"},
                                     {16, 1, "CRC error in zip file entry"}};
    for (const Case& c : cases) {
      std::string damaged = bytes;
      // Unsigned arithmetic wraps, so adding -1 as 0xFFFFFFFF lowers the value by one.
      const uint32_t value = Le32At(damaged, cd + c.field) + static_cast<uint32_t>(c.change);
      // Writes the lowest byte first, the order in which Le32At reads it.
      for (int i = 0; i < 4; ++i) damaged[cd + c.field + i] = static_cast<char>(value >> (8 * i));
      TZipMemoryStream stream(damaged);
      TZipFile zip;
      zip.Open(stream, TZipMode::zmRead);
      std::string message;
      try {
        // When the read succeeds message stays empty, which is what the unchanged case expects.
        EXPECT_TRUE(zip.Read(0) == *data);
      } catch (const EZipException& e) {
        message = e.what();
      }
      EXPECT_EQ(message, c.message) << data->size() << " " << c.field << " " << c.change;
    }
  }
}

TEST_F(ZipFileTest, Errors) {
  // Turns a call into its error text, or "no error" when it returns normally, so each check fits
  // in one comparison. Other exception types pass through and fail the test.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const EZipException& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  TZipFile zip;
  EXPECT_EQ(message([&] { zip.Read(0); }), "File must be open for reading");
  EXPECT_EQ(message([&] { zip.Add(std::string_view("x"), u"x"); }),
            "File must be open for writing");
  EXPECT_EQ(message([&] { zip.FileCount(); }), "File must be open");
  EXPECT_EQ(message([&] { zip.SetUTF8Support(false); }), "File must be open for writing");
  EXPECT_EQ(message([&] { zip.Open(Path("a.zip"), TZipMode::zmClosed); }), "Invalid argument");

  zip.Open(Path("a.zip"), TZipMode::zmWrite);
  zip.Add(std::string_view("x"), u"x");
  EXPECT_EQ(message([&] { zip.SetUTF8Support(false); }), "Zip file must be empty");
  // Method 12 has no named constant here, so the value is built from the number. The refused Add
  // must leave the archive usable: a.zip is closed, read and found valid further down.
  EXPECT_EQ(message([&] { zip.Add(std::string_view("x"), u"y", TZipCompression{12}); }),
            "Support for compression method not registered: BZIP2");
  zip.Close();

  zip.Open(Path("a.zip"), TZipMode::zmRead);
  EXPECT_EQ(message([&] { zip.Read(u"missing"); }), "The specified file was not found");
  // -1 is what IndexOf gives for a missing name, so passing its result straight to Read ends in
  // the same error as the lookup by name.
  EXPECT_EQ(message([&] { zip.Read(-1); }), "The specified file was not found");
  EXPECT_NE(message([&] { zip.Read(1); }), "no error");
  zip.Close();

  ASSERT_EQ(Python(R"(
with zipfile.ZipFile('bz.zip', 'w', zipfile.ZIP_BZIP2) as z:
    z.writestr('b', b'bzip2 data')
)"),
            0);
  // An archive with an unsupported method can still be opened; the error comes when the entry is
  // read.
  zip.Open(Path("bz.zip"), TZipMode::zmRead);
  EXPECT_EQ(message([&] { zip.Read(0); }), "Support for compression method not registered: BZIP2");
  zip.Close();

  WriteFile(dir_ / "junk.zip", std::string(3000, 'j'));
  EXPECT_EQ(message([&] { zip.Open(Path("junk.zip"), TZipMode::zmRead); }),
            "Error reading zip file");
  // A failed Open leaves the object closed, so it can be opened again.
  EXPECT_EQ(zip.Mode(), TZipMode::zmClosed);
  EXPECT_FALSE(TZipFile::IsValid(Path("junk.zip")));
  EXPECT_FALSE(TZipFile::IsValid(Path("missing.zip")));
  EXPECT_TRUE(TZipFile::IsValid(Path("a.zip")));

  TZipMemoryStream empty;
  EXPECT_EQ(message([&] { zip.Open(empty, TZipMode::zmRead); }), "Stream read error");
}

TEST_F(ZipFileTest, ReplacesFilesSafelyAndAppends) {
  {
    TZipFile zip;
    zip.Open(Path("r.zip"), TZipMode::zmWrite);
    zip.Add(std::string_view("old"), u"old.txt");
    zip.Close();
  }
  std::string old_bytes = ReadFile(dir_ / "r.zip");
  {
    TZipFile zip;
    // zmWrite starts a new archive even when the file exists, so old.txt is not carried over.
    zip.Open(Path("r.zip"), TZipMode::zmWrite);
    zip.Add(std::string_view("new"), u"new.txt");
    // Until Close the old archive stays whole.
    EXPECT_EQ(ReadFile(dir_ / "r.zip"), old_bytes);
    zip.Close();
  }
  {
    TZipFile zip;
    // zmReadWrite keeps the entries already there and puts new ones after them, which gives the
    // two entries counted below.
    zip.Open(Path("r.zip"), TZipMode::zmReadWrite);
    EXPECT_EQ(zip.Read(u"new.txt"), "new");
    zip.Add(std::string_view("more"), u"more.txt");
    zip.Close();
  }
  EXPECT_EQ(Run("unzip -t " + (dir_ / "r.zip").string()), 0) << Output();
  TZipFile zip;
  zip.Open(Path("r.zip"), TZipMode::zmRead);
  ASSERT_EQ(zip.FileCount(), 2);
  EXPECT_EQ(zip.Read(u"new.txt"), "new");
  EXPECT_EQ(zip.Read(u"more.txt"), "more");
  zip.Close();
  // No temporary file is left beside it.
  int files = 0;
  // Counts only names that begin with a dot; r.zip and the log of the unzip run belong in the
  // folder.
  for (auto& e : fs::directory_iterator(dir_)) files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0);
}

TEST_F(ZipFileTest, AddsFilesAndFolders) {
  fs::create_directories(dir_ / "tree" / "sub");
  WriteFile(dir_ / "tree" / "one.txt", "1");
  WriteFile(dir_ / "tree" / "sub" / "two.txt", "22");
  TZipFile::ZipDirectoryContents(Path("tree.zip"), Path("tree"));
  TZipFile zip;
  zip.Open(Path("tree.zip"), TZipMode::zmRead);
  // Names are relative to the packed folder and use '/', and the folder "sub" gets no entry of its
  // own.
  EXPECT_EQ(zip.FileNames(), (std::vector<std::u16string>{u"one.txt", u"sub/two.txt"}));
  EXPECT_EQ(zip.Read(u"sub/two.txt"), "22");
  zip.Close();

  zip.Open(Path("file.zip"), TZipMode::zmWrite);
  // Given a path alone, Add stores just its last part as the name and takes the time from the
  // file.
  zip.Add(Path("tree/sub/two.txt"));
  zip.Close();
  zip.Open(Path("file.zip"), TZipMode::zmRead);
  EXPECT_EQ(zip.FileName(0), u"two.txt");
  EXPECT_NE(zip.FileInfo(0).ModifiedDateTime, 0u);
}

TEST_F(ZipFileTest, StreamArchives) {
  TZipMemoryStream mem;
  // Leaves the stream at position 6, and the archive is written from there, so the bytes ahead of
  // it stay untouched.
  mem.Write("prefix", 6);
  TZipFile zip;
  zip.Open(mem, TZipMode::zmWrite);
  zip.Add(std::string_view("in memory"), u"m.txt");
  zip.Close();
  EXPECT_EQ(mem.data().substr(0, 6), "prefix");
  // Writing moved the position, so it is set back to the archive's first byte before the stream is
  // opened for reading.
  mem.Seek(6);
  zip.Open(mem, TZipMode::zmRead);
  EXPECT_EQ(zip.Read(u"m.txt"), "in memory");
}

}  // namespace
}  // namespace sorvane

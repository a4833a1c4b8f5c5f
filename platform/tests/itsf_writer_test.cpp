// Containers are read back with independent readers (chmlib's tools and
// 7-Zip), which must list every file and give back exactly our bytes.
#include "platform/itsf_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "platform/spawn.h"
#include "platform/tests/support/child_process.h"
#include "support/temp_home.h"

namespace sorvane::platform {
namespace {

using testing::RunChild;
using testing::TChildStream;
using testing::TempHome;

// Standard error is merged into the returned text, so a tool's complaint shows up in the failure
// message. The exit status is not looked at; tests judge a run by its text or by the files it
// left. Paths go into the command between single quotes, so a path must not hold one itself.
std::string RunTool(const std::string& command) {
  return RunChild({.argv = {"/bin/sh", "-c", command}, .errors = TChildStream::Output}).output;
}

// Steps by 7 modulo 251, so the bytes run through all values 0 to 250 before they repeat: seed 1
// gives 1, 8, 15 and so on. Since 251 is prime, the repeat does not line up with power-of-two
// block sizes, and data read from a wrong block differs.
std::string Pattern(std::size_t size, int seed) {
  std::string data;
  for (std::size_t i = 0; i < size; ++i) data.push_back(static_cast<char>((i * 7 + seed) % 251));
  return data;
}

class ItsfWriterTest : public ::testing::Test {
 protected:
  TempHome home_;
  // Built from home_, so it has to stay declared after it: members are initialised in order of
  // declaration.
  std::string path_ = home_.root() + "/out.chm";

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing tool is reported by
    // name instead of as a puzzling content mismatch.
    for (const char* tool : {"enum_chmLib", "extract_chmLib", "test_chmLib", "7z"})
      ASSERT_FALSE(FindProgramOnPath(tool).empty()) << tool << " missing: run scripts/install-deps";
  }

  // The stream is a temporary, destroyed at the end of the statement. That flushes and closes the
  // file before any tool opens it, and opening it again for a later container truncates the
  // earlier one.
  void Save(const ItsfWriter& writer) { std::ofstream(path_, std::ios::binary) << writer.Build(); }

  // Names listed by enum_chmLib (last column) with their section.
  std::map<std::string, int> ChmlibListing() {
    std::map<std::string, int> names;
    std::istringstream lines(RunTool("enum_chmLib '" + path_ + "'"));
    std::string line;
    while (std::getline(lines, line)) {
      // The name is taken after the last tab. Lines without a tab, or not starting with a number,
      // are headings or messages and are passed over.
      std::size_t tab = line.rfind('\t');
      if (tab == std::string::npos) continue;
      int section = -1;
      if (std::sscanf(line.c_str(), " %d", &section) == 1) names[line.substr(tab + 1)] = section;
    }
    return names;
  }
};

TEST_F(ItsfWriterTest, ChmlibAnd7ZipGiveBackEveryFileExactly) {
  // Sizes around the frame and reset boundaries of the compressed section.
  std::map<std::string, std::string> files = {
      {"/index.htm", "<html><body>Hello</body></html>"},
      {"/pics/a.png", Pattern(ItsfWriter::kFrameSize - 1, 1)},
      {"/pics/b.bin", std::string("\0\0zero\0", 7)},
      {"/pics/deeper/c.bin", Pattern(ItsfWriter::kFrameSize * 2 + 3, 2)},
      {"/empty.txt", ""},
  };
  ItsfWriter writer;
  for (const auto& [name, data] : files) ASSERT_TRUE(writer.AddFile(name, data));
  ASSERT_TRUE(writer.AddFile("/#SYSTEM", "system bytes", ItsfSection::Uncompressed));
  // Joins the map only after the loop above, so it is not added a second time as compressed, yet
  // the checks below cover it.
  files["/#SYSTEM"] = "system bytes";
  Save(writer);

  std::map<std::string, int> listed = ChmlibListing();
  for (const auto& [name, data] : files) {
    ASSERT_TRUE(listed.count(name)) << name;
    // Section 0 holds what was added as Uncompressed, section 1 the files added with the default.
    EXPECT_EQ(listed[name], name == "/#SYSTEM" ? 0 : 1) << name;
  }
  // None of these was added by the test: the writer has to make the folder entries and the
  // ::DataSpace entries itself.
  for (const char* name :
       {"/", "/pics/", "/pics/deeper/", "::DataSpace/NameList",
        "::DataSpace/Storage/MSCompressed/Content", "::DataSpace/Storage/MSCompressed/ControlData"})
    EXPECT_TRUE(listed.count(name)) << name;

  std::string chmlib_out = home_.root() + "/chmlib";
  RunTool("extract_chmLib '" + path_ + "' '" + chmlib_out + "'");
  std::string sevenzip_out = home_.root() + "/7z";
  std::string test = RunTool("7z t '" + path_ + "'");
  EXPECT_NE(test.find("Everything is Ok"), std::string::npos) << test;
  RunTool("7z x -y -o'" + sevenzip_out + "' '" + path_ + "'");
  std::string list = RunTool("7z l -slt '" + path_ + "'");
  for (const auto& [name, data] : files) {
    EXPECT_EQ(TempHome::ReadFile(chmlib_out + name), data) << name;
    EXPECT_EQ(TempHome::ReadFile(sevenzip_out + name), data) << name;
    // 7-Zip lists paths without the leading slash, hence substr(1). The newline at the end keeps a
    // longer name from matching.
    EXPECT_NE(list.find("Path = " + name.substr(1) + "\n"), std::string::npos) << name;
  }
}

TEST_F(ItsfWriterTest, WholeFramesOfDataStayReadable) {
  // A section of exactly one, two and three frames, and one byte short.
  for (std::size_t size :
       {ItsfWriter::kFrameSize, ItsfWriter::kFrameSize * 2 - 1, ItsfWriter::kFrameSize * 3}) {
    ItsfWriter writer;
    std::string data = Pattern(size, 3);
    ASSERT_TRUE(writer.AddFile("/data.bin", data));
    Save(writer);
    // Each size extracts into its own folder, so a file left by an earlier round cannot pass for
    // this one's output.
    std::string out = home_.root() + "/x" + std::to_string(size);
    RunTool("extract_chmLib '" + path_ + "' '" + out + "'");
    EXPECT_EQ(TempHome::ReadFile(out + "/data.bin"), data) << size;
    std::string test = RunTool("7z t '" + path_ + "'");
    EXPECT_NE(test.find("Everything is Ok"), std::string::npos) << size << test;
  }
}

TEST_F(ItsfWriterTest, CompressedFramesOfEveryKindReadBackExactly) {
  // Text that compresses well, noise that does not, and both in one reset
  // group, so that frames carry the decoder's state from one to the next.
  std::string text;
  // Entries differ in number and in the length of the letter run, which gives matches of many
  // lengths and distances. For i = 1 the line holds "Entry 37" and a single b; at i = 300 the run
  // length starts again from 0.
  for (int i = 0; text.size() < ItsfWriter::kFrameSize * 5; ++i)
    text += "<p class=\"entry\">Entry " + std::to_string(i * 37 % 1000) + " of the list, " +
            std::string(static_cast<std::size_t>(i % 300), "abcdefgh"[i % 8]) + "</p>\r\n";
  std::string noise;
  // A fixed seed makes the noise the same on every run. The unsigned multiplication wraps, and the
  // shift by 23 takes the byte from the high bits, because the low bits of such a generator repeat
  // after short periods.
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < ItsfWriter::kFrameSize * 3 + 100; ++i) {
    seed = seed * 1103515245 + 12345;
    noise.push_back(static_cast<char>(seed >> 23));
  }
  const std::map<std::string, std::string> files = {
      {"/a-text.htm", text},
      {"/b-noise.bin", noise},
      {"/c-text.htm", text.substr(1000, ItsfWriter::kFrameSize + 17)},
      {"/d-noise.bin", noise.substr(7, 5000)},
  };
  ItsfWriter writer;
  std::size_t total = 0;
  for (const auto& [name, data] : files) {
    ASSERT_TRUE(writer.AddFile(name, data));
    total += data.size();
  }
  Save(writer);
  const std::size_t size = TempHome::ReadFile(path_).size();
  // Noise hardly shrinks, so the bound can be met only if the text loses about half its size or
  // more: five frames of text must save at least two and a half, container overhead included.
  EXPECT_LT(size, total - text.size() / 2) << "the text is compressed";
  std::string chmlib_out = home_.root() + "/chmlib";
  RunTool("extract_chmLib '" + path_ + "' '" + chmlib_out + "'");
  std::string sevenzip_out = home_.root() + "/7z";
  std::string test = RunTool("7z t '" + path_ + "'");
  EXPECT_NE(test.find("Everything is Ok"), std::string::npos) << test;
  RunTool("7z x -y -o'" + sevenzip_out + "' '" + path_ + "'");
  for (const auto& [name, data] : files) {
    // Compared inside EXPECT_TRUE, so a mismatch names the file without printing its whole
    // content.
    EXPECT_TRUE(TempHome::ReadFile(chmlib_out + name) == data) << name;
    EXPECT_TRUE(TempHome::ReadFile(sevenzip_out + name) == data) << name;
  }
}

TEST_F(ItsfWriterTest, LargeDirectoriesGetAnIndexThatFindsEveryName) {
  ItsfWriter writer;
  const int count = 3000;
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(
        writer.AddFile("/pages/page" + std::to_string(i) + ".htm", "page " + std::to_string(i)));
  Save(writer);
  std::string bytes = TempHome::ReadFile(path_);
  // Guards the fixed offsets read below: the directory header starts at 0x78, and its depth field
  // lies at 0x78 + 0x18 = 0x90.
  ASSERT_GT(bytes.size(), 0x78u + 0x54u);
  EXPECT_EQ(bytes.substr(0x78, 4), "ITSP");
  EXPECT_EQ(static_cast<unsigned char>(bytes[0x78 + 0x18]), 2u);  // one level of index chunks

  std::map<std::string, int> listed = ChmlibListing();
  int pages = 0;
  // rfind with position 0 tests the start of the name only. The folder entry "/pages/" does not
  // match and so is not counted.
  for (const auto& [name, section] : listed) pages += name.rfind("/pages/page", 0) == 0;
  EXPECT_EQ(pages, count);
  // Looked up through the index, without regard to case.
  for (std::string name : {"/pages/page0.htm", "/PAGES/Page1234.htm", "/pages/page2999.htm"}) {
    std::string out = home_.root() + "/found";
    RunTool("test_chmLib '" + path_ + "' '" + name + "' '" + out + "'");
    // Cuts the number out of the name: "/pages/page" is 11 characters and ".htm" is 4, so the 19
    // characters of "/PAGES/Page1234.htm" leave 4, "1234".
    std::string expected = "page " + name.substr(11, name.size() - 15);
    EXPECT_EQ(TempHome::ReadFile(out), expected) << name;
    // Without this a failed lookup could leave the previous page's file in place to be read in the
    // next round.
    std::remove(out.c_str());
  }
  std::string list = RunTool("7z l '" + path_ + "'");
  EXPECT_NE(list.find(std::to_string(count) + " files"), std::string::npos) << list.substr(0, 400);
}

TEST_F(ItsfWriterTest, RefusesBadAndTakenNames) {
  ItsfWriter writer;
  EXPECT_TRUE(writer.AddFile("/Page.htm", "a"));
  EXPECT_FALSE(writer.AddFile("/page.HTM", "b"));  // taken, case aside
  EXPECT_TRUE(writer.Has("/PAGE.htm"));
  // Refused are an empty name, the bare root, a name without the leading slash, a folder name, a
  // name with a nul inside (the explicit length 4 keeps it in the string), and one a single
  // character over kMaxNameLength because of its slash.
  for (const std::string& bad :
       std::vector<std::string>{"", "/", "page.htm", "/folder/", std::string("/a\0b", 4),
                                "/" + std::string(ItsfWriter::kMaxNameLength, 'x')})
    EXPECT_FALSE(writer.AddFile(bad, "x")) << bad;
}

}  // namespace
}  // namespace sorvane::platform

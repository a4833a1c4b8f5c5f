/*
 * Runs TIconMarks on a temporary base folder and checks which pictures and labels it serves and
 * which files it keeps in AppData. A test typically changes one object through SetMarks or
 * ImportLabels and SaveLabels, then calls Load again, so that the second object can know the
 * result only from disk. Libpng decodes pictures to RGBA for pixel checks, and Bitmap builds the
 * old picture and mask files byte by byte for the conversion tests.
 */
#include "server/base/icon_marks.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/base64.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempHome;

// A decoded PNG: RGBA rows top-down.
struct TDecoded {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  // Rows are stored without gaps, four bytes a pixel: in a picture 3 wide, pixel (2, 1) starts at
  // byte (1 * 3 + 2) * 4 = 20. The coordinates are not checked, so callers stay inside width and
  // height.
  const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Uses libpng's simplified reading in two steps: the first reads the header, the second the
// pixels. False means that one of them failed; after a failed second step the sizes in out are set
// but the pixels are not to be used.
bool DecodePNG(const std::string& png, TDecoded& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  // The format has to be set between the two steps. It makes libpng convert whatever the file
  // holds to RGBA, and PNG_IMAGE_SIZE below depends on it.
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// Bitmap headers are little-endian, so the low byte goes first; Put32 likewise writes the low half
// first. 0x01020304 comes out as 04 03 02 01.
void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 255);
  s += static_cast<char>((v >> 8) & 255);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A bottom-up Windows bitmap file; rows are given top-down, already packed
// (without the padding to four bytes, which is added here).
std::string Bitmap(int width, int bits, const std::vector<std::string>& rows,
                   const std::vector<uint32_t>& palette = {}) {
  // Rounds the row up to whole 32-bit words. Three pixels of 24 bits are 72 bits, (72 + 31) / 32 =
  // 3 words or 12 bytes, so a 9-byte row gets 3 bytes of padding; at 1 bit a pixel the same width
  // takes 4 bytes.
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  std::string pixels;
  // A positive height in the header means that the bottom row comes first, hence the reverse walk.
  // A row longer than the stride would make the padding length wrap around.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row)
    pixels += *row + std::string(stride - row->size(), '\0');
  // The pixels follow the 14-byte file header, the 40-byte info header and four bytes per palette
  // colour: 54 without a palette, 62 for the two-colour mask.
  uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size()) * 4;
  std::string file = "BM";
  Put32(file, offset + static_cast<uint32_t>(pixels.size()));
  Put32(file, 0);
  Put32(file, offset);
  Put32(file, 40);
  Put32(file, static_cast<uint32_t>(width));
  Put32(file, static_cast<uint32_t>(rows.size()));
  Put16(file, 1);
  Put16(file, static_cast<uint32_t>(bits));
  Put32(file, 0);
  Put32(file, static_cast<uint32_t>(pixels.size()));
  Put32(file, 2835);
  Put32(file, 2835);
  Put32(file, static_cast<uint32_t>(palette.size()));
  Put32(file, 0);
  for (uint32_t color : palette) Put32(file, color);
  return file + pixels;
}

class IconMarksTest : public ::testing::Test {
 protected:
  // Both paths end in a slash, as the tests append file names to them directly.
  IconMarksTest() : base_(home_.root() + "/base/"), app_(base_ + "AppData/") {
    fs::create_directories(app_);
  }

  // Gives a new object that has read the folder as it is now, so a test can tell what was stored
  // from what is merely in memory.
  std::unique_ptr<TIconMarks> Load() {
    auto marks = std::make_unique<TIconMarks>();
    marks->load(Utf8ToWide(base_));
    return marks;
  }
  std::vector<std::string> AppFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(app_))
      names.push_back(e.path().filename().string());
    // A directory is listed in no particular order; sorting lets the tests compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The caller keeps the returned object in a variable, because the parameters of SetMarks take a
  // plain pointer to it.
  static std::unique_ptr<TJSONData> Labels(const std::string& json) { return ParseJSON(json); }

  // Members are initialised in the order of declaration, and the two paths are built from home_,
  // so it has to stay first.
  TempHome home_;
  std::string base_;
  std::string app_;
};

TEST_F(IconMarksTest, NewBaseServesTheBuiltInPictures) {
  auto marks = Load();
  EXPECT_EQ(marks->MarksDir(), Utf8ToWide(app_));
  EXPECT_EQ(marks->MarksSet1(), marks->DefMarksSet1());
  TJSONData out;
  marks->GetMarks(out);
  EXPECT_EQ(out.GetStr(u"marksSet1"), out.GetStr(u"marksSet1Def"));
  // rfind with position 0 can match at the very start alone, which makes it a test for a prefix.
  EXPECT_EQ(out.GetStr(u"marksSet1").rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(out.GetStrFromBase64(u"marksSet2"), marks->MarksSet2());
  ASSERT_TRUE(out.GetObject(u"labels"));
  EXPECT_EQ(out.GetObject(u"labels")->count(), 0);

  TDecoded set1, set2;
  ASSERT_TRUE(DecodePNG(marks->DefMarksSet1(), set1));
  ASSERT_TRUE(DecodePNG(marks->MarksSet2(), set2));
  EXPECT_EQ(set1.width, kMarkSize * kMarksSet1Count);
  EXPECT_EQ(set1.height, kMarkSize);
  EXPECT_EQ(set2.width, kMarkSize * kMarksSet2Count);
  // Each mark is drawn: its centre is opaque, its corner clear.
  for (int i = 0; i < kMarksSet1Count; ++i) {
    EXPECT_EQ(set1.At(i * kMarkSize + 8, 8)[3], 255) << i;
    EXPECT_EQ(set1.At(i * kMarkSize, 0)[3], 0) << i;
  }
  // Loading and serving the built-in pictures must not write anything into the base.
  EXPECT_TRUE(AppFiles().empty());
}

TEST_F(IconMarksTest, LabelsAreStoredAndReadBack) {
  auto marks = Load();
  int notified = 0;
  marks->OnChanged = [&notified] { ++notified; };
  // Two of these four entries are kept: the empty label and the key that names no mark are
  // dropped, hence the counts of 2 below.
  auto given = Labels(R"({"mark1":"Urgent","mark3":"Caf\u00e9","mark2":"","other":"x"})");
  TSetMarksParams params;
  params.labels = given.get();
  EXPECT_TRUE(marks->SetMarks(params));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(AppFiles(), std::vector<std::string>{"marks.dat"});

  std::string file = TempHome::ReadFile(app_ + "marks.dat");
  // The comparison stops at "Date=" because the value after it changes from run to run.
  EXPECT_EQ(file.rfind("Stream 1.2 File\r\n[Object]\r\nType=6\r\nDate=", 0), 0u) << file;
  size_t at = file.find("[Object]\r\nType=7\r\nmarks=");
  ASSERT_NE(at, std::string::npos);
  // 24 is the length of the searched text: 8 + 2 for the first line, 6 + 2 for the second and 6
  // for "marks=". The value runs from there to the end of its line.
  std::string encoded = file.substr(at + 24, file.find("\r\n", at + 24) - at - 24);
  auto stored = ParseJSON(Base64Decode(encoded));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->count(), 2);
  EXPECT_EQ(stored->GetWideStr(u"mark3"), u"Caf\u00e9");

  auto reloaded = Load();
  EXPECT_EQ(reloaded->labels().count(), 2);
  EXPECT_EQ(reloaded->labels().GetStr(u"mark1"), "Urgent");
  EXPECT_EQ(reloaded->labels().GetWideStr(u"mark3"), u"Caf\u00e9");

  // The same labels again: nothing written, nobody told.
  auto same = Labels(R"({"mark3":"Caf\u00e9","mark1":"Urgent","mark9":""})");
  params.labels = same.get();
  // With the file out of the way, a needless write would show as a new marks.dat.
  fs::remove(app_ + "marks.dat");
  EXPECT_FALSE(marks->SetMarks(params));
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(AppFiles().empty());

  // All labels empty: the file goes, numbered copies too.
  ASSERT_TRUE(marks->SaveLabels());
  std::ofstream(app_ + "marks(1).dat") << "Stream 1.2 File\r\n";
  auto empty = Labels(R"({"mark1":""})");
  params.labels = empty.get();
  EXPECT_TRUE(marks->SetMarks(params));
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(AppFiles().empty());
  EXPECT_EQ(Load()->labels().count(), 0);
}

TEST_F(IconMarksTest, NewestMarksFileWinsAndBrokenOnesReadEmpty) {
  auto marks = Load();
  auto first = Labels(R"({"mark1":"old"})");
  marks->ImportLabels(*first);
  ASSERT_TRUE(marks->SaveLabels());
  fs::copy_file(app_ + "marks.dat", app_ + "marks(1).dat");
  auto second = Labels(R"({"mark1":"new"})");
  marks->ImportLabels(*second);
  ASSERT_TRUE(marks->SaveLabels());
  // Saving also clears away the numbered copy, which still holds the old label.
  EXPECT_EQ(AppFiles(), std::vector<std::string>{"marks.dat"});
  EXPECT_EQ(Load()->labels().GetStr(u"mark1"), "new");

  std::ofstream(app_ + "marks.dat", std::ios::trunc) << "garbage without sections";
  EXPECT_EQ(Load()->labels().count(), 0);
  std::ofstream(app_ + "marks.dat", std::ios::trunc)
      << "Stream 1.2 File\r\n[Object]\r\nType=7\r\nmarks=!!notbase64";
  EXPECT_EQ(Load()->labels().count(), 0);
}

TEST_F(IconMarksTest, CustomSet1IsStoredAndRemoved) {
  auto marks = Load();
  std::string custom = BuiltInMarksSet2();  // any PNG that differs from the built-in set 1
  TSetMarksParams params;
  params.MarksSet1 = custom;
  EXPECT_TRUE(marks->SetMarks(params));
  EXPECT_EQ(TempHome::ReadFile(app_ + "marks.png"), custom);
  EXPECT_FALSE(marks->SetMarks(params));  // unchanged
  EXPECT_EQ(Load()->MarksSet1(), custom);

  params.DeleteCustomSet1 = true;  // wins over a picture given with it
  // The picture from the first call is still in params, so this call asks for both things at once.
  EXPECT_TRUE(marks->SetMarks(params));
  EXPECT_FALSE(fs::exists(app_ + "marks.png"));
  EXPECT_EQ(marks->MarksSet1(), marks->DefMarksSet1());
  EXPECT_EQ(Load()->MarksSet1(), marks->DefMarksSet1());
}

TEST_F(IconMarksTest, MissingAppDataFolderIsCreatedOnWrite) {
  fs::remove_all(app_);
  // Loading copes with the missing folder; the folder has to come back with the first write.
  auto marks = Load();
  auto labels = Labels(R"({"mark2":"two"})");
  TSetMarksParams params;
  params.labels = labels.get();
  params.MarksSet1 = BuiltInMarksSet2();
  EXPECT_TRUE(marks->SetMarks(params));
  EXPECT_EQ(AppFiles(), (std::vector<std::string>{"marks.dat", "marks.png"}));
}

// Pixels are stored blue, green, red, so "\0\0\xff" is red. The strings carry explicit lengths
// because they contain zero bytes, which would end a plain literal early.
TEST_F(IconMarksTest, LegacyBitmapPairIsConvertedOnce) {
  // 3 x 2 pixels, 24 bits: red, green, blue / white, black, grey.
  std::string picture = Bitmap(3, 24,
                               {std::string("\0\0\xff\0\xff\0\xff\0\0", 9),
                                std::string("\xff\xff\xff\0\0\0\x80\x80\x80", 9)});
  // 1-bit mask, black opaque: row 0 = 0 1 0, row 1 = 1 0 0.
  std::string mask =
      Bitmap(3, 1, {std::string("\x40", 1), std::string("\x80", 1)}, {0x000000, 0xFFFFFF});
  std::ofstream(app_ + "marksi.bmp", std::ios::binary) << picture;
  // In the mask the leftmost pixel is the highest bit: 0x40 is 0100 0000, which marks the middle
  // pixel of row 0 with colour 1, white, and so makes it transparent.
  std::ofstream(app_ + "marksm.bmp", std::ios::binary) << mask;

  auto marks = Load();
  // After a successful conversion the two bitmaps are gone and marks.png alone stands for them.
  EXPECT_EQ(AppFiles(), std::vector<std::string>{"marks.png"});
  EXPECT_EQ(TempHome::ReadFile(app_ + "marks.png"), marks->MarksSet1());
  TDecoded png;
  ASSERT_TRUE(DecodePNG(marks->MarksSet1(), png));
  ASSERT_EQ(png.width, 3);
  ASSERT_EQ(png.height, 2);
  struct Expect {
    int x, y;
    uint8_t r, g, b, a;
  } expected[] = {{0, 0, 255, 0, 0, 255},   {1, 0, 0, 255, 0, 0}, {2, 0, 0, 0, 255, 255},
                  {0, 1, 255, 255, 255, 0}, {1, 1, 0, 0, 0, 255}, {2, 1, 128, 128, 128, 255}};
  for (const Expect& e : expected) {
    SCOPED_TRACE(std::to_string(e.x) + "," + std::to_string(e.y));
    const uint8_t* p = png.At(e.x, e.y);
    EXPECT_EQ(p[3], e.a);
    // The colour under a transparent pixel is left open; just its alpha counts.
    if (e.a) {
      EXPECT_EQ(p[0], e.r);
      EXPECT_EQ(p[1], e.g);
      EXPECT_EQ(p[2], e.b);
    }
  }
  // Afterwards marks.png is read.
  EXPECT_EQ(Load()->MarksSet1(), marks->MarksSet1());
}

TEST_F(IconMarksTest, UnreadableLegacyPairIsLeftAlone) {
  // Both files start with the right signature but are far too short for the 54 bytes of headers.
  std::ofstream(app_ + "marksi.bmp") << "BM not really";
  std::ofstream(app_ + "marksm.bmp") << "BM";
  auto marks = Load();
  EXPECT_EQ(marks->MarksSet1(), marks->DefMarksSet1());
  // A pair that cannot be converted must stay on disk, and no marks.png may appear in its place.
  EXPECT_EQ(AppFiles(), (std::vector<std::string>{"marksi.bmp", "marksm.bmp"}));
  // Sizes that differ are refused as well.
  EXPECT_TRUE(
      BitmapPairToPNG(Bitmap(1, 24, {std::string(3, '\0')}), Bitmap(2, 24, {std::string(6, '\0')}))
          .empty());
}

}  // namespace
}  // namespace sorvane

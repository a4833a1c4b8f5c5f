// The extension's save record, its thumbnail and the version text.
#include "server/tasks/extension_actions.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/base64.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/test_files.h"

namespace sorvane {
namespace {

using platform::testing::TempHome;
using sorvane::testing::TwoColourPng;

struct TDecoded {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

TDecoded DecodeJpeg(const std::string& jpeg) {
  TDecoded out;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &out.rgb[static_cast<size_t>(info.output_scanline) * out.width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

TEST(ExtensionThumbnailTest, TallPicturesGiveTheirTopSquare) {
  const std::string thumb = ScreenshotThumbnail(TwoColourPng(1000, 3000, 1000), 150, 85);
  ASSERT_FALSE(thumb.empty());
  const TDecoded picture = DecodeJpeg(thumb);
  EXPECT_EQ(picture.width, 150);
  EXPECT_EQ(picture.height, 150);
  // Only the red top 1000 x 1000 square is in it: the bottom row is red too.
  const uint8_t* bottom = &picture.rgb[(149 * 150 + 75) * 3];
  EXPECT_GT(bottom[0], 200);
  EXPECT_LT(bottom[2], 60);

  const TDecoded wide = DecodeJpeg(ScreenshotThumbnail(TwoColourPng(1000, 500, 250), 150, 85));
  EXPECT_EQ(wide.width, 150);
  EXPECT_EQ(wide.height, 75);
  // The whole picture, scaled: red above, blue below.
  EXPECT_GT(wide.rgb[(5 * 150 + 75) * 3], 200);
  EXPECT_GT(wide.rgb[(70 * 150 + 75) * 3 + 2], 200);

  EXPECT_TRUE(ScreenshotThumbnail("not a picture", 150, 85).empty());
}

TEST(ExtensionVersionTest, ThirdNumberIsLeftOut) {
  EXPECT_EQ(WideToUtf8(ServerVersionText(u"1.14.0.3030")), "1.14.3030");
  EXPECT_EQ(WideToUtf8(ServerVersionText(u"2.1")), "2.1.0");
}

TEST(ExtensionMarkerTest, MarkerGoesFromBodyAndItsFrames) {
  std::string html =
      "<html><head><iframe qdzq_id=\"h\"></iframe></head><body qdzq_id=\"1\" class=\"c\">"
      "<iframe src=\"a.htm\" qdzq_id=\"2\"></iframe><p qdzq_id=\"3\">x</p></body></html>";
  ASSERT_TRUE(RemoveMarkerAttributes(html, u"http://example.com/"));
  EXPECT_EQ(html.find("qdzq_id=\"1\""), std::string::npos) << html;
  EXPECT_EQ(html.find("qdzq_id=\"2\""), std::string::npos) << html;
  // Only BODY and the frames inside it.
  EXPECT_NE(html.find("qdzq_id=\"h\""), std::string::npos) << html;
  EXPECT_NE(html.find("qdzq_id=\"3\""), std::string::npos) << html;
  EXPECT_NE(html.find("class=\"c\""), std::string::npos) << html;
  std::string css = "body { color: red }";
  EXPECT_FALSE(RemoveMarkerAttributes(css, u""));
  EXPECT_EQ(css, "body { color: red }");
}

class SaveRecordTest : public ::testing::Test {
 protected:
  static std::unique_ptr<TJSONData> Record(const std::string& json) { return ParseJSON(json); }
  TempHome home;
};

TEST_F(SaveRecordTest, MainFileMetadataAndResources) {
  const std::string title(300, 'w');
  std::string longTitle;
  for (int i = 0; i < 40; ++i) longTitle += "word" + std::to_string(i) + " ";
  const std::string json =
      "{\"main\":{\"data\":\"" + Base64Encode("<html><body qdzq_id=\"1\">hi</body></html>") +
      "\",\"url\":\"http://example.com/caf%C3%A9.html\",\"mime\":\"text/html\","
      "\"chset\":\"utf-8\",\"title\":\"" +
      longTitle +
      "&#65;\\u0001x\","
      "\"comment\":\"a\\rb\\nc\\u0002\",\"keywords\":\"k1\\u0003  k2\",\"author\":\"A\\r\\nB\","
      "\"catId\":1},"
      "\"files\":[{\"data\":\"" +
      Base64Encode("body{}") +
      "\",\"url\":\"s.css\",\"mime\":\"text/css\"},"
      "{\"data\":\"\",\"url\":\"empty.png\"},"
      "{\"data\":\"data:image/png;base64," +
      Base64Encode("PNGDATA") + "\",\"url\":\"p%20q.png\"}]}";
  TSaveFromChrome save;
  save.ParseData(*Record(json));
  EXPECT_EQ(save.SaveAs, saSave);
  EXPECT_EQ(save.CatId, 2);
  const TItemData& item = *save.ItemData;
  EXPECT_EQ(item.content.MainFile.data, "<html><body>hi</body></html>");
  EXPECT_EQ(WideToUtf8(item.content.MainFile.url), "http://example.com/caf\xc3\xa9.html");
  EXPECT_EQ(WideToUtf8(item.MetaData.url), "http://example.com/caf\xc3\xa9.html");
  EXPECT_LE(item.MetaData.title.size(), 200u);
  EXPECT_EQ(item.MetaData.title.find(u"  "), std::u16string::npos);
  EXPECT_EQ(WideToUtf8(item.MetaData.title.substr(0, 6)), "word0 ");
  EXPECT_EQ(WideToUtf8(item.MetaData.comment), "a\r\nb\r\nc");
  EXPECT_EQ(WideToUtf8(item.MetaData.KeyWords), "k1 k2");
  EXPECT_EQ(WideToUtf8(item.citation.Author), "A  B");
  ASSERT_EQ(item.content.files.size(), 2u);
  EXPECT_EQ(item.content.files[0].data, "body{}");
  EXPECT_EQ(item.content.files[1].data, "PNGDATA");
  EXPECT_EQ(WideToUtf8(item.content.files[1].url), "p q.png");
  EXPECT_TRUE(item.thumbnail.empty());
  EXPECT_EQ(item.MetaData.IconMark, mkStandard);
}

TEST_F(SaveRecordTest, KindsTargetsAndSkippedParts) {
  TSaveFromChrome none;
  none.ParseData(*Record("{\"main\":{\"data\":\"\",\"catId\":7},\"files\":[{\"data\":\"" +
                         Base64Encode("x") + "\"}],\"screenShot\":\"" + Base64Encode("bad") +
                         "\"}"));
  EXPECT_TRUE(none.ItemData->content.MainFile.data.empty());
  EXPECT_TRUE(none.ItemData->content.files.empty());
  EXPECT_EQ(none.CatId, 7);
  EXPECT_TRUE(none.ItemData->thumbnail.empty());

  TSaveFromChrome replace;
  replace.ParseData(*Record("{\"saveAs\":\"replace\",\"main\":{\"catId\":-3}}"));
  EXPECT_EQ(replace.SaveAs, saReplace);
  EXPECT_EQ(replace.CatId, 2);

  TSaveFromChrome disk;
  disk.ParseData(
      *Record("{\"saveAs\":\"todisk\",\"main\":{\"fileName\":\"/tmp/x\\\\y.mht\","
              "\"arcType\":\"3\",\"chmLangID\":\"1031\"}}"));
  EXPECT_EQ(disk.SaveAs, saToDisk);
  EXPECT_EQ(WideToUtf8(disk.ExportFName), "/tmp/x/y.mht");
  EXPECT_EQ(disk.atype, 3);
  EXPECT_EQ(GetAppSetInt(TAppSets::kChmLangId), 1031);

  TSaveFromChrome other;
  other.ParseData(*Record("{\"saveAs\":\"ToDisk\"}"));
  EXPECT_EQ(other.SaveAs, saSave);
}

}  // namespace
}  // namespace sorvane

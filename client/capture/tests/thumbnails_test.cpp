// Thumbnails: scaled to the width with the proportions kept and cut to the
// height from the top, as JPEG of the asked quality; made from picture
// bytes or from what a tab's view shows through the page access.
#include "client/capture/thumbnails.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>

#include "client/capture/item_to_save.h"
#include "client/capture/live_page.h"
#include "client/capture/tests/support/thumbnail_options.h"
#include "common/picture_codec.h"

namespace sorvane::capture {
namespace {

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

// A picture whose first band_rows rows are red and the rest blue.
TBitmap Banded(int32_t width, int32_t height, int32_t band_rows) {
  TBitmap bitmap(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) bitmap.SetColor(x, y, y < band_rows ? kRed : kBlue);
  return bitmap;
}

TBitmap Decoded(const std::string& jpeg) {
  TBitmap bitmap;
  EXPECT_TRUE(DecodePictureOnBackground(jpeg, 0, bitmap)) << "not a picture";
  return bitmap;
}

// Within what JPEG changes of a flat colour.
bool Near(uint32_t color, uint32_t expected) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int>((color >> shift) & 0xFF) -
                 static_cast<int>((expected >> shift) & 0xFF)) > 40)
      return false;
  return true;
}

TEST(Thumbnail, IsScaledToTheWidthAndCutToTheHeightFromTheTop) {
  const struct {
    int32_t width, height, band;  // the picture, its red rows
    int32_t box_width, box_height;
    int32_t out_width, out_height;
    uint32_t bottom;  // colour of the thumbnail's last row
  } cases[] = {
      {800, 600, 150, 150, 150, 150, 113, kBlue},  // wider than high: nothing cut
      {1000, 200, 50, 150, 150, 150, 30, kBlue},   // a strip
      {100, 400, 100, 150, 150, 150, 150, kRed},   // taller: only the top red rows stay
      {800, 600, 150, 200, 100, 200, 100, kBlue},  // a flat box cuts a wide picture too
      {3, 1000, 3, 150, 150, 150, 150, kRed},      // a sliver: its top three rows
      {40, 40, 20, 150, 150, 150, 150, kBlue},     // smaller: scaled up to the width
      {1000, 1, 1, 150, 150, 150, 1, kRed},        // never below one row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " into " +
                 std::to_string(c.box_width) + "x" + std::to_string(c.box_height));
    const std::string jpeg =
        ThumbnailFromBitmap(Banded(c.width, c.height, c.band), c.box_width, c.box_height, 90);
    ASSERT_FALSE(jpeg.empty());
    const TBitmap thumbnail = Decoded(jpeg);
    EXPECT_EQ(thumbnail.Width(), c.out_width);
    EXPECT_EQ(thumbnail.Height(), c.out_height);
    if (thumbnail.Empty()) continue;
    EXPECT_TRUE(Near(thumbnail.Color(thumbnail.Width() / 2, 0), kRed));
    EXPECT_TRUE(Near(thumbnail.Color(thumbnail.Width() / 2, thumbnail.Height() - 1), c.bottom));
  }
}

TEST(Thumbnail, NothingForAnEmptyPictureOrBox) {
  EXPECT_TRUE(ThumbnailFromBitmap(TBitmap(), 150, 150, 85).empty());
  const TBitmap picture = Banded(10, 10, 5);
  EXPECT_TRUE(ThumbnailFromBitmap(picture, 0, 150, 85).empty());
  EXPECT_TRUE(ThumbnailFromBitmap(picture, 150, 0, 85).empty());
  EXPECT_TRUE(ThumbnailFromBitmap(picture, -5, 150, 85).empty());
}

TEST(Thumbnail, TheQualityIsTheOneAsked) {
  // Noise shows the quality in the size of the JPEG.
  TBitmap noise(150, 150);
  uint32_t seed = 7;
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 150; ++x) {
      seed = seed * 1103515245 + 12345;
      noise.SetColor(x, y, 0xFF000000 | (seed >> 8));
    }
  const std::string low = ThumbnailFromBitmap(noise, 150, 150, 10);
  const std::string high = ThumbnailFromBitmap(noise, 150, 150, 95);
  ASSERT_FALSE(low.empty());
  EXPECT_GT(high.size(), low.size() * 2);
}

std::string Png(const TBitmap& bitmap, bool transparent) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.Width());
  image.height = static_cast<png_uint_32>(bitmap.Height());
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels = bitmap.Bytes();
  if (transparent)
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string png(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr));
  png.resize(size);
  return png;
}

TEST(Thumbnail, FromPictureBytes) {
  const TBitmap red = Banded(60, 30, 30);
  std::string jpeg;
  ASSERT_TRUE(BitmapToJpeg(red, 90, jpeg));
  for (const std::string& picture : {jpeg, Png(red, false)}) {
    const TBitmap thumbnail = Decoded(MakeThumbnailFromData(picture, 150, 150, 85));
    EXPECT_EQ(thumbnail.Width(), 150);
    EXPECT_EQ(thumbnail.Height(), 75);
    if (!thumbnail.Empty()) {
      EXPECT_TRUE(Near(thumbnail.Color(75, 37), kRed));
    }
  }
  // Transparent parts show on white.
  const TBitmap clear = Decoded(MakeThumbnailFromData(Png(red, true), 150, 150, 85));
  if (!clear.Empty()) {
    EXPECT_TRUE(Near(clear.Color(75, 37), 0xFFFFFFFF));
  }
  // Bytes that are no picture we read give none.
  EXPECT_TRUE(MakeThumbnailFromData("GIF89a\x01\0\x01\0\0\0\0;", 150, 150, 85).empty());
  EXPECT_TRUE(MakeThumbnailFromData("", 150, 150, 85).empty());
}

// A tab whose view shows a picture.
class TDrawingAccess : public platform::browser::TPageAccess {
 public:
  std::optional<std::string> Snapshot(platform::browser::TabId, std::string*) override {
    return std::nullopt;
  }
  std::optional<std::string> RunScript(platform::browser::TabId, const std::string&,
                                       const std::string&, std::string*) override {
    return std::nullopt;
  }
  bool ResourceContent(platform::browser::TabId, const std::string&, std::string&,
                       std::string&) override {
    return false;
  }
  std::optional<TViewPicture> ViewPicture(platform::browser::TabId tab,
                                          std::string* error) override {
    asked_tab = tab;
    if (!picture && error) *error = "not on screen";
    return picture;
  }

  std::optional<TViewPicture> picture;
  platform::browser::TabId asked_tab = 0;
};

TViewPicture Picture(const TBitmap& bitmap) {
  TViewPicture picture;
  picture.width = bitmap.Width();
  picture.height = bitmap.Height();
  picture.pixels.assign(bitmap.Bytes().begin(), bitmap.Bytes().end());
  return picture;
}

TEST(Thumbnail, FromTheTabsView) {
  TDrawingAccess access;
  access.picture = Picture(Banded(300, 200, 100));
  TLivePage page(4, &access);
  // The arguments go quality, height, width.
  const TBitmap thumbnail = Decoded(CaptureBrowserThumbnail(&page, 85, 150, 150));
  EXPECT_EQ(access.asked_tab, 4u);
  EXPECT_EQ(thumbnail.Width(), 150);
  EXPECT_EQ(thumbnail.Height(), 100);
  if (!thumbnail.Empty()) {
    EXPECT_TRUE(Near(thumbnail.Color(75, 10), kRed));
    EXPECT_TRUE(Near(thumbnail.Color(75, 90), kBlue));
  }

  // A view not on screen, a picture whose bytes don't fit its size, a host
  // that draws nothing, no tab: no thumbnail.
  access.picture.reset();
  EXPECT_TRUE(CaptureBrowserThumbnail(&page, 85, 150, 150).empty());
  access.picture = Picture(Banded(300, 200, 100));
  access.picture->pixels.resize(access.picture->pixels.size() - 4);
  EXPECT_TRUE(CaptureBrowserThumbnail(&page, 85, 150, 150).empty());
  class TBlindAccess : public TDrawingAccess {
   public:
    std::optional<TViewPicture> ViewPicture(platform::browser::TabId tab,
                                            std::string* error) override {
      return TPageAccess::ViewPicture(tab, error);
    }
  } blind;
  blind.picture = Picture(Banded(300, 200, 100));
  TLivePage blind_page(4, &blind);
  EXPECT_TRUE(CaptureBrowserThumbnail(&blind_page, 85, 150, 150).empty());
  EXPECT_TRUE(CaptureBrowserThumbnail(nullptr, 85, 150, 150).empty());
}

TEST(Thumbnail, TheHostsCaptureLooksAtTheJobsTabWhenAsked) {
  TDrawingAccess access;
  access.picture = Picture(Banded(300, 300, 300));
  TLivePage page(2, &access);
  TVoduvirItem job(nullptr);
  const TThumbnailCapture capture = TabThumbnail(job);
  EXPECT_TRUE(capture(150, 150, 85).empty()) << "a job without a tab";
  // The tab comes after the capture was handed on.
  job.IE = &page;
  const TBitmap thumbnail = Decoded(capture(120, 60, 85));
  EXPECT_EQ(thumbnail.Width(), 120);
  EXPECT_EQ(thumbnail.Height(), 60);
  EXPECT_EQ(access.asked_tab, 2u);
}

TEST(Thumbnail, TheSizeIsTheConnectionsOrTheSettingsDefault) {
  const testing::TThumbnailConn conn(120, 90, 70);
  const TThumbnailSize options = ConnThumbnailSize(&conn);
  EXPECT_EQ(options.width, 120);
  EXPECT_EQ(options.height, 90);
  EXPECT_EQ(options.quality, 70);
  const TThumbnailSize defaults = ConnThumbnailSize(nullptr);
  EXPECT_EQ(defaults.width, 150);
  EXPECT_EQ(defaults.height, 150);
  EXPECT_EQ(defaults.quality, 85);
}

}  // namespace
}  // namespace sorvane::capture

/*
 * Turns a tab's view or a picture's bytes into a JPEG thumbnail. Both routes first produce a
 * TBitmap and end in ThumbnailFromBitmap, which does the scaling, cutting and encoding. A failure
 * on the way comes out as an empty string, so callers test for that instead of catching an error.
 */
#include "client/capture/thumbnails.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "client/capture/item_to_save.h"
#include "client/capture/live_page.h"
#include "client/core/conn.h"
#include "common/app_settings.h"
#include "common/logger.h"
#include "common/picture_codec.h"

namespace sorvane::capture {

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// The bitmap's first count rows, as a bitmap of their own.
TBitmap TopRows(const TBitmap& bitmap, int32_t count) {
  // count must not exceed the bitmap's height, since rows are read unchecked; the caller clamps
  // it.
  TBitmap top(bitmap.Width(), count);
  const size_t row = static_cast<size_t>(bitmap.Width()) * 4;
  for (int32_t y = 0; y < count; ++y) std::memcpy(top.Pixel(0, y), bitmap.Pixel(0, y), row);
  return top;
}

// The seam's picture as our bitmap; empty when its bytes don't match its
// size.
TBitmap ToBitmap(const TViewPicture& picture) {
  TBitmap bitmap;
  // The copy below takes its length from pixels, so this match with four bytes a pixel keeps it
  // inside the bitmap. Widening before multiplying avoids 32-bit overflow.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() !=
          static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
    return bitmap;
  bitmap.SetSize(picture.width, picture.height);
  std::memcpy(bitmap.Pixel(0, 0), picture.pixels.data(), picture.pixels.size());
  return bitmap;
}

}  // namespace

TThumbnailSize ConnThumbnailSize(const client::TConn* conn) {
  if (conn != nullptr && conn->ConnData != nullptr)
    return {conn->ConnData->FTHUMBWidth, conn->ConnData->FTHUMBHeight,
            conn->ConnData->FTHUMBQuality};
  const int32_t side = AppSetRow(TAppSets::kThumbSize).DefInt;
  return {side, side, AppSetRow(TAppSets::kThumbQuality).DefInt};
}

std::string ThumbnailFromBitmap(const TBitmap& bitmap, int32_t width, int32_t height,
                                int32_t quality) {
  if (bitmap.Empty() || width <= 0 || height <= 0) return {};
  const double scale = static_cast<double>(width) / bitmap.Width();
  // A very flat picture would round to no rows: 2000x3 at width 150 gives 0.225, raised to 1.
  const auto scaled_height =
      std::max<int64_t>(std::llround(static_cast<double>(bitmap.Height()) * scale), 1);
  TBitmap thumbnail;
  try {
    // At 150x150, a 1200x800 view scales by 0.125 to 150x100 and is kept whole. An 800x1600 view
    // would become 300 high, so its top 150 / 0.1875 = 800 rows are scaled to 150x150.
    if (scaled_height <= height) {
      ResizeBitmap(width, static_cast<int32_t>(scaled_height), bitmap, thumbnail);
    } else {
      // Only the rows that end up in the picture are scaled.
      const auto rows = std::clamp<int64_t>(std::llround(height / scale), 1, bitmap.Height());
      ResizeBitmap(width, height, TopRows(bitmap, static_cast<int32_t>(rows)), thumbnail);
    }
  } catch (const std::bad_alloc&) {
    // A thumbnail size too large for memory: no thumbnail, and the save
    // goes on without one.
    return {};
  }
  std::string jpeg;
  if (!BitmapToJpeg(thumbnail, quality, jpeg)) return {};
  return jpeg;
}

std::string MakeThumbnailFromData(std::string_view data, int32_t width, int32_t height,
                                  int32_t quality) {
  TBitmap bitmap;
  if (!DecodePictureOnBackground(data, kWhite, bitmap)) return {};
  return ThumbnailFromBitmap(bitmap, width, height, quality);
}

std::string CaptureBrowserThumbnail(TLivePage* page, int32_t quality, int32_t height,
                                    int32_t width) {
  if (page == nullptr) return {};
  std::string error;
  const std::optional<TViewPicture> picture = page->ViewPicture(&error);
  if (!picture) {
    LogTextA("No window thumbnail: " + error);
    return {};
  }
  // A picture whose size and bytes disagree arrives here as an empty bitmap and yields an empty
  // string without a log line.
  return ThumbnailFromBitmap(ToBitmap(*picture), width, height, quality);
}

TThumbnailCapture TabThumbnail(const TVoduvirItem& job) {
  // The job is held by reference, so it must outlive the returned function. Quality, height and
  // width are passed in reverse order, and as all are int32_t the compiler won't notice a swap.
  return [&job](int32_t width, int32_t height, int32_t quality) {
    return CaptureBrowserThumbnail(job.IE, quality, height, width);
  };
}

}  // namespace sorvane::capture

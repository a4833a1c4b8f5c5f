// An item's thumbnail: a picture scaled to the thumbnail width with its
// proportions kept, cut to the thumbnail height from the top, as a JPEG.
// It is drawn from the tab's view (the window thumbnail of saved pages and
// bookmarks) or made from a saved picture's bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/bitmap.h"

namespace sorvane::client {
class TConn;
}

namespace sorvane::capture {

class TLivePage;
class TVoduvirItem;

// What a saver asks of the window: a thumbnail of that width, height and
// JPEG quality; empty when none can be taken.
using TThumbnailCapture =
    std::function<std::string(int32_t width, int32_t height, int32_t quality)>;

struct TThumbnailSize {
  int32_t width = 0;
  int32_t height = 0;
  int32_t quality = 0;
};

// The connection's thumbnail options; the settings' defaults without them.
TThumbnailSize ConnThumbnailSize(const client::TConn* conn);

// The bitmap scaled to the width, its proportions kept, and cut to the
// height from the top, as a JPEG of that quality; empty for an empty
// bitmap, a width or height below 1, or an encoder failure.
std::string ThumbnailFromBitmap(const TBitmap& bitmap, int32_t width, int32_t height,
                                int32_t quality);

// The same from a PNG or JPEG picture's bytes (transparent parts on
// white); empty when the bytes do not decode.
std::string MakeThumbnailFromData(std::string_view data, int32_t width, int32_t height,
                                  int32_t quality);

// The same from what the tab's view shows; empty without a tab or when the
// host can't draw it.
std::string CaptureBrowserThumbnail(TLivePage* page, int32_t quality, int32_t height,
                                    int32_t width);

// The capture a host's runners hand to the savers: the view of the job's
// tab, looked up when the saver asks (the job may get its tab later).
TThumbnailCapture TabThumbnail(const TVoduvirItem& job);

}  // namespace sorvane::capture

// The decisions of the media preview, free of any toolkit: which viewer
// an element's type gets, the text a text preview shows, and where a
// picture sits in the preview's box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvane::client {

enum class TPreviewKind { Image, Flash, Video, Text };
// A picture type, the Flash type, a video type other than ASF, else text.
TPreviewKind PreviewKindOfMime(std::u16string_view mime);

// The bytes as text (UTF-8, else the ANSI code page), split at CR, LF,
// CR LF or LF CR, each line without its trailing blanks; every line is
// kept, the last one too.
std::vector<std::u16string> PreviewTextLines(std::string_view bytes);

// What the preview shows for a movie or video: there is no player here.
std::u16string NoPlayerNotice(TPreviewKind kind);

// A picture of w x h fitted into a box of W x H, its proportions kept:
// scaled down when larger (always when stretch), never below 1 pixel,
// then centred.
struct TFitted {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
TFitted FitIntoBox(int w, int h, int W, int H, bool stretch);

}  // namespace sorvane::client

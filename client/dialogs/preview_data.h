// The decisions of the media preview, free of any toolkit: which viewer
// an element's type gets, the text a text preview shows, where a picture
// sits in the preview's box, and the page that plays a video.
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

// What the preview shows for a movie or video that has no player here:
// Flash movies and videos, QuickTime and the other video types.
std::u16string NoPlayerNotice(TPreviewKind kind);

// The video types the web engine plays (MP4 and WebM; parameters and
// letter case ignored).
bool PlaysInEngine(std::u16string_view mime);

// What the preview shows when the engine could not play such a video:
// whether the engine has no decoder for its type (MP4 needs H.264, which
// builds without proprietary codecs lack) or could not decode the file.
std::u16string NotPlayedNotice(std::u16string_view mime, bool decoder);

// The page that plays the video of address src, of type mime: muted and
// looping as a preview, with the engine's controls, fitted to the view.
// Its title becomes kPlayingTitle once a frame is shown; when the engine
// cannot play the video, kNotPlayedTitle, or kNoDecoderTitle when it has
// no decoder for the type.
std::string VideoPreviewPage(std::string_view src, std::u16string_view mime);
inline constexpr char kPlayingTitle[] = "playing";
inline constexpr char kNotPlayedTitle[] = "not played";
inline constexpr char kNoDecoderTitle[] = "no decoder";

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

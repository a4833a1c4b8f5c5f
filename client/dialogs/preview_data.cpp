#include "client/dialogs/preview_data.h"

#include <algorithm>

#include "common/mime_types.h"
#include "common/string_functions.h"

namespace sorvane::client {

TPreviewKind PreviewKindOfMime(std::u16string_view mime) {
  const std::u16string type = AsciiLower(mime);
  if (IsImageMime(type)) return TPreviewKind::Image;
  if (IsFlashMime(type)) return TPreviewKind::Flash;
  if (IsVideoType(type) && type != u"video/x-ms-asf") return TPreviewKind::Video;
  return TPreviewKind::Text;
}

std::vector<std::u16string> PreviewTextLines(std::string_view bytes) {
  const std::u16string text = AnsiOrUtf8ToStr(bytes);
  std::vector<std::u16string> lines;
  std::u16string line;
  const auto put = [&] {
    while (!line.empty() && (line.back() == u' ' || line.back() == u'\t')) line.pop_back();
    lines.push_back(std::move(line));
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    if (ch != u'\r' && ch != u'\n') {
      line += ch;
      continue;
    }
    // A pair of different break characters is one break.
    if (i + 1 < text.size() && (text[i + 1] == u'\r' || text[i + 1] == u'\n') && text[i + 1] != ch)
      ++i;
    put();
  }
  if (!line.empty()) put();
  return lines;
}

std::u16string NoPlayerNotice(TPreviewKind kind) {
  return kind == TPreviewKind::Flash ? u"This Flash movie cannot be previewed here."
                                     : u"This video cannot be previewed here.";
}

TFitted FitIntoBox(int w, int h, int W, int H, bool stretch) {
  TFitted fitted{0, 0, w, h};
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return {0, 0, 0, 0};
  if (stretch || w > W || h > H) {
    // The limiting side decides.
    if (static_cast<int64_t>(w) * H > static_cast<int64_t>(h) * W) {
      fitted.width = W;
      fitted.height = std::max(1, static_cast<int>(static_cast<int64_t>(h) * W / w));
    } else {
      fitted.height = H;
      fitted.width = std::max(1, static_cast<int>(static_cast<int64_t>(w) * H / h));
    }
  }
  fitted.left = (W - fitted.width) / 2;
  fitted.top = (H - fitted.height) / 2;
  return fitted;
}

}  // namespace sorvane::client

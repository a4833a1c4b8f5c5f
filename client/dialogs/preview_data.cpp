/*
 * Sorts a mime type into a viewer kind and prepares what that viewer shows: trimmed text lines, a
 * picture's place in its box, a notice, or an HTML page for the web engine. The page reports back
 * only through its document title, set to one of the header's title constants. The functions keep
 * no state, so they can be called in any order.
 */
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
  // Ends the current line: trailing blanks are cut, then the text is moved out. clear() puts the
  // moved-from string back into a known empty state for the next line.
  const auto put = [&] {
    while (!line.empty() && (line.back() == u' ' || line.back() == u'\t')) line.pop_back();
    lines.push_back(std::move(line));
    line.clear();
  };
  // CR LF and LF CR end one line, while two equal breaks end two: "a\r\n\r\nb" gives "a", an empty
  // line and "b".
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
  // Only text after the last break is still pending here, so a final break adds no extra empty
  // line.
  if (!line.empty()) put();
  return lines;
}

std::u16string NoPlayerNotice(TPreviewKind kind) {
  return kind == TPreviewKind::Flash ? u"This Flash movie cannot be previewed here."
                                     : u"This video cannot be previewed here.";
}

namespace {

std::u16string BareType(std::u16string_view mime) {
  // Without a ';' find gives npos and substr takes the whole string; "Video/MP4 ; x=1" becomes
  // "video/mp4".
  std::u16string type = AsciiLower(mime.substr(0, mime.find(u';')));
  while (!type.empty() && type.back() == u' ') type.pop_back();
  return type;
}

}  // namespace

bool PlaysInEngine(std::u16string_view mime) {
  const std::u16string type = BareType(mime);
  return type == u"video/mp4" || type == u"video/webm";
}

std::u16string NotPlayedNotice(std::u16string_view mime, bool decoder) {
  if (decoder)
    return u"This video cannot be played here: the web engine could not decode the file.";
  if (BareType(mime) == u"video/mp4")
    return u"This MP4 video cannot be played here: the system's web engine is built without "
           u"the H.264 decoder.";
  return u"This video cannot be played here: the web engine has no decoder for its type.";
}

std::string VideoPreviewPage(std::string_view src, std::u16string_view mime) {
  // The address is the preview's own; quoted all the same.
  std::string quoted;
  for (const char ch : src) {
    if (ch == '"')
      quoted += "&quot;";
    else if (ch == '&')
      quoted += "&amp;";
    else if (ch == '<')
      quoted += "&lt;";
    else
      quoted += ch;
  }
  // What the engine is asked whether it can decode: MP4 as H.264 video.
  const std::u16string type = BareType(mime);
  // The backslashes must reach the page: they keep the quotes around the codec from ending the
  // double-quoted script string passed to canPlayType.
  const std::string asked = type == u"video/mp4"    ? "video/mp4; codecs=\\\"avc1.42E01E\\\""
                            : type == u"video/webm" ? "video/webm"
                                                    : "";
  return std::string(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title></title><style>"
             "html,body{margin:0;height:100%;background:black;overflow:hidden}"
             "video{display:block;width:100%;height:100%;object-fit:contain}"
             "</style></head><body><video id=\"video\" muted autoplay loop controls "
             "src=\"") +
         quoted +
         "\"></video><script>"
         "var video=document.getElementById('video');"
         "video.addEventListener('loadeddata',function(){document.title='" +
         kPlayingTitle +
         "';});"
         "video.addEventListener('error',function(){document.title=video.canPlayType(\"" +
         asked + "\")===''?'" + kNoDecoderTitle + "':'" + kNotPlayedTitle +
         "';});</script></body></html>";
}

TFitted FitIntoBox(int w, int h, int W, int H, bool stretch) {
  TFitted fitted{0, 0, w, h};
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return {0, 0, 0, 0};
  // The cross products compare w/W with h/H without rounding, in 64 bits so that large sizes do
  // not overflow. A 400 x 200 picture in a 100 x 100 box gives 40000 > 20000, so the width becomes
  // 100, the height 200 * 100 / 400 = 50 and the top 25.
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

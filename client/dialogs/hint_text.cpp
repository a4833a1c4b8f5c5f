/*
 * Holds the arithmetic of hint windows without touching a window: text sizes come in through the
 * measure callback. FitHintText first breaks lines that are too wide, then shortens the text until
 * its height fits, measuring again after each change. The time-out functions turn a setting into
 * milliseconds and decide whether a hint is due to close.
 */
#include "client/dialogs/hint_text.h"

#include <algorithm>
#include <vector>

namespace sorvane::client {
namespace {

std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::u16string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    if (ch == u'\r' || ch == u'\n') {
      lines.push_back(line);
      line.clear();
      // Skips the second half of "\r\n" so that the pair makes one break. A trailing break yields
      // a last empty line, and empty text yields one empty line.
      if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line += ch;
    }
  }
  lines.push_back(line);
  return lines;
}

// Pieces of n characters joined by blanks, so that wrapping can break them.
std::u16string CutIntoPieces(const std::u16string& line, size_t n) {
  // n must be at least 1, or the loop would not advance. "abcdefg" with n = 3 becomes "abc def g".
  std::u16string out;
  for (size_t at = 0; at < line.size(); at += n) {
    if (!out.empty()) out += u' ';
    out += line.substr(at, n);
  }
  return out;
}

}  // namespace

THintBounds HintBounds(int32_t screen_width, int32_t screen_height) {
  // Multiplies before dividing to keep the precision: 1920 x 1080 gives 640 x 162.
  return {screen_width / 3, screen_height * 15 / 100};
}

std::u16string FitHintText(std::u16string_view text, const THintBounds& bounds,
                           const THintMeasure& measure) {
  std::u16string fitted(text);
  THintSize size = measure(fitted);
  if (size.width > bounds.swMax + 30) {
    std::u16string joined;
    bool first = true;
    for (std::u16string& line : SplitLines(fitted)) {
      const THintSize line_size = measure(line);
      if (line_size.width > bounds.swMax + 30 && line_size.width > 0) {
        // Characters that fit, by proportion: 200 characters measuring 1000 pixels against 640
        // give pieces of 128. The 64-bit product cannot overflow, and the floor of 1 keeps
        // CutIntoPieces moving.
        const int64_t n =
            static_cast<int64_t>(line.size()) * std::max(bounds.swMax, 1) / line_size.width;
        line = CutIntoPieces(line, static_cast<size_t>(std::max<int64_t>(n, 1)));
      }
      if (!first) joined += u'\n';
      joined += line;
      first = false;
    }
    fitted = std::move(joined);
    size = measure(fitted);
  }
  // Each cut leaves at least 7 characters fewer, so this ends; a cut that
  // would keep nothing stops it (a hint of many empty lines, a screen too
  // small for even "...").
  while (size.height > bounds.shMax && size.height > 0) {
    const int64_t m = static_cast<int64_t>(fitted.size()) * std::max(bounds.shMax, 0) / size.height;
    // With 500 characters, height 300 and a limit of 162, m is 270 and 260 characters stay.
    // Dropping ten also removes the "..." of an earlier pass, so dots do not pile up.
    const int64_t keep = m - 10;
    if (keep <= 0 || static_cast<size_t>(keep) + 3 >= fitted.size()) break;
    fitted = fitted.substr(0, static_cast<size_t>(keep)) + u"...";
    size = measure(fitted);
  }
  return fitted;
}

int32_t HintTimeoutMs(int32_t hide_hint_seconds) {
  return hide_hint_seconds > 0 ? hide_hint_seconds * 1000 : 0;
}

bool HintShouldClose(bool cursor_inside, int32_t timeout_ms, int64_t shown_for_ms) {
  if (!cursor_inside) return true;
  // Strictly greater: a 5000 ms time-out closes at 5001. With 0 the hint stays until the cursor
  // leaves.
  return timeout_ms > 0 && shown_for_ms > timeout_ms;
}

}  // namespace sorvane::client

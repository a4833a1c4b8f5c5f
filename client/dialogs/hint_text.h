// The decisions of the hint windows: how a hint text is made to fit a
// third of the screen's width and 15 % of its height, and the process-wide
// rule that one hint shows at a time. The windows (hint_window) measure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sorvane::client {

struct THintSize {
  int32_t width = 0, height = 0;
};
// The size of a label holding the text, word-wrapped at the maximum width.
using THintMeasure = std::function<THintSize(const std::u16string& text)>;

// The longest side of the screen a hint may take.
struct THintBounds {
  int32_t swMax = 0;  // a third of the screen's width
  int32_t shMax = 0;  // 15 % of its height
};
THintBounds HintBounds(int32_t screen_width, int32_t screen_height);

// The text as the hint shows it: lines holding a word too long to wrap
// are cut into pieces that wrap, and a text too high is cut, "..." added.
// Always ends: a cut that would leave nothing stops the shortening.
std::u16string FitHintText(std::u16string_view text, const THintBounds& bounds,
                           const THintMeasure& measure);

// The time-out of a hint in milliseconds from the "HideHint" seconds; 0 for none.
int32_t HintTimeoutMs(int32_t hide_hint_seconds);
// Whether the hint closes now.
bool HintShouldClose(bool cursor_inside, int32_t timeout_ms, int64_t shown_for_ms);

}  // namespace sorvane::client

// What a band object of the library shows in the host's tool area: its
// title and buttons, and where the user's clicks go. The host draws it
// with its own widgets, so the library's band stays free of any toolkit.
// Qt-free; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorvane::platform::browser {

// Button styles, with the values of the toolbar control the band was made
// for.
inline constexpr uint32_t kButtonStyleButton = 0;
inline constexpr uint32_t kButtonStyleSeparator = 1;
inline constexpr uint32_t kButtonStyleCheck = 2;
inline constexpr uint32_t kButtonStyleDropDown = 8;
inline constexpr uint32_t kButtonStyleWholeDropDown = 128;

struct TBandButton {
  uint32_t id = 0;
  std::u16string caption;
  std::u16string text;  // empty when labels are off
  std::u16string hint;
  int32_t image = -1;
  uint32_t style = kButtonStyleButton;
  bool checked = false;
  bool enabled = true;
};

class TBandFace {
 public:
  virtual ~TBandFace() = default;
  virtual std::u16string Caption() = 0;
  // The buttons placed on the band, in order (separators included).
  virtual std::vector<TBandButton> PlacedButtons() = 0;
  // The user clicked a button (or its arrow: x, y are the screen point
  // below it).
  virtual void Click(uint32_t id) = 0;
  virtual void DropDown(uint32_t id, int32_t x, int32_t y) = 0;
  // Called whenever the buttons change, so the host draws them anew.
  virtual void SetChanged(std::function<void()> changed) = 0;
};

}  // namespace sorvane::platform::browser

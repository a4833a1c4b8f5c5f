// The look of the library's owner-drawn menus and panels, as numbers: the
// colours and offsets of a menu item, the height of a measured item and the
// rows of the blue vertical gradient. The painting itself (menu_painting)
// only draws what this unit says.
#pragma once

#include <cstdint>
#include <string_view>

namespace sorvane::client {

struct TRgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const TRgb&) const = default;
};

inline constexpr TRgb kMenuSelectedFill{183, 191, 212};
inline constexpr TRgb kMenuSelectedBorder{10, 36, 106};
inline constexpr TRgb kMenuDisabledText{0x80, 0x80, 0x80};
inline constexpr int32_t kMenuIconColumn = 23;
inline constexpr int32_t kMenuSeparatorLeft = 32;
inline constexpr int32_t kMenuTextLeft = 4;  // into the text area
inline constexpr int32_t kMenuTextTop = 3;
inline constexpr int32_t kMenuShortcutRight = 10;
inline constexpr int32_t kMenuCheckLeft = 8, kMenuCheckTop = 10;
inline constexpr int32_t kMenuAltMarkerRight = 10, kMenuAltMarkerTop = 6;
// A menu item drawn with the alternative look carries this tag.
inline constexpr int32_t kMenuAlternativeTag = 888;

bool IsMenuSeparator(std::u16string_view caption);
// A separator is 5 pixels high; any other item its given height plus 3.
int32_t MeasureMenuItem(std::u16string_view caption, int32_t height);
// The face a menu's text is drawn in: the canvas's, "MS Sans Serif" for
// the face "Default".
std::u16string_view MenuFontFace(std::u16string_view face);

// Row i of a gradient h rows high, from RGB(192, 212, 248) at the top to
// RGB(152, 178, 224) at the bottom; a gradient of one row is its top
// colour (the designed formula divides by h - 1).
TRgb GradientRow(int32_t i, int32_t h);

}  // namespace sorvane::client

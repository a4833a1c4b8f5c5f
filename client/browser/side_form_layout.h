// The side bar window's layout and painting (TSideForm's decisions,
// without the window): where the tree and the bottom tool bar go, and the
// areas the window paints around them (bands, frame lines, the logo). No
// size or rectangle ever comes out negative, however narrow or low the
// window is. Qt-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane::client {

struct TPaintRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const TPaintRect&) const = default;
};

// What the layout is computed from.
struct TSideFormSizes {
  int width = 0, height = 0;  // the window's client area
  int top_bar_width = 0;      // the top tool bar
  int top_bar_height = 0;     //
  int bottom_bar_width = 0;   // the bottom tool bar (its own size)
  int bottom_bar_height = 0;  //
  int logo_width = 0;         // the logo picture, 0 without one
  int logo_height = 0;        //
  bool tree_mode = true;      // the tree (not the problem text) is shown
};

struct TSideFormLayout {
  TPaintRect frame;       // the tree
  TPaintRect bottom_bar;  // the bottom tool bar
};

enum class TPaintKind { Fill, Gradient, FrameLine, Logo };

struct TPaintOp {
  TPaintKind kind = TPaintKind::Fill;
  TPaintRect rect;
  uint32_t colour = 0;  // 0xRRGGBB for Fill and FrameLine
};

// The colours of the window.
inline constexpr uint32_t kSideTopBand = 0xC0D4F8;
inline constexpr uint32_t kSideBorder = 0x98B2E0;
inline constexpr uint32_t kSideProblem = 0xF7F3EF;
inline constexpr uint32_t kSideBottom = 0xB5CBF7;
inline constexpr uint32_t kSideNavy = 0x000080;
inline constexpr uint32_t kSideHot = 0xC0D4F8;
inline constexpr uint32_t kSidePressedHot = 0x98B2E0;
inline constexpr uint32_t kSidePressed = 0xD4E5FF;

TSideFormLayout LayOutSideForm(const TSideFormSizes& sizes);
// The areas to paint, in order.
std::vector<TPaintOp> PaintSideForm(const TSideFormSizes& sizes);

// How a tool bar button of the side bar is drawn: by the toolkit, or as a
// rounded box of a colour (0: none) under its centred icon.
struct TButtonLook {
  bool own = false;   // false: the toolkit draws the button
  uint32_t box = 0;   // 0xRRGGBB of the rounded box, 0 for none
  uint32_t fill = 0;  // 0xRRGGBB of the whole button first, 0 for none
};
TButtonLook SideButtonLook(bool enabled, bool checked, bool hot, bool bottom_bar);

// The automatic-save button's hint: interface string 138 while pressed,
// 137 otherwise.
int32_t AutoSaveHintId(bool pressed);

}  // namespace sorvane::client

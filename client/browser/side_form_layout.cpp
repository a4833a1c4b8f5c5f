/*
 * Turns plain window sizes into the places of the tree and the bottom tool bar, and into an
 * ordered list of areas to paint around them. PaintSideForm starts from LayOutSideForm's result,
 * so the lower bands follow the tree's bottom edge. Nothing is kept between calls, and later
 * entries in the list paint over earlier ones.
 */
#include "client/browser/side_form_layout.h"

#include <algorithm>

namespace sorvane::client {

namespace {

// A rectangle that never turns inside out: a right or bottom edge before
// its left or top edge shrinks the rectangle to nothing.
TPaintRect Box(int left, int top, int right, int bottom) {
  return {left, top, std::max(left, right), std::max(top, bottom)};
}

}  // namespace

// With a 287 by 429 window, a top bar 24 high and a logo 60 high, the tree runs from 33 to 358
// (429 - 60 - 24 - 20 = 325 high). A bottom bar 24 high then starts at 358 + 18 + 6 = 382, centred
// on the logo's height.
TSideFormLayout LayOutSideForm(const TSideFormSizes& s) {
  TSideFormLayout out;
  const int top = s.top_bar_height + 9;
  const int width = std::max(0, s.width - 10);
  const int height = std::max(0, s.height - s.logo_height - s.top_bar_height - 20);
  out.frame = Box(5, top, 5 + width, top + height);
  const int bar_top = out.frame.bottom + (s.logo_height - s.bottom_bar_height) / 2 + 6;
  const int bar_left = std::max(0, s.width - s.bottom_bar_width - 5);
  out.bottom_bar =
      Box(bar_left, bar_top, bar_left + s.bottom_bar_width, bar_top + s.bottom_bar_height);
  return out;
}

std::vector<TPaintOp> PaintSideForm(const TSideFormSizes& s) {
  std::vector<TPaintOp> ops;
  const TSideFormLayout layout = LayOutSideForm(s);
  const int W = std::max(0, s.width), H = std::max(0, s.height), T = s.top_bar_height;
  const int F = layout.frame.bottom;
  auto fill = [&](TPaintRect r, uint32_t colour) {
    if (r.width() > 0 && r.height() > 0) ops.push_back({TPaintKind::Fill, r, colour});
  };
  fill(Box(0, 0, W, 4), kSideTopBand);
  fill(Box(0, T + 4, W, T + 8), kSideBorder);
  if (s.top_bar_width < W)
    ops.push_back({TPaintKind::Gradient, Box(s.top_bar_width, 4, W, 4 + T), 0});
  fill(Box(0, F + 1, W, F + 5), kSideBorder);
  fill(Box(0, H - 4, W, H), kSideBorder);
  fill(Box(0, T + 8, 4, H), kSideBorder);
  fill(Box(W - 4, T + 8, W, H), kSideBorder);
  // In a window with enough room this lies one pixel outside the layout's frame on each side, so
  // the navy line stays visible around the tree.
  const TPaintRect tree = Box(4, T + 8, W - 4, F + 1);
  if (!s.tree_mode) fill(tree, kSideProblem);
  ops.push_back({TPaintKind::FrameLine, tree, kSideNavy});
  const int inner = (H - 4) - (F + 5) - 2;
  if (inner > 0) {
    ops.push_back({TPaintKind::FrameLine, Box(4, F + 5, W - 4, H - 4), kSideNavy});
    fill(Box(layout.bottom_bar.left, F + 6, W - 5, H - 5), kSideBottom);
    // A window narrower than its bottom tool bar leaves no room beside it:
    // the logo then gets none, never a negative width.
    const int free_width = std::max(0, W - s.bottom_bar_width - 10);
    const int logo_w = std::max(0, std::min(free_width, s.logo_width));
    const int logo_h = std::max(0, std::min(inner, s.logo_height));
    if (logo_w > 0 && logo_h > 0)
      ops.push_back({TPaintKind::Logo, Box(5, F + 6, 5 + logo_w, F + 6 + logo_h), 0});
    if (s.logo_width < free_width) fill(Box(s.logo_width + 5, F + 6, W - 5, H - 5), kSideBottom);
  } else if (F + 5 < H - 4) {
    // Only one or two pixels remain here, too low for a frame with an inside, so the strip is
    // plain navy.
    fill(Box(4, F + 5, W - 4, H - 4), kSideNavy);
  }
  return ops;
}

// Disabled wins over checked, and checked over hot: a pressed button under the mouse gets
// kSidePressedHot, not kSideHot.
TButtonLook SideButtonLook(bool enabled, bool checked, bool hot, bool bottom_bar) {
  if (!enabled) return {};
  if (checked) return {true, hot ? kSidePressedHot : kSidePressed, bottom_bar ? kSideBottom : 0};
  if (hot) return {true, kSideHot, bottom_bar ? kSideBottom : 0};
  if (bottom_bar) return {true, 0, kSideBottom};
  return {};
}

int32_t AutoSaveHintId(bool pressed) {
  return pressed ? 138 : 137;
}

}  // namespace sorvane::client

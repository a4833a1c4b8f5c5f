// The side bar window's layout and painting, from roomy to narrower than
// its bottom tool bar and lower than its logo.
#include "client/browser/side_form_layout.h"

#include <gtest/gtest.h>

namespace sorvane::client {
namespace {

// Bar and logo sizes stay fixed, so a test varies only the window. Fields not set here, such as
// tree_mode, keep their defaults.
TSideFormSizes Sizes(int width, int height) {
  TSideFormSizes s;
  s.width = width;
  s.height = height;
  s.top_bar_width = 180;
  s.top_bar_height = 26;
  s.bottom_bar_width = 56;
  s.bottom_bar_height = 24;
  s.logo_width = 120;
  s.logo_height = 40;
  return s;
}

TEST(SideFormLayout, PlacesTheTreeAndTheBottomBar) {
  const TSideFormLayout l = LayOutSideForm(Sizes(287, 429));
  // At 287 by 429 the frame keeps 5 pixels at each side and ends at 35 + 343 = 378.
  EXPECT_EQ(l.frame, (TPaintRect{5, 35, 282, 35 + 429 - 40 - 26 - 20}));
  EXPECT_EQ(l.bottom_bar.left, 287 - 56 - 5);
  // The 24 high bar is centred on the 40 high logo: the logo spans 384 to 424, the bar starts at
  // 378 + 8 + 6 = 392.
  EXPECT_EQ(l.bottom_bar.top, l.frame.bottom + (40 - 24) / 2 + 6);
  const std::vector<TPaintOp> ops = PaintSideForm(Sizes(287, 429));
  // Counted because the loop checks nothing if no logo is painted.
  int logos = 0;
  for (const TPaintOp& op : ops) {
    if (op.kind != TPaintKind::Logo) continue;
    ++logos;
    EXPECT_EQ(op.rect, (TPaintRect{5, l.frame.bottom + 6, 125, l.frame.bottom + 46}));
  }
  EXPECT_EQ(logos, 1);
}

TEST(SideFormLayout, NoSizeIsNegativeHoweverSmallTheWindow) {
  struct Case {
    int width, height;
  };
  // Narrower than the bottom tool bar, lower than the logo, nothing at all.
  const Case cases[] = {{287, 429}, {60, 429}, {40, 429}, {8, 429}, {287, 60}, {40, 30}, {0, 0}};
  // The roomy window's sums would go negative here: width 60 gives a bar left of 60 - 56 - 5 = -1,
  // width 8 a frame 8 - 10 = -2 wide, height 60 a frame 60 - 86 = -26 high. The layout has to stop
  // at 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const TSideFormLayout l = LayOutSideForm(Sizes(c.width, c.height));
    EXPECT_GE(l.frame.width(), 0);
    EXPECT_GE(l.frame.height(), 0);
    EXPECT_GE(l.bottom_bar.left, 0);
    for (const TPaintOp& op : PaintSideForm(Sizes(c.width, c.height))) {
      EXPECT_GE(op.rect.width(), 0);
      EXPECT_GE(op.rect.height(), 0);
      // A logo may be left out, but a painted one must have some width and end inside the window.
      if (op.kind == TPaintKind::Logo) {
        EXPECT_GT(op.rect.width(), 0);
        EXPECT_LE(op.rect.right, c.width);
      }
    }
  }
  // Narrower than the bar: no logo at all.
  for (const TPaintOp& op : PaintSideForm(Sizes(60, 429))) EXPECT_NE(op.kind, TPaintKind::Logo);
}

TEST(SideFormLayout, TheProblemTextGetsItsBackground) {
  TSideFormSizes s = Sizes(287, 429);
  // Looks for the fill colour alone, so neither its place nor the text is checked.
  auto has_problem = [](const std::vector<TPaintOp>& ops) {
    for (const TPaintOp& op : ops)
      if (op.kind == TPaintKind::Fill && op.colour == kSideProblem) return true;
    return false;
  };
  EXPECT_FALSE(has_problem(PaintSideForm(s)));
  s.tree_mode = false;
  EXPECT_TRUE(has_problem(PaintSideForm(s)));
  EXPECT_EQ(AutoSaveHintId(true), 138);
  EXPECT_EQ(AutoSaveHintId(false), 137);
}

TEST(SideFormLayout, ButtonLooks) {
  struct Case {
    bool enabled, checked, hot, bottom;
    bool own;
    uint32_t box, fill;
  };
  // Disabled wins over hot. For an enabled button, checked and hot choose the box and the bottom
  // bar adds the fill; with neither colour, own is false.
  const Case cases[] = {
      {false, false, true, false, false, 0, 0},  // disabled: the toolkit's
      {true, true, true, true, true, kSidePressedHot, kSideBottom},
      {true, true, false, true, true, kSidePressed, kSideBottom},
      {true, false, true, false, true, kSideHot, 0},
      {true, false, false, true, true, 0, kSideBottom},  // bottom bar, not hot
      {true, false, false, false, false, 0, 0},          // top bar, not hot
  };
  for (const Case& c : cases) {
    const TButtonLook look = SideButtonLook(c.enabled, c.checked, c.hot, c.bottom);
    EXPECT_EQ(look.own, c.own);
    EXPECT_EQ(look.box, c.box);
    EXPECT_EQ(look.fill, c.fill);
  }
}

}  // namespace
}  // namespace sorvane::client

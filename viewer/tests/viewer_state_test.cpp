// The viewer window's state apart from the window: buttons for what is
// shown, zoom steps, the caption and the placement kept in the registry.
#include "viewer/viewer_state.h"

#include <gtest/gtest.h>

namespace sorvane::viewer {
namespace {

// Tests the viewer's window rules as plain functions, without a window. NavButtons takes what is
// shown with its category and page and gives the button states and the info text, StepZoom and
// Caption compute values, and FitPlacement corrects a saved placement that LoadPlacement and
// SavePlacement keep. Only the placement outlives a call, so the test must load once before it
// saves.
TEST(ViewerStateTest, ButtonsFollowWhatIsShown) {
  TCatListC cats;
  cats.LoadCategories(
      "[Object]\r\nTitle=Top\r\nLevel=0\r\nId=1\r\n"
      "[Object]\r\nTitle=Sub\r\nLevel=1\r\nId=2\r\n");
  TCatC& top = *cats.start();
  TCatListC::LoadPages(top,
                       "[Object]\r\nId=1\r\nURL=http://a/1\r\n[Object]\r\nId=2\r\n"
                       "URL=http://a/2\r\n");
  TNavButtons start = NavButtons(TShown::Category, &top, nullptr, false);
  EXPECT_EQ(start.info, u"Top");
  EXPECT_FALSE(start.up);  // a top-level category
  EXPECT_FALSE(start.previous || start.next);
  EXPECT_TRUE(NavButtons(TShown::Category, top.first_child, nullptr, false).up);

  // For a page the info text is its address, not a title, and Up leads to its category even when
  // that is a top-level one.
  TNavButtons first = NavButtons(TShown::Page, &top, top.first_page, false);
  EXPECT_EQ(first.info, u"http://a/1");
  EXPECT_TRUE(first.up);
  EXPECT_FALSE(first.previous);
  EXPECT_TRUE(first.next);
  TNavButtons last = NavButtons(TShown::Page, &top, top.last_page, false);
  EXPECT_TRUE(last.previous);
  EXPECT_FALSE(last.next);
  EXPECT_FALSE(NavButtons(TShown::Page, &top, top.first_page, true).up);  // item archive

  // A category and a page are passed, yet with Nothing shown they are ignored, and set_info stays
  // off so the info text is not replaced.
  TNavButtons nothing = NavButtons(TShown::Nothing, &top, top.first_page, false);
  EXPECT_FALSE(nothing.previous || nothing.next || nothing.up || nothing.set_info);

  EXPECT_EQ(ButtonImage(TButton::Next, false), 3);
  EXPECT_EQ(ButtonImage(TButton::Previous, false), 2);
  EXPECT_EQ(ButtonImage(TButton::Back, true), 9);
  EXPECT_EQ(ButtonImage(TButton::Up, true), 13);
}

TEST(ViewerStateTest, ZoomStepsAndCaption) {
  const struct {
    int level;
    bool up;
    int result;
  } steps[] = {
      {100, true, 125}, {110, true, 125}, {100, false, 75}, {110, false, 75}, {30, false, 0}};
  // 110 lies between steps and behaves like 100 both ways: up gives 125, and down gives 75 rather
  // than 100. Below the lowest step the result is 0.
  for (const auto& s : steps) EXPECT_EQ(StepZoom(s.level, s.up), s.result) << s.level;
  // The prefix is removed only in lower case, and the space at the end goes too.
  EXPECT_EQ(Caption(u"zq: My page "), u"My page - Varnholt Sorvane Viewer");
  EXPECT_EQ(Caption(u"ZQ: kept"), u"ZQ: kept - Varnholt Sorvane Viewer");
}

TEST(ViewerStateTest, PlacementIsFittedOntoTheScreens) {
  // The area is 1600 by 900 with a screen width of 800. So x 3000 loses 800 twice and becomes
  // 1400, a size of 3000 by 2000 is cut to 1600 by 900, and y 950 lies below the area and becomes
  // 0.
  const struct {
    TPlacement saved;
    bool restored;
    TPlacement fitted;
  } cases[] = {
      {{-1, -1, -1, -1, false}, false, {}},
      {{10, 10, 0, 300, false}, false, {}},  // no width: the design size stays
      {{10, 20, 400, 300, true}, true, {10, 20, 400, 300, true}},
      {{3000, 20, 400, 300, false}, true, {1400, 20, 400, 300, false}},  // whole screen widths back
      {{-50, -5, 3000, 2000, false}, true, {0, 0, 1600, 900, false}},
      {{10, 950, 400, 300, false}, true, {10, 0, 400, 300, false}},
  };
  for (const auto& c : cases) {
    const auto fit = FitPlacement(c.saved, 1600, 900, 800);
    ASSERT_EQ(fit.has_value(), c.restored) << c.saved.x << "," << c.saved.w;
    // Nothing to compare when the placement was rejected; reading fit would be invalid.
    if (!fit) continue;
    EXPECT_EQ(fit->x, c.fitted.x);
    EXPECT_EQ(fit->y, c.fitted.y);
    EXPECT_EQ(fit->w, c.fitted.w);
    EXPECT_EQ(fit->h, c.fitted.h);
    EXPECT_EQ(fit->maximized, c.fitted.maximized);
  }
  // Nothing saved yet, then what was saved (in this test's own HOME).
  EXPECT_EQ(LoadPlacement().w, -1);
  ASSERT_TRUE(SavePlacement({30, 40, 700, 500, true}));
  const TPlacement back = LoadPlacement();
  EXPECT_EQ(back.x, 30);
  EXPECT_EQ(back.h, 500);
  EXPECT_TRUE(back.maximized);
}

}  // namespace
}  // namespace sorvane::viewer

/*
 * Checks the main window's rules as functions of plain values: the typed address list, address
 * completion, zoom steps, the caption, window placement, where new windows open and the title
 * icon's size. The address list is changed in place by repeated calls, so the order of pushes
 * matters there; the other checks compare a returned value with a fixed one.
 */
#include "client/mainwindow/main_window_rules.h"

#include <gtest/gtest.h>

namespace sorvane::client::mainwindow {
namespace {

TEST(MainWindowRules, TypedAddressesKeepTwentyFiveWithoutCopies) {
  std::vector<std::u16string> list;
  // The letters run out after 26, so the last four pushes are a to d again. At the end the list
  // holds d, c, b, a and then z down to f, which makes "k" below an address already present.
  for (int i = 0; i < 30; ++i)
    PushTypedAddress(list, u"http://e.org/" + std::u16string(1, u'a' + i % 26));
  EXPECT_EQ(list.size(), kTypedAddresses);
  PushTypedAddress(list, u"http://e.org/k");
  EXPECT_EQ(list.front(), u"http://e.org/k");
  EXPECT_EQ(std::count(list.begin(), list.end(), u"http://e.org/k"), 1);
  EXPECT_EQ(list.size(), kTypedAddresses);
  // An empty address is ignored and the front stays.
  PushTypedAddress(list, u"");
  EXPECT_EQ(list.front(), u"http://e.org/k");
}

TEST(MainWindowRules, CtrlEnterCompletion) {
  const struct {
    std::u16string_view typed, address;
  } cases[] = {
      {u"example", u"http://www.example.com"}, {u"EXAMPLE.ORG", u"http://www.EXAMPLE.ORG"},
      {u"shop.info", u"http://www.shop.info"}, {u"site.de", u"http://www.site.de"},
      {u"site.co", u"http://www.site.co.com"},
  };
  // "co" is not taken for an ending, so ".com" is added to it; "ORG" is one in capitals too.
  for (const auto& c : cases) EXPECT_EQ(CompleteAddress(c.typed), c.address);
}

TEST(MainWindowRules, ZoomSteps) {
  // The results fit rounding down to a step first: 110 counts as 100, so down leads to 75, and the
  // wheel takes 103 as 100 and moves by 5.
  EXPECT_EQ(KeyZoom(110, 1), 125);
  EXPECT_EQ(KeyZoom(110, -1), 75);
  EXPECT_EQ(KeyZoom(100, 1), 125);
  EXPECT_EQ(WheelZoom(103, 1), 105);
  EXPECT_EQ(WheelZoom(103, -1), 95);
  EXPECT_EQ(ClampZoom(400, 25, 300), 300);
  EXPECT_EQ(ClampZoom(10, 25, 300), 25);
}

TEST(MainWindowRules, CaptionTakesNinetyFiveCharacters) {
  const std::u16string title(120, u'x');
  const std::u16string caption = MainCaption(title, u"v1");
  // The limit covers the title alone, and the suffix is added after it.
  EXPECT_EQ(caption, std::u16string(95, u'x') + u" - Varnholt Sorvane v1");
}

TEST(MainWindowRules, StoredRectangleLandsOnAScreen) {
  const std::vector<TRect> one = {{0, 0, 1920, 1080}};
  // The second screen begins at x 1920 and ends at 3200. A window at 2500 that is 800 wide would
  // reach 3300, so it moves left to 2400.
  const std::vector<TRect> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  EXPECT_EQ(PlaceWindow({100, 50, 800, 600}, one), (TRect{100, 50, 800, 600}));
  // A monitor that is gone: back to the first screen's corner.
  EXPECT_EQ(PlaceWindow({2500, 300, 800, 600}, one), (TRect{0, 0, 800, 600}));
  EXPECT_EQ(PlaceWindow({2500, 300, 800, 600}, two), (TRect{2400, 300, 800, 600}));
  // Bigger than the screen: cut to it.
  EXPECT_EQ(PlaceWindow({0, 0, 4000, 3000}, one), (TRect{0, 0, 1920, 1080}));
  // Above the top edge.
  EXPECT_EQ(PlaceWindow({10, -500, 800, 600}, one), (TRect{0, 0, 800, 600}));
}

TEST(MainWindowRules, NewWindowsGoWhereTheStoredChoiceSays) {
  // Only 2 selects the own browser; values outside the range, such as -1, fall back to the
  // desktop.
  const struct {
    int choice;
    TNewWindowGoes goes;
  } cases[] = {
      {0, TNewWindowGoes::kDesktop},    {1, TNewWindowGoes::kDesktop},
      {2, TNewWindowGoes::kOwnBrowser}, {3, TNewWindowGoes::kDesktop},
      {-1, TNewWindowGoes::kDesktop},
  };
  for (const auto& c : cases) EXPECT_EQ(NewWindowGoes(c.choice), c.goes) << c.choice;
}

TEST(MainWindowRules, TheFixedFoldersIconsAreLargeInTheTitle) {
  // 75 and 76 lie on either side of the border between large and small icons.
  const struct {
    int index, side;
  } cases[] = {{72, 24}, {73, 24}, {75, 24}, {76, 16}, {77, 16}, {120, 16}};
  for (const auto& c : cases) EXPECT_EQ(TitleIconSide(c.index), c.side) << c.index;
}

}  // namespace
}  // namespace sorvane::client::mainwindow

/*
 * Checks two splash window rules: whether the window is wanted, read from the settings store, and
 * where it is centred among the screens. Both tests walk a table of cases and put the case's
 * description into the failure message. The first works on a temporary home and clears the setting
 * before each case; the second passes its rectangles and screens straight to CentreOnMonitor and
 * needs no display.
 */
#include "client/mainwindow/splash_rules.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/app_settings.h"
#include "common/registry.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane::client::mainwindow {
namespace {

// The setting as the store holds it, read before any connection exists:
// missing is on, a number is on unless 0, a value of the wrong type is the
// default.
TEST(SplashRules, TheSettingIsReadFromTheStoreWithItsDefault) {
  platform::testing::TempHome home;
  ASSERT_FALSE(home.root().empty());
  const std::u16string key = AppSetKeyPath(u"Parameters");
  const struct {
    const char* what;
    std::optional<int32_t> number;
    std::optional<std::u16string> text;
    bool shown;
  } cases[] = {
      {"never set", std::nullopt, std::nullopt, true},
      {"off", 0, std::nullopt, false},
      {"on", 1, std::nullopt, true},
      {"any other number", 7, std::nullopt, true},
      {"a text value", std::nullopt, u"0", true},
  };
  for (const auto& c : cases) {
    // Each case starts from a missing value, otherwise the number or text left by the case before
    // it would decide the result.
    DeleteAppSet(TAppSets::kSplash);
    if (c.number) SetAppSetInt(TAppSets::kSplash, *c.number);
    // Written past the typed setters, to put text where a number is expected. The text "0" must
    // still read as shown: it is not parsed into a number.
    if (c.text) RegWriteStr(HKEY_CURRENT_USER, key, u"Splash Window", *c.text);
    EXPECT_EQ(SplashWanted(), c.shown) << c.what;
  }
  // Written as the options dialog writes it.
  SetAppSetBool(TAppSets::kSplash, false);
  EXPECT_FALSE(SplashWanted());
}

TEST(SplashRules, CentredOnTheParentsScreenElseTheApplicationsElseItsOwn) {
  // Two screens side by side, the second smaller and lower.
  const std::vector<TRect> two = {{0, 0, 1920, 1080}, {1920, 120, 1280, 1024}};
  const TRect own{10, 10, kSplashWidth, kSplashHeight};
  const TRect on_first{100, 100, 800, 600};
  // Rectangles are left, top, width, height. The first centre works out as 778, 426 and the second
  // as 2378, 518, since 917 / 2 drops its half.
  const TRect centre_first{(1920 - 363) / 2, (1080 - 228) / 2, 363, 228};
  const TRect centre_second{1920 + (1280 - 363) / 2, 120 + (1024 - 228) / 2, 363, 228};
  const TRect second_window{2000, 200, 800, 600};
  const TRect nowhere{-5000, -5000, 800, 600};
  const struct {
    const char* what;
    std::optional<TRect> parent, application;
    TRect own;
    std::vector<TRect> screens;
    std::optional<TRect> placed;
  } cases[] = {
      {"the parent's screen first", second_window, on_first, own, two, centre_second},
      {"no parent: the application's", std::nullopt, second_window, own, two, centre_second},
      {"a parent on no screen: the application's", nowhere, second_window, own, two, centre_second},
      {"neither: its own rectangle's", nowhere, std::nullopt, TRect{2500, 500, 363, 228}, two,
       centre_second},
      {"a parent across both: the one with most of it", TRect{1500, 200, 800, 600}, std::nullopt,
       own, two, centre_first},
      {"equal parts: the first screen", TRect{1720, 200, 400, 600}, std::nullopt, own, two,
       centre_first},
      {"a parent without size: the screen of its corner", TRect{2100, 300, 0, 0}, std::nullopt, own,
       two, centre_second},
      {"parent on the first", on_first, second_window, own, two, centre_first},
      {"nothing on any screen: it stays", nowhere, nowhere, nowhere, two, std::nullopt},
      {"no screens", second_window, second_window, own, {}, std::nullopt},
      // Smaller than the window: the halves go toward zero, not down.
      {"a screen smaller than the window",
       std::nullopt,
       std::nullopt,
       TRect{5, 5, 363, 228},
       {{0, 0, 300, 200}},
       TRect{-31, -14, 363, 228}},
      {"a screen left of the first, odd sizes",
       std::nullopt,
       std::nullopt,
       TRect{-900, 40, 363, 228},
       {{-1281, -1, 1281, 1025}, {0, 0, 1920, 1080}},
       TRect{-1281 + 459, -1 + 398, 363, 228}},
  };
  // The parent across both screens covers 420 columns of the first and 380 of the second, so the
  // first wins. On the small screen (300 - 363) / 2 gives -31, where rounding down would give -32.
  for (const auto& c : cases) {
    EXPECT_EQ(CentreOnMonitor(c.own, c.parent, c.application, c.screens), c.placed) << c.what;
  }
}

}  // namespace
}  // namespace sorvane::client::mainwindow

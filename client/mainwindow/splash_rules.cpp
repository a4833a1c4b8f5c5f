/*
 * Decides whether the splash is wanted and where it goes, working on plain rectangles without any
 * window. CentreOnMonitor asks ScreenOfRect for the screen of one rectangle after another and
 * centres on the first one found.
 */
#include "client/mainwindow/splash_rules.h"

#include <algorithm>
#include <cstdint>

#include "common/app_settings.h"

namespace sorvane::client::mainwindow {
namespace {

// Spans of 0 to 100 and 60 to 160 share 40. Sides are tested before multiplying, because two
// negative ones would give a positive area.
int64_t Overlap(const TRect& a, const TRect& b) {
  const int64_t w =
      std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width) - std::max(a.x, b.x);
  const int64_t h =
      std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The right and bottom edges are outside: a screen 1920 wide at 0 holds x up to 1919.
bool Holds(const TRect& screen, int x, int y) {
  return x >= screen.x && y >= screen.y && int64_t{x} < int64_t{screen.x} + screen.width &&
         int64_t{y} < int64_t{screen.y} + screen.height;
}

}  // namespace

bool SplashWanted() {
  return GetAppSetBool(TAppSets::kSplash);
}

int ScreenOfRect(const TRect& rect, const std::vector<TRect>& screens) {
  // An empty rectangle has no area to compare, so its top left corner decides.
  const bool empty = rect.width <= 0 || rect.height <= 0;
  int best = -1;
  int64_t most = 0;
  for (size_t i = 0; i < screens.size(); ++i) {
    if (empty) {
      if (Holds(screens[i], rect.x, rect.y)) return static_cast<int>(i);
      continue;
    }
    const int64_t area = Overlap(rect, screens[i]);
    // On a tie the earlier screen wins; no overlap leaves -1.
    if (area > most) {
      most = area;
      best = static_cast<int>(i);
    }
  }
  return best;
}

std::optional<TRect> CentreOnMonitor(const TRect& own, const std::optional<TRect>& parent,
                                     const std::optional<TRect>& application,
                                     const std::vector<TRect>& screens) {
  int screen = -1;
  // A parent that lies off all screens is passed over like an absent one.
  for (const std::optional<TRect>& candidate : {parent, application, std::optional<TRect>(own)}) {
    if (candidate) screen = ScreenOfRect(*candidate, screens);
    if (screen >= 0) break;
  }
  if (screen < 0) return std::nullopt;
  // On a screen 1920 wide starting at x 1920, a window 400 wide goes to 1920 + 760 = 2680.
  const TRect& bounds = screens[static_cast<size_t>(screen)];
  // C++ division truncates toward zero, as the halves are meant to.
  return TRect{bounds.x + (bounds.width - own.width) / 2,
               bounds.y + (bounds.height - own.height) / 2, own.width, own.height};
}

}  // namespace sorvane::client::mainwindow

// The splash window's decisions, free of the window: whether the main
// window shows it while it starts, and where it is centred.
#pragma once

#include <optional>
#include <vector>

#include "client/mainwindow/main_window_rules.h"

namespace sorvane::client::mainwindow {

// The splash window's size: its picture's.
inline constexpr int kSplashWidth = 363;
inline constexpr int kSplashHeight = 228;

// "Splash Window" (on when never set), read from the settings store itself:
// the main window asks before its connection exists.
bool SplashWanted();

// The screen holding the most of the rectangle (the first of equals); for
// an empty rectangle the one holding its corner; -1 when there is none.
int ScreenOfRect(const TRect& rect, const std::vector<TRect>& screens);

// A window of that rectangle centred in the full bounds of a screen (halves
// toward zero), its size kept: the screen of its parent window, else of the
// application's window, else of its own rectangle, the first of these that
// lies on a screen. Nothing when none does: the window stays where it is.
std::optional<TRect> CentreOnMonitor(const TRect& own, const std::optional<TRect>& parent,
                                     const std::optional<TRect>& application,
                                     const std::vector<TRect>& screens);

}  // namespace sorvane::client::mainwindow

// The viewer's test driver (viewer_driver.h) as the program sees it,
// switched on by ZQVIEW_DRIVER=1. The build tree's zqview holds the driver
// (viewer_driver_entry.cpp); the installed zqview, which every exported
// viewer archive copies, links viewer_driver_entry_none.cpp in its place
// and holds none.
#pragma once

namespace sorvane::viewer {

class TViewerWindow;

// Whether this build holds the driver; one without it says so on standard
// error.
bool DriverBuiltIn();

// The driver reading the window's commands on standard input, owned by the
// window; nothing in a build without it.
void StartDriver(TViewerWindow& window);

}  // namespace sorvane::viewer

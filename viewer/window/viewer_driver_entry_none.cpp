// The entry of the installed zqview, which holds no test driver.
#include <cstdio>

#include "viewer/window/viewer_driver_entry.h"

namespace sorvane::viewer {

bool DriverBuiltIn() {
  std::fputs("zqview: this build has no test driver: ZQVIEW_DRIVER is refused\n", stderr);
  return false;
}

void StartDriver(TViewerWindow&) {}

}  // namespace sorvane::viewer

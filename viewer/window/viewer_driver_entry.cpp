// The entry linked with the driver: the build tree's zqview.
#include "viewer/window/viewer_driver_entry.h"

#include "viewer/window/viewer_driver.h"

namespace sorvane::viewer {

bool DriverBuiltIn() {
  return true;
}

void StartDriver(TViewerWindow& window) {
  new TViewerDriver(window);  // a child of the window
}

}  // namespace sorvane::viewer

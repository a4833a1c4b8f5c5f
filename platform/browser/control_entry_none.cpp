// The entry of the installed browser layer, which holds no test driver.
#include <cstdio>

#include "platform/browser/control_entry.h"

namespace sorvane::platform::browser {

bool ControlBuiltIn() {
  std::fputs("zqweb: this build has no test driver: --control is refused\n", stderr);
  return false;
}

std::unique_ptr<QObject> StartControl(TBrowserWindow&, THostLibrary*) {
  return nullptr;
}

}  // namespace sorvane::platform::browser

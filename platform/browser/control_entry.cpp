// The entry linked with the driver: the build tree's browser layer.
#include "platform/browser/control_entry.h"

#include "platform/browser/remote_control.h"

namespace sorvane::platform::browser {

bool ControlBuiltIn() {
  return true;
}

std::unique_ptr<QObject> StartControl(TBrowserWindow& window, THostLibrary* library) {
  return std::make_unique<TRemoteControl>(window, library);
}

}  // namespace sorvane::platform::browser

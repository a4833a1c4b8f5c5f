// The entry linked with the driver: the build tree's libsorvane.so.
#include "client/mainwindow/main_control_entry.h"

#include "client/mainwindow/main_control.h"

namespace sorvane::client {

bool MainControlBuiltIn() {
  return true;
}

std::unique_ptr<QObject> StartMainControl(TZQUIMain& window) {
  return std::make_unique<TMainControl>(window);
}

}  // namespace sorvane::client

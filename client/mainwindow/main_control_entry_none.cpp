// The entry of the installed libsorvane.so, which holds no test driver.
#include <cstdio>

#include "client/mainwindow/main_control_entry.h"

namespace sorvane::client {

bool MainControlBuiltIn() {
  std::fputs("sorvane: this build has no test driver: --control is refused\n", stderr);
  return false;
}

std::unique_ptr<QObject> StartMainControl(TZQUIMain&) {
  return nullptr;
}

}  // namespace sorvane::client

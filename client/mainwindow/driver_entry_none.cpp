// The entry of the installed libsorvane.so, which holds no test driver.
#include <cstdio>

#include "client/mainwindow/driver_entry.h"

namespace sorvane::client {

bool DriversBuiltIn(const char* program) {
  std::fprintf(stderr, "%s: this build has no test driver: --control is refused\n", program);
  return false;
}

std::unique_ptr<QObject> StartMainControl(TZQUIMain&) {
  return nullptr;
}

std::unique_ptr<QObject> StartEditorControl(TZQEditorDlg&) {
  return nullptr;
}

std::unique_ptr<QObject> StartLoaderControl(QWidget&) {
  return nullptr;
}

}  // namespace sorvane::client

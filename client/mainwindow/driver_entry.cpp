// The entry linked with the drivers: the build tree's libsorvane.so.
#include "client/mainwindow/driver_entry.h"

#include "client/mainwindow/editor_control.h"
#include "client/mainwindow/loader_control.h"
#include "client/mainwindow/main_control.h"

namespace sorvane::client {

bool DriversBuiltIn(const char*) {
  return true;
}

// The caller owns each driver; it goes before its window does.
std::unique_ptr<QObject> StartMainControl(TZQUIMain& window) {
  return std::make_unique<TMainControl>(window);
}

std::unique_ptr<QObject> StartEditorControl(TZQEditorDlg& form) {
  return std::make_unique<TEditorControl>(form);
}

std::unique_ptr<QObject> StartLoaderControl(QWidget& form) {
  return std::make_unique<TLoaderControl>(form);
}

}  // namespace sorvane::client

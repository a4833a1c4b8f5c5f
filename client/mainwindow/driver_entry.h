// The windows' test drivers (main_control, editor_control, loader_control)
// as the library sees them. The build tree's libsorvane.so holds the
// drivers (driver_entry.cpp); the installed one links driver_entry_none.cpp
// in their place and holds none, so that the windows a user runs take no
// commands on their input.
#pragma once

#include <QObject>
#include <memory>

class QWidget;

namespace sorvane::client {

class TZQEditorDlg;
class TZQUIMain;

// Whether this build holds the drivers; one without them says so on
// standard error as program ("sorvane", "zqls", "zqed").
bool DriversBuiltIn(const char* program);

// The driver reading the window's commands on standard input; null in a
// build without it. The caller drops it before the window goes.
std::unique_ptr<QObject> StartMainControl(TZQUIMain& window);
std::unique_ptr<QObject> StartEditorControl(TZQEditorDlg& form);
// form: the batch loader's window (url_save_form).
std::unique_ptr<QObject> StartLoaderControl(QWidget& form);

}  // namespace sorvane::client

// zqweb's test driver (remote_control.h) as the program sees it. The build
// tree's browser layer holds the driver (control_entry.cpp); the installed
// layer links control_entry_none.cpp in its place and holds none, so that
// what a user runs takes no commands on its input.
#pragma once

#include <QObject>
#include <memory>

namespace sorvane::platform::browser {

class TBrowserWindow;
class THostLibrary;

// Whether this build holds the driver; one without it says so on standard
// error.
bool ControlBuiltIn();

// The driver reading the window's commands on standard input; null in a
// build without it. library: the loaded library, null without one.
std::unique_ptr<QObject> StartControl(TBrowserWindow& window, THostLibrary* library);

}  // namespace sorvane::platform::browser

// The main window's test driver (main_control.h) as the library sees it.
// The build tree's libsorvane.so holds the driver (main_control_entry.cpp);
// the installed one links main_control_entry_none.cpp in its place and
// holds none, so that the window a user runs takes no commands on its
// input.
#pragma once

#include <QObject>
#include <memory>

namespace sorvane::client {

class TZQUIMain;

// Whether this build holds the driver; one without it says so on standard
// error.
bool MainControlBuiltIn();

// The driver reading the window's commands on standard input; null in a
// build without it.
std::unique_ptr<QObject> StartMainControl(TZQUIMain& window);

}  // namespace sorvane::client

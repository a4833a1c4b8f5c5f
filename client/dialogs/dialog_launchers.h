// Dialogs opened by name. The library's commands open a dialog through its
// launcher, and zqweb --control reaches the same launchers, so a test opens
// a dialog exactly as a user's command would. Qt-free: a window registers
// its launcher from its own unit.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sorvane::client {

class TConn;

// Opens one dialog on a connection (null when the caller has none) with
// the launcher's own arguments; returns what the dialog answered (the
// pressed button, or 0/1 for a launcher that only says whether it ran).
using TDialogLauncher = std::function<int(TConn* conn, const std::vector<std::string>& args)>;

// Registers a launcher; a second one under the same name replaces the first.
void RegisterDialogLauncher(const std::string& name, TDialogLauncher launcher);

// Runs the launcher of that name; -1 when none is registered.
int LaunchDialog(const std::string& name, TConn* conn, const std::vector<std::string>& args);

// Whether a launcher of that name is registered: a command whose dialog is
// not there shows disabled.
bool HasDialogLauncher(const std::string& name);

// The names registered, sorted.
std::vector<std::string> DialogLauncherNames();

}  // namespace sorvane::client

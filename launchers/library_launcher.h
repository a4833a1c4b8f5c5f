// What zqls, zqed, zqie and sorvane share: the library beside the program,
// loaded by its absolute path, and one of its entry points called without
// arguments (the entry point reads the process's own command line).
#pragma once

#include <string>
#include <string_view>

namespace sorvane::launchers {

// "<folder of the running program>/libsorvane.so".
std::string LibraryBesideProgram();

// The status of a launcher whose library could not be loaded or lacks the
// entry point.
constexpr int kExitNoLibrary = 1;

// Loads the library at path, calls the entry point by name and unloads it.
// Returns the entry point's status once it ran (0, but for a switch the
// library refuses, as the installed one does --control). A library
// that is missing, cannot be loaded or lacks the entry point is named on
// standard error after the program's name, with the file the loader could
// not find, and gives kExitNoLibrary: a launcher that did nothing must not
// look as if it had run.
int RunLibraryEntry(std::string_view program, const std::string& path, std::string_view entry);

}  // namespace sorvane::launchers

// What zqls, zqed and zqie share: the library beside the program, loaded
// by its absolute path, and one of its entry points called without
// arguments (the entry point reads the process's own command line).
#pragma once

#include <string>
#include <string_view>

namespace sorvane::launchers {

// "<folder of the running program>/libsorvane.so".
std::string LibraryBesideProgram();

// Loads the library at path, calls the entry point by name and unloads it.
// A missing library or entry point ends without a word. Returns 0 always,
// as the entry points do.
int RunLibraryEntry(const std::string& path, std::string_view entry);

}  // namespace sorvane::launchers

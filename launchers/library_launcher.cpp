#include "launchers/library_launcher.h"

#include <dlfcn.h>

#include "platform/folders.h"

namespace sorvane::launchers {

std::string LibraryBesideProgram() {
  const std::string folder = platform::ProgramFolder();
  return folder.empty() ? std::string() : folder + "/libsorvane.so";
}

int RunLibraryEntry(const std::string& path, std::string_view entry) {
  // An absolute path only: a bare name would be searched for elsewhere.
  if (path.empty() || path[0] != '/') return 0;
  // Global: the library's own browsers make the process's internet session
  // in the browser layer it brings along, and the protocol layer finds that
  // session by name in the process.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) return 0;
  using TEntry = int (*)();
  const std::string name(entry);
  if (auto call = reinterpret_cast<TEntry>(dlsym(library, name.c_str()))) call();
  dlclose(library);
  return 0;
}

}  // namespace sorvane::launchers

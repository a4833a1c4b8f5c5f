#include "launchers/library_launcher.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/folders.h"

namespace sorvane::launchers {

std::string LibraryBesideProgram() {
  const std::string folder = platform::ProgramFolder();
  return folder.empty() ? std::string() : folder + "/libsorvane.so";
}

int RunLibraryEntry(std::string_view program, const std::string& path, std::string_view entry) {
  const std::string name(program);
  // An absolute path only: a bare name would be searched for elsewhere.
  if (path.empty() || path[0] != '/') {
    std::fprintf(stderr, "%s: the folder of the program, where libsorvane.so belongs, is unknown\n",
                 name.c_str());
    return kExitNoLibrary;
  }
  // Global: the library's own browsers make the process's internet session
  // in the browser layer it brings along, and the protocol layer finds that
  // session by name in the process.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) {
    // The loader's text names the file it could not find: the library
    // itself or a library it needs.
    const char* reason = dlerror();
    std::fprintf(stderr, "%s: cannot load %s: %s\n", name.c_str(), path.c_str(),
                 reason != nullptr ? reason : "unknown error");
    return kExitNoLibrary;
  }
  using TEntry = int (*)();
  const std::string symbol(entry);
  auto call = reinterpret_cast<TEntry>(dlsym(library, symbol.c_str()));
  if (call == nullptr) {
    std::fprintf(stderr, "%s: %s has no entry point %s\n", name.c_str(), path.c_str(),
                 symbol.c_str());
    dlclose(library);
    return kExitNoLibrary;
  }
  const int status = call();
  dlclose(library);
  return status;
}

}  // namespace sorvane::launchers

/*
 * Loads a shared library, lets it attach to a host registry through C entry points, and forwards
 * dialog launches to it. Attaching comes first, and the destructor detaches before the registry is
 * emptied. Exceptions from attaching or launching become failure results.
 */
#include "platform/browser/host_library.h"

#include <dlfcn.h>

namespace sorvane::platform::browser {

namespace {

using TAttach = int (*)(THostRegistry*);

}  // namespace

std::unique_ptr<THostLibrary> THostLibrary::Load(const std::string& path, THostRegistry& registry,
                                                 std::string* error) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps the
  // library's symbols from serving others.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = dlerror();
    return nullptr;
  }
  const auto attach = reinterpret_cast<TAttach>(dlsym(handle, "SorvaneAttachHost"));
  const auto detach = reinterpret_cast<TDetach>(dlsym(handle, "SorvaneDetachHost"));
  if (!attach) {
    if (error) *error = path + " has no SorvaneAttachHost";
    dlclose(handle);
    return nullptr;
  }
  int result = -1;
  try {
    result = attach(&registry);
  } catch (...) {
    result = -1;
  }
  if (result != 0) {
    // A failed attach may have registered part of its work, so it is undone as in the destructor.
    if (detach) detach();
    registry.UnregisterAll();
    if (error) *error = "SorvaneAttachHost failed (" + std::to_string(result) + ")";
    return nullptr;  // left mapped: the library may have started threads
  }
  const auto launch = reinterpret_cast<TLaunchDialogEntry>(dlsym(handle, kLaunchDialogSymbol));
  return std::unique_ptr<THostLibrary>(new THostLibrary(registry, detach, launch));
}

int THostLibrary::LaunchDialog(uint64_t tab, const std::string& name,
                               const std::vector<std::string>& args) {
  if (!launch_) return -1;
  // The pointers borrow from args and hold just for the call. No null ends the list; the count
  // does.
  std::vector<const char*> pointers;
  pointers.reserve(args.size());
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  try {
    return launch_(tab, name.c_str(), pointers.data(), static_cast<int>(pointers.size()));
  } catch (...) {
    return -1;
  }
}

THostLibrary::~THostLibrary() {
  if (detach_) detach_();
  registry_.UnregisterAll();
}

}  // namespace sorvane::platform::browser

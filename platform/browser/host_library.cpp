#include "platform/browser/host_library.h"

#include <dlfcn.h>

namespace sorvane::platform::browser {

namespace {

using TAttach = int (*)(THostRegistry*);

}  // namespace

std::unique_ptr<THostLibrary> THostLibrary::Load(const std::string& path, THostRegistry& registry,
                                                 std::string* error) {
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
    if (detach) detach();
    registry.UnregisterAll();
    if (error) *error = "SorvaneAttachHost failed (" + std::to_string(result) + ")";
    return nullptr;  // left mapped: the library may have started threads
  }
  return std::unique_ptr<THostLibrary>(new THostLibrary(registry, detach));
}

THostLibrary::~THostLibrary() {
  if (detach_) detach_();
  registry_.UnregisterAll();
}

}  // namespace sorvane::platform::browser

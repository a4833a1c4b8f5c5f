// The browser-side library as the host loads it: dlopen from the program
// folder, then SorvaneAttachHost with the host's registry. Without the
// library the host goes on as a plain browser.
#pragma once

#include <memory>
#include <string>

#include "platform/browser/host_registry.h"

namespace sorvane::platform::browser {

// The library's file name in the program folder.
inline constexpr char kLibraryFileName[] = "libsorvane.so";

class THostLibrary {
 public:
  // Loads the library at path and attaches it to registry, which must
  // outlive the returned object. Null with *error set when the library is
  // missing, lacks the entry point or refused to attach (what it
  // registered before refusing is removed).
  static std::unique_ptr<THostLibrary> Load(const std::string& path, THostRegistry& registry,
                                            std::string* error);

  // Detaches the library and removes what it registered. The library stays
  // mapped: threads it started may still be ending.
  ~THostLibrary();
  THostLibrary(const THostLibrary&) = delete;
  THostLibrary& operator=(const THostLibrary&) = delete;

 private:
  using TDetach = void (*)();
  THostLibrary(THostRegistry& registry, TDetach detach) : registry_(registry), detach_(detach) {}

  THostRegistry& registry_;
  TDetach detach_;
};

}  // namespace sorvane::platform::browser

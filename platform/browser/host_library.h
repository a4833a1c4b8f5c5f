// The browser-side library as the host loads it: dlopen from the program
// folder, then SorvaneAttachHost with the host's registry. Without the
// library the host goes on as a plain browser. The library's dialogs open
// by name through SorvaneLaunchDialog:
//   extern "C" int SorvaneLaunchDialog(uint64_t tab, const char* name,
//                                      const char* const* args, int count);
// on the connection of the tab's helper (none when it has no helper); it
// answers what the dialog answered, -1 when no dialog has that name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/host_registry.h"

namespace sorvane::platform::browser {

// The library's file name in the program folder.
inline constexpr char kLibraryFileName[] = "libsorvane.so";
inline constexpr char kLaunchDialogSymbol[] = "SorvaneLaunchDialog";
using TLaunchDialogEntry = int (*)(uint64_t tab, const char* name, const char* const* args,
                                   int count);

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

  // Whether the library opens dialogs by name.
  bool CanLaunchDialogs() const { return launch_ != nullptr; }
  // Opens the library's dialog of that name on the tab's connection and
  // returns when it has closed: what it answered, -1 when there is no such
  // dialog (or no entry for dialogs).
  int LaunchDialog(uint64_t tab, const std::string& name, const std::vector<std::string>& args);

 private:
  using TDetach = void (*)();
  THostLibrary(THostRegistry& registry, TDetach detach, TLaunchDialogEntry launch)
      : registry_(registry), detach_(detach), launch_(launch) {}

  THostRegistry& registry_;
  TDetach detach_;
  TLaunchDialogEntry launch_;
};

}  // namespace sorvane::platform::browser

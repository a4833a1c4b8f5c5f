// The library's start-up and end, and its seam to the host program: what
// runs, in a fixed order, when libsorvane.so is loaded, and what the library
// hands the host when the host attaches.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/host_registry.h"

namespace sorvane::client {

// The start-up order, once per process (later calls do nothing). Failures
// of the main part are logged as "e225"; the library stays loaded.
void LibraryStartUp();
// The end, in reverse order: forgets the host (without calling it: it may
// be gone already) and waits a little for request threads that are still
// ending, so that none runs on while the library goes away.
void LibraryShutDown();

// One class the library offers its host.
struct TLibraryClass {
  const char* clsid;
  const char16_t* description;
  platform::browser::THostObjectKind kind;
};
// The classes, in the order they are offered.
const std::vector<TLibraryClass>& LibraryClasses();

// The maker of an object that needs the library's windows (the explorer
// bar): the windows' units install theirs when the library loads; without
// one the host gets an object with no window.
using TObjectMaker = std::function<std::unique_ptr<platform::browser::THostObject>()>;
void SetWindowObjectMaker(platform::browser::THostObjectKind kind, TObjectMaker maker);

// Writes the registry keys that show the command button (RegisterSaveButton)
// and gives the host the library's class factories and the handler of the
// own scheme "qdzq". 0 on success, -1 without a host.
int AttachHost(platform::browser::THostRegistry* host);
void DetachHost();
// Binds the protocol layer again: a session the process made after the
// library loaded (the library's own browsers) gets the layer's handler.
void RestartProtocolLayer();
// The attached host, or null.
platform::browser::THostRegistry* AttachedHost();

}  // namespace sorvane::client

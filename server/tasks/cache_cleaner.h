// The cache cleaner: a background thread at idle priority that removes the
// page-cache folders left behind by browser processes that ended abnormally,
// once at server start (with a repair of the browser library's registration)
// and again, lightly, when a client leaves, at most about once a minute.
// A folder belongs to a live process while that process holds its lock
// files (flock); the cleaner decides by try-locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/cache_roots.h"

namespace sorvane {

// The side bar's class id; its "InProcServer32" key names the browser library.
inline constexpr char16_t kSideBarClassId[] = u"{29E7C39D-9B0E-484A-9759-9577589C0AF5}";

// Starts a cleaning thread unless one runs; a light one (full false) only
// when more than a minute passed since the last start. True when a thread
// was started.
bool StartDustMan(bool full);
// Waits until no cleaner runs; false when one still runs after the timeout.
bool WaitForDustMan(std::chrono::milliseconds timeout);

// The work of one cleaning; StartDustMan runs it on its own thread at idle
// priority.
class TDustMan {
 public:
  explicit TDustMan(bool full) : full(full) {}
  // Repairs the registration when full, then removes the folders of
  // processes that are gone.
  void Execute();

  const bool full;
};

// Removes every per-process cache folder in root whose lock files nobody
// holds (a folder without "Locks/" included).
void CleanPerProcessCaches(const std::u16string& root);
// Removes every shared-cache folder in root whose "app.loc" nobody holds.
void CleanSharedCaches(const std::u16string& root);

// True when HKCR "CLSID\<side bar class>\InProcServer32" names a library
// file that exists.
bool IsSideBarRegistered();
// Loads the library, calls its exported "DllRegisterServer" and releases it;
// false when any step fails.
bool RegisterBrowserLibrary(const std::u16string& path);
// Registers the browser library of the program folder again when the side
// bar's registration is missing or names a file that is gone.
void RepairBrowserRegistration();

// For tests: the monotonic clock of the once-a-minute test (milliseconds;
// setting it also forgets the last start), and the registration call; empty
// functions restore the real ones.
void SetDustManClock(std::function<int64_t()> clock);
void SetBrowserRegistrar(std::function<bool(const std::u16string& path)> registrar);

}  // namespace sorvane

/*
 * Keeps one process-wide map from dialog names to launchers, guarded by a single mutex. Each
 * function takes the lock for its map access alone.
 */
#include "client/dialogs/dialog_launchers.h"

#include <map>
#include <mutex>

namespace sorvane::client {
namespace {

struct TLaunchers {
  std::mutex lock;
  std::map<std::string, TDialogLauncher> byName;
};

// A local static is built on first use, so registering works even during another unit's static
// initialisation.
TLaunchers& Launchers() {
  static TLaunchers launchers;
  return launchers;
}

}  // namespace

void RegisterDialogLauncher(const std::string& name, TDialogLauncher launcher) {
  auto& launchers = Launchers();
  std::lock_guard guard(launchers.lock);
  launchers.byName[name] = std::move(launcher);
}

int LaunchDialog(const std::string& name, TConn* conn, const std::vector<std::string>& args) {
  TDialogLauncher launcher;
  {
    auto& launchers = Launchers();
    std::lock_guard guard(launchers.lock);
    const auto found = launchers.byName.find(name);
    if (found == launchers.byName.end()) return -1;
    // A copy, so that the running launcher survives a new registration under its name.
    launcher = found->second;
  }
  // Run outside the lock: a dialog may open another one.
  return launcher(conn, args);
}

bool HasDialogLauncher(const std::string& name) {
  auto& launchers = Launchers();
  std::lock_guard guard(launchers.lock);
  return launchers.byName.count(name) != 0;
}

std::vector<std::string> DialogLauncherNames() {
  auto& launchers = Launchers();
  std::lock_guard guard(launchers.lock);
  std::vector<std::string> names;
  // The map iterates in key order, which is what sorts the names.
  for (const auto& entry : launchers.byName) names.push_back(entry.first);
  return names;
}

}  // namespace sorvane::client

/*
 * Gives a process without a browser environment one of its own and ties the library to it for as
 * long as the object lives, undoing in the destructor only what its constructor made.
 */
#include "client/browser/own_browsers.h"

#include <QApplication>
#include <exception>

#include "client/core/host_info.h"
#include "client/core/library_startup.h"
#include "common/logger.h"
#include "platform/browser/browser_environment.h"
#include "platform/browser/browser_host_registry.h"

namespace sorvane::client {

using platform::browser::TBrowserEnvironment;

TOwnBrowsers::TOwnBrowsers() {
  // In both cases environment_ stays null, and the destructor then leaves the existing environment
  // alone.
  if (TBrowserEnvironment::Current() != nullptr || qobject_cast<QApplication*>(qApp) == nullptr)
    return;
  try {
    const std::string host = Host().HostExeName.empty() ? "sorvane" : Host().HostExeName;
    environment_ = std::make_unique<TBrowserEnvironment>(host, host);
    AttachHost(&environment_->registry());
    // The protocol layer looked for a session when the library loaded, and
    // there was none yet.
    RestartProtocolLayer();
  } catch (const std::exception& error) {
    LogTextA(std::string("own browsers: ") + error.what());
    environment_.reset();
  }
}

TOwnBrowsers::~TOwnBrowsers() {
  if (!environment_) return;
  try {
    // Requests stop and the library detaches while the registry it was attached to still exists;
    // the environment goes last, even after an exception.
    environment_->StopSchemeRequests();
    DetachHost();
  } catch (...) {
    LogTextA("own browsers: the library did not detach");
  }
  environment_.reset();
}

bool TOwnBrowsers::available() const {
  return TBrowserEnvironment::Current() != nullptr;
}

}  // namespace sorvane::client

// SIGTERM and SIGINT as a notifier on the main thread, so that a program
// ends its event loop and shuts the engine (and a loaded library) down in
// order instead of dying in the middle.
#pragma once

#include <QSocketNotifier>
#include <memory>

namespace sorvane::platform::browser {

// Installs the handlers (once per process) and gives a notifier that fires
// when either signal arrived (once for the signals that came until then:
// it empties the pipe itself); null when the pipe could not be made.
std::unique_ptr<QSocketNotifier> WatchQuitSignals();

}  // namespace sorvane::platform::browser

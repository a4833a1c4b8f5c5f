#include "client/dialogs/window_application.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cstdlib>

#include "client/dialogs/window_exceptions.h"
#include "common/logger.h"
#include "platform/browser/guarded_application.h"
#include "platform/browser/own_scheme.h"
#include "platform/browser/quit_signals.h"
#include "platform/folders.h"

namespace sorvane::client {

namespace {

// Whether a window can reach a screen: a display, or a platform plugin
// named (offscreen in the tests). Without one QApplication would end the
// process.
bool CanShowWindows() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The scheme is declared once per process, before the first application
// object; a later one (a second entry point's call) finds it declared.
void DeclareSchemeOnce() {
  if (!platform::browser::DeclaredOwnScheme()) platform::browser::DeclareOwnScheme();
}

}  // namespace

TWindowApplication::TWindowApplication() {
  if (QCoreApplication* existing = QCoreApplication::instance()) {
    available_ = qobject_cast<QApplication*>(existing) != nullptr;
    if (available_) CatchWindowExceptions();
    return;
  }
  if (!CanShowWindows()) {
    LogTextA("no display: the library shows no windows");
    return;
  }
  DeclareSchemeOnce();
  QApplication::setOrganizationName(QStringLiteral("Varnholt"));
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  program_ = platform::ExecutablePath();
  argv_[0] = program_.data();
  application_ = std::make_unique<platform::browser::TGuardedApplication>(argc_, argv_);
  CatchWindowExceptions();
  available_ = true;
  quit_ = platform::browser::WatchQuitSignals();
  if (quit_)
    QObject::connect(quit_.get(), &QSocketNotifier::activated, application_.get(), [] {
      LogTextA("stop signal: the windows close and the call ends");
      // Every loop is told to end first: a question a window asks as it
      // closes (or any loop started from now on) returns at once instead
      // of waiting for an answer.
      QCoreApplication::exit(0);
      QApplication::closeAllWindows();
    });
}

TWindowApplication::~TWindowApplication() {
  quit_.reset();
}

}  // namespace sorvane::client

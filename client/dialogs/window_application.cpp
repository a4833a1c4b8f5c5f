#include "client/dialogs/window_application.h"

#include <QApplication>
#include <QWebEngineUrlScheme>

#include "platform/browser/scheme_router.h"
#include "platform/folders.h"

namespace sorvane::client {

namespace {

// The scheme is declared once per process, before the first application
// object; a later one (a second entry point's call) finds it declared.
void DeclareSchemeOnce() {
  if (QWebEngineUrlScheme::schemeByName(platform::browser::kOwnScheme).name().isEmpty())
    platform::browser::DeclareOwnScheme();
}

}  // namespace

TWindowApplication::TWindowApplication() {
  if (QCoreApplication* existing = QCoreApplication::instance()) {
    available_ = qobject_cast<QApplication*>(existing) != nullptr;
    return;
  }
  DeclareSchemeOnce();
  QApplication::setOrganizationName(QStringLiteral("Varnholt"));
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  program_ = platform::ExecutablePath();
  argv_[0] = program_.data();
  application_ = std::make_unique<QApplication>(argc_, argv_);
  available_ = true;
}

TWindowApplication::~TWindowApplication() = default;

}  // namespace sorvane::client

// Serves the host's own URL scheme to the engine: each request of a qdzq:
// address goes to the handler the library registered for it, on the main
// thread. Nothing registered, or "not found", fails the request.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "platform/browser/host_registry.h"

namespace sorvane::platform::browser {

class TBrowserHostRegistry;

// The scheme the library serves its own pages under, without the colon.
inline constexpr char kOwnScheme[] = "qdzq";

// Declares kOwnScheme to the engine. Must run before the application
// object is made.
void DeclareOwnScheme();

// What a reply asks of the engine.
enum class TSchemeAction { Reply, Redirect, NotFound, Fail };
TSchemeAction ActionOf(const TSchemeReply& reply);

class TSchemeRouter : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  // The registry must outlive the router.
  explicit TSchemeRouter(const TBrowserHostRegistry& registry, QObject* parent = nullptr);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const TBrowserHostRegistry& registry_;
};

}  // namespace sorvane::platform::browser

// Serves the host's own URL scheme to the engine: each request of a qdzq:
// address goes to the handler the library registered for it, on a worker
// thread (the handler may wait for the server), and is answered on the
// main thread once the handler is done. Nothing registered, or "not
// found", fails the request.
#pragma once

#include <QThreadPool>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

#include "platform/browser/host_registry.h"
#include "platform/browser/own_scheme.h"

namespace sorvane::platform::browser {

class TBrowserHostRegistry;

// A local scheme's pages may load local files, which the scheme's pages
// never need: stored content is served under it too. This interceptor
// refuses every file: request (resource or navigation) that a page of
// kOwnScheme makes; the user's own file: addresses still load.
class TOwnSchemeFileGuard : public QWebEngineUrlRequestInterceptor {
 public:
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// What a reply asks of the engine.
enum class TSchemeAction { Reply, Redirect, NotFound, Fail };
TSchemeAction ActionOf(const TSchemeReply& reply);
// Asks the handler; an exception fails the request.
TSchemeReply HandleGuarded(TSchemeHandler& handler, const TSchemeRequest& request);

class TSchemeRouter : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  // The registry must outlive the router.
  explicit TSchemeRouter(const TBrowserHostRegistry& registry, QObject* parent = nullptr);

  ~TSchemeRouter() override;

  void requestStarted(QWebEngineUrlRequestJob* job) override;
  // Waits for the handlers still running; later requests fail. Before the
  // library that registered them goes.
  void Stop();

 private:
  const TBrowserHostRegistry& registry_;
  QThreadPool workers_;
  bool stopped_ = false;
};

}  // namespace sorvane::platform::browser

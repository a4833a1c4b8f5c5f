/*
 * Wraps a QWebEngineProfile and keeps alive the request filter and scheme router that the profile
 * points to without owning. Each setter hands the new object to the profile before releasing the
 * one it replaces, and the destructor ends the profile before its helpers.
 */
#include "platform/browser/engine_profile.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include "platform/browser/browser_host_registry.h"
#include "platform/browser/scheme_router.h"

namespace sorvane::platform::browser {

class TEngineProfile::TRequestFilter : public QWebEngineUrlRequestInterceptor {
 public:
  explicit TRequestFilter(std::function<bool(const TRequestFacts&)> refused)
      : refused_(std::move(refused)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    TRequestFacts facts;
    facts.scheme = info.requestUrl().scheme().toLower().toStdString();
    facts.initiator_scheme = info.initiator().scheme().toLower().toStdString();
    facts.web_socket = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeWebSocket;
    facts.main_frame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    facts.url = info.requestUrl().toString(QUrl::FullyEncoded).toStdString();
    // The predicate is called for each intercepted request, so it must not be an empty function,
    // which would throw here.
    if (refused_(facts)) info.block(true);
  }

 private:
  std::function<bool(const TRequestFacts&)> refused_;
};

TEngineProfile::TEngineProfile() : profile_(std::make_unique<QWebEngineProfile>()) {}

// The filter and the own router go after the profile that refers to them.
TEngineProfile::~TEngineProfile() {
  // profile_ is declared first and would otherwise be destroyed last, after the filter and router.
  profile_.reset();
}

void TEngineProfile::ServeOwnScheme(std::shared_ptr<TSchemeHandler> handler) {
  auto registry =
      std::make_unique<TBrowserHostRegistry>("profile", std::set<std::string>{kOwnScheme});
  registry->RegisterSchemeHandler(kOwnScheme, std::move(handler));
  auto router = std::make_unique<TSchemeRouter>(*registry);
  // Qt keeps one handler per scheme, so a second call has to take the old router out before
  // installing the new one.
  if (own_router_) profile_->removeUrlSchemeHandler(own_router_.get());
  profile_->installUrlSchemeHandler(kOwnScheme, router.get());
  // The old router goes before the registry it was built on.
  own_router_ = std::move(router);
  own_registry_ = std::move(registry);
}

void TEngineProfile::InstallOwnScheme(TSchemeRouter& router) {
  profile_->installUrlSchemeHandler(kOwnScheme, &router);
}

void TEngineProfile::RefuseRequests(std::function<bool(const TRequestFacts&)> refused) {
  auto filter = std::make_unique<TRequestFilter>(std::move(refused));
  profile_->setUrlRequestInterceptor(filter.get());
  filter_ = std::move(filter);
}

}  // namespace sorvane::platform::browser

#include "platform/browser/engine_profile.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include "platform/browser/scheme_router.h"

namespace sorvane::platform::browser {

class TEngineProfile::TWebBlocker : public QWebEngineUrlRequestInterceptor {
 public:
  explicit TWebBlocker(std::function<bool()> blocked) : blocked_(std::move(blocked)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
    if (blocked_()) info.block(true);
  }

 private:
  std::function<bool()> blocked_;
};

TEngineProfile::TEngineProfile() : profile_(std::make_unique<QWebEngineProfile>()) {}

// The interceptor goes after the profile that refers to it.
TEngineProfile::~TEngineProfile() {
  profile_.reset();
}

void TEngineProfile::InstallOwnScheme(TSchemeRouter& router) {
  profile_->installUrlSchemeHandler(kOwnScheme, &router);
}

void TEngineProfile::BlockWebRequestsWhile(std::function<bool()> blocked) {
  blocker_ = std::make_unique<TWebBlocker>(std::move(blocked));
  profile_->setUrlRequestInterceptor(blocker_.get());
}

}  // namespace sorvane::platform::browser

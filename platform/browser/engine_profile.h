// An engine profile for programs outside this layer (the archive viewer):
// off the record, so nothing of what it shows is kept on disk, with the
// own scheme's router installed and, where needed, web requests blocked.
#pragma once

#include <functional>
#include <memory>

class QWebEngineProfile;

namespace sorvane::platform::browser {

class TSchemeRouter;

class TEngineProfile {
 public:
  TEngineProfile();
  ~TEngineProfile();
  TEngineProfile(const TEngineProfile&) = delete;
  TEngineProfile& operator=(const TEngineProfile&) = delete;

  QWebEngineProfile* get() const { return profile_.get(); }
  // The router answers the own scheme (kOwnScheme); it must outlive the
  // profile's views.
  void InstallOwnScheme(TSchemeRouter& router);
  // From now on every http and https request is refused while blocked()
  // says so (asked on the engine's thread).
  void BlockWebRequestsWhile(std::function<bool()> blocked);

 private:
  class TWebBlocker;
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<TWebBlocker> blocker_;
};

}  // namespace sorvane::platform::browser

// An engine profile for programs outside this layer (the archive viewer):
// off the record, so nothing of what it shows is kept on disk, with the
// own scheme's router installed and, where needed, requests refused.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/browser/host_registry.h"

class QWebEngineProfile;

namespace sorvane::platform::browser {

class TBrowserHostRegistry;
class TSchemeRouter;

// What a request filter is told of one request of the profile's views.
struct TRequestFacts {
  std::string scheme;            // of the address asked for, lower case
  std::string initiator_scheme;  // of the document that asked; empty for the host's own
  bool web_socket = false;
  bool main_frame = false;  // a top-level navigation
  std::string url;          // the address asked for
};

// How a top-level navigation came about: the host's own (an address it
// set, the history, a reload), the user's click on a link, or a page's
// script, form or refresh.
enum class TNavigationOrigin { Host, UserClick, Page };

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
  // A router of the profile's own answers the own scheme with handler
  // alone (asked on worker threads), for views that show what their owner
  // serves; it lives as long as the profile.
  void ServeOwnScheme(std::shared_ptr<TSchemeHandler> handler);
  // From now on every request (WebSockets included) for which refused says
  // so is refused (asked on the engine's thread).
  void RefuseRequests(std::function<bool(const TRequestFacts&)> refused);

 private:
  class TRequestFilter;
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<TRequestFilter> filter_;
  std::unique_ptr<TBrowserHostRegistry> own_registry_;
  std::unique_ptr<TSchemeRouter> own_router_;
};

}  // namespace sorvane::platform::browser

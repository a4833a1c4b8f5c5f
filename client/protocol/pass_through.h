// The layer's handler of http and https in the process: every request is
// offered first to the clients' protocol objects (and the self-check address
// is answered here); every response the browser hands over gets a
// per-request caching state that copies it into the page cache and reports
// to the clients. Registered with the process's internet session when the
// layer starts, when there is one.
#pragma once

#include <atomic>
#include <memory>

#include "platform/browser/internet_session.h"

namespace sorvane::protocol {

class TProtocolHandler : public platform::browser::TNamespaceHandler {
 public:
  bool ServesRequests() override;
  std::optional<platform::browser::TServedResponse> Serve(
      const platform::browser::TInterceptedRequest& request) override;
  std::unique_ptr<platform::browser::TResponseSink> Download(
      const platform::browser::TInterceptedRequest& request, const std::string& real_url) override;
};

// The next request id (from 1, process-wide).
int32_t NextRequestId();

// Registers a handler with the session of the running program, when it has
// one; the handler also answers CheckAPP. Unregister undoes it.
void RegisterNamespaceHandlers();
void UnregisterNamespaceHandlers();
// For tests and hosts that hold the session themselves.
void RegisterNamespaceHandlersWith(platform::browser::TInternetSession* session);
std::shared_ptr<TProtocolHandler> RegisteredHandler();

}  // namespace sorvane::protocol

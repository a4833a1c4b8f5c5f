// The process's internet session: where a protocol layer registers, for
// this process only, its handler of http and https addresses. The browser
// feeds every request and every finished response of its tabs through it.
// zqweb exports the session as the C function named below; a layer looks
// it up in the running program (dlsym of the default scope), so that a
// process without a session (a test host) simply runs without handlers.
// Qt-free, so both sides and headless tests include it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane::platform::browser {

// One request as the browser makes it.
struct TInterceptedRequest {
  std::string url;
  std::string method;         // "GET", "POST", ...
  std::string headers;        // "Name: value" lines joined by CR LF
  std::string body;           // the POST body
  std::string resource_type;  // "Document", "Stylesheet", "Image", "Media", ...
};

// The answer of a handler that serves a request itself.
struct TServedResponse {
  bool abort = false;  // the request fails (the frame keeps its old document)
  int status = 200;
  std::string mime;
  std::string body;
};

// What the browser hands over of one response, in this order: headers
// (decoded body's Content-Length, no Content-Encoding), MIME type, progress,
// data, then End, or Abort at any point.
class TResponseSink {
 public:
  virtual ~TResponseSink() = default;
  virtual void Headers(int status, const std::string& headers) = 0;
  virtual void Mime(const std::string& mime) = 0;
  virtual void Progress(uint64_t done, uint64_t total) = 0;
  virtual void Data(std::string_view bytes) = 0;
  virtual void End() = 0;
  virtual void Abort() = 0;
};

// A registered handler of http and https. Called on the browser's thread.
class TNamespaceHandler {
 public:
  virtual ~TNamespaceHandler() = default;
  // True while the handler may serve requests itself (the browser then
  // pauses requests before they go out).
  virtual bool ServesRequests() = 0;
  // Before the request goes out: an answer when the handler serves it.
  virtual std::optional<TServedResponse> Serve(const TInterceptedRequest& request) = 0;
  // A response is coming: its sink, or null when it is of no interest.
  // real_url differs from request.url after redirects.
  virtual std::unique_ptr<TResponseSink> Download(const TInterceptedRequest& request,
                                                  const std::string& real_url) = 0;
};

class TInternetSession {
 public:
  virtual ~TInternetSession() = default;
  virtual void RegisterNameSpace(std::shared_ptr<TNamespaceHandler> handler) = 0;
  virtual void UnregisterNameSpace(const std::shared_ptr<TNamespaceHandler>& handler) = 0;
};

// extern "C" sorvane::platform::browser::TInternetSession* SorvaneInternetSession();
inline constexpr char kInternetSessionSymbol[] = "SorvaneInternetSession";

}  // namespace sorvane::platform::browser

// The request interception service: stands in for the pluggable protocols
// of http and https. Over the process's private DevTools channel it attaches
// to every tab (and to the out-of-process frames and workers below it),
// pauses every response to hand its exact body to the registered handler
// (nothing is paused while no handler is registered),
// and, while a handler serves requests itself, pauses requests before they
// go out and fulfils those the handler answers. It is the process's
// internet session (internet_session.h). Main thread only.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/browser/internet_session.h"

namespace sorvane::platform::browser {

class TDevToolsChannel;
struct TDevToolsEvent;

class TRequestInterception : public TInternetSession {
 public:
  explicit TRequestInterception(TDevToolsChannel& channel);
  ~TRequestInterception() override;
  TRequestInterception(const TRequestInterception&) = delete;
  TRequestInterception& operator=(const TRequestInterception&) = delete;

  void RegisterNameSpace(std::shared_ptr<TNamespaceHandler> handler) override;
  void UnregisterNameSpace(const std::shared_ptr<TNamespaceHandler>& handler) override;

  // Starts discovering tabs; every page target is attached from then on.
  void Start();
  // Runs the event loop until at least count tabs are attached with their
  // requests paused; false when not within the wait.
  bool WaitForTabs(size_t count, std::chrono::milliseconds wait);
  // Sends the pause patterns again (after a handler starts or stops
  // serving requests).
  void UpdatePatterns();
  // Runs the event loop until every session has answered the latest
  // patterns and no body is still awaited; false when not within the wait.
  bool WaitIdle(std::chrono::milliseconds wait);

  // Responses handed over so far, and those whose body could not be had.
  size_t responses() const { return responses_; }
  size_t failures() const { return failures_; }

 private:
  bool Idle() const;

 private:
  void OnEvent(const TDevToolsEvent& event);
  void Attach(const std::string& target_id);
  // page: count the session as a tab once its requests are paused.
  void EnableSession(const std::string& session_id, bool page = false);
  void OnPaused(const std::string& session_id, const std::string& params);
  void OnRequestStage(const std::string& session_id, const std::string& request_id,
                      const TInterceptedRequest& request);
  void OnResponseStage(const std::string& session_id, const std::string& params);
  void Continue(const std::string& session_id, const std::string& request_id);
  bool Serving() const;

  TDevToolsChannel& channel_;
  std::shared_ptr<TNamespaceHandler> handler_;
  std::set<std::string> attached_targets_;
  std::set<std::string> page_sessions_;
  std::set<std::string> sessions_;
  // A redirected request's first address, by network id (or interception job).
  std::map<std::string, TInterceptedRequest> redirects_;
  // Responses whose body is still awaited; released when the handler goes,
  // so that none outlives the code of the layer that made it.
  std::set<std::shared_ptr<TResponseSink>> pending_;
  size_t unanswered_patterns_ = 0;
  size_t responses_ = 0;
  size_t failures_ = 0;
  std::shared_ptr<bool> alive_;
};

}  // namespace sorvane::platform::browser

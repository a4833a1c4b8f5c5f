// The process's one private DevTools channel: Chrome DevTools Protocol
// commands and events without a debugging port. A hidden page is inspected
// by a second, never-shown page that loads the bundled DevTools front end;
// a script injected into it stops the front end's own scripts and carries
// protocol messages to and from C++ over a QWebChannel. Through Target.*
// the one channel reaches every tab of the profile, so there is never more
// than one per process (each front page is a renderer of its own).
//
// Everything here runs on the Qt main thread. Every wait has a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QWebEngineProfile;

namespace sorvane::platform::browser {

// The outcome of one command. On success `result` is the reply's "result"
// object as JSON text; otherwise `error` says what failed: the protocol's
// own error message, "time-out", "not ready", "closed" or "stopped".
struct TDevToolsReply {
  bool ok = false;
  std::string result;
  std::string error;
};

// A protocol event: its method, its "params" as JSON text, and the session
// it came from (empty for the channel's own page).
struct TDevToolsEvent {
  std::string method;
  std::string params;
  std::string session_id;
};

class TDevToolsChannel {
 public:
  using TReplyCallback = std::function<void(const TDevToolsReply&)>;
  using TEventCallback = std::function<void(const TDevToolsEvent&)>;

  // Starts the channel on the profile's pages; the profile must outlive
  // the channel. Throws std::logic_error when another channel exists in the
  // process.
  explicit TDevToolsChannel(QWebEngineProfile* profile);
  ~TDevToolsChannel();
  TDevToolsChannel(const TDevToolsChannel&) = delete;
  TDevToolsChannel& operator=(const TDevToolsChannel&) = delete;

  // True once the front page has loaded and a first ping was answered;
  // commands sent before then fail with "not ready".
  bool ready() const;

  // Runs the event loop until the channel is ready or the deadline passes.
  bool WaitReady(std::chrono::milliseconds deadline);

  // Sends a command (params: a JSON object text, empty for none) to the
  // channel's own page, or to an attached session. The callback gets the
  // reply, or a failure when none came within the deadline; it is called
  // exactly once, on the main thread, never from inside SendAsync.
  void SendAsync(const std::string& method, const std::string& params,
                 std::chrono::milliseconds deadline, TReplyCallback callback,
                 const std::string& session_id = {});

  // As SendAsync, waiting in a local event loop for the reply. When that
  // loop ends early (the program stops, QCoreApplication::exit) the result
  // is the failure "stopped" and a reply that still comes is dropped.
  TDevToolsReply Send(const std::string& method, const std::string& params,
                      std::chrono::milliseconds deadline, const std::string& session_id = {});

  // Every event goes to the callback (replaces the previous one).
  void OnEvent(TEventCallback callback);

 private:
  class TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace sorvane::platform::browser

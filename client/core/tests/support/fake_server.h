// A transport that never leaves the process: it records every message and
// answers requests through a function of the test, so the request thread
// and the proxy can be driven without a server.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/server_transport.h"
#include "common/json_data.h"

namespace sorvane::client::testing {

// One message as the fake saw it.
struct TSeenMessage {
  std::string route;  // "request" or "asyncrequest"
  std::string name;   // the request name
  std::unique_ptr<TJSONData> body;
  std::string text;  // the whole message as sent
};

class TFakeServer : public TServerHandler {
 public:
  // The reply body to a synchronous request; empty means no reply.
  using TAnswer = std::function<std::string(const TSeenMessage& message)>;

  TFakeServer();
  ~TFakeServer() override;

  void SetAnswer(TAnswer answer);
  bool CheckServer() override { return true; }
  bool SendData(std::string_view message) override;
  bool SendAndRecvData(std::string_view message, std::string& headers,
                       std::string& content) override;

  // The names of the messages seen so far, in order ("async:" before those
  // sent without reply).
  std::vector<std::string> Names() const;
  // The body of the last message with that name; null when none.
  std::unique_ptr<TJSONData> LastBody(const std::string& name) const;
  // The whole text of that message; empty when none.
  std::string LastText(const std::string& name) const;
  // Waits until count messages were seen; false after the wait.
  bool WaitForCount(size_t count, int timeout_ms = 5000) const;

  // Every addclient answers with this id (empty: the reply is lost).
  std::vector<std::string> client_ids{"CLIENT-1"};

 protected:
  bool ClosedIsFailure() const override { return false; }

 private:
  TSeenMessage Parse(std::string_view message) const;
  mutable std::mutex mutex_;
  mutable std::condition_variable seen_cv_;
  std::vector<TSeenMessage> seen_;
  TAnswer answer_;
  size_t addclients_ = 0;
};

// {"result": result, "data": data}.
std::string Reply(const std::string& result, const std::string& data = "{}");

// Waits until no request thread runs any more (their transport may be a
// fake on the test's stack).
void WaitForRequestThreads();

}  // namespace sorvane::client::testing

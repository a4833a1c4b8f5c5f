/*
 * Each message is parsed and kept in one list under a mutex, and each addition wakes whoever waits
 * for a count. SendData only records, while SendAndRecvData also makes up a reply, handling
 * addclient itself and leaving other names to the test's function. Readers search the list from
 * its end and hand out copies, so results stay valid while request threads add more.
 */
#include "support/fake_server.h"

#include <chrono>
#include <thread>

#include "client/core/request_thread.h"

namespace sorvane::client::testing {

TFakeServer::TFakeServer() = default;

TFakeServer::~TFakeServer() {
  // Request threads may still hold a pointer to this object, so they are given time to end before
  // its members go.
  WaitForRequestThreads();
}

void TFakeServer::SetAnswer(TAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = std::move(answer);
}

TSeenMessage TFakeServer::Parse(std::string_view message) const {
  TSeenMessage seen;
  seen.text = std::string(message);
  // "POST /<route>/1.2/<name> HTTP/1.1"
  const size_t route_start = message.find('/') + 1;
  const size_t route_end = message.find('/', route_start);
  seen.route = std::string(message.substr(route_start, route_end - route_start));
  // Skips the five characters of "/1.2/": with "POST /request/1.2/getcats HTTP/1.1" the route ends
  // at 13 and the name starts at 18.
  const size_t name_start = route_end + 5;
  seen.name = std::string(message.substr(name_start, message.find(' ', name_start) - name_start));
  const size_t body = message.find("\r\n\r\n");
  seen.body = ParseJSON(body == std::string_view::npos ? "" : message.substr(body + 4));
  return seen;
}

bool TFakeServer::SendData(std::string_view message) {
  TSeenMessage seen = Parse(message);
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.push_back(std::move(seen));
  seen_cv_.notify_all();
  return true;
}

bool TFakeServer::SendAndRecvData(std::string_view message, std::string& headers,
                                  std::string& content) {
  headers.clear();
  content.clear();
  TSeenMessage seen = Parse(message);
  TAnswer answer;
  std::string body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (seen.name == "addclient") {
      // The last id repeats once the list is used up: with {"", "CLIENT-2"} the first addclient
      // gets no reply and each later one gets CLIENT-2.
      const std::string id = client_ids.empty()
                                 ? "CLIENT-1"
                                 : client_ids[std::min(addclients_, client_ids.size() - 1)];
      ++addclients_;
      if (!id.empty()) body = Reply("ok", "{\"clientId\":\"" + id + "\"}");
    }
    // Copied so that it can run without the lock; a test's function may then call LastBody or
    // Names without blocking itself. The message is recorded only after it has run.
    answer = answer_;
  }
  if (seen.name != "addclient") body = answer ? answer(seen) : Reply("ok");
  if (!body.empty()) {
    headers = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size());
    content = body;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.push_back(std::move(seen));
  seen_cv_.notify_all();
  return true;
}

std::vector<std::string> TFakeServer::Names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const TSeenMessage& seen : seen_) {
    names.push_back(seen.route == "asyncrequest" ? "async:" + seen.name : seen.name);
  }
  return names;
}

std::unique_ptr<TJSONData> TFakeServer::LastBody(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = seen_.rbegin(); it != seen_.rend(); ++it) {
    if (it->name == name) return it->body->clone();
  }
  return nullptr;
}

std::string TFakeServer::LastText(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = seen_.rbegin(); it != seen_.rend(); ++it) {
    if (it->name == name) return it->text;
  }
  return {};
}

bool TFakeServer::WaitForCount(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count is checked before waiting, so messages that came earlier are enough to return at
  // once.
  return seen_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return seen_.size() >= count; });
}

// The data goes in as it is and must already be JSON text.
std::string Reply(const std::string& result, const std::string& data) {
  return "{\"result\":\"" + result + "\",\"data\":" + data + "}";
}

void WaitForRequestThreads() {
  // Gives up quietly after ten seconds, so a stuck thread cannot hang the test run.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (TConnector::Running() > 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace sorvane::client::testing

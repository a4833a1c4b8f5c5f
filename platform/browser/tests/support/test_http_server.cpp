/*
 * Serves canned answers over plain sockets with one accepting thread and a pool of workers.
 * Accepted connections pass through a queue under queue_mutex_; a worker takes one, reads the
 * request head, builds the reply from the registered tables and closes the connection. The tables
 * and the record of requests are shared with the test's thread under the separate mutex_, so
 * answers can be changed while the server runs. A pipe wakes the acceptor at shutdown, which then
 * ends the threads in order: acceptor first, workers after.
 */
#include "support/test_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace sorvane::platform::browser::testing {

namespace {

// Reads the request head (up to the blank line) with a deadline; empty when
// none came.
std::string ReadHead(int fd) {
  std::string head;
  char buffer[2048];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    // The 5 seconds apply to each wait for more bytes, not to the head as a whole.
    if (poll(&p, 1, 5000) <= 0) return {};
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return {};
    head.append(buffer, static_cast<size_t>(n));
  }
  return head;
}

void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a connection the browser has already closed into an error return; without
    // it SIGPIPE would end the test process.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// The asked range of a "Range: bytes=first-[last]" header, clipped to size;
// false when there is none or it can't be served.
bool AskedRange(const std::string& head, size_t size, size_t& first, size_t& last) {
  // Header names may come in any case. Only the search uses the lowered copy; it has the same
  // length, so the position found also fits head.
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::string_view kKey = "\r\nrange: bytes=";
  const size_t at = lower.find(kKey);
  if (at == std::string::npos) return false;
  const char* text = head.c_str() + at + kKey.size();
  char* end = nullptr;
  first = std::strtoul(text, &end, 10);
  // A suffix range such as "bytes=-500" ends here: strtoul takes the minus sign as part of the
  // number, no '-' follows, and the caller sends the whole page.
  if (end == text || *end != '-') return false;
  const char* rest = end + 1;
  last = std::strtoul(rest, &end, 10);
  // With a size of 100, "10-" gives 10 to 99 and "90-500" gives 90 to 99. For an empty body size -
  // 1 wraps around, but first < size below then refuses the range.
  if (end == rest || last >= size) last = size - 1;
  return first <= last && first < size;
}

}  // namespace

TestHttpServer::TestHttpServer(int workers) {
  // Close-on-exec, here and on the pipe and the accepted sockets, keeps a program started by the
  // test from inheriting them.
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port is left at 0 so that the system picks a free one, and getsockname reads it back. If a
  // step fails no thread is started and port() stays 0.
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 128) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(wake_fds_, O_CLOEXEC) != 0)
    return;
  port_ = ntohs(address.sin_port);
  for (int i = 0; i < std::max(1, workers); ++i) workers_.emplace_back([this] { Work(); });
  acceptor_ = std::thread([this] { Accept(); });
}

TestHttpServer::~TestHttpServer() {
  // Not joinable when the constructor gave up early. The acceptor has to end first, so that
  // nothing is queued after the workers are gone.
  if (acceptor_.joinable()) {
    const char stop = 0;
    (void)!write(wake_fds_[1], &stop, 1);
    acceptor_.join();
  }
  {
    std::lock_guard lock(queue_mutex_);
    // Set under the lock so that a worker between its check and its wait can't miss the wake-up.
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  // What is left here was accepted but never answered; with all threads joined the queue needs no
  // lock.
  for (const int fd : connections_) close(fd);
  for (const int fd : {listen_fd_, wake_fds_[0], wake_fds_[1]})
    if (fd >= 0) close(fd);
}

void TestHttpServer::AddPage(const std::string& path, const std::string& body,
                             const std::string& type) {
  std::lock_guard lock(mutex_);
  pages_[path] = {type, body};
}

std::string TestHttpServer::Url(const std::string& path, const std::string& host) const {
  return "http://" + host + ":" + std::to_string(port_) + path;
}

std::vector<std::string> TestHttpServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool TestHttpServer::WaitForRequest(const std::string& path, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // Looks through the whole record, so a request that came before this call counts at once.
  return changed_.wait_for(lock, wait, [&] {
    return std::find(requests_.begin(), requests_.end(), path) != requests_.end();
  });
}

void TestHttpServer::Accept() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    // Checked before the listening socket, so a stop wins over connections still waiting.
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(queue_mutex_);
      connections_.push_back(fd);
    }
    queued_.notify_one();
  }
}

void TestHttpServer::Work() {
  for (;;) {
    int fd = -1;
    {
      std::unique_lock lock(queue_mutex_);
      queued_.wait(lock, [this] { return stopping_ || !connections_.empty(); });
      // Stopping also wins over queued connections; the destructor closes those.
      if (stopping_) return;
      fd = connections_.front();
      connections_.pop_front();
    }
    Answer(fd);
    close(fd);
  }
}

void TestHttpServer::ServeRanges(const std::string& path) {
  std::lock_guard lock(mutex_);
  ranged_.insert(path);
}

void TestHttpServer::Cacheable(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  cacheable_.push_back(prefix);
}

void TestHttpServer::AddError(const std::string& path, const std::string& status,
                              const std::string& body) {
  std::lock_guard lock(mutex_);
  errors_[path] = {status, body};
}

void TestHttpServer::AddRedirect(const std::string& path, const std::string& status,
                                 const std::string& target) {
  std::lock_guard lock(mutex_);
  redirects_[path] = {status, target};
}

std::string TestHttpServer::RequestHead(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto found = heads_.find(path);
  return found == heads_.end() ? std::string() : found->second;
}

// One request per connection: the browser opens another for the next one.
void TestHttpServer::Clear() {
  std::lock_guard lock(mutex_);
  // Only the answers go: the range and cache settings and the recorded requests and heads are
  // kept.
  pages_.clear();
  errors_.clear();
  redirects_.clear();
}

void TestHttpServer::Answer(int fd) {
  const std::string head = ReadHead(fd);
  const size_t first_space = head.find(' ');
  const size_t second_space = head.find(' ', first_space + 1);
  // An empty or malformed head gets no reply and is not recorded; Work still closes the
  // connection.
  if (first_space == std::string::npos || second_space == std::string::npos) return;
  // The path is taken as sent, query included: "GET /a?x=1 HTTP/1.1" gives "/a?x=1", which only a
  // page added under that very text matches.
  const std::string path = head.substr(first_space + 1, second_space - first_space - 1);
  std::string reply;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the reply goes out, so a test that sees the page loaded will find its
    // request here. Paths that end in 404 are recorded too.
    requests_.push_back(path);
    heads_[path] = head;
    const auto found = pages_.find(path);
    const auto error = errors_.find(path);
    const auto redirect = redirects_.find(path);
    std::string cache = "no-store";
    for (const std::string& prefix : cacheable_)
      if (path.starts_with(prefix)) cache = "max-age=3600";
    // A redirect wins over a page, and a page over an error, when one path has several.
    if (redirect != redirects_.end()) {
      reply = "HTTP/1.1 " + redirect->second.first + "\r\nLocation: " + redirect->second.second +
              "\r\nContent-Length: 0\r\nCache-Control: " + cache + "\r\nConnection: close\r\n\r\n";
    } else if (found == pages_.end() && error != errors_.end()) {
      reply = "HTTP/1.1 " + error->second.first +
              "\r\nContent-Type: text/html\r\nContent-Length: " +
              std::to_string(error->second.second.size()) + "\r\nCache-Control: " + cache +
              "\r\nConnection: close\r\n\r\n" + error->second.second;
    } else if (found == pages_.end()) {
      reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else if (size_t first = 0, last = 0;
               ranged_.count(path) && AskedRange(head, found->second.second.size(), first, last)) {
      // Both ends count: 10 to 19 of 100 bytes is "bytes 10-19/100" with a length of 10.
      const std::string& body = found->second.second;
      reply = "HTTP/1.1 206 Partial Content\r\nContent-Type: " + found->second.first +
              "\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
              "/" + std::to_string(body.size()) +
              "\r\nContent-Length: " + std::to_string(last - first + 1) +
              "\r\nAccept-Ranges: bytes\r\nCache-Control: " + cache +
              "\r\nConnection: close\r\n\r\n" + body.substr(first, last - first + 1);
    } else {
      reply = "HTTP/1.1 200 OK\r\nContent-Type: " + found->second.first +
              "\r\nContent-Length: " + std::to_string(found->second.second.size()) +
              "\r\nCache-Control: " + cache + "\r\nConnection: close\r\n\r\n" +
              found->second.second;
    }
  }
  // Waiters are woken before the reply is sent, so WaitForRequest may return while the browser has
  // no answer yet. Sending happens outside the lock, so a slow reader doesn't hold up the other
  // workers or the test.
  changed_.notify_all();
  SendAll(fd, reply);
}

}  // namespace sorvane::platform::browser::testing

// A small HTTP server on 127.0.0.1 for browser tests: serves fixed pages by
// path and records the paths it was asked for. A second origin is the same
// server reached as "localhost" (Url's host), or a second server on its
// own port. One thread accepts; the
// connections are answered by the given number of workers (one: in the
// order they came, as most tests want; more: as a real server would, for
// timing the browser).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sorvane::platform::browser::testing {

class TestHttpServer {
 public:
  // Binds an ephemeral port on 127.0.0.1 and starts serving.
  explicit TestHttpServer(int workers = 1);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Serves body with the content type under path ("/page.html"). Other
  // paths answer 404.
  void AddPage(const std::string& path, const std::string& body,
               const std::string& type = "text/html; charset=utf-8");

  // Answers a Range request for path as a server that serves ranges: 206
  // with the asked part (a Range of "bytes=first-" or "bytes=first-last").
  // Other paths ignore ranges and answer 200 with the whole page.
  void ServeRanges(const std::string& path);

  // Paths beginning with prefix may be kept by the browser's cache
  // ("Cache-Control: max-age=3600"); all others answer "no-store".
  void Cacheable(const std::string& prefix);

  // Answers path with an error status ("404 Not Found") and body, as a
  // site's own error page does.
  void AddError(const std::string& path, const std::string& status, const std::string& body);

  // Answers path with a redirect: status is "301 Moved Permanently" or
  // "302 Found", target a path of this server ("/new/a.css") or a whole
  // address (another origin's). The request is recorded as any other; the
  // answer is cacheable as a page under path would be.
  void AddRedirect(const std::string& path, const std::string& status, const std::string& target);

  // Forgets every page, error and redirect: from now on each path answers
  // 404 (the site is gone), and requests are still recorded.
  void Clear();
  int port() const { return port_; }
  int listen_fd() const { return listen_fd_; }
  // The address of path on this server; host "localhost" reaches the same
  // server as another origin.
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;

  // The paths asked for so far, in order.
  std::vector<std::string> Requests();
  // Waits until path was asked for; false when not within the wait.
  bool WaitForRequest(const std::string& path, std::chrono::milliseconds wait);
  // The head (request line and headers) of the last request for path;
  // empty when it was not asked for.
  std::string RequestHead(const std::string& path);

 private:
  void Accept();
  void Work();
  void Answer(int fd);

  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::pair<std::string, std::string>> pages_;
  std::set<std::string> ranged_;
  std::vector<std::string> cacheable_;
  std::map<std::string, std::pair<std::string, std::string>> errors_;     // status, body
  std::map<std::string, std::pair<std::string, std::string>> redirects_;  // status, target
  std::vector<std::string> requests_;
  std::map<std::string, std::string> heads_;  // the last head by path
  // Accepted connections not yet taken by a worker.
  std::mutex queue_mutex_;
  std::condition_variable queued_;
  std::deque<int> connections_;
  bool stopping_ = false;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace sorvane::platform::browser::testing

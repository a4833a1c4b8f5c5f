// A small HTTP server on 127.0.0.1 for browser tests: serves fixed pages by
// path from its own thread and records the paths it was asked for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorvane::platform::browser::testing {

class TestHttpServer {
 public:
  // Binds an ephemeral port on 127.0.0.1 and starts serving.
  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Serves body with the content type under path ("/page.html"). Other
  // paths answer 404.
  void AddPage(const std::string& path, const std::string& body,
               const std::string& type = "text/html; charset=utf-8");

  // Forgets every page: from now on each path answers 404 (the site is
  // gone), and requests are still recorded.
  void Clear();
  int port() const { return port_; }
  int listen_fd() const { return listen_fd_; }
  std::string Url(const std::string& path) const;

  // The paths asked for so far, in order.
  std::vector<std::string> Requests();
  // Waits until path was asked for; false when not within the wait.
  bool WaitForRequest(const std::string& path, std::chrono::milliseconds wait);

 private:
  void Serve();
  void Answer(int fd);

  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::pair<std::string, std::string>> pages_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace sorvane::platform::browser::testing

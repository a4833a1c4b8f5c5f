// A loopback listener that takes every connection, counts it and closes
// it: the proxy of everything a browser test's pages send to the network.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace sorvane::capture::testing {

// The constructor lets the kernel pick a free loopback port and starts the thread that does the
// accepting; owners read port() and count() meanwhile, so the counter is atomic.
class CountingListener {
 public:
  CountingListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    // On failure port() stays 0 and no thread starts, which is why the destructor asks joinable()
    // first.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 16) != 0) return;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd poll_fd{fd_, POLLIN, 0};
        // The 100 ms limit brings the loop back to stop_ even when nobody connects.
        if (poll(&poll_fd, 1, 100) <= 0) continue;
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++count_;
        close(client);
      }
    });
  }
  ~CountingListener() {
    // The flag comes before the join, or the join would not return; the descriptor is closed last,
    // once the thread no longer polls it.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  CountingListener(const CountingListener&) = delete;
  CountingListener& operator=(const CountingListener&) = delete;
  int port() const { return port_; }
  int count() const { return count_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

}  // namespace sorvane::capture::testing

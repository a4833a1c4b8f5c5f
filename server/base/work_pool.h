// A few threads that share the calls of one batch of work with the thread
// that hands it over, for tasks whose items can be judged independently.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvane {

class TWorkPool {
 public:
  // threads 0 takes one per core but the caller's.
  explicit TWorkPool(unsigned threads = 0);
  ~TWorkPool();
  TWorkPool(const TWorkPool&) = delete;
  TWorkPool& operator=(const TWorkPool&) = delete;

  // Calls work(i) once for every i below count, on the pool's threads and
  // the caller's, and returns when every call has returned. work must not
  // throw.
  void Run(size_t count, const std::function<void(size_t)>& work);

 private:
  void Loop();
  void Share();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(size_t)>* work_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  size_t busy_ = 0;
  uint64_t round_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace sorvane

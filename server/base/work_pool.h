// A few threads that share the calls of one batch of work with the thread
// that hands it over, for tasks whose items can be judged independently.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
  // the caller's, and returns when every call has returned. A thread that
  // comes late finds the calls taken and is not waited for. work must not
  // throw. One batch at a time: calls of Run from several threads wait in
  // turn.
  void Run(size_t count, const std::function<void(size_t)>& work);

 private:
  struct TBatch;
  void Loop();
  void Share(TBatch& batch);

  std::mutex run_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // The batch being run; a thread keeps its own hold of it.
  std::shared_ptr<TBatch> batch_;
  uint64_t round_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace sorvane

/*
 * Splits a batch of numbered calls between the pool's threads and the caller, each taking the next
 * index from an atomic counter. Run publishes the batch under mutex_ and raises round_, Loop wakes
 * on the new round, and both work through Share until the indexes run out. Run then waits for the
 * finished count, not for the threads.
 */
#include "server/base/work_pool.h"

#include <atomic>

namespace sorvane {

struct TWorkPool::TBatch {
  const std::function<void(size_t)>* work = nullptr;
  size_t count = 0;
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
};

TWorkPool::TWorkPool(unsigned threads) {
  if (threads == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    // With 8 cores this gives 7 threads; with 1, or 0 for unknown, none, and Run does the work
    // inline.
    threads = cores > 1 ? cores - 1 : 0;
  }
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

TWorkPool::~TWorkPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void TWorkPool::Share(TBatch& batch) {
  // The batch's work is called only for calls not yet taken, so only while
  // the thread that ran the batch still waits for them.
  for (size_t i = batch.next.fetch_add(1); i < batch.count; i = batch.next.fetch_add(1)) {
    (*batch.work)(i);
    if (batch.finished.fetch_add(1) + 1 == batch.count) {
      // Taking mutex_ keeps the notice from falling between Run's check of the count and its
      // sleep, where it would be lost.
      std::lock_guard lock(mutex_);
      done_.notify_all();
    }
  }
}

void TWorkPool::Run(size_t count, const std::function<void(size_t)>& work) {
  if (count == 0) return;
  if (threads_.empty() || count == 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::lock_guard turn(run_);
  auto batch = std::make_shared<TBatch>();
  batch->work = &work;
  batch->count = count;
  {
    std::lock_guard lock(mutex_);
    batch_ = batch;
    ++round_;
  }
  wake_.notify_all();
  Share(*batch);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return batch->finished.load() == batch->count; });
  batch_.reset();
}

void TWorkPool::Loop() {
  uint64_t seen = 0;
  for (;;) {
    std::shared_ptr<TBatch> batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
      batch = batch_;
    }
    // Null when the batch ended before this thread woke.
    if (batch) Share(*batch);
  }
}

}  // namespace sorvane

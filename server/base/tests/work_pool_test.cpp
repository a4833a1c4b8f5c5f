#include "server/base/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sorvane {
namespace {

// Every call of a batch happens once, and all of them before Run returns,
// for batches of every size and pools of every size; many short batches in
// a row, so that a thread still busy with one batch when the next begins
// would show as a call counted twice or in the wrong batch.
TEST(WorkPool, EachCallOnceAndAllBeforeRunReturns) {
  struct Case {
    unsigned threads;
    size_t count;
  };
  const std::vector<Case> cases = {{1, 0}, {1, 1},  {1, 2}, {3, 2},
                                   {3, 3}, {3, 50}, {7, 1}, {7, 1000}};
  for (const Case& c : cases) {
    TWorkPool pool(c.threads);
    for (int round = 0; round < 300; ++round) {
      std::vector<std::atomic<int>> calls(c.count);
      pool.Run(c.count, [&](size_t i) { calls[i].fetch_add(1); });
      for (size_t i = 0; i < c.count; ++i) {
        ASSERT_EQ(calls[i].load(), 1)
            << c.threads << " threads, " << c.count << " calls, round " << round << ", call " << i;
      }
    }
  }
}

// Batches handed over from several threads at once each get all their calls.
TEST(WorkPool, BatchesFromSeveralThreadsTakeTurns) {
  TWorkPool pool(3);
  constexpr size_t kCount = 64;
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        std::vector<std::atomic<int>> calls(kCount);
        pool.Run(kCount, [&](size_t i) { calls[i].fetch_add(1); });
        for (const auto& n : calls)
          if (n.load() != 1) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace sorvane

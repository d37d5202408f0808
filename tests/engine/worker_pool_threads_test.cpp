// The worker pool's parallel-for: every index exactly once for any batch size, and the first
// exception of a batch rethrown once every batch is done.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/worker_pool.h"

namespace harbor::engine {
namespace {

constexpr std::size_t kCount = 1000;

TEST(WorkerPoolThreads, ParallelFor_CoversEveryIndexOnceForEveryBatchSize) {
  WorkerPool pool(3);
  // The sizes include the edges: 0, one below and exactly the count, and far beyond it. With the
  // largest size_t, a plain begin + batch would wrap around for any begin above 0.
  for (std::size_t batch : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}, kCount - 1, kCount,
                            kCount * 5, std::numeric_limits<std::size_t>::max()}) {
    SCOPED_TRACE(batch);
    // make_unique value-initialises the array, so the counters start at zero.
    auto hits = std::make_unique<std::atomic<int>[]>(kCount);
    std::atomic<int> wrongRanges{0};
    pool.ParallelFor(kCount, batch, [&](std::size_t begin, std::size_t end) {
      // A bad range is counted here, and the loop below still stops at kCount, so a faulty split
      // fails the test instead of writing past the array.
      if (begin >= end || end > kCount) wrongRanges.fetch_add(1);
      for (std::size_t i = begin; i < end && i < kCount; ++i) hits[i].fetch_add(1);
    });
    EXPECT_EQ(wrongRanges.load(), 0);
    std::size_t exactlyOnce = 0;
    for (std::size_t i = 0; i < kCount; ++i) exactlyOnce += hits[i].load() == 1;
    EXPECT_EQ(exactlyOnce, kCount);
  }
  int calls = 0;
  // A plain int is enough, since the callback must not run for an empty range.
  pool.ParallelFor(0, 10, [&](std::size_t, std::size_t) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(WorkerPoolThreads, ParallelFor_RethrowsBatchExceptionAfterAllBatchesRan) {
  WorkerPool pool(3);
  auto hits = std::make_unique<std::atomic<int>[]>(kCount);
  try {
    pool.ParallelFor(kCount, 10, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) hits[i].fetch_add(1);
      // The throw comes after the batch has counted its indices, so the check below can demand all
      // 1000 hits even from the failing batch. The condition picks the one batch that holds index
      // 500.
      if (begin <= 500 && 500 < end) throw std::runtime_error("batch at 500 failed");
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "batch at 500 failed");
  }
  std::size_t exactlyOnce = 0;
  for (std::size_t i = 0; i < kCount; ++i) exactlyOnce += hits[i].load() == 1;
  EXPECT_EQ(exactlyOnce, kCount);
}

TEST(WorkerPoolThreads, Post_RunsEveryJobBeforeThePoolIsGone) {
  std::atomic<int> done{0};
  {
    // The inner scope destroys the pool before the count is read, so its destructor has to finish
    // the queued jobs. The counter is declared outside because the jobs use it until then.
    WorkerPool pool(2);
    EXPECT_EQ(pool.threadCount(), 2u);
    for (int i = 0; i < 200; ++i) pool.Post([&] { done.fetch_add(1); });
  }
  EXPECT_EQ(done.load(), 200);
  EXPECT_GE(WorkerPool().threadCount(), 1u);
}

}  // namespace
}  // namespace harbor::engine

/*
 * Ends stamps on four threads while a fifth reads the registry, to check that it holds one valid
 * stamp per label under concurrent use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "util/time_stamp.h"

namespace harbor::util {
namespace {

TEST(TimeStampThreads, StampsEndingOnSeveralThreads_KeepOnePerLabelWhileReadersRead) {
  TimeStamp::ClearRegistry();
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      for (const auto& stamp : TimeStamp::stamps()) EXPECT_TRUE(stamp->isValid());
      (void)TimeStamp::Get("label-0");
      (void)TimeStamp::IndexOf(TimeStamp::count() - 1);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      // The offset t makes the threads start on different labels, and 200 rounds take each thread
      // through all 8 many times.
      for (int i = 0; i < kRounds; ++i) TimeStamp::Create("label-" + std::to_string((t + i) % 8))->End();
    });
  for (auto& w : writers) w.join();
  // Set only after the writers have finished, so the reader stays active throughout their work.
  done = true;
  reader.join();
  EXPECT_EQ(TimeStamp::count(), 8);
  TimeStamp::ClearRegistry();
}

}  // namespace
}  // namespace harbor::util

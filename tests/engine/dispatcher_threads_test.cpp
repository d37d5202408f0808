// The main-thread dispatcher: work posted from other threads runs on the main thread inside
// Frame, each poster's work in the order it was posted.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine_test_support.h"

namespace harbor::engine {
namespace {

using DispatcherThreadsTest = testing::EngineTest;

TEST_F(DispatcherThreadsTest, PostFromOtherThreads_DrainedOnFrameInOrderOnMainThread) {
  constexpr int kPosters = 4, kPosts = 250;
  // Written only by posted work, so only on the main thread; ThreadSanitizer checks that.
  std::vector<std::vector<int>> received(kPosters);
  std::vector<std::thread::id> ranOn;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p)
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPosts; ++i)
        engine().dispatcher().Post([&, p, i] {
          received[p].push_back(i);
          if (ranOn.empty() || ranOn.back() != std::this_thread::get_id()) ranOn.push_back(std::this_thread::get_id());
        });
    });

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);  // a hang, not slowness
  auto total = [&] {
    std::size_t n = 0;
    for (const auto& r : received) n += r.size();
    return n;
  };
  while (total() < kPosters * kPosts && std::chrono::steady_clock::now() < deadline) Step();
  for (auto& t : posters) t.join();
  Step();

  std::vector<int> expected(kPosts);
  for (int i = 0; i < kPosts; ++i) expected[i] = i;
  for (int p = 0; p < kPosters; ++p) EXPECT_EQ(received[p], expected) << "poster " << p;
  EXPECT_EQ(ranOn, (std::vector<std::thread::id>{std::this_thread::get_id()}));
  EXPECT_TRUE(engine().dispatcher().IsMainThread());
}

TEST_F(DispatcherThreadsTest, PostDuringDrain_WaitsForTheNextFrame) {
  std::vector<int> ran;
  engine().dispatcher().Post([&] {
    ran.push_back(1);
    engine().dispatcher().Post([&] { ran.push_back(2); });
  });
  Step();
  EXPECT_EQ(ran, (std::vector<int>{1}));
  Step();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace harbor::engine

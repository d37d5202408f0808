// The log across threads: the main-thread hook hears only the main thread, the threaded hook
// hears every thread on the thread that logged.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine_test_support.h"

namespace harbor::engine {
namespace {

using testing::LogCapture;

// Keeps the many lines of these tests off the console.
class LogThreadsTest : public ::testing::Test {
 protected:
  LogThreadsTest() {
    Log::SetMainThread();
    Log::SetConsoleLevel(LogType::Error);
  }
  ~LogThreadsTest() override { Log::SetConsoleLevel(LogType::Log); }
};

TEST_F(LogThreadsTest, MainThreadHook_HearsOnlyTheMainThread) {
  LogCapture main(Log::mainThreadHook());
  LogCapture threaded;
  Log::Info("from main");
  std::thread::id workerId;
  std::thread worker([&] {
    workerId = std::this_thread::get_id();
    Log::Info("from worker");
  });
  worker.join();

  const auto heardByMain = main.entries();
  ASSERT_EQ(heardByMain.size(), 1u);
  EXPECT_EQ(heardByMain[0].message, "from main");
  EXPECT_EQ(heardByMain[0].thread, std::this_thread::get_id());
  const auto heardByThreaded = threaded.entries();
  ASSERT_EQ(heardByThreaded.size(), 2u);
  EXPECT_EQ(heardByThreaded[1].message, "from worker");
  EXPECT_EQ(heardByThreaded[1].thread, workerId);
}

TEST_F(LogThreadsTest, ThreadedHook_HearsEveryMessageOfEveryThread) {
  constexpr int kThreads = 4, kMessages = 150;
  LogCapture threaded;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kMessages; ++i) Log::Info(std::to_string(t) + ":" + std::to_string(i));
    });
  for (auto& t : threads) t.join();

  std::set<std::string> heard;
  for (const auto& e : threaded.entries()) heard.insert(e.message);
  EXPECT_EQ(heard.size(), static_cast<std::size_t>(kThreads * kMessages));
  EXPECT_TRUE(heard.contains("3:149"));
}

}  // namespace
}  // namespace harbor::engine

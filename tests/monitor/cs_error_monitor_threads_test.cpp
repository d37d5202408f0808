#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "monitor_fixture.h"

namespace harbor::monitor {
namespace {

class CSErrorMonitorThreadsTest : public MonitorFixture {
 protected:
  // Forces out what the monitor still holds (a pause sends the saved queue) and returns every
  // message the server received.
  std::multiset<std::string> FlushAndCollect() {
    std::multiset<std::string> messages;
    EXPECT_TRUE(StepUntil([&] { return !monitor().isSending; }));
    eng().SendApplicationPause(true);
    EXPECT_TRUE(StepUntil([&] { return eng().prefs().GetString(CSErrorMonitor::SavedErrorLogsKey).empty(); }));
    for (const auto& batch : server.service.batches())
      for (const auto& record : batch.records) messages.insert(record.at("msg"));
    return messages;
  }
};

// Several threads log distinct errors (and repeat one text) while the main thread runs frames,
// reports events, sends every 31st frame and finally forces the rest out: every record arrives
// once, the shared text is capped at 11, and ThreadSanitizer sees no race.
TEST_F(CSErrorMonitorThreadsTest, ThreadsLoggingWhileTheMainThreadSends_LoseNoRecord) {
  CreateMonitor();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &finished] {
      for (int i = 0; i < kPerThread; ++i) {
        engine::Log::Error("thread " + std::to_string(t) + " error " + std::to_string(i));
        if (i % 50 == 0) engine::Log::Error("shared text");
        if (i % 100 == 0) engine::Log::Error("LuaException: from thread " + std::to_string(t));
      }
      finished.fetch_add(1);
    });
  int events = 0;
  while (finished.load() < kThreads) {
    monitor().SendBIInfo("game", "tick", "", "main " + std::to_string(events++));
    Step();
  }
  for (auto& thread : threads) thread.join();
  const std::size_t sentNormally = server.service.recordCount();
  const std::multiset<std::string> messages = FlushAndCollect();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; i += 37)
      EXPECT_EQ(messages.count("thread " + std::to_string(t) + " error " + std::to_string(i) + "\n"), 1u) << t << " " << i;
  const std::size_t lua = static_cast<std::size_t>(kThreads * ((kPerThread + 99) / 100));
  const std::size_t errors = static_cast<std::size_t>(kThreads * kPerThread) + 11 + lua;
  EXPECT_EQ(messages.count("shared text\n"), 11u);
  EXPECT_EQ(messages.size(), errors + static_cast<std::size_t>(events)) << sentNormally << " went out normally";
  EXPECT_EQ(monitor().luaExceptionCount(), static_cast<int>(lua));
}

// Threads that have logged already keep their own copy of the ignore prefixes: a prefix added on
// the main thread afterwards must still reach them, and nothing else they log may be lost.
TEST_F(CSErrorMonitorThreadsTest, PrefixAddedWhileThreadsLog_IgnoresWhatTheyLogAfterwards) {
  CreateMonitor();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::atomic<int> warmed{0};
  std::atomic<bool> added{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &warmed, &added] {
      for (int i = 0; i < kPerThread; ++i) engine::Log::Error("before " + std::to_string(t) + " " + std::to_string(i));
      warmed.fetch_add(1);
      ASSERT_TRUE(testing::WaitUntil("the prefix to be added", [&] { return added.load(); }));
      for (int i = 0; i < kPerThread; ++i) {
        engine::Log::Error("[Late] " + std::to_string(t) + " " + std::to_string(i));
        engine::Log::Error("after " + std::to_string(t) + " " + std::to_string(i));
      }
    });
  ASSERT_TRUE(testing::WaitUntil("every thread to log its first errors", [&] { return warmed.load() == kThreads; }));
  monitor().AddLogIgnorePrefix("[Late]");
  added.store(true);
  for (auto& thread : threads) thread.join();
  const std::multiset<std::string> messages = FlushAndCollect();
  std::size_t late = 0;
  for (const auto& message : messages) late += message.starts_with("[Late]");
  EXPECT_EQ(late, 0u);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i) {
      EXPECT_EQ(messages.count("before " + std::to_string(t) + " " + std::to_string(i) + "\n"), 1u) << t << " " << i;
      EXPECT_EQ(messages.count("after " + std::to_string(t) + " " + std::to_string(i) + "\n"), 1u) << t << " " << i;
    }
}

}  // namespace
}  // namespace harbor::monitor

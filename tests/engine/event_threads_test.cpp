// Events across threads: handlers added and removed on several threads while another raises.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "engine/event.h"

namespace harbor::engine {
namespace {

constexpr int kEditors = 4;
constexpr int kEditsPerThread = 300;

TEST(EventThreads, AddRemoveWhileRaising_NoHandlerLostOrLeftBehind) {
  Event<int> event;
  std::atomic<long> permanentCalls{0};
  // This handler stays in the list for the whole test, so its count must equal the raises made by
  // all threads together.
  event.Add([&](int) { permanentCalls.fetch_add(1, std::memory_order_relaxed); });

  std::atomic<bool> editing{true};
  std::atomic<long> raises{0};
  std::thread raiser([&] {
    while (editing.load()) {
      event.Raise(1);
      raises.fetch_add(1);
    }
  });

  std::atomic<int> failedRemoves{0}, unseenOwnHandlers{0};
  // Sized before the threads start, so each editor appends to its own inner vector without a lock.
  std::vector<std::vector<Event<int>::Token>> tokens(kEditors);
  std::vector<std::thread> editors;
  for (int t = 0; t < kEditors; ++t)
    editors.emplace_back([&, t] {
      for (int i = 0; i < kEditsPerThread; ++i) {
        int ownCalls = 0;
        // Other threads may call this handler too. The id check keeps the plain int ownCalls to
        // one thread, and a raise elsewhere that outlasts the removal does not touch the local
        // after its iteration has ended.
        const auto token = event.Add([&ownCalls, self = std::this_thread::get_id()](int) {
          if (std::this_thread::get_id() == self) ++ownCalls;  // only this thread's own raise counts
        });
        tokens[t].push_back(token);
        event.Raise(2);  // a handler is raised by the thread that added it right away
        if (ownCalls != 1) unseenOwnHandlers.fetch_add(1);
        if (!event.Remove(token)) failedRemoves.fetch_add(1);
      }
    });
  for (auto& e : editors) e.join();
  // Cleared only after the editors are joined, so the raiser runs alongside them to the end;
  // joining it then makes both counters final.
  editing = false;
  raiser.join();

  EXPECT_EQ(failedRemoves.load(), 0);
  EXPECT_EQ(unseenOwnHandlers.load(), 0);
  EXPECT_EQ(event.size(), 1u);
  // Every editor raise reaches the permanent handler as well, which adds 4 * 300 = 1200 calls to
  // the raiser's own.
  EXPECT_EQ(permanentCalls.load(), raises.load() + kEditors * kEditsPerThread);
  std::set<Event<int>::Token> unique;
  for (const auto& list : tokens) unique.insert(list.begin(), list.end());
  // All 1200 tokens differ, so none is handed out again after its handler was removed.
  EXPECT_EQ(unique.size(), static_cast<std::size_t>(kEditors * kEditsPerThread));
}

}  // namespace
}  // namespace harbor::engine

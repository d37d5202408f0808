// Multicast events on one thread: subscription order, removal by token, and raises working on
// the handler list as it was when they began.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/event.h"

namespace harbor::engine {
namespace {

// Handlers run in the order they were added, and each one receives both arguments of the raise.
TEST(Event, Raise_CallsHandlersInSubscriptionOrderWithArguments) {
  Event<int, const std::string&> event;
  std::vector<std::string> calls;
  // Each entry is the name, a colon, s and then n, so a raise with 7 and "x" gives "first:x7".
  for (const char* name : {"first", "second", "third"})
    event.Add([&calls, name](int n, const std::string& s) { calls.push_back(name + (":" + s) + std::to_string(n)); });
  event.Raise(7, "x");
  EXPECT_EQ(calls, (std::vector<std::string>{"first:x7", "second:x7", "third:x7"}));
}

TEST(Event, Remove_StopsOnlyThatHandlerAndReportsUnknownTokens) {
  Event<> event;
  std::vector<int> calls;
  auto a = event.Add([&] { calls.push_back(1); });
  auto b = event.Add([&] { calls.push_back(2); });
  event.Add([&] { calls.push_back(3); });
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(event.Remove(b));
  // A token is good for one removal: the second try with b finds no handler and returns false, and
  // so does 0, which names none.
  EXPECT_FALSE(event.Remove(b));
  EXPECT_FALSE(event.Remove(0));
  event.Raise();
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  EXPECT_EQ(event.size(), 2u);
  event.Clear();
  EXPECT_TRUE(event.empty());
}

TEST(Event, ChangesDuringRaise_ApplyFromTheNextRaise) {
  Event<> event;
  std::vector<std::string> calls;
  // Declared ahead of the editor handler, which captures it by reference. The real token is stored
  // after the editor has been added, so the editor stands first in the list and runs before the
  // handler it removes.
  Event<>::Token later = 0;
  bool changed = false;
  event.Add([&] {
    calls.push_back("editor");
    // The edits happen in the first raise alone; without this check every raise would append one
    // more "added" handler.
    if (changed) return;
    changed = true;
    event.Remove(later);
    event.Add([&] { calls.push_back("added"); });
  });
  later = event.Add([&] { calls.push_back("later"); });

  event.Raise();
  EXPECT_EQ(calls, (std::vector<std::string>{"editor", "later"}));
  calls.clear();
  event.Raise();
  EXPECT_EQ(calls, (std::vector<std::string>{"editor", "added"}));
}

TEST(Event, HandlerRemovingItselfDuringRaise_IsNotCalledAgain) {
  Event<> event;
  int calls = 0;
  Event<>::Token self = 0;
  // The token exists only once Add has returned, so the handler captures self by reference and
  // reads it when raised.
  self = event.Add([&] {
    ++calls;
    event.Remove(self);
  });
  event.Raise();
  event.Raise();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace harbor::engine

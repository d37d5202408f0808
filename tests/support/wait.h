// Waiting in tests for the very condition a test then asserts, under one generous bound, so a slow
// sanitizer build on two loaded cores changes how long a test takes, never its result.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

namespace harbor::testing {

// Long enough for a ThreadSanitizer build sharing two busy cores; a passing test never waits it out.
inline constexpr std::chrono::seconds kPatience{60};

// Calls step() (a frame, a pump, a pause) until done() holds. The failure names what was awaited.
template <typename Done, typename Step>
::testing::AssertionResult WaitUntil(std::string_view what, Done&& done, Step&& step,
                                     std::chrono::milliseconds limit = kPatience) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return ::testing::AssertionFailure() << "timed out after " << limit.count() << " ms waiting for " << what;
    step();
  }
  return ::testing::AssertionSuccess();
}

// Waits for work on other threads or processes, pausing a millisecond between looks.
template <typename Done>
::testing::AssertionResult WaitUntil(std::string_view what, Done&& done, std::chrono::milliseconds limit = kPatience) {
  return WaitUntil(what, done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, limit);
}

// Holds a loopback server's answer (on the server's thread) until the test opens it, so "the reply
// comes after X" is an order the test makes, not one a fast machine happens to keep.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(m_lock);
      m_open = true;
    }
    m_opened.notify_all();
  }
  // False when the bound passed first (the test has failed by then; the server must still stop).
  bool WaitOpen(std::chrono::milliseconds limit = kPatience) {
    std::unique_lock lock(m_lock);
    return m_opened.wait_for(lock, limit, [this] { return m_open; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_opened;
  bool m_open = false;
};

}  // namespace harbor::testing

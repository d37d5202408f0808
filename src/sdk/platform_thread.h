// A thread of the simulated phone platform: runs posted work in time order, optionally after a
// delay of real time, the way an SDK's handler thread delivers its callbacks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace harbor::sdk {

// Cross-thread: Post and WaitIdle may be called from any thread; the work runs on this object's
// own thread. The destructor drops work that is not due yet and joins.
class PlatformThread {
 public:
  explicit PlatformThread(std::string name);
  ~PlatformThread();
  PlatformThread(const PlatformThread&) = delete;
  PlatformThread& operator=(const PlatformThread&) = delete;

  void Post(std::function<void()> work, double delaySeconds = 0);
  // Blocks until nothing is queued or running (work due later counts as queued).
  void WaitIdle();
  std::thread::id id() const { return m_thread.get_id(); }
  const std::string& name() const { return m_name; }

 private:
  using Clock = std::chrono::steady_clock;
  void Run();

  std::string m_name;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  // Ordered by due time, then by posting order.
  std::multimap<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> m_queue;
  std::uint64_t m_sequence = 0;
  bool m_running = false;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace harbor::sdk

// Hands work from any thread to the main thread, where it runs at the start of the next frame.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace harbor::engine {

class MainThreadDispatcher {
 public:
  MainThreadDispatcher() : m_mainThread(std::this_thread::get_id()) {}

  // Safe from any thread.
  void Post(std::function<void()> work);
  // Main thread: runs everything posted before the call, in order; work posted meanwhile waits.
  void Drain();
  bool IsMainThread() const { return std::this_thread::get_id() == m_mainThread; }

 private:
  std::thread::id m_mainThread;
  std::mutex m_lock;
  std::vector<std::function<void()>> m_pending;
  std::vector<std::function<void()>> m_running;  // reused between drains
};

}  // namespace harbor::engine

/*
 * Queues work under a lock and runs it in Drain after releasing that lock, so running work may
 * itself call Post without deadlock.
 */
#include "engine/dispatcher.h"

namespace harbor::engine {

void MainThreadDispatcher::Post(std::function<void()> work) {
  std::lock_guard lock(m_lock);
  m_pending.push_back(std::move(work));
}

void MainThreadDispatcher::Drain() {
  {
    std::lock_guard lock(m_lock);
    if (m_pending.empty()) return;
    m_running.swap(m_pending);
  }
  for (auto& work : m_running) work();
  m_running.clear();
}

}  // namespace harbor::engine

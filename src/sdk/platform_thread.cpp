/*
 * Runs one worker that sleeps until the earliest queued item is due, runs it unlocked and looks
 * again. Post fills the queue and wakes the worker; WaitIdle waits on a second condition,
 * signalled when the queue is found empty. On destruction m_stopping ends the loop and whatever is
 * still queued is dropped.
 */
#include "sdk/platform_thread.h"

#include <exception>

#include "engine/log.h"

namespace harbor::sdk {

PlatformThread::PlatformThread(std::string name) : m_name(std::move(name)), m_thread([this] { Run(); }) {}

PlatformThread::~PlatformThread() {
  {
    std::lock_guard lock(m_lock);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void PlatformThread::Post(std::function<void()> work, double delaySeconds) {
  const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delaySeconds));
  {
    std::lock_guard lock(m_lock);
    m_queue.emplace(std::make_pair(due, m_sequence++), std::move(work));
  }
  m_wake.notify_all();
}

void PlatformThread::WaitIdle() {
  std::unique_lock lock(m_lock);
  m_idle.wait(lock, [this] { return (m_queue.empty() && !m_running) || m_stopping; });
}

void PlatformThread::Run() {
  std::unique_lock lock(m_lock);
  while (!m_stopping) {
    if (m_queue.empty()) {
      m_idle.notify_all();
      m_wake.wait(lock);
      continue;
    }
    auto first = m_queue.begin();
    if (first->first.first > Clock::now()) {
      // Post also ends this wait, so the loop looks again and a new item that is due earlier goes
      // first.
      m_wake.wait_until(lock, first->first.first);
      continue;
    }
    std::function<void()> work = std::move(first->second);
    m_queue.erase(first);
    // The item has left the queue, so this flag is what keeps WaitIdle blocked while it runs.
    m_running = true;
    lock.unlock();
    try {
      work();
    } catch (const std::exception& e) {
      // A platform thread survives a failing callback, as the phone's handler threads do.
      engine::Log::Error("Failed to run platform callback on '" + m_name + "': " + e.what() + ".");
    }
    lock.lock();
    m_running = false;
  }
  m_queue.clear();
  m_idle.notify_all();
}

}  // namespace harbor::sdk

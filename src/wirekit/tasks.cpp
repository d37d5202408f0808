/*
 * Runs queued tasks one at a time, in order, on a dedicated thread; stopping lets the current task
 * end, joins the thread and cancels the tasks left over.
 */
#include "wirekit/tasks.h"

namespace harbor::wirekit {

TaskWorker::TaskWorker() : m_thread([this] { run(); }) {}

TaskWorker::~TaskWorker() { stop(); }

void TaskWorker::queue(std::unique_ptr<wirekit_task> task) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_stopping) {
      m_tasks.push_back(std::move(task));
      m_wake.notify_one();
      return;
    }
  }
  // Called after the lock is released, so a cancel function may itself call queue() without
  // deadlocking.
  task->cancel();
}

void TaskWorker::stop() {
  std::deque<std::unique_ptr<wirekit_task>> dropped;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_wake.notify_one();
  }
  if (m_thread.joinable()) m_thread.join();
  {
    std::lock_guard lock(m_mutex);
    dropped.swap(m_tasks);
  }
  for (auto& task : dropped) task->cancel();
}

void TaskWorker::run() {
  std::unique_lock lock(m_mutex);
  while (true) {
    m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
    // Stopping wins over waiting tasks, which stay in the deque for stop() to cancel.
    if (m_stopping) return;
    std::unique_ptr<wirekit_task> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    task->run();
    task.reset();
    lock.lock();
  }
}

}  // namespace harbor::wirekit

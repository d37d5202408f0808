// Work the library hands out as tasks (address lookups, response checks), and the library's own task
// thread that runs them while the host has no worker pool to offer.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct wirekit_task {
  std::function<void()> run;
  // Called instead of run when the task is dropped unrun (the library's task thread stopping).
  std::function<void()> cancel;
};

namespace harbor::wirekit {

class TaskWorker {
 public:
  TaskWorker();
  ~TaskWorker();
  TaskWorker(const TaskWorker&) = delete;
  TaskWorker& operator=(const TaskWorker&) = delete;

  // Any thread. After stop() the task is cancelled at once.
  void queue(std::unique_ptr<wirekit_task> task);
  // Finishes the running task, cancels the queued ones and joins the thread.
  void stop();
  bool isCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::unique_ptr<wirekit_task>> m_tasks;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace harbor::wirekit

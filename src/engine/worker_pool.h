// A fixed pool of worker threads and a parallel-for over index ranges in batches.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace harbor::engine {

class WorkerPool {
 public:
  // Zero threads means one per core, less one for the main thread (at least one).
  explicit WorkerPool(unsigned threads = 0);
  ~WorkerPool();  // finishes queued work, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Safe from any thread; runs `work` on a worker.
  void Post(std::function<void()> work);
  // Calls body(begin, end) over [0, count) in batches of `batchSize` on the workers and the calling
  // thread, and returns when every batch is done. The first exception thrown by a batch is rethrown.
  void ParallelFor(std::size_t count, std::size_t batchSize, const std::function<void(std::size_t, std::size_t)>& body);
  std::size_t threadCount() const { return m_threads.size(); }
  // Workers not running posted work right now (any thread; a snapshot).
  std::size_t availableCount() const { return m_threads.size() - m_busy.load(std::memory_order_relaxed); }

 private:
  void RunWorker();

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  bool m_stopping = false;
  std::atomic<std::size_t> m_busy{0};
  std::vector<std::thread> m_threads;
};

}  // namespace harbor::engine

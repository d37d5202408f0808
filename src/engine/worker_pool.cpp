#include "engine/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace harbor::engine {

WorkerPool::WorkerPool(unsigned threads) {
  // hardware_concurrency() is 0 when unknown.
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency()) - 1;
  m_threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { RunWorker(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(m_lock);
    m_stopping = true;
  }
  m_wake.notify_all();
  for (auto& t : m_threads) t.join();
}

void WorkerPool::Post(std::function<void()> work) {
  {
    std::lock_guard lock(m_lock);
    m_queue.push_back(std::move(work));
  }
  m_wake.notify_one();
}

void WorkerPool::RunWorker() {
  while (true) {
    std::function<void()> work;
    {
      std::unique_lock lock(m_lock);
      m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_queue.empty()) return;
      work = std::move(m_queue.front());
      m_queue.pop_front();
      m_busy.fetch_add(1, std::memory_order_relaxed);
    }
    work();
    m_busy.fetch_sub(1, std::memory_order_relaxed);
  }
}

namespace {

// Shared by the batches of one ParallelFor; each taker claims the next batch index.
struct ParallelRun {
  std::size_t count = 0;
  std::size_t batchSize = 1;
  std::size_t batches = 0;
  const std::function<void(std::size_t, std::size_t)>* body = nullptr;
  std::atomic<std::size_t> nextBatch{0};
  std::atomic<std::size_t> doneBatches{0};
  std::mutex lock;
  std::condition_variable finished;
  std::exception_ptr error;

  void RunBatches() {
    for (std::size_t b; (b = nextBatch.fetch_add(1)) < batches;) {
      std::size_t begin = b * batchSize;
      try {
        (*body)(begin, std::min(count, begin + batchSize));
      } catch (...) {
        std::lock_guard guard(lock);
        if (!error) error = std::current_exception();
      }
      if (doneBatches.fetch_add(1) + 1 == batches) {
        std::lock_guard guard(lock);
        finished.notify_all();
      }
    }
  }
};

}  // namespace

void WorkerPool::ParallelFor(std::size_t count, std::size_t batchSize,
                             const std::function<void(std::size_t, std::size_t)>& body) {
  if (count == 0) return;
  auto run = std::make_shared<ParallelRun>();
  run->count = count;
  run->batchSize = std::clamp<std::size_t>(batchSize, 1, count);  // keeps the batch count from overflowing
  run->batches = (count + run->batchSize - 1) / run->batchSize;
  run->body = &body;
  const std::size_t helpers = std::min(m_threads.size(), run->batches - 1);
  for (std::size_t i = 0; i < helpers; ++i) Post([run] { run->RunBatches(); });
  run->RunBatches();
  std::unique_lock lock(run->lock);
  run->finished.wait(lock, [&] { return run->doneBatches.load() == run->batches; });
  // Taken out under the lock, so the exception dies on this thread: a helper may still drop the
  // last reference to the run, and the exception's own count is invisible to ThreadSanitizer.
  const std::exception_ptr error = std::move(run->error);
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

}  // namespace harbor::engine

// A first-in, first-out queue of event records: any thread adds, the main thread drains them in
// batches, so a frame's drain takes the lock once per batch rather than once per record.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace harbor::platform {

// Cross-thread: Push from any thread; Drain from one consumer thread (the main thread).
template <typename T>
class RecordQueue {
 public:
  void Push(T record) {
    std::lock_guard lock(m_lock);
    m_records.push_back(std::move(record));
  }

  // Hands the records to `deliver`, oldest first, until the queue is empty (records pushed
  // meanwhile are delivered too). When `deliver` throws, the records not yet handed over stay
  // queued, in front of any that arrived meanwhile, and the exception propagates.
  template <typename Deliver>
  void Drain(Deliver&& deliver) {
    for (TakeBatch(); !m_batch.empty(); TakeBatch()) {
      try {
        while (m_next < m_batch.size()) deliver(std::as_const(m_batch[m_next++]));
      } catch (...) {
        ReturnBatch();
        throw;
      }
    }
  }

  std::size_t size() const {
    std::lock_guard lock(m_lock);
    return m_records.size();
  }

 private:
  // The swap keeps both vectors' storage: an idle frame allocates nothing, and a push allocates
  // under the lock only when more records wait than ever before.
  void TakeBatch() {
    m_batch.clear();
    m_next = 0;
    std::lock_guard lock(m_lock);
    m_batch.swap(m_records);
  }
  void ReturnBatch() {
    std::lock_guard lock(m_lock);
    m_records.insert(m_records.begin(), std::make_move_iterator(m_batch.begin() + static_cast<std::ptrdiff_t>(m_next)),
                     std::make_move_iterator(m_batch.end()));
    m_batch.clear();
    m_next = 0;
  }

  mutable std::mutex m_lock;
  std::vector<T> m_records;
  std::vector<T> m_batch;  // consumer only: the records being delivered, from m_next on
  std::size_t m_next = 0;
};

}  // namespace harbor::platform

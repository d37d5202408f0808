// A first-in, first-out queue of event records: any thread adds, the main thread takes.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace harbor::platform {

// Cross-thread: Push from any thread; TakeOldest from the main thread (safe from any).
template <typename T>
class RecordQueue {
 public:
  void Push(T record) {
    std::lock_guard lock(m_lock);
    m_records.push_back(std::move(record));
  }
  std::optional<T> TakeOldest() {
    std::lock_guard lock(m_lock);
    if (m_records.empty()) return std::nullopt;
    T record = std::move(m_records.front());
    m_records.pop_front();
    return record;
  }
  std::size_t size() const {
    std::lock_guard lock(m_lock);
    return m_records.size();
  }

 private:
  mutable std::mutex m_lock;
  std::deque<T> m_records;
};

}  // namespace harbor::platform

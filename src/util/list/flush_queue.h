// Lock-free hand-over of element chains from any number of producer threads to one consumer,
// which takes everything at once; an idle mark tells a producer that the consumer went to sleep.
#pragma once

#include <atomic>
#include <concepts>

#include "util/list/slist_node.h"

namespace harbor::list {

// Cross-thread: ChainQueue may run on any thread at once; Flush, MarkEmpty and UnmarkEmpty belong
// to the one consumer thread. The queue never owns its elements. A chain handed to ChainQueue
// belongs to the queue until Flush returns it: the producer must not touch it any more.
//
// Newest heads a chain from the newest element to older ones that ends in null or in the mark.
// Every exchange and compare-and-exchange on it is sequentially consistent, a full barrier: the
// links a producer wrote are visible to the consumer that takes them, and the idle hand-shake is
// ordered with whatever else the two threads do around it.
template <typename T>
class FlushQueue {
 public:
  FlushQueue() {
    static_assert(SlistElement<T>, "T must provide GetNext() and SetNext(T*)");
    static_assert(std::default_initializable<T>, "the idle mark is a default-made T");
    EmptyMark();
  }

  FlushQueue(const FlushQueue&) = delete;
  FlushQueue& operator=(const FlushQueue&) = delete;
  ~FlushQueue() = default;

  // Any thread. Adds the chain linked by Next from first (oldest) to last (newest). Returns true
  // when the consumer had marked the queue idle, so the caller knows to wake it.
  bool ChainQueue(T* first, T* last) noexcept {
    last->SetNext(nullptr);
    Reverse(first);
    // A stale first read only costs one more round: the exchange below checks it.
    T* seen = m_Newest.load(std::memory_order_relaxed);
    do {
      first->SetNext(seen);
    } while (!m_Newest.compare_exchange_weak(seen, last, std::memory_order_seq_cst,
                                             std::memory_order_relaxed));
    return seen == EmptyMark();
  }
  bool ChainQueue(T* node) noexcept { return ChainQueue(node, node); }

  // Consumer thread. Takes every element chained so far and returns the oldest; the chain runs
  // by Next to the newest and ends in null. Null when nothing was chained. Clears the idle mark.
  T* Flush() noexcept {
    T* newest = m_Newest.exchange(nullptr, std::memory_order_seq_cst);
    return Reverse(newest);
  }

  // Consumer thread. Marks the queue idle; true if it was empty and unmarked, false (and nothing
  // changed) when elements are waiting or the mark is already set.
  bool MarkEmpty() noexcept {
    T* expected = nullptr;
    return m_Newest.compare_exchange_strong(expected, EmptyMark(), std::memory_order_seq_cst);
  }

  // Consumer thread. Clears the idle mark; false when the queue was not marked, which after a
  // successful MarkEmpty means a producer has chained elements (and was told to wake us).
  bool UnmarkEmpty() noexcept {
    T* expected = EmptyMark();
    return m_Newest.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
  }

 private:
  // One per element type, made on first use; never a real element and never linked or read.
  static T* EmptyMark() {
    static T mark;
    return &mark;
  }

  // Reverses the chain starting at node, which ends in null or the mark (dropped), and returns
  // its new first element.
  static T* Reverse(T* node) noexcept {
    T* const end = EmptyMark();
    T* reversed = nullptr;
    while (node != nullptr && node != end) {
      T* next = node->GetNext();
      node->SetNext(reversed);
      reversed = node;
      node = next;
    }
    return reversed;
  }

  std::atomic<T*> m_Newest{nullptr};
};

}  // namespace harbor::list

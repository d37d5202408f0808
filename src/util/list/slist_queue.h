// Intrusive singly linked queue: the elements carry their own Next link, so pushing and popping
// never allocate. Object pools and pending-work lists use it; one instance belongs to one thread.
#pragma once

#include <cstdint>
#include <utility>

#include "util/list/slist_node.h"

namespace harbor::list {

// Holds elements it does not own; an element sits in one container at a time. Not thread-safe.
template <typename T>
class SlistQueue {
 public:
  // The element check sits here rather than on the class so that a type may declare a queue of
  // itself (a static pool, say) while it is still incomplete.
  SlistQueue() noexcept { static_assert(SlistElement<T>, "T must provide GetNext() and SetNext(T*)"); }

  SlistQueue(const SlistQueue&) = delete;
  SlistQueue& operator=(const SlistQueue&) = delete;
  SlistQueue(SlistQueue&& other) noexcept
      : m_Head(std::exchange(other.m_Head, nullptr)), m_Tail(std::exchange(other.m_Tail, nullptr)) {}
  SlistQueue& operator=(SlistQueue&& other) noexcept {
    m_Head = std::exchange(other.m_Head, nullptr);
    m_Tail = std::exchange(other.m_Tail, nullptr);
    return *this;
  }
  ~SlistQueue() = default;

  bool IsEmpty() const noexcept { return m_Head == nullptr; }
  T* GetHead() const noexcept { return m_Head; }
  T* GetTail() const noexcept { return m_Tail; }

  // Appends the chain first..last that the caller linked through Next; last ends the queue.
  void PushTail(T* first, T* last) noexcept {
    last->SetNext(nullptr);
    if (m_Tail != nullptr) {
      m_Tail->SetNext(first);
    } else {
      m_Head = first;
    }
    m_Tail = last;
  }
  void PushTail(T* node) noexcept { PushTail(node, node); }

  // Puts the chain first..last in front of the queue.
  void PushHead(T* first, T* last) noexcept {
    last->SetNext(m_Head);
    m_Head = first;
    if (m_Tail == nullptr) m_Tail = last;
  }
  void PushHead(T* node) noexcept { PushHead(node, node); }

  // Detaches up to count elements (0 counts as 1) and returns the first, its chain ended by null.
  // Returns null on an empty queue.
  T* PopHead(std::uint32_t count = 1) noexcept {
    T* first = m_Head;
    if (first == nullptr) return nullptr;
    T* node = first;
    for (; count > 1 && node->GetNext() != nullptr; --count) node = node->GetNext();
    m_Head = node->GetNext();
    if (m_Head == nullptr) m_Tail = nullptr;
    node->SetNext(nullptr);
    return first;
  }

  // Detaches every element; the caller walks the result by Next until null.
  T* Flush() noexcept {
    T* first = m_Head;
    m_Tail = nullptr;
    m_Head = nullptr;
    return first;
  }

 private:
  T* m_Head = nullptr;
  T* m_Tail = nullptr;
};

}  // namespace harbor::list

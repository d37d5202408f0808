// Intrusive doubly linked queue: elements carry Next and Prev, so any chain of them can be inserted
// or removed anywhere in constant time without allocating. One instance belongs to one thread.
#pragma once

#include <cstdint>
#include <utility>

#include "util/list/slist_node.h"

namespace harbor::list {

// Holds elements it does not own; an element sits in one container at a time. Not thread-safe.
// Head's Prev and Tail's Next are null; each element's Prev is the element before it.
template <typename T>
class DlistQueue {
 public:
  // Checked here rather than on the class so that a type may declare a queue of itself while
  // it is still incomplete.
  DlistQueue() noexcept {
    static_assert(DlistElement<T>, "T must provide GetNext/SetNext and GetPrev/SetPrev");
  }

  DlistQueue(const DlistQueue&) = delete;
  DlistQueue& operator=(const DlistQueue&) = delete;
  DlistQueue(DlistQueue&& other) noexcept
      : m_Head(std::exchange(other.m_Head, nullptr)), m_Tail(std::exchange(other.m_Tail, nullptr)) {}
  DlistQueue& operator=(DlistQueue&& other) noexcept {
    m_Head = std::exchange(other.m_Head, nullptr);
    m_Tail = std::exchange(other.m_Tail, nullptr);
    return *this;
  }
  ~DlistQueue() = default;

  bool IsEmpty() const noexcept { return m_Head == nullptr; }
  T* GetHead() const noexcept { return m_Head; }
  T* GetTail() const noexcept { return m_Tail; }

  void PushTail(T* first, T* last) noexcept { ChainBefore(first, last, nullptr); }
  void PushTail(T* node) noexcept { ChainBefore(node, node, nullptr); }
  void PushHead(T* first, T* last) noexcept { ChainAfter(first, last, nullptr); }
  void PushHead(T* node) noexcept { ChainAfter(node, node, nullptr); }

  // Inserts the chain first..last (already linked both ways inside) before exist; null exist
  // means at the tail.
  void ChainBefore(T* first, T* last, T* exist) noexcept {
    last->SetNext(exist);
    T* prev;
    if (exist != nullptr) {
      prev = exist->GetPrev();
      exist->SetPrev(last);
    } else {
      prev = m_Tail;
      m_Tail = last;
    }
    first->SetPrev(prev);
    if (prev != nullptr) {
      prev->SetNext(first);
    } else {
      m_Head = first;
    }
  }

  // Inserts the chain first..last after exist; null exist means at the head.
  void ChainAfter(T* first, T* last, T* exist) noexcept {
    first->SetPrev(exist);
    T* next;
    if (exist != nullptr) {
      next = exist->GetNext();
      exist->SetNext(first);
    } else {
      next = m_Head;
      m_Head = first;
    }
    last->SetNext(next);
    if (next != nullptr) {
      next->SetPrev(last);
    } else {
      m_Tail = last;
    }
  }

  // Unlinks the chain first..last from the queue. Its outer links (first's Prev, last's Next)
  // keep their old values.
  void Dechain(T* first, T* last) noexcept {
    T* prev = first->GetPrev();
    T* next = last->GetNext();
    if (prev != nullptr) {
      prev->SetNext(next);
    } else {
      m_Head = next;
    }
    if (next != nullptr) {
      next->SetPrev(prev);
    } else {
      m_Tail = prev;
    }
  }
  void Dechain(T* exist) noexcept { Dechain(exist, exist); }

  // Detaches up to count elements (0 counts as 1) from the head and returns the first, its chain
  // ended by null. Returns null on an empty queue.
  T* PopHead(std::uint32_t count = 1) noexcept {
    T* first = m_Head;
    if (first == nullptr) return nullptr;
    T* node = first;
    for (; count > 1 && node->GetNext() != nullptr; --count) node = node->GetNext();
    m_Head = node->GetNext();
    if (m_Head != nullptr) {
      m_Head->SetPrev(nullptr);
    } else {
      m_Tail = nullptr;
    }
    node->SetNext(nullptr);
    return first;
  }

  // Detaches up to count elements (0 counts as 1) from the tail. Returns the earliest of them;
  // the detached chain runs from it by Next to the old tail. Returns null on an empty queue.
  T* PopTail(std::uint32_t count = 1) noexcept {
    T* node = m_Tail;
    if (node == nullptr) return nullptr;
    for (; count > 1 && node->GetPrev() != nullptr; --count) node = node->GetPrev();
    m_Tail = node->GetPrev();
    if (m_Tail != nullptr) {
      m_Tail->SetNext(nullptr);
    } else {
      m_Head = nullptr;
    }
    node->SetPrev(nullptr);
    return node;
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

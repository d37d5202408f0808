// Links that an element carries itself so that the intrusive containers of this folder can hold it.
// SlistNode<T> gives an element its Next link, DlistNode<T> adds Prev; SlistLinker is a bare element.
#pragma once

#include <concepts>

namespace harbor::list {

// An element of a singly linked chain: T reaches the next element (or null at the end) itself.
template <typename T>
concept SlistElement = requires(T& node, T* other) {
  { node.GetNext() } -> std::same_as<T*>;
  node.SetNext(other);
};

// An element of a doubly linked chain: additionally reaches the element before it.
template <typename T>
concept DlistElement = SlistElement<T> && requires(T& node, T* other) {
  { node.GetPrev() } -> std::same_as<T*>;
  node.SetPrev(other);
};

// Base of an element that sits in one singly linked container at a time: `class Request : public
// SlistNode<Request>`. A copy starts unlinked and assignment keeps the target's link, so copying an
// element never puts a second object into the chain of the first. Construction and destruction are
// public so that element types may stay aggregates; never delete an element through this base.
template <typename T>
class SlistNode {
 public:
  SlistNode() noexcept = default;
  SlistNode(const SlistNode&) noexcept {}
  SlistNode& operator=(const SlistNode&) noexcept { return *this; }
  ~SlistNode() = default;

  void SetNext(T* next) noexcept { m_Next = next; }
  T* GetNext() const noexcept { return m_Next; }

 private:
  T* m_Next = nullptr;
};

// Base of an element of a doubly linked container; copies behave as for SlistNode.
template <typename T>
class DlistNode : public SlistNode<T> {
 public:
  DlistNode() noexcept = default;
  DlistNode(const DlistNode& other) noexcept : SlistNode<T>(other) {}
  DlistNode& operator=(const DlistNode&) noexcept { return *this; }
  ~DlistNode() = default;

  void SetPrev(T* prev) noexcept { m_Prev = prev; }
  T* GetPrev() const noexcept { return m_Prev; }

 private:
  T* m_Prev = nullptr;
};

// An element whose only state is its Next link.
class SlistLinker : public SlistNode<SlistLinker> {};

}  // namespace harbor::list

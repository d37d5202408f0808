// Base of every engine object, and the weak handle `Ref<T>` through which code holds other objects.
// A handle reads empty once its object is destroyed, so "is it still there" is always answerable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace harbor::engine {

class Object;

// Shared between an object and every handle to it; the object clears it when it goes away.
struct Lifeline {
  Object* object = nullptr;
};

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  std::uint64_t id() const { return m_id; }
  const std::shared_ptr<Lifeline>& lifeline() const { return m_lifeline; }
  // True once destruction was requested; the object stays readable until the frame ends.
  bool destroyRequested() const { return m_destroyRequested; }

 protected:
  friend class Engine;
  friend class SceneObject;
  bool m_destroyRequested = false;

 private:
  std::uint64_t m_id;
  std::shared_ptr<Lifeline> m_lifeline;
};

// Weak handle to an engine object of type T. Copyable; never dangles. Main thread only.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object)
      : m_object(object), m_lifeline(object ? static_cast<const Object*>(object)->lifeline() : nullptr) {}
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : Ref(other.get()) {}

  T* get() const { return m_lifeline && m_lifeline->object ? m_object : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() { *this = Ref(); }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

 private:
  T* m_object = nullptr;
  std::shared_ptr<Lifeline> m_lifeline;
};

}  // namespace harbor::engine

// Class-wide pools of the statement layer: taking reuses the oldest free object or makes a new
// one, giving back appends it, so steady use of commands, parameters and results never allocates.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/log.h"
#include "util/list/slist_queue.h"

namespace harbor::storage::SQLiteHelper {

template <typename T, typename Link>
class ObjectPool;

// Pool bookkeeping that every pooled object carries. The generation grows each time the object
// goes back to its pool, so a holder that kept (pointer, generation) can tell that its object has
// since been released and perhaps handed to someone else.
class Pooled {
 public:
  std::uint32_t PoolGeneration() const noexcept { return m_generation; }
  bool IsInPool() const noexcept { return m_inPool; }

 protected:
  Pooled() = default;
  ~Pooled() = default;

 private:
  template <typename T, typename Link>
  friend class ObjectPool;
  std::uint32_t m_generation = 0;
  bool m_inPool = false;
};

// Owns every object it ever made; they live as long as the process. Main thread only.
// Link is the type whose Next chains the free list (a kind's common base, or T itself).
template <typename T, typename Link = T>
class ObjectPool {
 public:
  // A pool that is never destroyed, so that objects still held elsewhere at exit stay valid.
  static ObjectPool& Instance() {
    static ObjectPool* pool = new ObjectPool();
    return *pool;
  }

  T* Take() {
    if (Link* head = m_free.PopHead()) {
      T* object = static_cast<T*>(head);
      object->m_inPool = false;
      return object;
    }
    m_all.push_back(std::make_unique<T>());
    return m_all.back().get();
  }

  // Giving back an object that is already in the pool is ignored: a second Release of the same
  // object would otherwise link it twice and make the free list a cycle.
  void Give(T* object) {
    if (object->m_inPool) {
      engine::Log::Error("[DB]: Failed to release a pooled object: it is already released.");
      return;
    }
    object->m_inPool = true;
    ++object->m_generation;
    m_free.PushTail(object);
  }

  std::size_t CreatedCount() const noexcept { return m_all.size(); }

 private:
  ObjectPool() = default;

  list::SlistQueue<Link> m_free;
  std::vector<std::unique_ptr<T>> m_all;
};

// Deleter that hands a pooled object back through its own Release(), for scope guards in C++.
struct PoolRelease {
  template <typename T>
  void operator()(T* object) const {
    object->Release();
  }
};
template <typename T>
using PooledPtr = std::unique_ptr<T, PoolRelease>;

}  // namespace harbor::storage::SQLiteHelper

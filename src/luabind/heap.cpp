#include "luabind/heap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define HARBOR_HEAP_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HARBOR_HEAP_POISONING 1
#endif
#endif

#ifdef HARBOR_HEAP_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace harbor::luabind::detail {
namespace {

// Pooled memory that Lua does not hold reads as freed to the address sanitizer.
void Poison([[maybe_unused]] void* bytes, [[maybe_unused]] std::size_t size) {
#ifdef HARBOR_HEAP_POISONING
  ASAN_POISON_MEMORY_REGION(bytes, size);
#endif
}

void Unpoison([[maybe_unused]] void* bytes, [[maybe_unused]] std::size_t size) {
#ifdef HARBOR_HEAP_POISONING
  ASAN_UNPOISON_MEMORY_REGION(bytes, size);
#endif
}

}  // namespace

void* Heap::Reallocate(void* block, std::size_t oldSize, std::size_t newSize) {
  if (!block) oldSize = 0;  // then Lua passes the kind of object instead
  if (newSize == 0) {
    if (block) Free(block, oldSize);
    return nullptr;
  }
  if (!block) return Allocate(newSize);
  if (!Pooled(oldSize) && !Pooled(newSize)) return std::realloc(block, newSize);
  if (Pooled(oldSize) && Pooled(newSize) && ClassOf(oldSize) == ClassOf(newSize)) return block;
  void* moved = Allocate(newSize);
  // Without a new slab a pooled block that shrinks stays where it is: it is large enough for its
  // new size class, to whose free list it then goes.
  if (!moved) return Pooled(oldSize) && newSize < oldSize ? block : nullptr;
  std::memcpy(moved, block, std::min(oldSize, newSize));
  Free(block, oldSize);
  return moved;
}

void Heap::Release() {
  for (void* slab : m_slabs) {
    Unpoison(slab, kSlabBytes);
    std::free(slab);
  }
  m_slabs.clear();
  m_free.fill(nullptr);
  m_cursor = m_end = nullptr;
}

void* Heap::Allocate(std::size_t size) { return Pooled(size) ? Take(size) : std::malloc(size); }

void Heap::Free(void* block, std::size_t size) {
  if (Pooled(size)) Give(block, size);
  else std::free(block);
}

void* Heap::Take(std::size_t size) {
  const std::size_t index = ClassOf(size);
  const std::size_t bytes = index * kGranule;
  if (FreeBlock* free = m_free[index]) {
    Unpoison(free, bytes);
    m_free[index] = free->next;
    return free;
  }
  if (static_cast<std::size_t>(m_end - m_cursor) < bytes) {
    // The rest of the current slab (less than one block) is left unused.
    void* slab = std::malloc(kSlabBytes);
    if (!slab) return nullptr;
    try {
      m_slabs.push_back(slab);
    } catch (const std::bad_alloc&) {  // Lua calls this from C: nothing may be thrown through it
      std::free(slab);
      return nullptr;
    }
    Poison(slab, kSlabBytes);
    m_cursor = static_cast<std::byte*>(slab);
    m_end = m_cursor + kSlabBytes;
  }
  void* taken = m_cursor;
  m_cursor += bytes;
  Unpoison(taken, bytes);
  return taken;
}

void Heap::Give(void* block, std::size_t size) {
  const std::size_t index = ClassOf(size);
  auto* free = static_cast<FreeBlock*>(block);
  free->next = m_free[index];
  m_free[index] = free;
  Poison(block, index * kGranule);
}

}  // namespace harbor::luabind::detail

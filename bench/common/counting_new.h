// Replaces the global operator new of a benchmark program with one that counts allocations, so a
// benchmark can report heap allocations per operation. Include in exactly one file of a program.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace harbor::bench {

// The replaced operator new forms below end in one of two helpers, which add one to this shared
// counter and then take the memory from malloc or aligned_alloc. The deletes give it back with
// free and leave the counter alone. The total therefore only grows: a benchmark reads it before
// and after the measured work and uses the difference.
inline std::atomic<std::uint64_t> g_allocations{0};

inline void* CountedAllocate(std::size_t size) {
  // Relaxed order is enough because only the sum matters; no other data is published through it.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like exhaustion here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

inline void* CountedAllocateAligned(std::size_t size, std::align_val_t alignment) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  const auto align = static_cast<std::size_t>(alignment);
  // Rounds the size up to a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
  if (void* p = std::aligned_alloc(align, (size + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}

}  // namespace harbor::bench

void* operator new(std::size_t size) { return harbor::bench::CountedAllocate(size); }
void* operator new[](std::size_t size) { return harbor::bench::CountedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // An exception leaving a noexcept function would end the program, so failure becomes null.
  try {
    return harbor::bench::CountedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t a) { return harbor::bench::CountedAllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return harbor::bench::CountedAllocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

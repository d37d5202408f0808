// The memory of one Lua state: small blocks, nearly all of what Lua allocates, come from large
// slabs and go back to per-size free lists; larger blocks go to the C heap.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace harbor::luabind::detail {

// Lua's allocation function contract (lua_Alloc): Lua passes the size it allocated a block with
// whenever it hands the block back, so a block's size decides where it lives and needs no header.
// Loading a game's code makes hundreds of thousands of small blocks that live until the state
// closes; the C heap spends more on those (headers, coalescing, consolidation) than Lua spends
// on compiling. Slabs are kept until Release: the pool holds the heap's high-water mark.
// One thread at a time, as the state itself.
class Heap {
 public:
  static constexpr std::size_t kGranule = 16;  // block sizes are multiples of this; Lua's alignment
  static constexpr std::size_t kLargestPooled = 512;
  static constexpr std::size_t kSlabBytes = 256 << 10;

  Heap() = default;
  ~Heap() { Release(); }
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // lua_Alloc without the user pointer: `oldSize` is ignored when `block` is null. Null when the
  // memory is not there (the block, if any, is then left as it was), or when `newSize` is 0.
  void* Reallocate(void* block, std::size_t oldSize, std::size_t newSize);
  // Gives every slab back; blocks from them must not be used any more.
  void Release();
  std::size_t slabCount() const { return m_slabs.size(); }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr std::size_t kClasses = kLargestPooled / kGranule + 1;
  static bool Pooled(std::size_t size) { return size <= kLargestPooled; }
  static std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule; }

  void* Take(std::size_t size);
  void Give(void* block, std::size_t size);
  void* Allocate(std::size_t size);
  void Free(void* block, std::size_t size);

  std::array<FreeBlock*, kClasses> m_free{};
  std::vector<void*> m_slabs;
  std::byte* m_cursor = nullptr;  // the unused rest of the newest slab
  std::byte* m_end = nullptr;
};

}  // namespace harbor::luabind::detail

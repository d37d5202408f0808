// The Lua state's memory: blocks keep their bytes across every kind of size change, pooled
// blocks never overlap however they are reused, and Lua code allocating blocks of every size
// reads back what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "luabind/heap.h"
#include "luabind/luabind.h"
#include "support/lua_snippet.h"

namespace harbor::luabind {
namespace {

using detail::Heap;
using harbor::testing::RunsInLua;

// Byte i gets seed + i * 7 modulo 256: with seed 3 the bytes run 3, 10, 17, and byte 37 wraps
// round to 6. Two different seeds differ at every offset, so bytes written through another block
// show up in Holds.
void Fill(void* block, std::size_t size, std::uint8_t seed) {
  auto* bytes = static_cast<std::uint8_t*>(block);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
}

// Recomputes the pattern of Fill, so the seed must be that of the last Fill; a smaller size checks
// just the front part.
bool Holds(const void* block, std::size_t size, std::uint8_t seed) {
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != static_cast<std::uint8_t>(seed + i * 7)) return false;
  return true;
}

TEST(LuaHeap, Reallocate_KeepsTheBytesAcrossEverySizeChange) {
  constexpr std::size_t kLargest = Heap::kLargestPooled;
  const struct {
    std::size_t from;
    std::size_t to;
  } cases[] = {
      {1, 1}, {24, 24}, {24, 30}, {40, 24}, {100, 500},                        // pooled
      {kLargest, kLargest + 1}, {kLargest + 1, kLargest}, {4000, 100}, {100, 4000},  // across
      {kLargest + 1, 4000}, {4000, kLargest + 8},                              // C heap
  };
  for (const auto& change : cases) {
    // A new heap for each pair keeps a case from being served with blocks that an earlier case
    // gave back.
    Heap heap;
    // With no old block, Lua passes a tag for the kind of object in the place of the old size, so
    // the heap must not use the 5 as a length.
    void* block = heap.Reallocate(nullptr, 5 /* a kind of object, not a size */, change.from);
    ASSERT_NE(block, nullptr);
    Fill(block, change.from, 3);
    void* resized = heap.Reallocate(block, change.from, change.to);
    ASSERT_NE(resized, nullptr);
    // Growing 100 to 500 must keep the first 100 bytes, shrinking 40 to 24 the first 24.
    EXPECT_TRUE(Holds(resized, std::min(change.from, change.to), 3)) << change.from << " -> " << change.to;
    Fill(resized, change.to, 9);  // the whole new size is usable
    EXPECT_TRUE(Holds(resized, change.to, 9));
    // A new size of zero frees the block and gives null.
    EXPECT_EQ(heap.Reallocate(resized, change.to, 0), nullptr);
  }
}

TEST(LuaHeap, BlocksFreedAndTakenAgain_NeverOverlapLiveOnes) {
  Heap heap;
  struct Live {
    void* block;
    std::size_t size;
    std::uint8_t seed;
  };
  std::vector<Live> live;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < 6000; ++i) {
      // Sizes run from 1 to 700. 37 and 700 share no factor, so 700 consecutive values of i give
      // each size once.
      const std::size_t size = 1 + (i * 37 + static_cast<std::size_t>(round)) % 700;
      void* block = heap.Reallocate(nullptr, 0, size);
      ASSERT_NE(block, nullptr);
      const auto seed = static_cast<std::uint8_t>(i + static_cast<std::size_t>(round));
      Fill(block, size, seed);
      live.push_back({block, size, seed});
    }
    // Every third block goes back; every fifth grows or shrinks in place of being kept.
    std::vector<Live> kept;
    for (std::size_t i = 0; i < live.size(); ++i) {
      Live entry = live[i];
      // A freed entry is left out of kept, since its memory may be handed out again. The first
      // round keeps 4000 of 6000 blocks, the second 6666 of 10000.
      if (i % 3 == 0) {
        heap.Reallocate(entry.block, entry.size, 0);
        continue;
      }
      if (i % 5 == 0) {
        // Gives 1 to 898: a size of 100 becomes 301 and grows, 300 becomes 1 and shrinks.
        const std::size_t size = entry.size * 3 % 900 + 1;
        entry.block = heap.Reallocate(entry.block, entry.size, size);
        ASSERT_NE(entry.block, nullptr);
        entry.size = size;
        // Bytes past the old size hold no pattern yet, so the whole block is written again.
        Fill(entry.block, size, entry.seed);
      }
      kept.push_back(entry);
    }
    live = std::move(kept);
  }
  // Had two live blocks overlapped, the later Fill would have spoiled the pattern of the other.
  for (const Live& entry : live) EXPECT_TRUE(Holds(entry.block, entry.size, entry.seed)) << entry.size;
  for (const Live& entry : live) heap.Reallocate(entry.block, entry.size, 0);
  // The slabs stay with the heap after the last block is freed, until Release gives them up.
  EXPECT_GT(heap.slabCount(), 0u);
  heap.Release();
  EXPECT_EQ(heap.slabCount(), 0u);
}

TEST(LuaHeap, LuaCodeMakingBlocksOfEverySize_ReadsBackWhatItWrote) {
  Environment env;
  // n runs 1, 8, 15 up to 1198, and a full collection comes between writing and checking. Each
  // round then drops every other entry, so the next one allocates among freed blocks.
  EXPECT_TRUE(RunsInLua(env, R"(
    local strings, tables = {}, {}
    for round = 1, 3 do
      for n = 1, 1200, 7 do
        strings[n] = string.rep(string.char(65 + n % 26), n)
        local t = {}
        for i = 1, n % 90 do t[i] = n * i end
        tables[n] = t
      end
      collectgarbage("collect")
      for n = 1, 1200, 7 do
        local s = strings[n]
        assert(#s == n and s == string.rep(string.char(65 + n % 26), n), "string " .. n)
        local t = tables[n]
        for i = 1, n % 90 do assert(t[i] == n * i, "table " .. n) end
        if (n + round) % 2 == 0 then strings[n], tables[n] = nil, nil end
      end
    end
  )"));
  env.Dispose();
  EXPECT_TRUE(env.disposed());
}

}  // namespace
}  // namespace harbor::luabind

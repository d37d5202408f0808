#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "luabind/luabind.h"
#include "support/lua_snippet.h"

namespace harbor::luabind {
namespace {

// The environment is built on a worker thread under its monitor while the creating thread waits,
// as the boot does; references made and dropped there give their slots back on the next Tick.
TEST(LuaEnvironmentThreads, WorkerBuildsUnderMonitor_DroppedReferencesReturnOnTick) {
  Environment env;
  env.Run("slots = {}", "=setup");
  std::thread worker([&env] {
    std::lock_guard lock(env.monitor());
    env.Run("function Ready() return 'ready' end", "Main");
    for (int i = 0; i < 100; ++i) {
      Table table = env.NewTable();
      table.Set("index", i);
    }
  });
  worker.join();
  std::lock_guard lock(env.monitor());
  const std::size_t before = env.HeapSizeBytes();
  env.Tick();
  env.FullCollect();
  EXPECT_LE(env.HeapSizeBytes(), before);
  EXPECT_EQ(env.GetFunction("Ready").Call<std::string>(), "ready");
}

TEST(LuaEnvironmentThreads, ReferenceDroppedOnAnotherThread_IsReleasedByTick) {
  Environment env;
  ASSERT_TRUE(harbor::testing::RunsInLua(env, "setmetatable(_G, nil) big = {} for i = 1, 50000 do big[i] = i end"));
  Table big = env.Global<Table>("big");
  env.Run("big = nil", "=drop");
  std::thread([moved = std::move(big)]() mutable { moved = Table(); }).join();
  env.FullCollect();
  const std::size_t held = env.HeapSizeBytes();
  env.Tick();
  env.FullCollect();
  EXPECT_LT(env.HeapSizeBytes() + 500'000, held);
}

}  // namespace
}  // namespace harbor::luabind

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "luabind/luabind.h"
#include "support/lua_snippet.h"

namespace harbor::luabind {
namespace {

// The environment is built on a worker thread holding a lease while the creating thread waits,
// as the boot does; references made and dropped there give their slots back on the next Tick.
TEST(LuaEnvironmentThreads, WorkerBuildsUnderALease_DroppedReferencesReturnOnTick) {
  Environment env;
  env.Run("slots = {}", "=setup");
  std::thread worker([&env] {
    const Environment::Lease lease(env);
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

// A Lua function runs only on the thread that uses its environment: a library or platform thread
// calling a Lua callback gets a LuaError instead of a second thread inside the Lua state.
TEST(LuaEnvironmentThreads, LuaFunctionOffItsThread_IsRefusedAndRunsUnderALease) {
  Environment env;
  env.Run("calls = 0 function Count() calls = calls + 1 return calls end", "Main");
  const Function count = env.GetFunction("Count");
  std::string refused;
  std::thread([&] {
    try {
      count.Call<int>();
    } catch (const LuaError& error) {
      refused = error.message();
    }
  }).join();
  EXPECT_NE(refused.find("runs only on the thread that uses its Lua environment"), std::string::npos) << refused;
  int leased = 0;
  std::thread([&] {
    const Environment::Lease lease(env);
    leased = count.Call<int>();
  }).join();
  EXPECT_EQ(leased, 1) << "the leased thread runs it";
  EXPECT_EQ(count.Call<int>(), 2) << "the creator has the environment back";
}

}  // namespace
}  // namespace harbor::luabind

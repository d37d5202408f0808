// LuaManager frame dispatch: 10,000 Lua functions registered as per-frame callbacks, dispatched
// by LuaManager::Update, beside a raw loop of lua_pcall over the same 10,000 functions. Also
// counts heap allocations per frame in steady state, C++ and Lua heaps together.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common/counting_new.h"
#include "common/ratio_reporter.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_environment_thread.h"
#include "lua/lua_manager.h"
#include "luabind/luabind.h"

namespace {

using namespace harbor;

// Times LuaManager::Update over ten thousand registered Lua functions, then runs 200 more updates
// outside the timing to count allocations. The raw loop holds the same script's functions as
// registry references and calls each through lua_pcall. The count reaches main through
// g_allocationsPerFrame after the benchmarks finish. kCallbacks must equal the 10000 written in
// both Lua loops, because it sets the item counts and the range that the raw loop reads.
constexpr int kCallbacks = 10000;
constexpr int kSteadyFrames = 200;

constexpr const char* kCallbackScript = R"(
function Start() end
function LuaUpdate(dt) end
calls = 0
callbacks = {}
for i = 1, 10000 do callbacks[i] = function(dt) calls = calls + 1 end end
)";

// Counts the Lua heap's allocations too, by wrapping the state's allocator.
struct LuaAllocationCounter {
  lua_Alloc inner = nullptr;
  void* innerData = nullptr;
  std::uint64_t count = 0;

  static void* Allocate(void* self, void* block, std::size_t oldSize, std::size_t size) {
    auto& counter = *static_cast<LuaAllocationCounter*>(self);
    // Only new or growing blocks count: 32 to 64 bytes does, 64 to 32 or a free does not. A null
    // block is tested by itself because Lua may then pass a type tag instead of an old size.
    if (size > 0 && (block == nullptr || size > oldSize)) ++counter.count;
    return counter.inner(counter.innerData, block, oldSize, size);
  }
  void Install(lua_State* L) {
    // The original allocator is saved before it is replaced, since Allocate forwards every request
    // to it. The state keeps a pointer to this counter until Uninstall.
    inner = lua_getallocf(L, &innerData);
    lua_setallocf(L, Allocate, this);
  }
  void Uninstall(lua_State* L) { lua_setallocf(L, inner, innerData); }
};

// Stays at -1 when the dispatch benchmark does not run, for instance when a filter leaves it out.
double g_allocationsPerFrame = -1;

void BM_LuaManagerDispatch(benchmark::State& state) {
  engine::Engine engine(engine::ApplicationInfo{}, std::make_unique<engine::ManualClock>(), 1);
  engine::Scene& scene = engine.CreateScene("Bench");
  engine.SetActiveScene(scene);
  lua::AddLuaHostBindings();
  auto env = lua::CreateHarborLuaEnvironment();
  env->Run(kCallbackScript, "Main");
  auto* manager = scene.CreateObject("LuaManager").AddComponent<lua::LuaManager>();
  manager->Initialize(env);
  // Registration goes through LuaManager.Instance, so it follows Initialize.
  env->Run("for i = 1, 10000 do LuaManager.Instance:RegisterUpdate(callbacks[i]) end", "=register");
  for (int i = 0; i < 3; ++i) manager->Update();  // the snapshot pool warms up

  for (auto _ : state) manager->Update();
  state.SetItemsProcessed(state.iterations() * kCallbacks);

  LuaAllocationCounter lua;
  lua.Install(env->state());
  const std::uint64_t before = bench::g_allocations.load();
  for (int i = 0; i < kSteadyFrames; ++i) manager->Update();
  // Adds the C++ and Lua counts and averages them: 100 allocations over 200 frames would give 0.5.
  const double perFrame = static_cast<double>(bench::g_allocations.load() - before + lua.count) / kSteadyFrames;
  // The counter is destroyed before env, so the state must get its own allocator back first.
  lua.Uninstall(env->state());
  state.counters["allocs/frame"] = perFrame;
  g_allocationsPerFrame = perFrame;
  engine.Destroy(&manager->sceneObject());
}
BENCHMARK(BM_LuaManagerDispatch)->Unit(benchmark::kMicrosecond);

void BM_RawPcallLoop(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, kCallbackScript);
  std::vector<int> refs;
  lua_getglobal(L, "callbacks");
  for (int i = 1; i <= kCallbacks; ++i) {
    lua_rawgeti(L, -1, i);
    // luaL_ref pops the function, which leaves the callbacks table on top for the next index.
    refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
  }
  lua_pop(L, 1);
  for (auto _ : state) {
    for (int ref : refs) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      lua_pushnumber(L, 1.0 / 60.0);
      // A successful call leaves nothing on the stack, while a failed one leaves its error message
      // to pop.
      if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCallbacks);
  lua_close(L);
}
BENCHMARK(BM_RawPcallLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const int result = harbor::bench::RunWithRatios(argc, argv, {{"BM_LuaManagerDispatch", "BM_RawPcallLoop", 0.83}});
  if (result != 0) return result;
  // A negative value means nothing was measured, so there is nothing to report.
  if (g_allocationsPerFrame >= 0)
    harbor::bench::ReportAtMost("Lua dispatch: heap allocations per frame", g_allocationsPerFrame, 0);
  return 0;
}

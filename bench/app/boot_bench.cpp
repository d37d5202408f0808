// Boot to the Lua "Start" call with the sample content against the local dev backend and nothing
// to download, beside the parts it is made of measured alone (the catalog load and the Lua
// build); and the longest frame of the boot against one frame's budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/client.h"
#include "catalog/catalog_system.h"
#include "common/ratio_reporter.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "lua/lua_environment_thread.h"
#include "lua/lua_manager.h"
#include "support/engine_fixture.h"
#include "support/sample_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameBudgetSeconds = 1.0 / 60;
constexpr const char* kEntryCode = "require('game_entry')";

// The backend and a writable folder that one full boot has filled, so every measured boot finds
// everything cached.
struct Primed {
  std::string folder = harbor::testing::MakeTempFolder("harbor-boot-bench");
  harbor::testing::SampleBackend backend{folder};
  std::string writable = folder + "/writable";
  double longestFrame = 0;

  Primed() { RunBoot(); }
  ~Primed() { std::filesystem::remove_all(folder); }

  std::unique_ptr<harbor::app::Client> NewClient(harbor::engine::ManualClock*& clock) {
    auto owned = std::make_unique<harbor::engine::ManualClock>();
    clock = owned.get();
    return std::make_unique<harbor::app::Client>(backend.Settings(writable), std::move(owned));
  }

  // One boot from the boot scene to the Lua "Start" call; the longest frame is kept.
  void RunBoot() {
    harbor::engine::ManualClock* clock = nullptr;
    auto client = NewClient(clock);
    client->Boot();
    while (!(harbor::lua::LuaManager::Instance && harbor::lua::LuaManager::Instance->Initialized())) {
      const auto start = Clock::now();
      clock->Advance(kFrameBudgetSeconds);
      client->engine().Frame();
      longestFrame = std::max(longestFrame, std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
};

Primed& Shared() {
  static Primed primed;
  return primed;
}

void BM_BootToLuaStart(benchmark::State& state) {
  Primed& primed = Shared();
  primed.longestFrame = 0;
  for (auto _ : state) primed.RunBoot();
  state.counters["longest_frame_ms"] = primed.longestFrame * 1000;
}
BENCHMARK(BM_BootToLuaStart)->Unit(benchmark::kMillisecond)->Iterations(20);

// The catalog load and the Lua build of the same content, one after the other, each alone.
void BM_PartsAlone(benchmark::State& state) {
  Primed& primed = Shared();
  for (auto _ : state) {
    harbor::engine::ManualClock* clock = nullptr;
    auto client = primed.NewClient(clock);
    harbor::engine::Engine& engine = client->engine();
    auto init = harbor::catalog::CatalogSystem::Current()->InitializeAsync();
    while (!init.isDone()) engine.Frame();
    harbor::engine::Scene& scene = engine.CreateScene("Parts");
    engine.SetActiveScene(scene);
    auto* builder = scene.CreateObject("LuaEnvironmentThread").AddComponent<harbor::lua::LuaEnvironmentThread>();
    builder->m_entryCode = kEntryCode;
    builder->LuaInit();
    while (builder->state == harbor::lua::LuaEnvironmentThread::State::Running) {
      clock->Advance(kFrameBudgetSeconds);
      engine.Frame();
    }
    if (builder->state != harbor::lua::LuaEnvironmentThread::State::Succeeded) state.SkipWithError("the Lua build failed");
  }
}
BENCHMARK(BM_PartsAlone)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  harbor::engine::Log::SetConsoleLevel(harbor::engine::LogType::Error);
  const int result = harbor::bench::RunWithRatios(argc, argv, {{"BM_BootToLuaStart", "BM_PartsAlone", 0.83}});
  harbor::bench::ReportAtMost("boot: longest frame (ms)", Shared().longestFrame * 1000, kFrameBudgetSeconds * 1000);
  return result;
}

// Frame loop cost per component update: Engine::Frame() over 10,000 components that override
// Update only, beside a plain loop of virtual calls over 10,000 heap objects of the same size doing
// the same work (calls the compiler cannot turn into inlined code, as in a game's own loop).
// Also counts heap allocations per frame in steady state (global operator new is counted here).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/counting_new.h"
#include "common/ratio_reporter.h"
#include "engine/engine.h"

namespace {

using namespace harbor::engine;

constexpr int kComponents = 10000;
constexpr int kSteadyFrames = 1000;
constexpr double kFrameSeconds = 1.0 / 60.0;

class Ticker final : public Component {
  HARBOR_COMPONENT(Ticker)
 public:
  void Update() override { ++ticks; }
  std::uint64_t ticks = 0;
};

struct PlainBase {
  virtual ~PlainBase() = default;
  virtual void Update() = 0;
};

// As large as a component doing the same work, so both loops touch the same amount of memory and
// the ratio shows the frame loop's own cost, not the size of an engine object.
struct PlainTicker final : PlainBase {
  void Update() override { ++ticks; }
  std::uint64_t ticks = 0;
  char payload[sizeof(Ticker) - sizeof(PlainBase) - sizeof(std::uint64_t)] = {};
};
static_assert(sizeof(PlainTicker) == sizeof(Ticker));

// A second kind of object, as a game loop has many: with one derived type in this file the
// compiler would replace the virtual call by the inlined increment, and the plain loop would make
// no call at all.
struct PlainIdle final : PlainBase {
  void Update() override {}
};

std::unique_ptr<PlainBase> MakePlainObject(bool idle) {
  if (idle) return std::make_unique<PlainIdle>();
  return std::make_unique<PlainTicker>();
}

double g_allocationsPerFrame = -1;

// One component on each of `objects` scene objects per 10,000 / objects components.
void BM_EngineFrame(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  auto clock = std::make_unique<ManualClock>();
  ManualClock* manual = clock.get();
  Engine engine(ApplicationInfo{}, std::move(clock), 1);
  Scene& scene = engine.CreateScene("Bench");
  std::vector<Ticker*> tickers;
  for (int o = 0; o < objects; ++o) {
    SceneObject& object = scene.CreateObject("Ticker");
    for (int c = 0; c < kComponents / objects; ++c) tickers.push_back(object.AddComponent<Ticker>());
  }
  auto frame = [&] {
    manual->Advance(kFrameSeconds);
    engine.Frame();
  };
  for (int i = 0; i < 10; ++i) frame();  // starts, first list growth

  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations() * kComponents);

  const std::uint64_t before = harbor::bench::g_allocations.load();
  for (int i = 0; i < kSteadyFrames; ++i) frame();
  const double perFrame = static_cast<double>(harbor::bench::g_allocations.load() - before) / kSteadyFrames;
  state.counters["allocs/frame"] = perFrame;
  g_allocationsPerFrame = std::max(g_allocationsPerFrame, perFrame);
  if (tickers.front()->ticks != tickers.back()->ticks) state.SkipWithError("components updated unevenly");
}
BENCHMARK(BM_EngineFrame)->Arg(kComponents)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_PlainVirtualLoop(benchmark::State& state) {
  std::vector<std::unique_ptr<PlainBase>> objects;
  objects.reserve(kComponents);
  bool idle = false;
  benchmark::DoNotOptimize(idle);  // which kind is made is unknown to the compiler
  for (int i = 0; i < kComponents; ++i) objects.push_back(MakePlainObject(idle));
  for (auto _ : state) {
    for (auto& object : objects) object->Update();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_PlainVirtualLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const int result = harbor::bench::RunWithRatios(argc, argv, {{"BM_EngineFrame/10000", "BM_PlainVirtualLoop", 0.67},
                                        {"BM_EngineFrame/100", "BM_PlainVirtualLoop", 0.67}});
  if (result != 0) return result;
  if (g_allocationsPerFrame >= 0)
    harbor::bench::ReportAtMost("engine frame: heap allocations per frame", g_allocationsPerFrame, 0);
  return 0;
}

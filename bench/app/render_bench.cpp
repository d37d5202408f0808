// One frame of the sample's game screen (the client booted against the local dev backend and run
// a second into the game) drawn by the software renderer at the settings' screen size, beside a
// plain fill of the same pixel count; prints the ratio and the frames per second the renderer
// allows against the target frame rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/client.h"
#include "common/ratio_reporter.h"
#include "engine/log.h"
#include "engine/software_renderer.h"
#include "lua/lua_manager.h"
#include "support/engine_fixture.h"
#include "support/sample_backend.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60;
constexpr int kGameFrames = 60;

// The client on its game screen, kept for the whole run.
struct GameScreen {
  std::string folder = harbor::testing::MakeTempFolder("harbor-render-bench");
  harbor::testing::SampleBackend backend{folder};
  std::unique_ptr<harbor::app::Client> client;
  bool ready = false;

  GameScreen() {
    auto clock = std::make_unique<harbor::engine::ManualClock>();
    harbor::engine::ManualClock* time = clock.get();
    client = std::make_unique<harbor::app::Client>(backend.Settings(folder + "/writable"), std::move(clock));
    client->Boot();
    for (int frame = 0; frame < 100000 && !ready; ++frame) {
      time->Advance(kFrameSeconds);
      client->engine().Frame();
      ready = harbor::lua::LuaManager::Instance && harbor::lua::LuaManager::Instance->Initialized();
    }
    for (int frame = 0; ready && frame < kGameFrames; ++frame) {
      time->Advance(kFrameSeconds);
      client->engine().Frame();
    }
  }
  ~GameScreen() {
    client.reset();
    std::filesystem::remove_all(folder);
  }
};

GameScreen& Screen() {
  static GameScreen screen;
  return screen;
}

void BM_RenderGameScreen(benchmark::State& state) {
  GameScreen& screen = Screen();
  if (!screen.ready) {
    state.SkipWithError("the game did not start");
    return;
  }
  harbor::engine::Texture2D frame;
  for (auto _ : state) {
    harbor::engine::SoftwareRenderer::RenderFrame(screen.client->engine(), frame);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
  state.counters["pixels"] = static_cast<double>(frame.width) * frame.height;
}
BENCHMARK(BM_RenderGameScreen)->Unit(benchmark::kMillisecond);

// The same pixel count written with one colour, four bytes a pixel.
void BM_PlainFill(benchmark::State& state) {
  const auto& app = Screen().client->engine().app();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(app.screenWidth) * app.screenHeight * 4);
  const std::uint8_t colour[4] = {48, 77, 120, 255};
  for (auto _ : state) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], colour, 4);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond);

// Frames per second one rendered frame allows, measured apart so the figure is the renderer's own.
double MeasureFramesPerSecond() {
  GameScreen& screen = Screen();
  if (!screen.ready) return 0;
  harbor::engine::Texture2D frame;
  harbor::engine::SoftwareRenderer::RenderFrame(screen.client->engine(), frame);
  const auto start = std::chrono::steady_clock::now();
  int frames = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1) || frames < 10) {
    harbor::engine::SoftwareRenderer::RenderFrame(screen.client->engine(), frame);
    ++frames;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return frames / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  harbor::engine::Log::SetConsoleLevel(harbor::engine::LogType::Error);
  const int result = harbor::bench::RunWithRatios(argc, argv, {{"BM_RenderGameScreen", "BM_PlainFill", 0}});
  const auto& app = Screen().client->engine().app();
  const double fps = MeasureFramesPerSecond();
  const int target = std::max(1, app.targetFrameRate);
  char figure[32], goal[32];
  std::snprintf(figure, sizeof figure, "%.0f", fps);
  std::snprintf(goal, sizeof goal, ">= %d", target);
  std::printf("game screen %dx%d: %s rendered frames per second (goal %s: %s)\n", app.screenWidth, app.screenHeight,
              figure, goal, fps >= target ? "met" : "NOT met");
  harbor::bench::AddSummaryRow("render: game screen frames per second", figure, goal, fps >= target ? "met" : "NOT met");
  return result;
}

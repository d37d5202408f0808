// Boot to the Lua "Start" call with the sample content against the local dev backend and nothing
// to download, beside the parts it is made of measured alone (the boot's two loopback round trips,
// the catalog load and the Lua build); each boot step's share; and the longest frame of the boot
// against one frame's budget. Both sides start from a new client; its teardown is not timed.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
#include "util/time_stamp.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameBudgetSeconds = 1.0 / 60;
constexpr const char* kEntryCode = "require('game_entry')";

// The boot's steps as its stamps name them, in boot order, with what each stands for.
constexpr std::pair<const char*, const char*> kSteps[] = {
    {"CheckRemoteHotfix", "gray-release round trip"},
    {"Hotfix", "catalog hash and update check"},
    {"LuaInit", "Lua build (alongside the steps above)"},
    {"LoadInitScene", "scene switch"},
    {"DataResource", "data configuration"},
    {"VitalAssets", "vital assets and the wait for the Lua build"},
    {"LuaManager", "Lua manager start"},
    {"Total", "whole boot"},
};

// Sends one request as the client sent it (method, path, headers; the server's log keeps no body, so
// a POST goes with an empty one) and reads the whole answer.
void RoundTrip(CURL* curl, const std::string& baseUrl, const harbor::devserver::RequestRecord& request) {
  curl_easy_reset(curl);
  const std::string url = baseUrl + request.path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers)
    if (name != "host" && name != "content-length" && name != "expect") headers = curl_slist_append(headers, (name + ": " + value).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  curl_easy_perform(curl);
  curl_slist_free_all(headers);
}

// The backend and a writable folder that one full boot has filled, so every measured boot finds
// everything cached.
struct Primed {
  std::string folder = harbor::testing::MakeTempFolder("harbor-boot-bench");
  harbor::testing::SampleBackend backend{folder};
  std::string writable = folder + "/writable";
  double longestFrame = 0;
  // The requests a boot with everything cached sends: the gray-release check and the catalog hash.
  std::vector<harbor::devserver::RequestRecord> roundTrips;
  std::map<std::string, double> stepSeconds;  // summed over the measured boots
  long long frames = 0;
  int boots = 0;

  Primed() {
    RunBoot();
    backend.server().ClearRequests();
    RunBoot();
    for (auto& request : backend.server().requests())
      if (request.path.starts_with(harbor::devserver::GrayReleaseService::kCheckPath) || request.path.ends_with(".hash"))
        roundTrips.push_back(std::move(request));
    stepSeconds.clear();
    frames = 0;
    boots = 0;
  }
  ~Primed() { std::filesystem::remove_all(folder); }

  std::unique_ptr<harbor::app::Client> NewClient(harbor::engine::ManualClock*& clock) {
    auto owned = std::make_unique<harbor::engine::ManualClock>();
    clock = owned.get();
    return std::make_unique<harbor::app::Client>(backend.Settings(writable), std::move(owned));
  }

  // One boot from the boot scene to the Lua "Start" call; the longest frame is kept. The booted
  // client is handed back for the caller to tear down.
  std::unique_ptr<harbor::app::Client> RunBoot() {
    harbor::engine::ManualClock* clock = nullptr;
    auto client = NewClient(clock);
    client->Boot();
    while (!(harbor::lua::LuaManager::Instance && harbor::lua::LuaManager::Instance->Initialized())) {
      const auto start = Clock::now();
      clock->Advance(kFrameBudgetSeconds);
      client->engine().Frame();
      longestFrame = std::max(longestFrame, std::chrono::duration<double>(Clock::now() - start).count());
      ++frames;
    }
    ++boots;
    for (const auto& [label, meaning] : kSteps)
      if (auto stamp = harbor::util::TimeStamp::Get(label)) stepSeconds[label] += std::max(0.0f, stamp->time());
    return client;
  }

  void PrintSteps() const {
    if (boots == 0) return;
    const double total = stepSeconds.count("Total") ? stepSeconds.at("Total") : 0;
    std::printf("boot steps, average of %d boots (a step's share of the whole boot):\n", boots);
    for (const auto& [label, meaning] : kSteps) {
      const double seconds = stepSeconds.count(label) ? stepSeconds.at(label) / boots : 0;
      std::printf("  %-18s %8.2f ms %5.1f%%  %s\n", label, seconds * 1000, total > 0 ? 100 * seconds * boots / total : 0.0,
                  meaning);
    }
    std::printf("  frames per boot    %8.1f\n", static_cast<double>(frames) / boots);
  }
};

Primed& Shared() {
  static Primed primed;
  return primed;
}

// Quitting is not part of the boot: the client goes with the clock stopped.
void TearDownUntimed(benchmark::State& state, std::unique_ptr<harbor::app::Client>& client) {
  state.PauseTiming();
  client.reset();
  state.ResumeTiming();
}

void BM_BootToLuaStart(benchmark::State& state) {
  Primed& primed = Shared();
  primed.longestFrame = 0;
  for (auto _ : state) {
    auto client = primed.RunBoot();
    TearDownUntimed(state, client);
  }
  state.counters["longest_frame_ms"] = primed.longestFrame * 1000;
}
BENCHMARK(BM_BootToLuaStart)->Unit(benchmark::kMillisecond)->Iterations(20);

// The boot's round trips sent with plain libcurl, then the catalog load and the Lua build of the
// same content, one after the other, each alone.
void BM_PartsAlone(benchmark::State& state) {
  Primed& primed = Shared();
  CURL* curl = curl_easy_init();
  const std::string baseUrl = primed.backend.server().baseUrl();
  for (auto _ : state) {
    for (const auto& request : primed.roundTrips) RoundTrip(curl, baseUrl, request);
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
    TearDownUntimed(state, client);
  }
  curl_easy_cleanup(curl);
  state.counters["round_trips"] = static_cast<double>(primed.roundTrips.size());
}
BENCHMARK(BM_PartsAlone)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  harbor::engine::Log::SetConsoleLevel(harbor::engine::LogType::Error);
  const int result = harbor::bench::RunWithRatios(argc, argv, {{"BM_BootToLuaStart", "BM_PartsAlone", 0.83}});
  Shared().PrintSteps();
  harbor::bench::ReportAtMost("boot: longest frame (ms)", Shared().longestFrame * 1000, kFrameBudgetSeconds * 1000);
  return result;
}

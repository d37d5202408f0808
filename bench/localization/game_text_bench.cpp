// Game text tables: loading a 50,000-entry text table into GameTextModel beside parsing the same
// file with RapidJSON alone, and GetText lookups per second without and with format arguments.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ratio_reporter.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "localization/game_text_model.h"

namespace {

using harbor::localization::GameTextModel;

// Generates one JSON table in memory and measures a model load, a bare parse and key lookups on
// it. Table() hands the same string to each benchmark, so the model and the parser read identical
// bytes. The lookups run against a model filled once before their loop starts. Each model
// benchmark builds its own ModelHost, so no model state passes from one to another.
constexpr int kEntries = 50000;

// Keys in mixed case, texts of typical length, some with a placeholder and some not ASCII.
std::string MakeTable() {
  std::string json = "{";
  for (int i = 0; i < kEntries; ++i) {
    // The comma goes before every entry but the first, since JSON allows none after the last.
    if (i) json += ",";
    json += "\"Window_Text_" + std::to_string(i) + "\":\"";
    // The remainder picks the text: entry 3 gets the placeholder, 4 the Japanese text and 5 the
    // fixed sentence.
    json += (i % 3 == 0) ? "You have {0} coins left in the chest number " + std::to_string(i)
                         : (i % 3 == 1) ? "島の霧を晴らして新しいエリアを開こう " + std::to_string(i)
                                        : "Merge three matching items to make a better one";
    json += "\"";
  }
  return json + "}";
}

const std::string& Table() {
  static const std::string table = MakeTable();
  return table;
}

// A running engine with the model on a scene object, as the boot scene holds it.
struct ModelHost {
  // The engine is constructed before the body runs, and the scene object holds the component, so
  // model is a borrowed pointer that must not outlive engine.
  ModelHost() : engine(harbor::engine::ApplicationInfo{}, nullptr, 1) {
    harbor::engine::Scene& scene = engine.CreateScene("Bench");
    model = scene.CreateObject("GameTextModel").AddComponent<GameTextModel>();
  }
  harbor::engine::Engine engine;
  GameTextModel* model = nullptr;
};

void BM_GameTextModelLoad(benchmark::State& state) {
  ModelHost host;
  for (auto _ : state) {
    state.PauseTiming();
    // Emptying runs with the clock paused, so each timed load starts from an empty model and
    // freeing the old entries is not counted.
    host.model->Clear();
    state.ResumeTiming();
    host.model->LoadText(Table(), false, "Assets/Text/GameText/bench.json");
  }
  // Nothing clears the model after the last iteration, so this counts the entries of the final
  // load.
  if (host.model->m_text->size() != kEntries) state.SkipWithError("entries lost");
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_GameTextModelLoad)->Unit(benchmark::kMillisecond);

void BM_RapidJsonParse(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<rapidjson::Document>();
    state.ResumeTiming();
    doc->Parse(Table().c_str(), Table().size());
    // Reading the member count keeps the parse result in use, so the compiler cannot drop the
    // work.
    benchmark::DoNotOptimize(doc->MemberCount());
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);

std::vector<std::string> LookupKeys() {
  std::vector<std::string> keys;
  // Steps of 7 give 7,143 keys, from 0 to 49,994, and rotate through the three kinds of text, as
  // 0, 7 and 14 leave remainders 0, 1 and 2.
  for (int i = 0; i < kEntries; i += 7) keys.push_back(" WINDOW_TEXT_" + std::to_string(i));
  keys.push_back("missing_key");
  return keys;
}

void BM_GetText(benchmark::State& state) {
  ModelHost host;
  host.model->LoadText(Table(), false, "bench.json");
  const std::vector<std::string> keys = LookupKeys();
  const std::vector<std::string> arguments{"42"};
  const bool withArguments = state.range(0) == 1;
  std::size_t i = 0;
  for (auto _ : state) {
    // The index wraps round, so the one missing key comes up once in every 7,144 lookups.
    const std::string& key = keys[i++ % keys.size()];
    benchmark::DoNotOptimize(withArguments ? host.model->GetText(key, arguments) : host.model->GetText(key));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(withArguments ? "with one argument" : "without arguments");
}
BENCHMARK(BM_GetText)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  return harbor::bench::RunWithRatios(argc, argv, {{"BM_GameTextModelLoad", "BM_RapidJsonParse", 0.67}});
}

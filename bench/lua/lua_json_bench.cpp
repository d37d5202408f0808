// The "rapidjson" Lua module beside Debian's lua-cjson on one 1 MiB document: decode, and encode
// of the table each decoded, both called from Lua in the same state.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "common/ratio_reporter.h"
#include "luabind/json.h"
#include "luabind/luabind.h"

namespace {

using namespace harbor;

// About 1 MiB of objects with strings, integers, floats, booleans, nulls and nested arrays.
constexpr const char* kSetup = R"(
local parts = { "[" }
local i = 0
local size = 1
while size < 1048576 do
  i = i + 1
  local item = string.format(
    '%s{"id":%d,"name":"item %d with a longer name","price":%d.25,"ratio":%.6f,"active":%s,"tags":["a","b","c%d"],' ..
    '"owner":null,"grid":[[1,2,3],[4,5,6]],"meta":{"level":%d,"note":"\\u00e9t\\u00e9 \\"quoted\\""}}',
    i > 1 and "," or "", i, i, i, i / 7, i % 2 == 0 and "true" or "false", i, i % 50)
  parts[#parts + 1] = item
  size = size + #item
end
parts[#parts + 1] = "]"
document = table.concat(parts)
rapidjson = require "rapidjson"
cjson = require "cjson"
rapidjsonTable = rapidjson.decode(document)
cjsonTable = cjson.decode(document)
function DecodeRapidjson() return rapidjson.decode(document) end
function DecodeCjson() return cjson.decode(document) end
function EncodeRapidjson() return rapidjson.encode(rapidjsonTable) end
function EncodeCjson() return cjson.encode(cjsonTable) end
)";

// Creates the Lua state on first use and runs the setup script there, which builds the document,
// both decoded tables and the four functions that the benchmarks call by name. The environment is
// never deleted, so those globals last for the whole run.
luabind::Environment& Env() {
  static luabind::Environment* env = [] {
    // Only the JSON module is registered by hand, so file searchers are needed for the script's
    // require of cjson.
    auto* created = new luabind::Environment(luabind::EnvironmentOptions{.fileSearchers = true, .binaryChunks = false});
    // The module must be registered before the script runs, because the script requires it.
    created->AddBuiltinModule(luabind::kJsonModuleName, luabind::OpenJson);
    created->Run(kSetup, "=setup");
    return created;
  }();
  return *env;
}

void RunLua(benchmark::State& state, const char* function) {
  try {
    // The first call to Env() happens here, before the timed loop, so building the document is not
    // measured. It lies inside the try so that a failed setup, such as a module not found, marks
    // the benchmark as skipped instead of ending the program.
    const luabind::Function call = Env().GetFunction(function);
    for (auto _ : state) call.Call();
    // Encoding is also rated by the size of the source document and not of its own output, so both
    // libraries are divided by the same number: 10 iterations count as ten times the document's
    // length.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Env().Global<std::string>("document").size()));
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
  }
}

void BM_RapidjsonDecode(benchmark::State& state) { RunLua(state, "DecodeRapidjson"); }
void BM_CjsonDecode(benchmark::State& state) { RunLua(state, "DecodeCjson"); }
void BM_RapidjsonEncode(benchmark::State& state) { RunLua(state, "EncodeRapidjson"); }
void BM_CjsonEncode(benchmark::State& state) { RunLua(state, "EncodeCjson"); }
BENCHMARK(BM_RapidjsonDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjsonDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidjsonEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjsonEncode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return harbor::bench::RunWithRatios(argc, argv, {{"BM_RapidjsonDecode", "BM_CjsonDecode", 1.0},
                                        {"BM_RapidjsonEncode", "BM_CjsonEncode", 1.0}});
}

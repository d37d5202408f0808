// The file cipher's bandwidth on 64 MiB: Crypt::CryptBytes against memcpy of the same buffer, the
// parallel job against the serial cipher on all cores, and the plain-text test on a small and a
// 64 MiB buffer (it reads only up to the first non-blank byte, so both should cost the same).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <thread>

#include "common/ratio_reporter.h"
#include "content/crypt.h"
#include "engine/engine.h"

namespace {

using harbor::content::Crypt;

// The cipher and memcpy benchmarks share one 64 MiB buffer, built on first use and not reset
// between iterations, and report bytes per second. The plain-text test makes its own text for each
// size. main sets the key first, then runs the benchmarks and prints the ratios of the pairs it
// names.
constexpr std::size_t kBytes = 64u << 20;
constexpr const char* kKey = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXY";

std::string& Buffer() {
  static std::string buffer = [] {
    std::string b(kBytes, '\0');
    // The product is taken before the shift and the cast keeps the low eight bits: for i = 1,
    // 2654435761 >> 13 is 324027, which leaves 187.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 2654435761u >> 13);
    return b;
  }();
  return buffer;
}

void BM_CryptBytes(benchmark::State& state) {
  std::string& bytes = Buffer();
  for (auto _ : state) {
    Crypt::CryptBytes(bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_Memcpy(benchmark::State& state) {
  std::string& source = Buffer();
  // Filling the target here touches its pages before the timed loop starts.
  std::string target(kBytes, '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_CryptBytesParallel(benchmark::State& state) {
  harbor::engine::ApplicationInfo app;
  app.writablePath = "/tmp";
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
  harbor::engine::Engine engine(app, std::make_unique<harbor::engine::ManualClock>(),
                                std::max(1u, std::thread::hardware_concurrency()));
  std::string& bytes = Buffer();
  for (auto _ : state) {
    engine.StartTask(Crypt::CryptBytesParallel(bytes));
    engine.Frame();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_IsJsonStarted(benchmark::State& state) {
  std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  // Swaps four bytes for four, so the length stays as asked and the first non-blank byte is at
  // index 3 for both sizes.
  text.replace(0, 4, "  \n{");
  for (auto _ : state) benchmark::DoNotOptimize(Crypt::IsJsonStarted(text));
}

BENCHMARK(BM_CryptBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time matters here, since the main thread's CPU time would miss work done on other
// threads.
BENCHMARK(BM_CryptBytesParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument becomes part of the benchmark's name, so main's "BM_IsJsonStarted/67108864" must
// change together with kBytes.
BENCHMARK(BM_IsJsonStarted)->Arg(16)->Arg(kBytes);

}  // namespace

int main(int argc, char** argv) {
  if (!Crypt::SetKey(kKey)) return 1;
  // Only the first pair has a goal, 0.8 of memcpy's throughput; the others keep goal 0 and are
  // just printed.
  return harbor::bench::RunWithRatios(argc, argv,
                                      {{"BM_CryptBytes", "BM_Memcpy", 0.8},
                                       {"BM_CryptBytesParallel", "BM_CryptBytes"},
                                       {"BM_IsJsonStarted/67108864", "BM_IsJsonStarted/16"}});
}

// The error monitor's log hook under 8 logging threads while the main thread drains the records,
// beside two plain ways: the same hook serialised by one mutex appending to a vector, and the bare
// append of each message to a mutex-guarded vector. Every message is distinct, so each one becomes a
// record; a run in which a record is lost or repeated is marked as an error.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/ratio_reporter.h"
#include "monitor/event_record.h"
#include "monitor/log_collector.h"

namespace {

using harbor::engine::LogType;
using harbor::monitor::LogCollector;
using harbor::monitor::RecordWriter;

constexpr int kThreads = 8;
constexpr int kMessagesPerThread = 20000;
constexpr std::uint64_t kMessages = std::uint64_t{kThreads} * kMessagesPerThread;
const std::string kStackTrace = "UnityEngine.Debug:LogError(Object)\nIsland:Load() (at Island.cs:42)";

std::vector<std::vector<std::string>> MakeMessages() {
  std::vector<std::vector<std::string>> messages(kThreads);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kMessagesPerThread; ++i)
      messages[t].push_back("Failed to find object " + std::to_string(i) + " of thread " + std::to_string(t) + ".");
  return messages;
}

// The monitor's collector: its hook on the loggers' threads, its drain on the main thread.
class CollectorHook {
 public:
  CollectorHook() {
    m_collector.AddIgnorePrefix("HTTP/1.1 404 Not Found");
    m_collector.AddIgnorePrefix("[EGL]");
    harbor::monitor::RecordContext context;
    context.staticEntries = R"("token":"game-token", "channelid":"60", "os_name":"Android", "os_version":"13", "os_model":"Pixel 7")";
    context.env = "1";
    context.userid = "1024";
    context.appVersion = "1.0.0";
    context.biId = "7";
    context.network = "2";
    m_collector.Publish(context);
  }
  void Log(const std::string& message) { m_collector.Collect(message, kStackTrace, LogType::Error); }
  std::uint64_t Drain() {
    std::uint64_t count = 0;
    m_collector.Drain([&](std::string&&) { ++count; });
    return count;
  }

 private:
  LogCollector m_collector;
};

// The same work as the collector's hook (ignore prefixes, repeat count, the record text), all
// under one mutex, appending to a vector that the main thread swaps out.
class MutexHook {
 public:
  void Log(const std::string& message) {
    std::lock_guard lock(m_lock);
    for (const auto& prefix : m_prefixes)
      if (message.starts_with(prefix)) return;
    int& count = m_counts[message];
    if (count > LogCollector::kMaxRepeats) return;
    ++count;
    RecordWriter record;
    record.AddWritten(R"("token":"game-token", "channelid":"60", "os_name":"Android", "os_version":"13", "os_model":"Pixel 7")");
    record.Add("env", "1");
    record.Add("event", "cserror");
    record.Add("msg", message + "\n" + kStackTrace);
    record.Add("client_time", std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count()));
    record.Add("userid", "1024");
    record.Add("cs_time", "0");
    record.Add("app_version", "1.0.0");
    record.Add("bi_id", "7");
    record.Add("network", "2");
    m_records.push_back(std::move(record).Finish());
  }
  std::uint64_t Drain() {
    std::vector<std::string> taken;
    {
      std::lock_guard lock(m_lock);
      taken.swap(m_records);
    }
    return taken.size();
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_prefixes{"HTTP/1.1 404 Not Found", "[EGL]"};
  std::unordered_map<std::string, int> m_counts;
  std::vector<std::string> m_records;
};

// The floor: each message copied into a mutex-guarded vector, nothing else.
class VectorAppend {
 public:
  void Log(const std::string& message) {
    std::lock_guard lock(m_lock);
    m_records.push_back(message);
  }
  std::uint64_t Drain() {
    std::vector<std::string> taken;
    {
      std::lock_guard lock(m_lock);
      taken.swap(m_records);
    }
    return taken.size();
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_records;
};

// One iteration logs every message once on 8 threads while the main thread drains; timed from the
// threads' start to the last record taken.
template <typename Hook>
void Records(benchmark::State& state) {
  const auto messages = MakeMessages();
  for (auto _ : state) {
    Hook hook;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t) {
      loggers.emplace_back([&, t] {
        ready.fetch_add(1);
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        for (const std::string& message : messages[t]) hook.Log(message);
      });
    }
    while (ready.load() < kThreads) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    std::uint64_t taken = 0;
    while (taken < kMessages) {
      const std::uint64_t count = hook.Drain();
      if (count == 0) std::this_thread::yield();
      taken += count;
    }
    const auto stop = std::chrono::steady_clock::now();
    for (std::thread& logger : loggers) logger.join();
    taken += hook.Drain();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    if (taken != kMessages) state.SkipWithError("records lost or repeated");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
}

void Register(const char* name, void (*run)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, run)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  Register("LogHook", &Records<CollectorHook>);
  Register("MutexHook", &Records<MutexHook>);
  Register("MutexVectorAppend", &Records<VectorAppend>);
  return harbor::bench::RunWithRatios(argc, argv, {{"LogHook", "MutexVectorAppend", 0.5}, {"LogHook", "MutexHook"}});
}

// Platform callbacks handed to the main thread: the facade's way (a service event whose handler
// copies the record into its queue; the frame drains the queue batch by batch) beside the plain
// way (each callback posts a closure holding the record to the engine's main-thread dispatcher).
// Four platform threads raise sign-in records while the main thread drains, as frames would.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/ratio_reporter.h"
#include "engine/dispatcher.h"
#include "platform/event_args.h"
#include "platform/record_queue.h"

namespace {

using harbor::platform::LoginEventArgs;

constexpr int kProducers = 4;
constexpr int kRecordsPerProducer = 1 << 14;
constexpr std::uint64_t kRecords = std::uint64_t{kProducers} * kRecordsPerProducer;

LoginEventArgs MakeRecord(int producer, int index) {
  LoginEventArgs record;
  record.Result = true;
  record.UserId = "user-" + std::to_string(producer) + "-" + std::to_string(index);
  record.Name = "Sim Player";
  record.Log = "Login Success";
  return record;
}

// Every channel: Raise(record) from a platform thread, Drain() on the main thread returning how
// many records reached the handler, whose work is summing the user ids' lengths.
class FacadeChannel {
 public:
  FacadeChannel() {
    m_source.Add([this](const LoginEventArgs& record) { m_queue.Push(record); });
  }
  void Raise(const LoginEventArgs& record) { m_source.Raise(record); }
  std::uint64_t Drain(std::uint64_t& checksum) {
    std::uint64_t count = 0;
    m_queue.Drain([&](const LoginEventArgs& record) {
      checksum += record.UserId->size();
      ++count;
    });
    return count;
  }

 private:
  harbor::platform::ServiceEvent<LoginEventArgs> m_source;
  harbor::platform::RecordQueue<LoginEventArgs> m_queue;
};

class DispatcherChannel {
 public:
  DispatcherChannel() {
    m_source.Add([this](const LoginEventArgs& record) {
      m_dispatcher.Post([this, record] {
        *m_checksum += record.UserId->size();
        ++m_delivered;
      });
    });
  }
  void Raise(const LoginEventArgs& record) { m_source.Raise(record); }
  std::uint64_t Drain(std::uint64_t& checksum) {
    m_checksum = &checksum;
    m_delivered = 0;
    m_dispatcher.Drain();
    return m_delivered;
  }

 private:
  harbor::platform::ServiceEvent<LoginEventArgs> m_source;
  harbor::engine::MainThreadDispatcher m_dispatcher;
  std::uint64_t* m_checksum = nullptr;
  std::uint64_t m_delivered = 0;
};

// One iteration hands every record over once; only the span from the producers' start to the
// last record delivered is timed.
template <typename Channel>
void HandOver(benchmark::State& state) {
  std::vector<std::vector<LoginEventArgs>> records(kProducers);
  std::uint64_t expected = 0;
  for (int p = 0; p < kProducers; ++p) {
    for (int i = 0; i < kRecordsPerProducer; ++i) {
      records[p].push_back(MakeRecord(p, i));
      expected += records[p].back().UserId->size();
    }
  }
  Channel channel;
  for (auto _ : state) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        ready.fetch_add(1);
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        for (const LoginEventArgs& record : records[p]) channel.Raise(record);
      });
    }
    while (ready.load() < kProducers) std::this_thread::yield();

    std::uint64_t checksum = 0;
    const auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (std::uint64_t delivered = 0; delivered < kRecords;) {
      const std::uint64_t count = channel.Drain(checksum);
      if (count == 0) std::this_thread::yield();
      delivered += count;
    }
    const auto stop = std::chrono::steady_clock::now();
    for (std::thread& producer : producers) producer.join();

    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    if (checksum != expected) state.SkipWithError("records lost or repeated");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}

void Register(const char* name, void (*function)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, function)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  Register("FacadeQueue", &HandOver<FacadeChannel>);
  Register("DispatcherPost", &HandOver<DispatcherChannel>);
  return harbor::bench::RunWithRatios(argc, argv, {{"FacadeQueue", "DispatcherPost"}});
}

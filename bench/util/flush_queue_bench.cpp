// Many-producer hand-over: FlushQueue beside a mutex-guarded std::deque and moodycamel's
// ConcurrentQueue, each moving the same preallocated items from 4 producer threads to one consumer.
#include <benchmark/benchmark.h>
#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ratio_reporter.h"
#include "util/list/flush_queue.h"

namespace {

constexpr int kProducers = 4;
constexpr int kItemsPerProducer = 1 << 15;
constexpr std::uint64_t kItems = std::uint64_t{kProducers} * kItemsPerProducer;

struct Item : harbor::list::SlistNode<Item> {
  std::uint64_t Value = 0;
};

// Each channel gives a producer handle with Push(Item*) and a Drain(sink) for the consumer
// that hands every item taken to sink and returns how many there were.

class FlushQueueChannel {
 public:
  struct Producer {
    harbor::list::FlushQueue<Item>& Queue;
    void Push(Item* item) { Queue.ChainQueue(item); }
  };
  Producer MakeProducer() { return Producer{m_Queue}; }

  template <typename Sink>
  std::uint64_t Drain(Sink& sink) {
    std::uint64_t count = 0;
    for (Item* item = m_Queue.Flush(); item != nullptr; item = item->GetNext(), ++count) sink(item);
    return count;
  }

 private:
  harbor::list::FlushQueue<Item> m_Queue;
};

// The plain way: one lock per push; the consumer swaps the whole deque out under one lock.
class MutexDequeChannel {
 public:
  struct Producer {
    MutexDequeChannel& Channel;
    void Push(Item* item) {
      std::lock_guard lock(Channel.m_Mutex);
      Channel.m_Shared.push_back(item);
    }
  };
  Producer MakeProducer() { return Producer{*this}; }

  template <typename Sink>
  std::uint64_t Drain(Sink& sink) {
    {
      std::lock_guard lock(m_Mutex);
      m_Shared.swap(m_Taken);
    }
    for (Item* item : m_Taken) sink(item);
    const std::uint64_t count = m_Taken.size();
    m_Taken.clear();
    return count;
  }

 private:
  std::mutex m_Mutex;
  std::deque<Item*> m_Shared;
  std::deque<Item*> m_Taken;  // consumer only
};

// moodycamel at its fastest: explicit producer tokens, a consumer token and bulk dequeues.
class MoodycamelChannel {
 public:
  struct Producer {
    explicit Producer(moodycamel::ConcurrentQueue<Item*>& queue) : Queue(queue), Token(queue) {}
    moodycamel::ConcurrentQueue<Item*>& Queue;
    moodycamel::ProducerToken Token;
    void Push(Item* item) { Queue.enqueue(Token, item); }
  };
  Producer MakeProducer() { return Producer(m_Queue); }

  template <typename Sink>
  std::uint64_t Drain(Sink& sink) {
    const std::size_t count = m_Queue.try_dequeue_bulk(m_Token, m_Batch, std::size(m_Batch));
    for (std::size_t i = 0; i < count; ++i) sink(m_Batch[i]);
    return count;
  }

 private:
  moodycamel::ConcurrentQueue<Item*> m_Queue{kItems, kProducers, 0};
  moodycamel::ConsumerToken m_Token{m_Queue};
  Item* m_Batch[256];
};

// One iteration moves every item once; only the span from the producers' start to the last item
// taken is timed, so thread start-up is left out for every channel alike.
template <typename Channel>
void Transfer(benchmark::State& state) {
  std::vector<std::vector<Item>> items(kProducers, std::vector<Item>(kItemsPerProducer));
  for (int p = 0; p < kProducers; ++p) {
    for (int i = 0; i < kItemsPerProducer; ++i) {
      items[p][i].Value = static_cast<std::uint64_t>(p) * kItemsPerProducer + i;
    }
  }
  Channel channel;
  std::uint64_t sum = 0;
  auto sink = [&sum](Item* item) { sum += item->Value; };

  for (auto _ : state) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        auto producer = channel.MakeProducer();
        ready.fetch_add(1);
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        for (Item& item : items[p]) producer.Push(&item);
      });
    }
    while (ready.load() < kProducers) std::this_thread::yield();

    sum = 0;
    const auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (std::uint64_t taken = 0; taken < kItems;) {
      const std::uint64_t count = channel.Drain(sink);
      if (count == 0) std::this_thread::yield();
      taken += count;
    }
    const auto stop = std::chrono::steady_clock::now();
    for (std::thread& producer : producers) producer.join();

    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    if (sum != kItems * (kItems - 1) / 2) state.SkipWithError("items lost or repeated");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

void Register(const char* name, void (*run)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, run)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  Register("FlushQueue", &Transfer<FlushQueueChannel>);
  Register("MutexDeque", &Transfer<MutexDequeChannel>);
  Register("MoodycamelQueue", &Transfer<MoodycamelChannel>);
  return harbor::bench::RunWithRatios(
      argc, argv, {{"FlushQueue", "MutexDeque", 3.0}, {"FlushQueue", "MoodycamelQueue"}});
}

// FlushQueue across threads: producers chain single records and multi-record chains while one
// consumer flushes and sleeps behind the idle mark until a producer reports having woken it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "util/list/flush_queue.h"

namespace harbor::list {
namespace {

struct Record : SlistNode<Record> {
  int Producer = -1;  // written by the producing thread just before it chains the record
  int Sequence = -1;
};

std::vector<int> Sequences(const Record* first) {
  std::vector<int> values;
  for (const Record* node = first; node != nullptr; node = node->GetNext()) {
    values.push_back(node->Sequence);
  }
  return values;
}

TEST(FlushQueue, TwoProducers_EachChainKeepsItsOrder) {
  FlushQueue<Record> queue;
  std::vector<Record> records(6);
  auto produce = [&](int from) {
    for (int i = from; i < from + 3; ++i) {
      records[i].Sequence = i;
      if (i > from) records[i - 1].SetNext(&records[i]);
    }
    queue.ChainQueue(&records[from], &records[from + 2]);
  };

  std::thread(produce, 0).join();
  std::thread(produce, 3).join();

  EXPECT_EQ(Sequences(queue.Flush()), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

constexpr int kProducers = 4;
constexpr int kRecordsPerProducer = 4000;
constexpr int kChainSizes[] = {1, 3, 1, 2, 5, 1, 4};
constexpr auto kDeadline = std::chrono::seconds(10);  // a hang, not a slow machine

// Chains records 0..N-1 in the chain sizes above and signals the consumer whenever ChainQueue
// reports that it had gone idle.
void Produce(FlushQueue<Record>& queue, std::vector<Record>& records, int producer,
             std::atomic<int>& wakeSignal) {
  int sizeIndex = 0;
  for (int begin = 0; begin < kRecordsPerProducer;) {
    const int end = std::min(begin + kChainSizes[sizeIndex++ % std::size(kChainSizes)],
                             kRecordsPerProducer);
    for (int i = begin; i < end; ++i) {
      records[i].Producer = producer;
      records[i].Sequence = i;
      if (i > begin) records[i - 1].SetNext(&records[i]);
    }
    if (queue.ChainQueue(&records[begin], &records[end - 1])) {
      wakeSignal.fetch_add(1);
    }
    // Gaps let the consumer run dry and go idle now and then.
    if (sizeIndex % 32 == 0) std::this_thread::yield();
    begin = end;
  }
}

TEST(FlushQueue, ManyProducersWithIdlingConsumer_DeliverEveryRecordOnceInProducerOrder) {
  FlushQueue<Record> queue;
  std::vector<std::vector<Record>> records(kProducers, std::vector<Record>(kRecordsPerProducer));
  std::atomic<int> wakeSignal{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back(Produce, std::ref(queue), std::ref(records[p]), p, std::ref(wakeSignal));
  }

  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  std::vector<int> nextSequence(kProducers, 0);
  int received = 0, outOfOrder = 0, strangers = 0, marks = 0, unmarks = 0, wakesSeen = 0;
  bool timedOut = false;
  while (received < kProducers * kRecordsPerProducer && !timedOut) {
    for (const Record* record = queue.Flush(); record != nullptr; record = record->GetNext()) {
      if (record->Producer < 0 || record->Producer >= kProducers) {
        ++strangers;  // the idle mark or a record never chained
        continue;
      }
      int& expected = nextSequence[record->Producer];
      if (record->Sequence != expected) ++outOfOrder;
      expected = record->Sequence + 1;
      ++received;
    }
    if (received == kProducers * kRecordsPerProducer || !queue.MarkEmpty()) continue;
    ++marks;
    // Every other time change our mind at once; otherwise sleep until the producer that chained
    // onto the mark says so (one signal per mark).
    if (marks % 2 == 0 && queue.UnmarkEmpty()) {
      ++unmarks;
      continue;
    }
    while (wakeSignal.load() == wakesSeen && !timedOut) {
      std::this_thread::yield();
      timedOut = std::chrono::steady_clock::now() > deadline;
    }
    ++wakesSeen;
  }
  for (std::thread& producer : producers) producer.join();

  RecordProperty("marks", marks);
  RecordProperty("unmarks", unmarks);
  ASSERT_FALSE(timedOut) << "received " << received << " records";
  EXPECT_EQ(strangers, 0);
  EXPECT_EQ(outOfOrder, 0) << "records lost, repeated or reordered";
  EXPECT_EQ(wakeSignal.load(), marks - unmarks) << "one wake-up for each mark not taken back";
  EXPECT_EQ(queue.Flush(), nullptr);
  EXPECT_TRUE(queue.MarkEmpty());
}

}  // namespace
}  // namespace harbor::list

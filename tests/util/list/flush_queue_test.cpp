// FlushQueue on one thread: chain order through Flush, and the idle mark's hand-shake between
// MarkEmpty, ChainQueue, UnmarkEmpty and Flush.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "util/list/flush_queue.h"

namespace harbor::list {
namespace {

struct Record : SlistNode<Record> {
  int Value = -1;  // a default-made record, such as the idle mark, reads -1
};

std::vector<int> ChainValues(const Record* first) {
  std::vector<int> values;
  // The cap of 64 ends the walk if the links form a cycle; the overlong result then fails the
  // caller's comparison instead of hanging the test.
  for (const Record* node = first; node != nullptr && values.size() < 64; node = node->GetNext()) {
    values.push_back(node->Value);
  }
  return values;
}

class FlushQueueTest : public ::testing::Test {
 protected:
  FlushQueueTest() {
    for (int i = 0; i < static_cast<int>(m_Records.size()); ++i) {
      m_Records[i].Value = i;
      // Each record starts out linked to the poison, which reads -1. If the queue fails to end a
      // chain, the walk shows it as an extra value, such as 0, 1, 2, -1.
      m_Records[i].SetNext(&m_Poison);
    }
  }

  Record* At(int index) { return &m_Records[index]; }

  // Links records first..last by Next; last keeps a poison link that ChainQueue must drop.
  Record* Chain(int first, int last) {
    for (int i = first; i < last; ++i) At(i)->SetNext(At(i + 1));
    return At(first);
  }

  FlushQueue<Record> m_Queue;
  Record m_Poison;
  std::array<Record, 8> m_Records;
};

TEST_F(FlushQueueTest, ChainQueue_FreshQueue_ReportsNotIdleAndFlushYieldsChainingOrder) {
  // False here means that the queue was not marked idle, not that chaining failed: the flush below
  // still yields these records.
  EXPECT_FALSE(m_Queue.ChainQueue(Chain(0, 2), At(2)));
  EXPECT_FALSE(m_Queue.ChainQueue(At(3)));
  EXPECT_FALSE(m_Queue.ChainQueue(Chain(4, 5), At(5)));

  EXPECT_EQ(ChainValues(m_Queue.Flush()), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // Flush takes the whole chain at once, so a second call finds nothing.
  EXPECT_EQ(m_Queue.Flush(), nullptr);
}

TEST_F(FlushQueueTest, Flush_EmptyQueue_ReturnsNull) {
  EXPECT_EQ(m_Queue.Flush(), nullptr);
  EXPECT_FALSE(m_Queue.ChainQueue(At(0)));
  EXPECT_EQ(ChainValues(m_Queue.Flush()), std::vector<int>{0});
}

TEST_F(FlushQueueTest, MarkEmpty_FirstChainAfterwardsReportsIdleAndFlushDropsMark) {
  EXPECT_TRUE(m_Queue.MarkEmpty());
  // A second mark is refused while the first still stands, so true tells the caller that it set
  // the mark itself.
  EXPECT_FALSE(m_Queue.MarkEmpty());

  // The first chain after a mark uses it up and returns true, and the next returns false, so a
  // sleeping consumer gets exactly one wake-up. The flushed values hold no -1, which shows that
  // the mark itself is not handed out.
  EXPECT_TRUE(m_Queue.ChainQueue(Chain(0, 1), At(1)));
  EXPECT_FALSE(m_Queue.ChainQueue(At(2)));
  EXPECT_EQ(ChainValues(m_Queue.Flush()), (std::vector<int>{0, 1, 2}));

  // Flush left the queue empty and unmarked.
  EXPECT_FALSE(m_Queue.UnmarkEmpty());
  EXPECT_TRUE(m_Queue.MarkEmpty());
}

TEST_F(FlushQueueTest, MarkEmpty_QueueHoldsElements_FailsAndChangesNothing) {
  m_Queue.ChainQueue(At(0));
  EXPECT_FALSE(m_Queue.MarkEmpty());
  // The refused MarkEmpty left no mark behind, so there is none to take back and the next chain
  // reports false.
  EXPECT_FALSE(m_Queue.UnmarkEmpty());
  EXPECT_FALSE(m_Queue.ChainQueue(At(1)));
  EXPECT_EQ(ChainValues(m_Queue.Flush()), (std::vector<int>{0, 1}));
}

TEST_F(FlushQueueTest, UnmarkEmpty_ClearsOnlyASetMark) {
  EXPECT_FALSE(m_Queue.UnmarkEmpty());
  ASSERT_TRUE(m_Queue.MarkEmpty());
  EXPECT_TRUE(m_Queue.UnmarkEmpty());
  EXPECT_FALSE(m_Queue.UnmarkEmpty());
  // Once the mark is taken back, a producer must not be told that it woke anyone.
  EXPECT_FALSE(m_Queue.ChainQueue(At(0)));
  EXPECT_EQ(ChainValues(m_Queue.Flush()), std::vector<int>{0});
}

TEST_F(FlushQueueTest, Flush_MarkedEmptyQueue_ReturnsNullAndClearsMark) {
  ASSERT_TRUE(m_Queue.MarkEmpty());
  // A queue holding only the mark counts as empty: Flush must not return the mark as if it were an
  // element.
  EXPECT_EQ(m_Queue.Flush(), nullptr);
  EXPECT_FALSE(m_Queue.UnmarkEmpty());
  EXPECT_FALSE(m_Queue.ChainQueue(At(0)));
}

// Counts default constructions, which shows when the queue makes its mark element.
struct Counted : SlistNode<Counted> {
  Counted() { ++s_Made; }
  static inline int s_Made = 0;
};

TEST(FlushQueueMark, IsOneDefaultMadeElementPerTypeCreatedOnFirstUse) {
  // The counter is never reset, so this holds only if nothing in the process has made a Counted
  // before.
  ASSERT_EQ(Counted::s_Made, 0);
  FlushQueue<Counted> first;
  EXPECT_EQ(Counted::s_Made, 1);

  FlushQueue<Counted> second;
  // Both queues hold the same mark element at the same time, so neither may write its own state
  // into it.
  ASSERT_TRUE(first.MarkEmpty());
  ASSERT_TRUE(second.MarkEmpty());
  EXPECT_EQ(Counted::s_Made, 1);

  // Both queues share the one mark yet report idleness each for itself.
  Counted element;
  EXPECT_TRUE(second.ChainQueue(&element));
  EXPECT_EQ(second.Flush(), &element);
  EXPECT_EQ(element.GetNext(), nullptr);
  // Chaining onto and flushing the second queue must leave the first queue's mark in place.
  EXPECT_TRUE(first.UnmarkEmpty());
}

}  // namespace
}  // namespace harbor::list

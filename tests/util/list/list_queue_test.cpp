// Single-thread behaviour of SlistQueue and DlistQueue: push, pop, flush, insert and removal of
// chains, with the links of every element checked after each step.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "util/list/dlist_queue.h"
#include "util/list/slist_queue.h"

namespace harbor::list {
namespace {

// Carries both Next and Prev links, so that the same items can go through the singly and the
// doubly linked queue.
struct Item : DlistNode<Item> {
  int Value = 0;
};

constexpr int kMaxWalk = 64;  // more steps than any test holds: a longer walk is a cycle

// Values from first along Next until null.
std::vector<int> ChainValues(const Item* first) {
  std::vector<int> values;
  for (const Item* node = first; node != nullptr; node = node->GetNext()) {
    // The function returns a value, so it can't use the ASSERT macros, which return void. It
    // records the failure and breaks out by hand.
    if (values.size() == kMaxWalk) {
      ADD_FAILURE() << "chain does not end";
      break;
    }
    values.push_back(node->Value);
  }
  return values;
}

// Values of the queue from head to tail, checking both ends and, for a doubly linked queue, every
// Prev link on the way.
template <typename Queue>
std::vector<int> Contents(const Queue& queue) {
  // The ends must be null together: a queue with only one of them set would break the next push or
  // pop.
  EXPECT_EQ(queue.GetHead() == nullptr, queue.GetTail() == nullptr);
  EXPECT_EQ(queue.IsEmpty(), queue.GetHead() == nullptr);
  std::vector<int> values;
  const Item* prev = nullptr;
  for (const Item* node = queue.GetHead(); node != nullptr; node = node->GetNext()) {
    if (values.size() == kMaxWalk) {
      ADD_FAILURE() << "queue does not end";
      break;
    }
    // Items have a Prev link in either queue, but only the doubly linked one is held to maintain
    // it. As prev starts null, the head's Prev must be null too.
    if constexpr (std::is_same_v<Queue, DlistQueue<Item>>) {
      EXPECT_EQ(node->GetPrev(), prev);
    }
    values.push_back(node->Value);
    prev = node;
  }
  // Here prev is the last node reached, or null for an empty queue, so this catches a tail that
  // the Next links don't lead to.
  EXPECT_EQ(prev, queue.GetTail());
  return values;
}

// Eight items valued 0..7 whose links start out pointing at a poison item, so that a link the
// queue forgets to set shows up in the walk.
class ListTest : public ::testing::Test {
 protected:
  ListTest() {
    // The value lies outside 0..7, so a poison link followed by mistake can't pass for a real
    // item.
    m_Poison.Value = -1;
    for (int i = 0; i < static_cast<int>(m_Items.size()); ++i) {
      m_Items[i].Value = i;
      m_Items[i].SetNext(&m_Poison);
      m_Items[i].SetPrev(&m_Poison);
    }
  }

  Item* At(int index) { return &m_Items[index]; }

  // Links items first..last both ways inside; the outer links keep the poison.
  void LinkChain(int first, int last) {
    for (int i = first; i < last; ++i) {
      At(i)->SetNext(At(i + 1));
      At(i + 1)->SetPrev(At(i));
    }
  }

  // Pushes items 0..count-1 one at a time, so that each expected list can be written as plain
  // indexes.
  template <typename Queue>
  void FillWithSingles(Queue& queue, int count) {
    for (int i = 0; i < count; ++i) queue.PushTail(At(i));
  }

  Item m_Poison;
  std::array<Item, 8> m_Items;
};

// Runs each test below once per queue type. Since the fixture is a template, test bodies must
// reach the members of ListTest through this->.
template <typename Queue>
class BothQueuesTest : public ListTest {};

using QueueTypes = ::testing::Types<SlistQueue<Item>, DlistQueue<Item>>;
TYPED_TEST_SUITE(BothQueuesTest, QueueTypes);

TYPED_TEST(BothQueuesTest, PushTail_ChainsAndSingleNodes_KeepOrderAndEndTheQueue) {
  TypeParam queue;
  queue.PushTail(this->At(0));
  this->LinkChain(1, 3);
  // Item 1's Prev and item 3's Next still point at the poison, so the queue has to join the chain
  // to item 0 and end it itself.
  queue.PushTail(this->At(1), this->At(3));
  queue.PushTail(this->At(4));

  EXPECT_EQ(Contents(queue), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(queue.GetTail(), this->At(4));
}

TYPED_TEST(BothQueuesTest, PushHead_EmptyQueueSetsBothEnds_LaterPushesKeepTail) {
  TypeParam queue;
  // The first push at the head must also set the tail and clear the item's poisoned Next.
  queue.PushHead(this->At(2));
  EXPECT_EQ(queue.GetHead(), this->At(2));
  EXPECT_EQ(queue.GetTail(), this->At(2));

  this->LinkChain(0, 1);
  // Joining the chain 0..1 in front of 2 replaces item 1's poisoned Next; the tail must not move
  // to the end of the new chain.
  queue.PushHead(this->At(0), this->At(1));
  EXPECT_EQ(Contents(queue), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(queue.GetTail(), this->At(2));
}

TYPED_TEST(BothQueuesTest, PopHead_DetachesUpToCountWithZeroCountingAsOne) {
  struct Case {
    int Size;
    std::uint32_t Count;
    int Popped;
  };
  for (const Case& c : {Case{3, 0, 1}, Case{3, 1, 1}, Case{3, 2, 2}, Case{3, 3, 3}, Case{3, 7, 3},
                        Case{1, 0, 1}, Case{1, 5, 1}}) {
    SCOPED_TRACE(testing::Message() << "size " << c.Size << ", count " << c.Count);
    TypeParam queue;
    // The cases share the same items, whose links still hold what the previous case left, so
    // pushing must overwrite them.
    this->FillWithSingles(queue, c.Size);

    // The popped part must end in null even where the queue goes on: with size 3 and count 2 the
    // walk gives 0, 1 and stops before 2. A count above the size, such as 7, takes all three.
    std::vector<int> popped = ChainValues(queue.PopHead(c.Count));
    std::vector<int> expectedPopped, expectedLeft;
    // Sorts each index into one of the two lists: with size 3 and 2 popped, 0 and 1 are expected
    // in the popped chain and 2 in the queue.
    for (int i = 0; i < c.Size; ++i) (i < c.Popped ? expectedPopped : expectedLeft).push_back(i);
    EXPECT_EQ(popped, expectedPopped);
    EXPECT_EQ(Contents(queue), expectedLeft);

    // The queue stays usable: a stale tail would hang the new element off a popped one.
    queue.PushTail(this->At(7));
    expectedLeft.push_back(7);
    EXPECT_EQ(Contents(queue), expectedLeft);
  }
}

TYPED_TEST(BothQueuesTest, PopHead_EmptyQueue_ReturnsNull) {
  TypeParam queue;
  EXPECT_EQ(queue.PopHead(), nullptr);
  EXPECT_TRUE(queue.IsEmpty());
}

TYPED_TEST(BothQueuesTest, Flush_ReturnsWholeChainAndLeavesQueueEmptyAndUsable) {
  TypeParam queue;
  EXPECT_EQ(queue.Flush(), nullptr);
  EXPECT_TRUE(queue.IsEmpty());

  this->FillWithSingles(queue, 3);
  EXPECT_EQ(ChainValues(queue.Flush()), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Contents(queue), std::vector<int>{});

  // Flush must reset the tail as well as the head, or this push would link item 5 behind the
  // flushed item 2.
  queue.PushTail(this->At(5));
  EXPECT_EQ(Contents(queue), std::vector<int>{5});
}

TYPED_TEST(BothQueuesTest, Move_TransfersElementsAndEmptiesSource) {
  TypeParam source;
  this->FillWithSingles(source, 2);
  TypeParam moved(std::move(source));
  EXPECT_EQ(Contents(moved), (std::vector<int>{0, 1}));
  // The moved-from queue is read on purpose: the move has to leave it empty and ready for the push
  // that follows.
  EXPECT_EQ(Contents(source), std::vector<int>{});

  source.PushTail(this->At(4));
  // The target still holds 0 and 1. Assignment replaces its contents instead of appending to them,
  // so only 4 remains.
  moved = std::move(source);
  EXPECT_EQ(Contents(moved), std::vector<int>{4});
  EXPECT_TRUE(source.IsEmpty());
}

using DlistQueueTest = ListTest;

TEST_F(DlistQueueTest, ChainBeforeAndAfter_InsertChainAtEveryPosition) {
  struct Case {
    bool Before;
    std::optional<int> Exist;  // none: the null anchor (tail for before, head for after)
    std::vector<int> Expected;
  };
  const Case cases[] = {
      {true, 0, {5, 6, 0, 1, 2}},    {true, 1, {0, 5, 6, 1, 2}},
      {true, 2, {0, 1, 5, 6, 2}},    {true, std::nullopt, {0, 1, 2, 5, 6}},
      {false, 0, {0, 5, 6, 1, 2}},   {false, 2, {0, 1, 2, 5, 6}},
      {false, std::nullopt, {5, 6, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    // An index of -1 in the trace stands for the null anchor.
    SCOPED_TRACE(testing::Message() << (c.Before ? "before " : "after ") << c.Exist.value_or(-1));
    DlistQueue<Item> queue;
    FillWithSingles(queue, 3);
    // Only the inner links between 5 and 6 are set. Their outer links hold the poison or
    // neighbours from an earlier case, and the insertion must replace both.
    LinkChain(5, 6);
    Item* exist = c.Exist ? At(*c.Exist) : nullptr;
    if (c.Before) {
      // With a null anchor, "before" appends the chain at the end and "after" puts it at the
      // front, the reverse of what the words may suggest.
      queue.ChainBefore(At(5), At(6), exist);
    } else {
      queue.ChainAfter(At(5), At(6), exist);
    }
    EXPECT_EQ(Contents(queue), c.Expected);
  }
}

TEST_F(DlistQueueTest, ChainIntoEmptyQueue_SetsBothEnds) {
  // With nothing to anchor to, both forms must give the same queue and set head and tail alike.
  for (bool before : {true, false}) {
    DlistQueue<Item> queue;
    LinkChain(1, 2);
    if (before) {
      queue.ChainBefore(At(1), At(2), nullptr);
    } else {
      queue.ChainAfter(At(1), At(2), nullptr);
    }
    EXPECT_EQ(Contents(queue), (std::vector<int>{1, 2}));
  }
}

TEST_F(DlistQueueTest, Dechain_RemovesChainAndKeepsItsOuterLinks) {
  struct Case {
    int Size, First, Last;
    std::vector<int> Expected;
  };
  const Case cases[] = {
      {4, 0, 0, {1, 2, 3}}, {4, 3, 3, {0, 1, 2}}, {4, 1, 2, {0, 3}},
      {4, 0, 3, {}},        {1, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.Size << ", " << c.First << ".." << c.Last);
    DlistQueue<Item> queue;
    FillWithSingles(queue, c.Size);
    // The outer links are read before the removal, because Dechain leaves them on the removed
    // chain. After taking 1..2 out of 0..3 the queue is 0, 3, yet item 1 still points back to 0
    // and item 2 on to 3. A caller must therefore stop at the chain's last element and not walk
    // until null.
    Item* outerPrev = At(c.First)->GetPrev();
    Item* outerNext = At(c.Last)->GetNext();

    if (c.First == c.Last) {
      // The one-argument form has to act like a chain whose first and last element are the same.
      queue.Dechain(At(c.First));
    } else {
      queue.Dechain(At(c.First), At(c.Last));
    }
    EXPECT_EQ(Contents(queue), c.Expected);
    EXPECT_EQ(At(c.First)->GetPrev(), outerPrev);
    EXPECT_EQ(At(c.Last)->GetNext(), outerNext);
  }
}

TEST_F(DlistQueueTest, PopTail_DetachesUpToCountAndReturnsEarliestInQueueOrder) {
  struct Case {
    std::uint32_t Count;
    std::vector<int> Popped, Left;
  };
  const Case cases[] = {
      {0, {2}, {0, 1}}, {1, {2}, {0, 1}}, {2, {1, 2}, {0}}, {3, {0, 1, 2}, {}}, {9, {0, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.Count);
    DlistQueue<Item> queue;
    FillWithSingles(queue, 3);

    // The result is the front of the popped chain, not the old tail: a count of 2 on 0, 1, 2
    // returns item 1, followed by 2. As with PopHead, 0 counts as 1 and a count above the size
    // takes everything.
    Item* earliest = queue.PopTail(c.Count);
    ASSERT_NE(earliest, nullptr);
    // Unlike Dechain, PopTail cuts the chain's outer Prev link.
    EXPECT_EQ(earliest->GetPrev(), nullptr);
    EXPECT_EQ(ChainValues(earliest), c.Popped);
    EXPECT_EQ(Contents(queue), c.Left);

    // When everything was popped, for counts 3 and 9, a stale head or tail would show up here;
    // item 7 must become both ends.
    queue.PushHead(At(7));
    std::vector<int> expected{7};
    expected.insert(expected.end(), c.Left.begin(), c.Left.end());
    EXPECT_EQ(Contents(queue), expected);
  }
}

TEST_F(DlistQueueTest, PopTail_EmptyQueue_ReturnsNull) {
  DlistQueue<Item> queue;
  EXPECT_EQ(queue.PopTail(2), nullptr);
  EXPECT_TRUE(queue.IsEmpty());
}

TEST(SlistLinker, SitsInAQueueByItsOwnLink) {
  SlistLinker a, b;
  // The linker is its own element type here, with no derived class to carry data.
  SlistQueue<SlistLinker> queue;
  queue.PushTail(&a);
  queue.PushTail(&b);
  EXPECT_EQ(a.GetNext(), &b);
  EXPECT_EQ(queue.PopHead(2), &a);
  EXPECT_TRUE(queue.IsEmpty());
}

TEST(SlistNode, CopyStartsUnlinkedAndAssignmentKeepsTargetLinks) {
  Item a, b, c;
  a.SetNext(&b);
  a.SetPrev(&c);
  Item copy(a);
  // Links record a place in a queue, not a value. A copy that kept them would point into a queue
  // it was never pushed to.
  EXPECT_EQ(copy.GetNext(), nullptr);
  EXPECT_EQ(copy.GetPrev(), nullptr);

  b.SetNext(&c);
  b = a;
  // Before the assignment a's Next is b, so copying the links would make b point at itself. It
  // keeps c, and its Prev stays null because it was never set.
  EXPECT_EQ(b.GetNext(), &c);
  EXPECT_EQ(b.GetPrev(), nullptr);
}

}  // namespace
}  // namespace harbor::list

/*
 * Pins down how byte blocks grow, shrink and convert text, and how the cursors over them move. A
 * block keeps its count of valid bytes apart from its capacity: appending and committing raise the
 * count, while a reset clears it and may keep the storage. Block writers and readers work on a
 * block they are given, and the raw-pointer cursors on plain memory.
 */
#include <gtest/gtest.h>

#include <vector>

#include "net/buffer_block.h"

namespace harbor::net {
namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  for (int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

// Capacity goes 0, 1024, 2048, 8192: 1 + 1500 = 1501 bytes no longer fit in 1024, and holding 5000
// more passes 4096. Earlier bytes survive each move to larger storage.
TEST(BufferBlock, Append_GrowsByDoublingFrom1024AndKeepsContent) {
  BufferBlock block;
  EXPECT_EQ(block.Capacity(), 0);
  block.AppendData(Bytes({7}));
  EXPECT_EQ(block.Capacity(), 1024);
  EXPECT_EQ(block.Bytes, 1);
  block.AppendData(std::vector<std::uint8_t>(1500, 9));
  EXPECT_EQ(block.Capacity(), 2048);
  EXPECT_EQ(block.Bytes, 1501);
  EXPECT_EQ(block.Data[0], 7);
  EXPECT_EQ(block.Data[1500], 9);
  block.Hold(5000);
  EXPECT_EQ(block.Capacity(), 8192);
  EXPECT_EQ(block.Data[0], 7);
}

// A given size is taken exactly and is not rounded up to 1024.
TEST(BufferBlock, SizedConstructor_HoldsZeroBytes) {
  BufferBlock block(16);
  EXPECT_EQ(block.Bytes, 16);
  ASSERT_EQ(block.Capacity(), 16);
  for (std::uint8_t byte : block.Valid()) EXPECT_EQ(byte, 0);
}

TEST(BufferBlock, CommitPastHeldRoom_ThrowsAndKeepsCount) {
  BufferBlock block;
  block.Hold(10);
  block.Commit(10);
  // With 10 bytes already counted, committing a whole capacity more overshoots whatever that
  // capacity is.
  EXPECT_THROW(block.Commit(block.Capacity()), std::out_of_range);
  EXPECT_EQ(block.Bytes, 10);
}

// 3000 bytes sit in 4096, within the limit of 8192, so the storage stays; 20000 bytes sit in 32768
// and it is freed.
TEST(BufferBlock, Reset_DropsOnlyStorageAboveLimit) {
  BufferBlock small;
  small.AppendData(std::vector<std::uint8_t>(3000, 1));
  small.Reset(8192);
  EXPECT_EQ(small.Capacity(), 4096);
  EXPECT_EQ(small.Bytes, 0);
  BufferBlock large;
  large.AppendData(std::vector<std::uint8_t>(20000, 1));
  large.Reset(8192);
  EXPECT_EQ(large.Capacity(), 0);
}

// A character the encoding lacks becomes one '?', however many UTF-8 bytes it had: the three-byte
// euro sign gives a single '?' in Latin-1.
TEST(BufferBlock, Encodings_RoundTripTheirRange) {
  struct Case {
    TextEncoding encoding;
    const char* text;
    std::vector<std::uint8_t> bytes;
    const char* back;
  };
  const Case cases[] = {
      {TextEncoding::Utf8, "h\xC3\xA9", Bytes({'h', 0xC3, 0xA9}), "h\xC3\xA9"},
      {TextEncoding::Latin1, "h\xC3\xA9", Bytes({'h', 0xE9}), "h\xC3\xA9"},
      {TextEncoding::Ascii, "h\xC3\xA9", Bytes({'h', '?'}), "h?"},
      {TextEncoding::Latin1, "\xE2\x82\xAC", Bytes({'?'}), "?"},
  };
  for (const Case& c : cases) {
    BufferBlock block;
    block.SetData(c.text, c.encoding);
    EXPECT_EQ(std::vector<std::uint8_t>(block.Valid().begin(), block.Valid().end()), c.bytes) << c.text;
    EXPECT_EQ(block.GetString(c.encoding), c.back) << c.text;
  }
  EXPECT_EQ(BufferBlock().GetString(), "");
}

TEST(BufferBlockWriter, MessageId_IsLittleEndianAndReadsBack) {
  BufferBlock block;
  BufferBlockWriter writer;
  writer.Init(&block);
  EXPECT_TRUE(writer.writeMessageId(1));
  EXPECT_TRUE(writer.write(Bytes({0xAA, 0xBB})));
  EXPECT_TRUE(writer.writeMessageId(0x0102030405060708ULL));
  // Two ids of 8 bytes and 2 bytes between them make 18.
  EXPECT_EQ(writer.GetTotalWrite(), 18);
  EXPECT_EQ(std::vector<std::uint8_t>(block.Data.begin(), block.Data.begin() + 8), Bytes({1, 0, 0, 0, 0, 0, 0, 0}));

  BufferBlockReader reader;
  reader.Init(&block);
  EXPECT_EQ(reader.readMessageId(), 1u);
  EXPECT_EQ(reader.read(0), std::vector<std::uint8_t>{});
  // A negative length is refused with nullopt, while a length of 0 succeeds with an empty result.
  EXPECT_EQ(reader.read(-1), std::nullopt);
  EXPECT_EQ(reader.read(2), Bytes({0xAA, 0xBB}));
  EXPECT_EQ(reader.read(9), std::nullopt);  // past the end: nothing consumed
  EXPECT_EQ(reader.GetLeftLength(), 8);
  EXPECT_EQ(reader.readMessageId(), 0x0102030405060708ULL);
  EXPECT_TRUE(reader.End());
  // At the end an id reads as 0 and nothing is consumed, so 0 cannot be told from a missing id.
  EXPECT_EQ(reader.readMessageId(), 0u);
  EXPECT_EQ(reader.GetTotalRead(), 18);
}

TEST(IntPtrCursors, CopyWithinTheirBounds) {
  std::uint8_t memory[4] = {};
  IntPtrWriter writer;
  writer.Set(memory, 3);
  const auto source = Bytes({1, 2, 3, 4, 5});
  EXPECT_EQ(writer.Write(source, 1, 5), 3);  // min(5 - 1, room 3)
  EXPECT_EQ(memory[0], 2);
  EXPECT_EQ(memory[2], 4);
  EXPECT_EQ(memory[3], 0);
  EXPECT_EQ(writer.Write(source, 5, 5), 0);

  IntPtrReader reader;
  reader.Set(source.data());
  std::vector<std::uint8_t> target(4);
  // Each read advances the source, so the two calls copy 1, 2 and then 3. Set takes no length, so
  // the caller has to stay within the source; the throw below comes from the target, where 3 + 2
  // exceeds 4.
  reader.Read(target, 1, 2);
  reader.Read(target, 3, 1);
  EXPECT_EQ(target, Bytes({0, 1, 2, 3}));
  EXPECT_THROW(reader.Read(target, 3, 2), std::out_of_range);
}

}  // namespace
}  // namespace harbor::net

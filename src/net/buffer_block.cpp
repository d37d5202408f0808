/*
 * Stores the bytes of requests and moves them between buffers, binary cursors and library memory.
 * Appending first makes room through Hold, then copies behind the valid bytes and counts them.
 * Growth replaces the storage, so pointers into Data must be taken after Hold. The read and write
 * cursors keep a plain pointer to a buffer that must outlive their use, and their totals count
 * from Init.
 */
#include "net/buffer_block.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <utf8.h>

namespace harbor::net {

namespace {

std::vector<std::uint8_t> Encode(std::string_view text, TextEncoding encoding) {
  std::vector<std::uint8_t> bytes;
  if (encoding == TextEncoding::Utf8) return {text.begin(), text.end()};
  // Code points outside the target's range, U+FFFD of a malformed sequence included, become '?'.
  const char32_t limit = encoding == TextEncoding::Ascii ? 0x7F : 0xFF;
  // unchecked::next does no validation, so malformed sequences are replaced before it walks the
  // text.
  const std::string valid = utf8::replace_invalid(text);
  bytes.reserve(valid.size());
  for (auto at = valid.begin(); at != valid.end();) {
    const char32_t codePoint = utf8::unchecked::next(at);
    // For example, U+00E9 takes two bytes in UTF-8 and becomes the single byte 0xE9 in Latin1, but
    // '?' in Ascii.
    bytes.push_back(codePoint <= limit ? static_cast<std::uint8_t>(codePoint) : '?');
  }
  return bytes;
}

std::string Decode(std::span<const std::uint8_t> bytes, TextEncoding encoding) {
  if (encoding == TextEncoding::Utf8) return {bytes.begin(), bytes.end()};
  std::string text;
  text.reserve(bytes.size());
  for (std::uint8_t byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else if (encoding == TextEncoding::Ascii) {
      text += '?';
    } else {
      // A Latin1 byte equals its code point, so 0xE9 becomes the UTF-8 pair C3 A9.
      utf8::append(char32_t{byte}, text);
    }
  }
  return text;
}

std::int32_t CheckedSize(std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("Failed to size buffer: more than 2 GiB.");
  return static_cast<std::int32_t>(size);
}

}  // namespace

BufferBlock::BufferBlock(std::int32_t bytes) : Data(static_cast<std::size_t>(std::max(bytes, 0))), Bytes(std::max(bytes, 0)) {}

BufferBlock::BufferBlock(std::vector<std::uint8_t> data, std::int32_t bytes) { SetData(std::move(data), bytes); }

void BufferBlock::SetData(std::vector<std::uint8_t> data, std::int32_t bytes) {
  Data = std::move(data);
  // Clamping keeps Bytes between 0 and the capacity, which Valid and the copies rely on.
  Bytes = std::clamp(bytes, 0, Capacity());
}

void BufferBlock::SetData(std::vector<std::uint8_t> data) {
  const std::int32_t bytes = CheckedSize(data.size());
  SetData(std::move(data), bytes);
}

void BufferBlock::SetData(std::string_view text, TextEncoding encoding) { SetData(Encode(text, encoding)); }

void BufferBlock::Hold(std::int32_t bytes) {
  if (bytes <= 0) return;
  // The sum is taken in 64 bits because two large 32-bit counts could overflow.
  const std::int64_t total = static_cast<std::int64_t>(Bytes) + bytes;
  if (total > Capacity()) Enlarge(CheckedSize(static_cast<std::size_t>(total)));
}

void BufferBlock::Commit(std::int32_t bytes) {
  if (bytes < 0 || static_cast<std::int64_t>(Bytes) + bytes > Capacity())
    throw std::out_of_range("Failed to commit buffer bytes: they pass the held room.");
  Bytes += bytes;
}

void BufferBlock::AppendData(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  const std::int32_t bytes = CheckedSize(data.size());
  // The data must not point into this buffer: growing frees the old storage before the copy reads
  // it.
  Hold(bytes);
  std::memcpy(Data.data() + Bytes, data.data(), data.size());
  Bytes += bytes;
}

void BufferBlock::AppendData(const void* data, std::int32_t bytes) {
  if (data == nullptr || bytes <= 0) return;
  AppendData(std::span(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(bytes)));
}

void BufferBlock::AppendData(std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::Utf8) {
    AppendData(text.data(), CheckedSize(text.size()));
    return;
  }
  AppendData(std::span<const std::uint8_t>(Encode(text, encoding)));
}

std::string BufferBlock::GetString(TextEncoding encoding) const { return Decode(Valid(), encoding); }

void BufferBlock::Reset(std::int32_t max) {
  // Swapping with an empty vector releases the memory; clear() would keep it allocated.
  if (Capacity() > max) std::vector<std::uint8_t>().swap(Data);
  Bytes = 0;
}

void BufferBlock::Enlarge(std::int32_t total) {
  // Doubling from 1024, a total of 3000 gives 4096. Above 1073741824 the next step is 2^31, which
  // CheckedSize rejects with std::length_error.
  std::int64_t capacity = kFirstCapacity;
  while (capacity < std::max(total, Bytes)) capacity *= 2;
  std::vector<std::uint8_t> grown(static_cast<std::size_t>(CheckedSize(static_cast<std::size_t>(capacity))));
  if (Bytes > 0) std::memcpy(grown.data(), Data.data(), static_cast<std::size_t>(Bytes));
  Data.swap(grown);
}

void BufferBlockReader::Init(BufferBlock* buf) {
  Buf = buf;
  TotalRead = 0;
}

std::int32_t BufferBlockReader::GetLeftLength() const { return Buf == nullptr ? 0 : Buf->Bytes - TotalRead; }

std::optional<std::vector<std::uint8_t>> BufferBlockReader::read(std::int32_t byteNumber) {
  // Without a buffer the remaining length is 0, so only a read of 0 bytes succeeds, with an empty
  // vector.
  if (byteNumber < 0 || byteNumber > GetLeftLength()) return std::nullopt;
  const std::uint8_t* start = Buf == nullptr ? nullptr : Buf->Data.data() + TotalRead;
  std::vector<std::uint8_t> bytes;
  if (byteNumber > 0) bytes.assign(start, start + byteNumber);
  TotalRead += byteNumber;
  return bytes;
}

std::uint64_t BufferBlockReader::readMessageId() {
  // A stored id can be 0 as well, so a caller that must tell the two apart checks GetLeftLength
  // first.
  if (GetLeftLength() < 8) return 0;
  const std::uint64_t id = LoadMessageId(Buf->Data.data() + TotalRead);
  TotalRead += 8;
  return id;
}

void BufferBlockWriter::Init(BufferBlock* buf) {
  Buf = buf;
  TotalWrite = 0;
}

bool BufferBlockWriter::write(std::span<const std::uint8_t> bytes) {
  if (Buf == nullptr) return false;
  Buf->AppendData(bytes);
  TotalWrite += static_cast<std::int32_t>(bytes.size());
  return true;
}

bool BufferBlockWriter::writeMessageId(std::uint64_t msgID) {
  if (Buf == nullptr) return false;
  Buf->Hold(8);
  // The address is computed after Hold, which may have moved the storage.
  StoreMessageId(Buf->Data.data() + Buf->Bytes, msgID);
  Buf->Commit(8);
  TotalWrite += 8;
  return true;
}

void IntPtrReader::Read(std::span<std::uint8_t> buf, std::size_t offset, std::size_t copy) {
  if (copy == 0) return;
  // Comparing with the difference avoids the wraparound that offset + copy could have.
  if (offset > buf.size() || copy > buf.size() - offset)
    throw std::out_of_range("Failed to read library memory: the target buffer is too small.");
  std::memcpy(buf.data() + offset, Memory, copy);
  Memory += copy;
}

std::int32_t IntPtrWriter::Write(std::span<const std::uint8_t> buf, std::size_t offset, std::size_t bytes) {
  bytes = std::min(bytes, buf.size());
  if (offset >= bytes || Length <= 0 || Memory == nullptr) return 0;
  // Here bytes is an end position in buf, not a count: with bytes 100, offset 80 and Length 50, 20
  // bytes are copied. Memory does not advance, so the caller tracks the offset.
  const std::size_t count = std::min(bytes - offset, static_cast<std::size_t>(Length));
  std::memcpy(Memory, buf.data() + offset, count);
  return static_cast<std::int32_t>(count);
}

}  // namespace harbor::net

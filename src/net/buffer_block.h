// Byte buffers of request bodies and datagrams, the pooled read and write cursors that build and
// parse binary messages in them, and the cursors over library memory used inside library callbacks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/signing/request_signing.h"
#include "util/list/slist_node.h"

namespace harbor::net {

// Text codecs of the string forms of the buffer operations.
enum class TextEncoding { Utf8, Ascii, Latin1 };

// A growable byte buffer: `Data` is the storage (its size is the capacity), the first `Bytes` bytes
// are valid. Grown storage is always 1024 x 2^n bytes. Main thread, or the one library callback that
// fills a request's own response buffer.
class BufferBlock {
 public:
  static constexpr std::int32_t kFirstCapacity = 1024;

  BufferBlock() = default;
  // Zeroed storage of `bytes` bytes, all of them valid.
  explicit BufferBlock(std::int32_t bytes);
  // Adopts `data`; its first `bytes` bytes are valid.
  BufferBlock(std::vector<std::uint8_t> data, std::int32_t bytes);

  // Adopt the array (no copy) or the encoded string as the whole content.
  void SetData(std::vector<std::uint8_t> data, std::int32_t bytes);
  void SetData(std::vector<std::uint8_t> data);
  void SetData(std::string_view text, TextEncoding encoding = TextEncoding::Utf8);

  // Room for `bytes` more bytes after the valid ones; Commit counts bytes written into that room.
  void Hold(std::int32_t bytes);
  // Throws std::out_of_range when the count would pass the capacity.
  void Commit(std::int32_t bytes);

  void AppendData(std::span<const std::uint8_t> data);
  void AppendData(const void* data, std::int32_t bytes);
  void AppendData(std::string_view text, TextEncoding encoding = TextEncoding::Utf8);

  std::string GetString(TextEncoding encoding = TextEncoding::Utf8) const;
  std::span<const std::uint8_t> Valid() const { return {Data.data(), static_cast<std::size_t>(Bytes)}; }
  std::int32_t Capacity() const { return static_cast<std::int32_t>(Data.size()); }

  void Clear() { Bytes = 0; }
  // Drops the storage when its capacity exceeds `max`; no valid bytes remain.
  void Reset(std::int32_t max);
  // Grows to 1024 x 2^n bytes, at least `total` and the valid bytes, keeping the valid bytes.
  void Enlarge(std::int32_t total);

  std::vector<std::uint8_t> Data;
  std::int32_t Bytes = 0;
};

// A read cursor over a buffer; sits in the manager's pool between uses.
class BufferBlockReader : public list::SlistNode<BufferBlockReader> {
 public:
  void Init(BufferBlock* buf);
  std::int32_t GetTotalRead() const { return TotalRead; }
  // The next byteNumber bytes; none (and nothing consumed) when negative or past the valid bytes.
  std::optional<std::vector<std::uint8_t>> read(std::int32_t byteNumber);
  // The next 8 bytes as an unsigned little-endian number; 0 and nothing consumed when fewer remain.
  std::uint64_t readMessageId();
  std::int32_t GetLeftLength() const;
  bool End() const { return GetLeftLength() == 0; }
  void Clear() { Buf = nullptr; }

  BufferBlock* Buf = nullptr;  // not owned
  std::int32_t TotalRead = 0;
};

// A write cursor over a buffer; sits in the manager's pool between uses.
class BufferBlockWriter : public list::SlistNode<BufferBlockWriter> {
 public:
  void Init(BufferBlock* buf);
  std::int32_t GetTotalWrite() const { return TotalWrite; }
  bool write(std::span<const std::uint8_t> bytes);
  bool writeMessageId(std::uint64_t msgID);
  void Clear() { Buf = nullptr; }

  BufferBlock* Buf = nullptr;  // not owned
  std::int32_t TotalWrite = 0;
};

// Cursor over library memory handed to a callback; valid only during that callback.
class IntPtrReader {
 public:
  void Set(const void* ptr) { Memory = static_cast<const std::uint8_t*>(ptr); }
  // Copies `copy` bytes into buf at offset and advances. Throws std::out_of_range when buf is too small.
  void Read(std::span<std::uint8_t> buf, std::size_t offset, std::size_t copy);

  const std::uint8_t* Memory = nullptr;
};

class IntPtrWriter {
 public:
  void Set(void* ptr, std::int32_t length) {
    Memory = static_cast<std::uint8_t*>(ptr);
    Length = length;
  }
  // Copies min(bytes - offset, Length) bytes from buf at offset and returns that count.
  std::int32_t Write(std::span<const std::uint8_t> buf, std::size_t offset, std::size_t bytes);

  std::uint8_t* Memory = nullptr;
  std::int32_t Length = 0;
};

}  // namespace harbor::net

/*
 * Converts between 32-bit integers and short texts in two separate steps: regrouping bits between
 * bytes and five-bit symbol values, and swapping symbol values for alphabet characters. Encoding
 * an integer regroups first and then calls MapAlphabet; decoding calls UnmapAlphabet first and
 * then regroups. Both swaps read the static tables that SetAlphabet fills, so the text conversions
 * give their failure values until an alphabet is set. The regrouping itself needs no alphabet.
 */
#include "storage/base32.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace harbor::storage {
namespace {

constexpr int kSymbols = 32;
constexpr std::size_t kLetters = 24;
constexpr std::size_t kDigits = 8;
constexpr int kValueBytes = 4;
constexpr std::size_t kPaddedLength = 8;

// True when [start, start + length) lies inside the array.
bool IsRange(const ByteArray* array, int start, int length) {
  // Negative values are refused before the casts, which would turn them into huge unsigned
  // numbers. An empty range that starts exactly at the end of the array passes.
  if (array == nullptr || start < 0 || length < 0) return false;
  return static_cast<std::size_t>(start) + static_cast<std::size_t>(length) <= array->size();
}

}  // namespace

bool Base32::SetAlphabet(std::string_view alphabet) {
  if (alphabet.size() != kSymbols) return false;
  // The reverse table is built locally and stored at the end, so a refusal halfway leaves both
  // static tables alone. While it fills, -1 means "not seen yet", which is how a repeated
  // character is caught.
  std::array<std::int8_t, 256> reverse{};
  reverse.fill(-1);
  std::size_t letters = 0;
  std::size_t digits = 0;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    const auto c = static_cast<unsigned char>(alphabet[i]);
    if (reverse[c] != -1) return false;
    if (c >= 'A' && c <= 'Z') {
      ++letters;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return false;
    }
    reverse[c] = static_cast<std::int8_t>(i);
  }
  if (letters != kLetters || digits != kDigits) return false;
  s_alphabetMap.assign(alphabet);
  s_reverseMap = reverse;
  return true;
}

int Base32::GetEncode32Length(int bytes) {
  if (bytes < 0) return -1;
  // Adding 4 before dividing by 5 rounds up: 4 bytes are 32 bits, and 36 / 5 gives 7 symbols. The
  // 64-bit product cannot overflow before the range check.
  const std::int64_t symbols = (std::int64_t{bytes} * 8 + 4) / 5;
  return symbols > std::numeric_limits<int>::max() ? -1 : static_cast<int>(symbols);
}

int Base32::GetDecode32Length(int bytes) {
  if (bytes < 0) return -1;
  return static_cast<int>(std::int64_t{bytes} * 5 / 8);
}

int Base32::Encode(const ByteArray* input, int inputStart, int inputLength, ByteArray* output, int outputStart) {
  if (!IsRange(input, inputStart, inputLength)) return -1;
  const int symbols = GetEncode32Length(inputLength);
  if (symbols < 0 || !IsRange(output, outputStart, symbols)) return -1;
  // Whole blocks of 5 bytes are 40 bits, exactly 8 symbols, so one running bit buffer gives the
  // same symbols as encoding block by block; the final partial block is padded with zero bits.
  std::uint32_t buffer = 0;
  int bits = 0;
  auto out = output->begin() + outputStart;
  for (int i = 0; i < inputLength; ++i) {
    buffer = (buffer << 8) | (*input)[static_cast<std::size_t>(inputStart + i)];
    bits += 8;
    // Up to 4 bits wait from the previous byte, so one byte completes one or two symbols. A lone
    // 0xFF gives 31 here and leaves three 1 bits, which the last step shifts left by 2 to make 28.
    while (bits >= 5) {
      bits -= 5;
      *out++ = static_cast<std::uint8_t>((buffer >> bits) & 31);
    }
    buffer &= (1u << bits) - 1;
  }
  if (bits > 0) *out++ = static_cast<std::uint8_t>((buffer << (5 - bits)) & 31);
  return symbols;
}

int Base32::Decode(const ByteArray* input, int inputStart, int inputLength, ByteArray* output, int outputStart) {
  if (!IsRange(input, inputStart, inputLength)) return -1;
  const int bytes = GetDecode32Length(inputLength);
  if (!IsRange(output, outputStart, bytes)) return -1;
  // Symbols are checked before the first write, so a refused input leaves the output untouched.
  for (int i = 0; i < inputLength; ++i)
    if ((*input)[static_cast<std::size_t>(inputStart + i)] >= kSymbols) return -1;
  // Bits of a final partial group that do not fill a byte are dropped.
  std::uint32_t buffer = 0;
  int bits = 0;
  int written = 0;
  auto out = output->begin() + outputStart;
  for (int i = 0; i < inputLength && written < bytes; ++i) {
    buffer = (buffer << 5) | (*input)[static_cast<std::size_t>(inputStart + i)];
    bits += 5;
    // At most 7 bits wait before a symbol adds 5, so no more than one byte can be complete.
    // Symbols 31 and 28 form 1020, which shifted right by 2 is 255; the two spare bits are
    // dropped.
    if (bits >= 8) {
      bits -= 8;
      *out++ = static_cast<std::uint8_t>((buffer >> bits) & 0xFF);
      ++written;
    }
    buffer &= (1u << bits) - 1;
  }
  return bytes;
}

bool Base32::MapAlphabet(ByteArray* buffer, int start, int length) {
  if (s_alphabetMap.size() != kSymbols || !IsRange(buffer, start, length)) return false;
  const auto first = buffer->begin() + start;
  // Checking in a pass of its own keeps a bad symbol from leaving the buffer half converted.
  for (auto it = first; it != first + length; ++it)
    if (*it >= kSymbols) return false;
  for (auto it = first; it != first + length; ++it) *it = static_cast<std::uint8_t>(s_alphabetMap[*it]);
  return true;
}

bool Base32::UnmapAlphabet(ByteArray* buffer, int start, int length) {
  if (s_alphabetMap.size() != kSymbols || !IsRange(buffer, start, length)) return false;
  const auto first = buffer->begin() + start;
  for (auto it = first; it != first + length; ++it)
    if (s_reverseMap[*it] < 0) return false;
  for (auto it = first; it != first + length; ++it) *it = static_cast<std::uint8_t>(s_reverseMap[*it]);
  return true;
}

std::string Base32::Encode(std::int32_t value, bool padding) {
  // The unsigned copy keeps the bit pattern of negative values. For 1 the bytes are 1, 0, 0, 0 and
  // the symbols 0, 4, 0, 0, 0, 0, 0.
  const auto bits = static_cast<std::uint32_t>(value);
  const ByteArray input{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  ByteArray symbols(static_cast<std::size_t>(GetEncode32Length(kValueBytes)));
  const int count = Encode(&input, 0, kValueBytes, &symbols, 0);
  if (count < 0 || !MapAlphabet(&symbols, 0, count)) return {};
  std::string text(symbols.begin(), symbols.end());
  if (padding)
    while (text.size() % kPaddedLength != 0) text += '=';
  return text;
}

std::int32_t Base32::Decode(std::string_view str) {
  while (!str.empty() && str.back() == '=') str.remove_suffix(1);
  if (str.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return 0;
  ByteArray symbols(str.begin(), str.end());
  const int length = static_cast<int>(symbols.size());
  if (!UnmapAlphabet(&symbols, 0, length)) return 0;
  ByteArray bytes(static_cast<std::size_t>(GetDecode32Length(length)));
  // Six characters carry 30 bits, just 3 bytes, and are refused; seven give the 4 bytes needed.
  // Bytes beyond the fourth, from a longer text, are ignored.
  if (Decode(&symbols, 0, length, &bytes, 0) < kValueBytes) return 0;
  const std::uint32_t value = bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
                              (std::uint32_t{bytes[3]} << 24);
  return static_cast<std::int32_t>(value);
}

}  // namespace harbor::storage

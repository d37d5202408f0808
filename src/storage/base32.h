// Base32 over an alphabet of the program's own: blocks of 5 bytes become 8 five-bit symbols,
// most significant first. Turns a 32-bit integer into a 7-character code and back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/sqlite_types.h"

namespace harbor::storage {

using SQLiteHelper::ByteArray;

class Base32 {
 public:
  // 32 distinct characters: 24 upper-case letters and 8 digits, in any order. Anything else is
  // refused and the alphabet stays as it was.
  static bool SetAlphabet(std::string_view alphabet);

  // The value's 4 bytes, least significant first, as 7 alphabet characters; padding appends "="
  // up to 8. Empty on any failure (no alphabet configured).
  static std::string Encode(std::int32_t value, bool padding);
  // Trailing "=" are ignored; 0 for a malformed text or one shorter than 4 bytes.
  static std::int32_t Decode(std::string_view str);

  // The array operations work on symbol values (0 to 31), not characters; they write in place
  // and fail (-1 or false) on a missing array, a negative or out-of-range start or length, or an
  // output too small for the result. Encode returns the number of symbols written.
  static int Encode(const ByteArray* input, int inputStart, int inputLength, ByteArray* output, int outputStart);
  // Returns the number of bytes written; a symbol of 32 or more fails.
  static int Decode(const ByteArray* input, int inputStart, int inputLength, ByteArray* output, int outputStart);
  // ceil(8 * bytes / 5); -1 for a negative count or a result beyond int.
  static int GetEncode32Length(int bytes);
  // floor(5 * symbols / 8); -1 for a negative count.
  static int GetDecode32Length(int bytes);
  // Symbol values to alphabet characters, and back (failing on a character outside it).
  static bool MapAlphabet(ByteArray* buffer, int start, int length);
  static bool UnmapAlphabet(ByteArray* buffer, int start, int length);

 private:
  // Secret: never logged. Empty until configured.
  static inline std::string s_alphabetMap;
  // Character to symbol value; -1 outside the alphabet.
  static inline std::array<std::int8_t, 256> s_reverseMap = [] {
    std::array<std::int8_t, 256> none{};
    none.fill(-1);
    return none;
  }();
};

}  // namespace harbor::storage

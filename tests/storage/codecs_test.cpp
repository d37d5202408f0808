// Base32 and CurrencyCrypt: the bit order against the standard test vectors, round trips over a
// sampled table of 32-bit values and texts longer than the key, and the failures each answers; the
// tree's one rule for malformed UTF-8.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "storage/base32.h"
#include "storage/currency_crypt.h"
#include "storage/utf.h"
#include "storage_fixture.h"

namespace harbor::storage {
namespace {

using testing::kTestAlphabet;
using testing::kTestCurrencyKey;

class CodecsTest : public testing::StorageFixture {};

// Symbol values written with the standard Base32 alphabet, to compare with published vectors.
std::string StandardSymbols(const ByteArray& symbols, int count) {
  static constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string text;
  for (int i = 0; i < count; ++i) text += kStandard[symbols[static_cast<std::size_t>(i)]];
  return text;
}

TEST_F(CodecsTest, Base32Arrays_StandardVectors_MatchBitOrder) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""}, {"f", "MY"}, {"fo", "MZXQ"}, {"foo", "MZXW6"}, {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    const ByteArray input(plain.begin(), plain.end());
    ByteArray symbols(static_cast<std::size_t>(Base32::GetEncode32Length(static_cast<int>(input.size()))) + 2, 0);
    const int count = Base32::Encode(&input, 0, static_cast<int>(input.size()), &symbols, 2);
    ASSERT_EQ(count, static_cast<int>(encoded.size()));
    EXPECT_EQ(StandardSymbols(ByteArray(symbols.begin() + 2, symbols.end()), count), encoded);

    ByteArray decoded(input.size() + 1, 0xAA);
    EXPECT_EQ(Base32::Decode(&symbols, 2, count, &decoded, 1), static_cast<int>(input.size()));
    EXPECT_EQ(ByteArray(decoded.begin() + 1, decoded.end()), input);
    EXPECT_EQ(decoded[0], 0xAA);  // nothing before the output start is touched
  }
}

TEST_F(CodecsTest, Base32Arrays_BadRanges_Fail) {
  const ByteArray input(5, 1);
  ByteArray output(8);
  ByteArray shortOutput(7);
  EXPECT_EQ(Base32::Encode(nullptr, 0, 0, &output, 0), -1);
  EXPECT_EQ(Base32::Encode(&input, 0, 5, nullptr, 0), -1);
  EXPECT_EQ(Base32::Encode(&input, -1, 5, &output, 0), -1);
  EXPECT_EQ(Base32::Encode(&input, 1, 5, &output, 0), -1);
  EXPECT_EQ(Base32::Encode(&input, 0, -1, &output, 0), -1);
  EXPECT_EQ(Base32::Encode(&input, 0, 5, &shortOutput, 0), -1);
  EXPECT_EQ(Base32::Encode(&input, 0, 5, &output, 1), -1);
  const ByteArray badSymbol{1, 2, 32, 3, 4, 5, 6, 7};
  ByteArray bytes(5);
  EXPECT_EQ(Base32::Decode(&badSymbol, 0, 8, &bytes, 0), -1);
  EXPECT_EQ(Base32::Decode(&output, 0, 8, &shortOutput, 3), -1);
  ByteArray mapped{0, 31, 32};
  EXPECT_FALSE(Base32::MapAlphabet(&mapped, 0, 3));
  EXPECT_EQ(mapped, (ByteArray{0, 31, 32}));  // a refused map changes nothing
  EXPECT_TRUE(Base32::MapAlphabet(&mapped, 0, 2));
  EXPECT_EQ(mapped, (ByteArray{static_cast<std::uint8_t>(kTestAlphabet[0]), static_cast<std::uint8_t>(kTestAlphabet[31]), 32}));
  EXPECT_FALSE(Base32::UnmapAlphabet(&mapped, 0, 3));
  EXPECT_TRUE(Base32::UnmapAlphabet(&mapped, 0, 2));
  EXPECT_EQ(mapped, (ByteArray{0, 31, 32}));
  EXPECT_FALSE(Base32::MapAlphabet(&mapped, 2, 2));
}

TEST_F(CodecsTest, Base32Lengths) {
  const std::tuple<int, int, int> cases[] = {{0, 0, 0}, {1, 2, 0}, {4, 7, 2}, {5, 8, 3}, {7, 12, 4}, {8, 13, 5}};
  for (const auto& [n, encoded, decoded] : cases) {
    EXPECT_EQ(Base32::GetEncode32Length(n), encoded) << n;
    EXPECT_EQ(Base32::GetDecode32Length(n), decoded) << n;
  }
  EXPECT_EQ(Base32::GetEncode32Length(-1), -1);
  EXPECT_EQ(Base32::GetDecode32Length(-1), -1);
  EXPECT_EQ(Base32::GetEncode32Length(std::numeric_limits<int>::max()), -1);
}

TEST_F(CodecsTest, Base32Value_Zero_IsSevenFirstCharacters) {
  const std::string zero(7, kTestAlphabet[0]);
  EXPECT_EQ(Base32::Encode(0, false), zero);
  EXPECT_EQ(Base32::Encode(0, true), zero + "=");
  // 1 is the byte 01 first: its bits 00000 001|00 give the symbols 0 and 4.
  const std::string one = std::string(1, kTestAlphabet[0]) + kTestAlphabet[4] + std::string(5, kTestAlphabet[0]);
  EXPECT_EQ(Base32::Encode(1, false), one);
}

TEST_F(CodecsTest, Base32Value_SampledTable_RoundTrips) {
  std::vector<std::int32_t> values{0, 1, -1, 31, 32, 255, 256, 65535, 0x12345678, -0x12345678,
                                   std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
  for (int bit = 0; bit < 32; ++bit) values.push_back(static_cast<std::int32_t>(std::uint32_t{1} << bit));
  std::mt19937 random(20240611);
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<std::int32_t>(random()));
  for (const std::int32_t value : values) {
    const std::string code = Base32::Encode(value, false);
    ASSERT_EQ(code.size(), 7u) << value;
    ASSERT_EQ(code.find_first_not_of(kTestAlphabet), std::string::npos) << value;
    ASSERT_EQ(Base32::Decode(code), value) << code;
    ASSERT_EQ(Base32::Decode(Base32::Encode(value, true)), value) << value;
  }
}

TEST_F(CodecsTest, Base32Value_MalformedTexts_DecodeToZero) {
  const std::string valid = Base32::Encode(123456, false);
  std::string lower = valid;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string cases[] = {"", "=", "=======", valid.substr(0, 6), lower, valid.substr(0, 3) + "=" + valid.substr(4),
                               valid.substr(0, 6) + "!", std::string(7, 'I')};
  for (const std::string& text : cases) EXPECT_EQ(Base32::Decode(text), 0) << text;
  EXPECT_EQ(Base32::Decode(valid + "===="), 123456);
}

TEST_F(CodecsTest, Base32SetAlphabet_WrongForms_AreRefused) {
  const std::string cases[] = {"", std::string(kTestAlphabet.substr(0, 31)), std::string(kTestAlphabet) + "A",
                               "Q7WERTY2UPAS3DFG4HJK5LZX6CVB8NMQ",   // a repeated letter
                               "q7WERTY2UPAS3DFG4HJK5LZX6CVB8NM9",   // lower case
                               "Q7WERTYIUPAS3DFG4HJK5LZX6CVB8NM9"};  // 25 letters and 7 digits
  for (const std::string& alphabet : cases) EXPECT_FALSE(Base32::SetAlphabet(alphabet)) << alphabet;
  EXPECT_EQ(Base32::Encode(0, false), std::string(7, kTestAlphabet[0]));  // unchanged
}

TEST_F(CodecsTest, CurrencyCrypt_Texts_RoundTripAndXorCodeUnits) {
  const std::string texts[] = {"", "0", "12345", "999999999999999999999999999999999999", "-1.5e10 gold",
                               "цена: 100 монет, скидка 15%", "💎 x 3 💎 and a long tail beyond the key length",
                               std::string("nul\0inside", 10)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string scrambled = CurrencyCrypt::Encrypt(text);
    if (!text.empty()) {
      EXPECT_NE(scrambled, text);
    }
    EXPECT_EQ(CurrencyCrypt::Decrypt(scrambled), text);
  }
  // Position i is XORed with key character i mod 16.
  const std::string scrambled = CurrencyCrypt::Encrypt(std::string(17, '0'));
  ASSERT_EQ(scrambled.size(), 17u);
  EXPECT_EQ(scrambled[0], static_cast<char>('0' ^ kTestCurrencyKey[0]));
  EXPECT_EQ(scrambled[15], static_cast<char>('0' ^ kTestCurrencyKey[15]));
  EXPECT_EQ(scrambled[16], scrambled[0]);
}

TEST_F(CodecsTest, CurrencyCryptSetKey_WrongForms_AreRefused) {
  for (const std::string& key : {std::string(), std::string(15, 'k'), std::string(17, 'k'), std::string(15, 'k') + "\n",
                                std::string(14, 'k') + "é"})
    EXPECT_FALSE(CurrencyCrypt::SetKey(key));
  EXPECT_EQ(CurrencyCrypt::Encrypt("0")[0], static_cast<char>('0' ^ kTestCurrencyKey[0]));  // unchanged
}

// Each malformed sequence reads as one U+FFFD: a byte that cannot start a sequence on its own, or a
// start byte with the continuation bytes after it when the sequence is cut short, overlong, a
// surrogate or beyond U+10FFFF. Text that follows still decodes.
TEST(Utf8Rule, MalformedSequences_ReadAsOneReplacementEach) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string bytes, text;
    std::u16string units;
  };
  const Case cases[] = {
      {"h\xC3\xA9 \xF0\x9F\x92\x8E", "h\xC3\xA9 \xF0\x9F\x92\x8E", u"h\u00E9 \U0001F48E"},  // well formed
      {"a\x80" "b", "a" + r + "b", u"a\uFFFDb"},                       // a lone continuation byte
      {"\x80\x80", r + r, u"\uFFFD\uFFFD"},                          // two of them
      {"\xFF\xFE", r + r, u"\uFFFD\uFFFD"},                          // bytes that never start one
      {"\xC3", r, u"\uFFFD"},                                        // cut short by the end
      {"\xC3" "A", r + "A", u"\uFFFDA"},                              // cut short by a letter
      {"\xE2\x82" "A", r + "A", u"\uFFFDA"},                          // three bytes cut short
      {"\xC0\x80", r, u"\uFFFD"},                                    // overlong NUL
      {"\xE0\x80\x80", r, u"\uFFFD"},                                // overlong, three bytes
      {"\xED\xA0\x80" "x", r + "x", u"\uFFFDx"},                      // a surrogate
      {"\xF4\x90\x80\x80", r, u"\uFFFD"},                            // beyond U+10FFFF
      {"\xF5" "A", r + "A", u"\uFFFDA"},                              // a start byte beyond U+10FFFF
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6), std::u16string(u"nul\0ok", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(SanitizeUtf8(c.bytes), c.text);
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units);
    EXPECT_EQ(Utf16ToUtf8(c.units), c.text);
  }
  // A lone surrogate unit on the way back is one replacement too.
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800" "b"), "a" + r + "b");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xDC00')), r);
}

}  // namespace
}  // namespace harbor::storage

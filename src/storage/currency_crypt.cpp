#include "storage/currency_crypt.h"

#include <algorithm>

#include "engine/log.h"
#include "storage/utf.h"

namespace harbor::storage {
namespace {

constexpr std::size_t kKeyLength = 16;

bool IsPrintableAscii(char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

bool CurrencyCrypt::SetKey(std::string_view newKey) {
  if (newKey.size() != kKeyLength || !std::all_of(newKey.begin(), newKey.end(), IsPrintableAscii)) return false;
  key.assign(newKey);
  return true;
}

std::string CurrencyCrypt::Encrypt(std::string_view content) {
  if (key.empty()) {
    engine::Log::Error("[CurrencyCrypt]: Failed to scramble text: no key is configured.");
    return std::string(content);
  }
  // Key characters are ASCII, so each is one code unit. XOR with a value below 0x80 keeps a
  // surrogate a surrogate of the same half, so valid UTF-16 stays valid.
  std::u16string units = Utf8ToUtf16(content);
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(units[i] ^ static_cast<char16_t>(key[i % key.size()]));
  return Utf16ToUtf8(units);
}

}  // namespace harbor::storage

// Arbitrary text through the codecs: the currency cipher gives back the text (malformed UTF-8
// read as U+FFFD), and Base32 decoding never fails unsafely and re-encodes what it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/log.h"
#include "storage/base32.h"
#include "storage/currency_crypt.h"
#include "storage/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace harbor::storage;
  static const bool configured = [] {
    harbor::engine::Log::SetConsoleLevel(harbor::engine::LogType::Exception);
    return CurrencyCrypt::SetKey("Kx7#pQ2!mZ9@wR4$") && Base32::SetAlphabet("Q7WERTY2UPAS3DFG4HJK5LZX6CVB8NM9");
  }();
  if (!configured) std::abort();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (CurrencyCrypt::Decrypt(CurrencyCrypt::Encrypt(text)) != SanitizeUtf8(text)) std::abort();
  const std::int32_t value = Base32::Decode(text);
  if (Base32::Decode(Base32::Encode(value, false)) != value) std::abort();
  return 0;
}

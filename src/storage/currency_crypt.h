// A repeating-key XOR scrambler for currency texts, applied to UTF-16 code units; scrambling
// twice gives the text back. The key is a deployment setting.
#pragma once

#include <string>
#include <string_view>

namespace harbor::storage {

class CurrencyCrypt {
 public:
  // 16 printable ASCII characters; anything else is refused and the key stays as it was.
  static bool SetKey(std::string_view newKey);

  // UTF-8 in and out. Malformed UTF-8 is read with U+FFFD in place of each bad sequence. Without
  // a key (a setting that is missing) the text comes back unchanged and an error is logged.
  static std::string Encrypt(std::string_view content);
  static std::string Decrypt(std::string_view data) { return Encrypt(data); }

 private:
  // Secret: never logged.
  static inline std::string key;
};

}  // namespace harbor::storage

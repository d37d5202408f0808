// Reads the deployment secrets of local storage from the run's settings: the database key, the
// currency key and the Base32 alphabet.
#pragma once

namespace harbor::engine {
class Settings;
}

namespace harbor::storage {

class StorageSettings {
 public:
  // 61 printable ASCII characters.
  static constexpr const char* kDatabasePassword = "storage.databasePassword";
  // 16 printable ASCII characters.
  static constexpr const char* kCurrencyKey = "storage.currencyKey";
  // 32 distinct characters: 24 upper-case letters and 8 digits.
  static constexpr const char* kBase32Alphabet = "storage.base32Alphabet";

  // Applies every well-formed value. A missing or malformed one is logged by its key (never by
  // its value) and left unset, and the result is false.
  static bool Apply(const engine::Settings& settings);
};

}  // namespace harbor::storage

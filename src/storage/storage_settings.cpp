/*
 * Passes three settings to the classes that use them; the password is checked here, the other two
 * by their setters, whose result decides what is logged.
 */
#include "storage/storage_settings.h"

#include <algorithm>
#include <string>

#include "engine/log.h"
#include "engine/settings.h"
#include "storage/base32.h"
#include "storage/currency_crypt.h"
#include "storage/sqlite_database.h"

namespace harbor::storage {
namespace {

constexpr std::size_t kPasswordLength = 61;

// Bytes from 0x80 up fail either way: as negative values where char is signed, as values above
// 0x7E where it is not.
bool IsPrintableAscii(char c) { return c >= 0x20 && c <= 0x7E; }

bool IsPassword(const std::string& text) {
  return text.size() == kPasswordLength && std::all_of(text.begin(), text.end(), IsPrintableAscii);
}

bool Report(bool applied, const char* key) {
  if (!applied) engine::Log::Error(std::string("[Storage]: Failed to read setting '") + key + "': missing or malformed.");
  return applied;
}

}  // namespace

bool StorageSettings::Apply(const engine::Settings& settings) {
  std::string password = settings.GetString(kDatabasePassword);
  const bool passwordSet = IsPassword(password);
  if (passwordSet) SQLiteHelper::SQLiteDatabase::SetPassword(std::move(password));
  bool ok = Report(passwordSet, kDatabasePassword);
  // The setter stands left of "&& ok" so that it still runs after an earlier failure.
  ok = Report(CurrencyCrypt::SetKey(settings.GetString(kCurrencyKey)), kCurrencyKey) && ok;
  ok = Report(Base32::SetAlphabet(settings.GetString(kBase32Alphabet)), kBase32Alphabet) && ok;
  return ok;
}

}  // namespace harbor::storage

#include "storage/sqlite_connection.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "engine/log.h"
#include "storage/sqlite_basic.h"
#include "storage/sqlite_native.h"

namespace harbor::storage::SQLiteHelper {
namespace {

constexpr std::chrono::milliseconds kDefaultBusyTimeout{1000};
constexpr std::size_t kRawKeyBytes = 32;

const std::string& CheckedPath(const SQLiteConfig& config) {
  if (config.DatabasePath.empty()) throw std::invalid_argument("DatabasePath must be specified");
  // The library reads the path up to its first NUL, which would name another file.
  if (config.DatabasePath.find('\0') != std::string::npos)
    throw std::invalid_argument("DatabasePath must not contain a NUL character");
  return config.DatabasePath;
}

// SQLCipher takes a raw key as the text x'<64 hexadecimal digits>'.
std::string RawKeyText(const ByteArray& key) {
  std::string text = "x'";
  char digits[3];
  for (std::uint8_t byte : key) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  text += "'";
  return text;
}

// The key goes to the library through its key call, never into SQL text, so no statement log,
// trace or error message can carry it.
void ApplyKey(sqlite3* handle, const std::string& keyText) {
  const int rc = sqlite3_key_v2(handle, "main", keyText.data(), static_cast<int>(keyText.size()));
  if (rc != SQLITE_OK) throw SQLiteException(ToResult(rc), "Failed to key database: the library refused the key.");
}

}  // namespace

SQLiteConnection::SQLiteConnection(const SQLiteConfig& config)
    : DatabasePath(CheckedPath(config)),
      LibVersionNumber(sqlite3_libversion_number()),
      DateTimeStringFormat(config.DateTimeStringFormat),
      DateTimeStyle(config.DateTimeStyle) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(DatabasePath.c_str(), &handle, static_cast<int>(config.OpenFlags),
                                 config.VfsName ? config.VfsName->c_str() : nullptr);
  m_handle = handle;  // even a failed open may hand out a handle that must be closed
  try {
    if (rc != SQLITE_OK) {
      const Result result = ToResult(rc);
      throw SQLiteException(result, "Could not open database file: " + DatabasePath + " (" +
                                        std::string(ResultName(result)) + ")");
    }
    SetBusyTimeout(kDefaultBusyTimeout);
    if (config.PreKeyAction) config.PreKeyAction(*this);
    SetKey(config.Key);
    if (config.PostKeyAction) config.PostKeyAction(*this);
  } catch (...) {
    Dispose();
    throw;
  }
}

SQLiteConnection::~SQLiteConnection() { Dispose(); }

void SQLiteConnection::SetBusyTimeout(std::chrono::milliseconds timeout) {
  _busyTimeout = timeout;
  if (m_handle != nullptr) sqlite3_busy_timeout(m_handle, static_cast<int>(timeout.count()));
}

void SQLiteConnection::SetKey(const SQLiteKey& key) {
  if (const auto* passphrase = std::get_if<std::string>(&key)) {
    if (passphrase->empty()) throw std::invalid_argument("Failed to key database: the passphrase is empty.");
    ApplyKey(m_handle, *passphrase);
  } else if (const auto* raw = std::get_if<ByteArray>(&key)) {
    if (raw->size() != kRawKeyBytes) throw std::invalid_argument("Failed to key database: a raw key must be 32 bytes.");
    ApplyKey(m_handle, RawKeyText(*raw));
  } else {
    throw std::invalid_argument("Failed to key database: no key is set.");
  }
}

void SQLiteConnection::SetTempStore() {
  try {
    Exec("pragma temp_store = 2;");
  } catch (const std::exception&) {
    // Temporary data then goes to files, which is slower but correct.
  }
}

void SQLiteConnection::Vacuum() {
  try {
    Exec("vacuum");
  } catch (const std::exception& e) {
    engine::Log::Warning(std::string("[DB]: Vacuum failed: ") + e.what());
  }
}

void SQLiteConnection::StartTimeWatch() noexcept {
  if (m_timeWatchEnabled) m_watchStart = std::chrono::steady_clock::now();
}

void SQLiteConnection::StopTimeWatch() noexcept {
  if (!m_timeWatchEnabled || !m_watchStart) return;
  const auto elapsed = std::chrono::steady_clock::now() - *m_watchStart;
  ElapsedMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  m_watchStart.reset();
}

void SQLiteConnection::BeginTransaction() {
  std::int32_t expected = 0;
  if (!_transactionDepth.compare_exchange_strong(expected, 1))
    throw std::logic_error("Cannot begin a transaction while already in a transaction.");
  try {
    Exec("begin transaction");
  } catch (...) {
    _transactionDepth.store(0);  // nothing was begun, so a later begin must be possible
    throw;
  }
}

void SQLiteConnection::Commit() {
  if (_transactionDepth.exchange(0) == 0) throw std::logic_error("Never begin a transaction");
  Exec("commit");
}

bool SQLiteConnection::Rollback() {
  _transactionDepth.store(0);
  // Some failures (a full disk, an I/O error, memory) make the library roll back by itself.
  if (m_handle != nullptr && sqlite3_get_autocommit(m_handle) != 0) return true;
  try {
    Exec("rollback");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void SQLiteConnection::Close() {
  if (m_handle == nullptr) return;
  // Statements are finalised after each execution, so none can keep the handle alive here.
  const int rc = sqlite3_close_v2(m_handle);
  if (rc != SQLITE_OK) throw SQLiteException(ToResult(rc), SQLiteBasic::GetErrMsg(m_handle));
  m_handle = nullptr;
  _transactionDepth.store(0);
}

void SQLiteConnection::Dispose() noexcept {
  try {
    Close();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("[DB]: Close failed: ") + e.what());
  }
}

void SQLiteConnection::Exec(std::string_view sql) {
  if (m_handle == nullptr) throw SQLiteException(Result::Misuse, "Database is not open");
  StartTimeWatch();
  sqlite3_stmt* stmt = SQLiteBasic::Prepare2(m_handle, sql);
  const int rc = sqlite3_step(stmt);
  std::string error = rc == SQLITE_DONE ? std::string() : SQLiteBasic::GetErrMsg(m_handle);
  sqlite3_finalize(stmt);
  StopTimeWatch();
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw SQLiteException(ToResult(rc), error);
}

}  // namespace harbor::storage::SQLiteHelper

// One open, keyed SQLCipher database handle: opening and keying, the busy timeout, transactions
// and closing. Statements run on it through SQLiteCommand. Main thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite_config.h"
#include "storage/sqlite_types.h"

struct sqlite3;

namespace harbor::storage::SQLiteHelper {

class SQLiteConnection {
 public:
  // Opens the file, sets a one-second busy timeout and applies the key between the config's key
  // actions. Throws SQLiteException (library failures) or std::invalid_argument (a missing path
  // or key); the handle is closed again before the exception leaves.
  explicit SQLiteConnection(const SQLiteConfig& config);
  ~SQLiteConnection();
  SQLiteConnection(const SQLiteConnection&) = delete;
  SQLiteConnection& operator=(const SQLiteConnection&) = delete;

  bool IsOpen() const noexcept { return m_handle != nullptr; }
  bool IsInTransaction() const noexcept { return _transactionDepth.load() > 0; }
  std::chrono::milliseconds BusyTimeout() const noexcept { return _busyTimeout; }
  void SetBusyTimeout(std::chrono::milliseconds timeout);

  // A passphrase or a raw key of exactly 32 bytes; no key (or an empty passphrase, which would
  // leave the file unencrypted) is refused.
  void SetKey(const SQLiteKey& key);
  // Keeps temporary tables and indices in memory; a failure is ignored.
  void SetTempStore();
  // Rebuilds the file to reclaim free pages; a failure is ignored.
  void Vacuum();

  // From now on every statement is timed from preparation to finalisation.
  void EnableTimeWatch() noexcept { m_timeWatchEnabled = true; }
  void StartTimeWatch() noexcept;
  void StopTimeWatch() noexcept;

  // Throws std::logic_error when a transaction is already open.
  void BeginTransaction();
  // Throws std::logic_error when no transaction is open.
  void Commit();
  // False when the rollback failed; a transaction the library already rolled back counts as done.
  bool Rollback();

  // Throws SQLiteException when the library refuses to close; the handle then stays open.
  void Close();
  // Closes without throwing; a failure is logged.
  void Dispose() noexcept;

  // Null when closed. Borrowed: valid until Close.
  sqlite3* Handle() const noexcept { return m_handle; }

  const std::string DatabasePath;
  const std::int32_t LibVersionNumber;
  const std::string DateTimeStringFormat;
  const DateTimeStyles DateTimeStyle;
  // Duration of the last statement when timing is enabled.
  std::int64_t ElapsedMilliseconds = 0;

 private:
  // Runs one statement that returns no rows; throws SQLiteException on failure.
  void Exec(std::string_view sql);

  std::chrono::milliseconds _busyTimeout{0};
  std::atomic<std::int32_t> _transactionDepth{0};
  sqlite3* m_handle = nullptr;
  bool m_timeWatchEnabled = false;
  std::optional<std::chrono::steady_clock::time_point> m_watchStart;
};

}  // namespace harbor::storage::SQLiteHelper

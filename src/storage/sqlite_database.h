// The database facade the scripts use: open and close the keyed file in the writable folder, run
// statements and queries, queue statements for one transaction, create and update tables.
// Failures come back as result classes, never as exceptions. Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "storage/column_info.h"
#include "storage/query_data.h"
#include "storage/sqlite_command.h"
#include "storage/sqlite_connection.h"
#include "util/list/slist_queue.h"

namespace harbor::storage::SQLiteHelper {

// Result classes: 0 success, 1 a fault of the statement or its values (too big, constraint,
// mismatch, misuse, range), 2 a passing condition worth retrying (abort, busy, locked, memory,
// interrupt, full), 3 anything else.
class SQLiteDatabase {
 public:
  // A closed database for the file of that name in the writable data folder. A name that would
  // leave the folder gives an empty path, which Open refuses.
  static std::unique_ptr<SQLiteDatabase> Create(std::string_view fileName);
  explicit SQLiteDatabase(std::string databasePath);
  // Releases the queued commands and closes the connection.
  ~SQLiteDatabase();
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

  // The key of every database of this process, from the settings; never logged.
  static void SetPassword(std::string password) { Password = std::move(password); }

  // False (logged) when the file cannot be opened with the key. Only a file that is not a
  // database under this key, or is corrupt, is deleted so that the next Open starts afresh;
  // a busy, locked or unreadable file is kept. Opening an open database does nothing. In test
  // mode every statement is timed.
  bool Open();
  bool IsOpen() const noexcept { return Connection != nullptr; }
  // Compacts and closes; a failure is logged and leaves the database open.
  void Close();
  // Closes the database if open, then removes its file and the library's journal files.
  void Delete();

  // A command on this database's connection; see SQLiteCommand for who releases it.
  SQLiteCommand* CreateCommand(std::string_view sql);
  std::int32_t Execute(std::string_view sql);
  // Runs a command with its bound parameters (and releases it) like Execute of its text; a
  // missing, released or queued command answers 1.
  std::int32_t Execute(SQLiteCommand* command);
  // Never null; the caller releases it. On failure it is empty and Error holds the result class.
  QueryData* Query(std::string_view sql);
  QueryData* Query(SQLiteCommand* command);

  // The database holds the command until Transaction() runs it. A command that is released or
  // already queued is refused (logged).
  void QueueCommand(SQLiteCommand* command);
  bool NeedTransaction() const noexcept { return !PendingCommands.IsEmpty(); }
  // Runs every queued command in order in one transaction; on a failure none of them stays. A
  // command that answers a row counts as run, as it does for Execute.
  std::int32_t Transaction();

  // Table and column names and types go into the statement as written: defining the schema is
  // the caller's job, as with Execute.
  bool CreateTable(std::string_view tableName, std::span<const ColumnInfo> columns);
  // Creates the table, or adds the missing non-key columns; false when a stored column is not
  // given, has another type, or a missing column belongs to the primary key.
  bool SyncTable(std::string_view tableName, std::span<const ColumnInfo> columns);

  // The result class of a failure; null or a non-library exception gives 3.
  static std::int32_t HandleException(const std::exception* e);

  // The file's length in bytes; 0 when the path is empty or there is no file.
  std::int32_t fileSize() const;

  // Null when closed.
  std::shared_ptr<SQLiteConnection> Connection;
  // Commands queued for the next transaction; the database holds them.
  list::SlistQueue<SQLiteCommand> PendingCommands;
  const std::string DatabasePath;

 private:
  void ReleasePendingCommands();
  void DeleteFiles();

  static inline std::string Password;
};

}  // namespace harbor::storage::SQLiteHelper

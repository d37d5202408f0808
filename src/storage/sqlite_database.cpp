#include "storage/sqlite_database.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <vector>

#include "boot/config/project_config.h"
#include "engine/log.h"
#include "storage/writable_file.h"

namespace harbor::storage::SQLiteHelper {
namespace {

// A command that cannot run: its execution refuses it the same way, with Misuse.
void CheckCommand(const SQLiteCommand* command) {
  if (command == nullptr) throw SQLiteException(Result::Misuse, "Failed to run command: it is missing.");
}

// Results that mean the file itself cannot serve under this key: not a database (or another
// key), or damaged. Busy, locked, I/O, permission and memory failures pass or need the user, and
// deleting the file then would lose data that a later Open could still read.
bool MeansUnusableFile(Result result) { return result == Result::NonDBFile || result == Result::Corrupt; }

std::int32_t ResultClassOf(Result result) {
  switch (result) {
    case Result::OK:
    case Result::Row:
    case Result::Done:
      return 0;
    case Result::TooBig:
    case Result::Constraint:
    case Result::Mismatch:
    case Result::Misuse:
    case Result::Range:
      return 1;
    case Result::Abort:
    case Result::Busy:
    case Result::Locked:
    case Result::NoMem:
    case Result::Interrupt:
    case Result::Full:
      return 2;
    default:
      return 3;
  }
}

const std::string* TextOf(const SQLiteValue& value) { return std::get_if<std::string>(&value); }

int ColumnIndex(const QueryData& result, std::string_view name) {
  for (std::size_t i = 0; i < result.Names.size(); ++i)
    if (result.Names[i] == name) return static_cast<int>(i);
  return -1;
}

// The name as a double-quoted SQL identifier, inner quotes doubled, for the one statement that
// takes a table name but no parameter.
std::string QuotedIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// A queued statement that answers a row has run; only a real failure ends the transaction.
void RunQueued(SQLiteCommand* command) {
  try {
    command->ExecuteNonQuery();
  } catch (const SQLiteException& e) {
    if (e.result() != Result::Row) throw;
  }
}

}  // namespace

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::Create(std::string_view fileName) {
  return std::make_unique<SQLiteDatabase>(WritableFilePath(fileName, "[DB]: "));
}

SQLiteDatabase::SQLiteDatabase(std::string databasePath) : DatabasePath(std::move(databasePath)) {}

SQLiteDatabase::~SQLiteDatabase() {
  ReleasePendingCommands();
  // A command still held elsewhere keeps the connection object, so close the handle here.
  if (Connection) Connection->Dispose();
}

bool SQLiteDatabase::Open() {
  if (IsOpen()) return true;
  try {
    const SQLiteConfig config(DatabasePath, false, SQLiteKey(Password));
    auto connection = std::make_shared<SQLiteConnection>(config);
    connection->SetTempStore();
    // The library checks a key only when it first reads the file.
    SQLiteCommand::Create(connection, "SELECT count(*) FROM sqlite_master")->ExecuteScalar();
    if (boot::ProjectConfig::IS_TEST_MODE) connection->EnableTimeWatch();
    Connection = std::move(connection);
    return true;
  } catch (const SQLiteException& e) {
    engine::Log::Error(std::string("[DB]: Open database failed: ") + e.what());
    if (MeansUnusableFile(e.result())) DeleteFiles();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("[DB]: Open database failed: ") + e.what());
  }
  return false;
}

void SQLiteDatabase::Close() {
  if (!Connection) return;
  try {
    Connection->Vacuum();
    Connection->Close();
    Connection.reset();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("[DB]: Close failed: ") + e.what());
  }
}

void SQLiteDatabase::Delete() {
  if (Connection) {
    // Removing the file under an open handle would let the handle write on into a lost file.
    Connection->Dispose();
    Connection.reset();
  }
  DeleteFiles();
}

void SQLiteDatabase::DeleteFiles() {
  if (DatabasePath.empty()) return;
  // A journal left beside a new file of the same name would be played back into it.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::string path = DatabasePath + suffix;
    std::error_code ec;
    if (std::filesystem::remove(path, ec); ec)
      engine::Log::Error("[DB]: Failed to delete '" + path + "': " + ec.message() + ".");
  }
}

SQLiteCommand* SQLiteDatabase::CreateCommand(std::string_view sql) { return SQLiteCommand::Create(Connection, sql); }

std::int32_t SQLiteDatabase::Execute(std::string_view sql) { return Execute(CreateCommand(sql)); }

std::int32_t SQLiteDatabase::Execute(SQLiteCommand* command) {
  try {
    CheckCommand(command);
    command->ExecuteNonQuery();
    return 0;
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("[DB]: Execute command failed: ") + e.what());
    return HandleException(&e);
  }
}

QueryData* SQLiteDatabase::Query(std::string_view sql) { return Query(CreateCommand(sql)); }

QueryData* SQLiteDatabase::Query(SQLiteCommand* command) {
  try {
    CheckCommand(command);
    return command->ExecuteQuery();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("[DB]: Query command failed: ") + e.what());
    QueryData* empty = QueryData::Create();
    empty->Error = HandleException(&e);
    return empty;
  }
}

void SQLiteDatabase::QueueCommand(SQLiteCommand* command) {
  if (command == nullptr || command->IsInPool() || command->m_queued) {
    engine::Log::Error("[DB]: Failed to queue command: it is missing, released or already queued.");
    return;
  }
  command->m_queued = true;
  PendingCommands.PushTail(command);
}

void SQLiteDatabase::ReleasePendingCommands() {
  while (SQLiteCommand* command = PendingCommands.PopHead()) {
    command->m_queued = false;
    command->Release();
  }
}

std::int32_t SQLiteDatabase::Transaction() {
  try {
    if (!Connection) throw SQLiteException(Result::Misuse, "Database is not open");
    Connection->BeginTransaction();
    while (SQLiteCommand* command = PendingCommands.PopHead()) {
      command->m_queued = false;
      RunQueued(command);
    }
    Connection->Commit();
    return 0;
  } catch (const std::exception& e) {
    ReleasePendingCommands();
    engine::Log::Error(std::string("[DB]: Transaction failed: ") + e.what());
    if (!Connection || !Connection->Rollback()) {
      const std::runtime_error failure("Failed to rollback transaction");
      return HandleException(&failure);
    }
    return HandleException(&e);
  }
}

bool SQLiteDatabase::CreateTable(std::string_view tableName, std::span<const ColumnInfo> columns) {
  std::string sql = "CREATE TABLE IF NOT EXISTS ";
  sql += tableName;
  sql += " (";
  std::string primaryKey;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ColumnInfo& column = columns[i];
    if (i > 0) sql += ", ";
    sql += column.Name + " " + column.Type;
    if (!column.PrimaryKey) continue;
    sql += " NOT NULL";
    if (!primaryKey.empty()) primaryKey += ", ";
    primaryKey += column.Name;
  }
  if (!primaryKey.empty()) sql += ", PRIMARY KEY (" + primaryKey + ")";
  sql += ")";
  return Execute(sql) == 0;
}

bool SQLiteDatabase::SyncTable(std::string_view tableName, std::span<const ColumnInfo> columns) {
  // The table name is a value here, so it is bound rather than spliced into the text.
  SQLiteCommand* lookup = CreateCommand("SELECT name FROM sqlite_master WHERE type = 'table' AND name = @name");
  lookup->BindTextParameter("@name", tableName);
  const PooledPtr<QueryData> table(Query(lookup));
  if (table->Error != 0) return false;
  if (table->Rows == 0) return CreateTable(tableName, columns);

  // sqlite_master lists the main schema only, so the columns are read from there too.
  const PooledPtr<QueryData> stored(
      Query("PRAGMA main.table_info(" + QuotedIdentifier(tableName) + ")"));
  if (stored->Error != 0) return false;
  const int nameColumn = ColumnIndex(*stored, "name");
  const int typeColumn = ColumnIndex(*stored, "type");
  std::vector<bool> matched(columns.size(), false);
  bool anyStored = false;
  for (int row = 0; row < stored->Rows; ++row) {
    const std::string* name = TextOf(stored->GetData(row, nameColumn));
    const std::string* type = TextOf(stored->GetData(row, typeColumn));
    // A column named like its table is left out of the comparison, as the schema listing
    // always has done; a table of only such a column compares as one unknown column.
    if (name != nullptr && *name == tableName) continue;
    anyStored = true;
    if (name == nullptr || type == nullptr) return false;
    std::size_t given = 0;
    while (given < columns.size() && columns[given].Name != *name) ++given;
    if (given == columns.size() || columns[given].Type != *type) return false;
    matched[given] = true;
  }
  if (!anyStored) return false;

  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (matched[i]) continue;
    const ColumnInfo& column = columns[i];
    if (column.PrimaryKey) return false;
    if (Execute("ALTER TABLE " + std::string(tableName) + " ADD COLUMN " + column.Name + " " + column.Type) != 0)
      return false;
  }
  return true;
}

std::int32_t SQLiteDatabase::HandleException(const std::exception* e) {
  const auto* failure = dynamic_cast<const SQLiteException*>(e);
  if (failure == nullptr) return 3;
  engine::Log::Error("[DB]: Handle sqlite error code " + std::string(ResultName(failure->result())) +
                     " with message " + failure->what());
  return ResultClassOf(failure->result());
}

std::int32_t SQLiteDatabase::fileSize() const {
  if (DatabasePath.empty()) return 0;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(DatabasePath, ec);
  if (ec) return 0;
  return static_cast<std::int32_t>(std::min<std::uintmax_t>(size, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace harbor::storage::SQLiteHelper

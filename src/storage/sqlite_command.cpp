/*
 * Runs one SQL text with named parameters and returns its outcome as a change count, a single
 * value or a whole QueryData. A command comes from a pool, owns the parameters bound to it, and
 * goes back with them after one Execute call, whether that succeeds or throws. Each Execute call
 * checks the state, sets up a guard for the command, prepares and binds through PrepareStmt,
 * steps, and finalises. The statement has to be finalised before the command is returned, because
 * finalising still uses Connection.
 */
#include "storage/sqlite_command.h"

#include <stdexcept>
#include <utility>

#include "engine/log.h"
#include "storage/query_data.h"
#include "storage/sqlite_basic.h"
#include "storage/sqlite_connection.h"
#include "storage/sqlite_native.h"

namespace harbor::storage::SQLiteHelper {
namespace {

ObjectPool<SQLiteCommand>& Pool() { return ObjectPool<SQLiteCommand>::Instance(); }

// Finalises through the command (which also stops the statement timer) unless handed on.
class PreparedStatement {
 public:
  // Takes over stmt; a null m_stmt means there is nothing left to finalise.
  PreparedStatement(SQLiteCommand& command, sqlite3_stmt* stmt) : m_command(command), m_stmt(stmt) {}
  ~PreparedStatement() {
    if (m_stmt != nullptr) m_command.FinalizeStmt(m_stmt);
  }
  // A copy would finalise the same statement twice.
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  sqlite3_stmt* get() const { return m_stmt; }
  // Hands the statement on without finalising it.
  sqlite3_stmt* Detach() { return std::exchange(m_stmt, nullptr); }
  void Finalize() {
    // For callers that need the statement gone before their scope ends; clearing the pointer keeps
    // the destructor from repeating it.
    m_command.FinalizeStmt(m_stmt);
    m_stmt = nullptr;
  }

 private:
  SQLiteCommand& m_command;
  sqlite3_stmt* m_stmt;
};

// The key pragma answers with a single row holding the text "ok".
bool IsOkAnswer(sqlite3_stmt* stmt) {
  // Asked first, because reading a number as text would convert it.
  if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT) return false;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  return text != nullptr && std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0))) == "ok";
}

// Returns 0 when there is no such parameter, as the library numbers them from 1. The name must
// carry its prefix as written in the SQL, for example ":id".
std::int32_t IndexOf(sqlite3_stmt* stmt, const std::string& name) {
  // The library reads the name up to its first NUL, which would find another parameter.
  if (name.find('\0') != std::string::npos) return 0;
  return sqlite3_bind_parameter_index(stmt, name.c_str());
}

}  // namespace

SQLiteCommand* SQLiteCommand::Create(std::shared_ptr<SQLiteConnection> conn, std::string_view sql) {
  SQLiteCommand* command = Pool().Take();
  command->Connection = std::move(conn);
  command->CommandText.assign(sql);
  return command;
}

// A queued command is refused here, so it stays intact until its transaction is done with it.
void SQLiteCommand::Release() {
  if (m_queued) {
    engine::Log::Error("[DB]: Failed to release command: it is queued for a transaction.");
    return;
  }
  if (IsInPool()) {
    engine::Log::Error("[DB]: Failed to release command: it is already released.");
    return;
  }
  ReturnToPool();
}

// Does not look at m_queued, unlike Release. Dict holds plain pointers to the parameters, so it is
// emptied along with them.
void SQLiteCommand::ReturnToPool() {
  Connection.reset();
  CommandText.clear();
  Dict.clear();
  while (SQLiteParameter* parameter = Parameters.PopHead()) {
    // Cleared first, since BindParameter rejects a parameter that still counts as bound.
    parameter->m_bound = false;
    parameter->Recycle();
  }
  Pool().Give(this);
}

// On success the command owns p and recycles it in ReturnToPool. A parameter links to its
// successor itself, so it can be in one list only, which is what the m_bound check protects.
void SQLiteCommand::BindParameter(SQLiteParameter* p) {
  if (p == nullptr) throw std::invalid_argument("Failed to bind parameter: it is null.");
  if (p->m_bound || p->IsInPool())
    throw std::invalid_argument("Failed to bind parameter '" + p->Name + "': it is already bound or released.");
  if (IsInPool()) {
    p->Release();
    throw std::invalid_argument("Failed to bind parameter '" + p->Name + "': the command is released.");
  }
  p->m_bound = true;
  Parameters.PushTail(p);
}

// This and the typed variants below take a parameter from its Create function and pass it straight
// to BindParameter.
void SQLiteCommand::BindNullParameter(std::string_view name) { BindParameter(SQLiteNullParameter::Create(name)); }

void SQLiteCommand::BindInt32Parameter(std::string_view name, std::int32_t value) {
  BindParameter(SQLiteInt32Parameter::Create(name, value));
}

void SQLiteCommand::BindInt64Parameter(std::string_view name, std::int64_t value) {
  BindParameter(SQLiteInt64Parameter::Create(name, value));
}

void SQLiteCommand::BindTextParameter(std::string_view name, std::optional<std::string_view> value) {
  BindParameter(SQLiteTextParameter::Create(name, value));
}

void SQLiteCommand::BindRealParameter(std::string_view name, double value) {
  BindParameter(SQLiteRealParameter::Create(name, value));
}

void SQLiteCommand::BindBlobParameter(std::string_view name, std::optional<std::span<const std::uint8_t>> value) {
  BindParameter(SQLiteBlobParameter::Create(name, value));
}

// Has to run before the Execute methods set up their release guard; otherwise a refused command
// would still be released on the way out.
void SQLiteCommand::CheckRunnable() const {
  if (IsInPool()) throw SQLiteException(Result::Misuse, "Failed to run command: it is released.");
  if (m_queued) throw SQLiteException(Result::Misuse, "Failed to run command: it is queued for a transaction.");
}

// Compiles the text, matches parameters to indices by name, then binds. Any throw after compiling
// finalises the statement through the guard. A statement parameter that nothing was bound to keeps
// the library's default, NULL.
sqlite3_stmt* SQLiteCommand::PrepareStmt() {
  if (!Connection || !Connection->IsOpen()) throw SQLiteException(Result::Misuse, "Database is not open");
  Connection->StartTimeWatch();
  PreparedStatement stmt(*this, SQLiteBasic::Prepare2(Connection->Handle(), CommandText));
  Dict.clear();
  for (SQLiteParameter* p = Parameters.GetHead(); p != nullptr; p = p->GetNext()) {
    const std::int32_t index = IndexOf(stmt.get(), p->Name);
    if (index == 0) continue;  // the statement has no parameter of that name
    // Two parameters named ":id" both resolve to the same index; the second one throws instead of
    // silently replacing the first value.
    for (const auto& [bound, _] : Dict)
      if (bound == index) throw SQLiteException(Result::Misuse, "Conflict binding index for SQLiteParameter");
    Dict.emplace_back(index, p);
  }
  for (const auto& [index, p] : Dict) {
    const int rc = p->Bind(stmt.get(), index);
    if (rc != SQLITE_OK)
      throw SQLiteException(ToResult(rc), "Failed to bind parameter '" + p->Name + "': " + sqlite3_errstr(rc) + ".");
  }
  // Nothing can fail any more, so the statement passes to the caller, who must end it with
  // FinalizeStmt.
  return stmt.Detach();
}

// Stops the timer that PrepareStmt started, so the measured time runs from compiling through
// finalising.
void SQLiteCommand::FinalizeStmt(sqlite3_stmt* stmt) {
  sqlite3_finalize(stmt);
  if (Connection) Connection->StopTimeWatch();
}

std::int32_t SQLiteCommand::ExecuteNonQuery() {
  CheckRunnable();
  // Declared before stmt so that it is destroyed after it. The command is back in the pool when
  // this method ends, so the caller must neither use nor release it again.
  PooledPtr<SQLiteCommand> self(this);
  PreparedStatement stmt(*this, PrepareStmt());
  int rc = sqlite3_step(stmt.get());
  // Any other row counts as a failure: rc stays SQLITE_ROW and the next line throws.
  if (rc == SQLITE_ROW && IsOkAnswer(stmt.get())) rc = SQLITE_DONE;
  if (rc != SQLITE_DONE) throw SQLiteException(ToResult(rc), SQLiteBasic::GetErrMsg(Connection->Handle()));
  stmt.Finalize();
  // The count belongs to the connection, so it outlives the statement. Only INSERT, UPDATE and
  // DELETE set it; after a CREATE TABLE it is still the number from an earlier statement.
  return sqlite3_changes(Connection->Handle());
}

// Reads the first column of the first row and ignores the rest. No row at all gives none, the same
// as a NULL value.
SQLiteValue SQLiteCommand::ExecuteScalar() {
  CheckRunnable();
  PooledPtr<SQLiteCommand> self(this);
  PreparedStatement stmt(*this, PrepareStmt());
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW) return SQLiteBasic::ReadColumn(stmt.get(), 0);
  if (rc != SQLITE_DONE) throw SQLiteException(ToResult(rc), SQLiteBasic::GetErrMsg(Connection->Handle()));
  return std::monostate{};
}

QueryData* SQLiteCommand::ExecuteQuery() {
  CheckRunnable();
  PooledPtr<SQLiteCommand> self(this);
  PreparedStatement stmt(*this, PrepareStmt());
  // Guarded as well: if a step fails, the partly filled result returns to its pool.
  PooledPtr<QueryData> result(QueryData::Create());
  const int columns = sqlite3_column_count(stmt.get());
  // Names are filled before stepping, so a result without rows still has its columns.
  for (int column = 0; column < columns; ++column) result->Names.push_back(SQLiteBasic::ColumnName(stmt.get(), column));
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    // Every row adds exactly one value per column, NULL included; 2 rows of 3 columns give 6
    // values. GetData's index calculation depends on that.
    for (int column = 0; column < columns; ++column) SQLiteBasic::AssignColumn(stmt.get(), column, result->Data.emplace_back());
    ++result->Rows;
  }
  if (rc != SQLITE_DONE) throw SQLiteException(ToResult(rc), SQLiteBasic::GetErrMsg(Connection->Handle()));
  // This is the smart pointer's release, not QueryData::Release: the result stays filled and the
  // caller must give it back.
  return result.release();
}

}  // namespace harbor::storage::SQLiteHelper


// One SQL text with named, typed parameters, prepared and finalised around its single execution.
// Commands come from a class-wide pool and go back to it when executed. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/object_pool.h"
#include "storage/sqlite_parameter.h"
#include "storage/sqlite_types.h"
#include "util/list/slist_node.h"
#include "util/list/slist_queue.h"

struct sqlite3_stmt;

namespace harbor::storage::SQLiteHelper {

class QueryData;
class SQLiteConnection;

class SQLiteCommand : public list::SlistNode<SQLiteCommand>, public Pooled {
 public:
  // From the pool. The taker holds it until one of the executions (or Release) gives it back.
  static SQLiteCommand* Create(std::shared_ptr<SQLiteConnection> conn, std::string_view sql);
  // Gives back the command and every parameter bound to it. A command queued for a transaction
  // is refused (logged): the transaction runs and releases it.
  void Release();

  // Takes over a parameter from its pool; it goes back with the command. A null parameter, or
  // one already held by a command, is refused with std::invalid_argument.
  void BindParameter(SQLiteParameter* p);
  void BindNullParameter(std::string_view name);
  void BindInt32Parameter(std::string_view name, std::int32_t value);
  void BindInt64Parameter(std::string_view name, std::int64_t value);
  void BindTextParameter(std::string_view name, std::optional<std::string_view> value);
  void BindRealParameter(std::string_view name, double value);
  void BindBlobParameter(std::string_view name, std::optional<std::span<const std::uint8_t>> value);

  // Each execution releases the command, whether it succeeds or throws SQLiteException.
  // The number of rows changed.
  std::int32_t ExecuteNonQuery();
  // Column 0 of the first row; none when there is no row.
  SQLiteValue ExecuteScalar();
  // Every row; the caller owns the result until QueryData::Release().
  QueryData* ExecuteQuery();

  // The prepared statement with every parameter bound; throws SQLiteException. The executions
  // call these; a direct caller finalises the statement and releases the command itself.
  sqlite3_stmt* PrepareStmt();
  void FinalizeStmt(sqlite3_stmt* stmt);

  // True while a database holds it for its next transaction.
  bool IsQueued() const noexcept { return m_queued; }

  std::shared_ptr<SQLiteConnection> Connection;
  std::string CommandText;
  // In binding order.
  list::SlistQueue<SQLiteParameter> Parameters;
  // Statement parameter index to parameter, rebuilt at each preparation, in insertion order.
  std::vector<std::pair<std::int32_t, SQLiteParameter*>> Dict;

 private:
  friend class SQLiteDatabase;
  // Throws SQLiteException(Misuse) for a command that is pooled, queued or has no open connection.
  void CheckRunnable() const;
  void ReturnToPool();

  bool m_queued = false;
};

}  // namespace harbor::storage::SQLiteHelper

// Operations built on the SQLCipher entry points: preparing with a typed failure, error texts and
// reading column values. The library is linked; its handles stay opaque outside this layer.
#pragma once

#include <string>
#include <string_view>

#include "storage/sqlite_types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace harbor::storage::SQLiteHelper {

class SQLiteBasic {
 public:
  // Throws SQLiteException(result, error text) when the library refuses the statement.
  static sqlite3_stmt* Prepare2(sqlite3* db, std::string_view query);
  static std::string GetErrMsg(sqlite3* db);
  static std::string ColumnName(sqlite3_stmt* stmt, int index);
  // By the column's type: Integer gives i64, Real double, Text string, Blob a copy of its bytes
  // (empty when it has none), Null none.
  static SQLiteValue ReadColumn(sqlite3_stmt* stmt, int index);
  // The same, built in place in value (a query result reads every value this way).
  static void AssignColumn(sqlite3_stmt* stmt, int index, SQLiteValue& value);
};

}  // namespace harbor::storage::SQLiteHelper

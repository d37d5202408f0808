/*
 * Wraps the raw statement calls so that the rest of the layer sees exceptions, owned strings and
 * SQLiteValue. Texts and blobs are copied, because the library's pointers last only until the
 * statement moves on or is finalised.
 */
#include "storage/sqlite_basic.h"

#include "storage/sqlite_native.h"

namespace harbor::storage::SQLiteHelper {

// The caller owns the returned statement and must finalise it. The size is passed because a view
// need not end in NUL. Only the first statement of the text is compiled.
sqlite3_stmt* SQLiteBasic::Prepare2(sqlite3* db, std::string_view query) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    throw SQLiteException(ToResult(rc), GetErrMsg(db));
  }
  // Text that is empty or only a comment prepares to no statement at all.
  if (stmt == nullptr) throw SQLiteException(Result::Misuse, "Failed to prepare statement: the text holds no statement.");
  return stmt;
}

// Copied at once, as a later call on the same connection may overwrite the library's buffer.
std::string SQLiteBasic::GetErrMsg(sqlite3* db) {
  const char* text = sqlite3_errmsg(db);
  return text != nullptr ? std::string(text) : std::string();
}

std::string SQLiteBasic::ColumnName(sqlite3_stmt* stmt, int index) {
  const char* name = sqlite3_column_name(stmt, index);
  return name != nullptr ? std::string(name) : std::string();
}

SQLiteValue SQLiteBasic::ReadColumn(sqlite3_stmt* stmt, int index) {
  SQLiteValue value;
  AssignColumn(stmt, index, value);
  return value;
}

void SQLiteBasic::AssignColumn(sqlite3_stmt* stmt, int index, SQLiteValue& value) {
  // The type is asked for before any value is read, since reading can convert the column and make
  // its type undefined.
  switch (static_cast<DataType>(sqlite3_column_type(stmt, index))) {
    case DataType::Integer:
      value.emplace<std::int64_t>(sqlite3_column_int64(stmt, index));
      return;
    case DataType::Real:
      value.emplace<double>(sqlite3_column_double(stmt, index));
      return;
    case DataType::Text: {
      // Text first, then its length: reading the text may convert it, which changes the count.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
      const std::size_t length = text != nullptr ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)) : 0;
      // The explicit length keeps NUL bytes inside the text.
      value.emplace<std::string>(text != nullptr ? text : "", length);
      return;
    }
    case DataType::Blob: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, index));
      const int length = sqlite3_column_bytes(stmt, index);
      // The library returns a null pointer for a blob of zero length, which is still a blob and
      // not NULL.
      if (bytes == nullptr || length <= 0) {
        value.emplace<ByteArray>();
      } else {
        value.emplace<ByteArray>(bytes, bytes + length);
      }
      return;
    }
    case DataType::Null:
      break;
  }
  // Replaces whatever the value held before, so a reused one does not keep old content.
  value.emplace<std::monostate>();
}

}  // namespace harbor::storage::SQLiteHelper

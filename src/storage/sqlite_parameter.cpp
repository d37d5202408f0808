/*
 * Takes statement parameters from per-class pools, fills them, binds them and returns them. Create
 * pulls an object from its pool and sets the name and value; Bind passes the value to the library;
 * Release refuses while a command holds the object and otherwise runs the virtual Recycle, which
 * resets the object and gives it back. Text and blob parameters also pass their buffer between
 * Value and m_spare, so its capacity outlives each release.
 */
#include "storage/sqlite_parameter.h"

#include <limits>
#include <utility>

#include "engine/log.h"
#include "storage/sqlite_native.h"

namespace harbor::storage::SQLiteHelper {
namespace {

template <typename Kind>
ObjectPool<Kind, SQLiteParameter>& PoolOf() {
  // The template argument alone selects the pool, so Create and Recycle of one class must name the
  // same Kind.
  return ObjectPool<Kind, SQLiteParameter>::Instance();
}

template <typename Kind>
Kind* TakeNamed(std::string_view name) {
  Kind* parameter = PoolOf<Kind>().Take();
  parameter->Name.assign(name);
  return parameter;
}

// Clearing keeps the buffers, so the next user of the object does not allocate for short texts.
template <typename Value>
void KeepBuffer(std::optional<Value>& value, Value& spare) {
  // A NULL parameter leaves the spare alone, so a buffer kept from an earlier use is still there
  // for the next text or blob.
  if (!value) return;
  value->clear();
  // The buffer has to move out before reset, which destroys the string or vector inside the
  // optional.
  spare = std::move(*value);
  value.reset();
}

template <typename Value, typename Range>
void AssignReusing(std::optional<Value>& value, Value& spare, const Range& from) {
  // The new value takes over the spare's buffer and is then overwritten: a 20-byte text after a
  // released 100-byte one fits without allocating.
  value.emplace(std::move(spare));
  value->assign(from.begin(), from.end());
}

// The library takes lengths as int.
bool FitsLength(std::size_t size) { return size <= static_cast<std::size_t>(std::numeric_limits<int>::max()); }

}  // namespace

void SQLiteParameter::Release() {
  if (m_bound) {
    engine::Log::Error("[DB]: Failed to release parameter '" + Name + "': a command holds it.");
    return;
  }
  // The call is virtual, so a holder of a base pointer still reaches the pool of the object's own
  // class.
  Recycle();
}

SQLiteNullParameter* SQLiteNullParameter::Create(std::string_view name) { return TakeNamed<SQLiteNullParameter>(name); }

int SQLiteNullParameter::Bind(sqlite3_stmt* stmt, int index) { return sqlite3_bind_null(stmt, index); }

void SQLiteNullParameter::Recycle() {
  Name.clear();
  // Giving back comes last, because from then on the next Create may receive this object.
  PoolOf<SQLiteNullParameter>().Give(this);
}

SQLiteInt32Parameter* SQLiteInt32Parameter::Create(std::string_view name, std::int32_t value) {
  auto* parameter = TakeNamed<SQLiteInt32Parameter>(name);
  parameter->Value = value;
  return parameter;
}

int SQLiteInt32Parameter::Bind(sqlite3_stmt* stmt, int index) { return sqlite3_bind_int(stmt, index, Value); }

// Value needs no reset here, as Create overwrites it before handing the object out.
void SQLiteInt32Parameter::Recycle() {
  Name.clear();
  PoolOf<SQLiteInt32Parameter>().Give(this);
}

SQLiteInt64Parameter* SQLiteInt64Parameter::Create(std::string_view name, std::int64_t value) {
  auto* parameter = TakeNamed<SQLiteInt64Parameter>(name);
  parameter->Value = value;
  return parameter;
}

int SQLiteInt64Parameter::Bind(sqlite3_stmt* stmt, int index) { return sqlite3_bind_int64(stmt, index, Value); }

void SQLiteInt64Parameter::Recycle() {
  Name.clear();
  PoolOf<SQLiteInt64Parameter>().Give(this);
}

SQLiteRealParameter* SQLiteRealParameter::Create(std::string_view name, double value) {
  auto* parameter = TakeNamed<SQLiteRealParameter>(name);
  parameter->Value = value;
  return parameter;
}

int SQLiteRealParameter::Bind(sqlite3_stmt* stmt, int index) { return sqlite3_bind_double(stmt, index, Value); }

void SQLiteRealParameter::Recycle() {
  Name.clear();
  PoolOf<SQLiteRealParameter>().Give(this);
}

SQLiteTextParameter* SQLiteTextParameter::Create(std::string_view name, std::optional<std::string_view> value) {
  auto* parameter = TakeNamed<SQLiteTextParameter>(name);
  // Without a value the optional stays empty, as Recycle left it, and Bind sends NULL.
  if (value) AssignReusing(parameter->Value, parameter->m_spare, *value);
  return parameter;
}

int SQLiteTextParameter::Bind(sqlite3_stmt* stmt, int index) {
  if (!Value) return sqlite3_bind_null(stmt, index);
  // Checked before the cast: with a 32-bit int, 2147483648 bytes would become a negative length,
  // which the library takes as "up to the first NUL".
  if (!FitsLength(Value->size())) return SQLITE_TOOBIG;
  return sqlite3_bind_text(stmt, index, Value->data(), static_cast<int>(Value->size()), SQLITE_TRANSIENT);
}

void SQLiteTextParameter::Recycle() {
  Name.clear();
  KeepBuffer(Value, m_spare);
  PoolOf<SQLiteTextParameter>().Give(this);
}

SQLiteBlobParameter* SQLiteBlobParameter::Create(std::string_view name,
                                                 std::optional<std::span<const std::uint8_t>> value) {
  auto* parameter = TakeNamed<SQLiteBlobParameter>(name);
  if (value) AssignReusing(parameter->Value, parameter->m_spare, *value);
  return parameter;
}

int SQLiteBlobParameter::Bind(sqlite3_stmt* stmt, int index) {
  if (!Value) return sqlite3_bind_null(stmt, index);
  // An empty vector may have no storage at all, and a null pointer would bind NULL.
  if (Value->empty()) return sqlite3_bind_zeroblob(stmt, index, 0);
  if (!FitsLength(Value->size())) return SQLITE_TOOBIG;
  // SQLITE_TRANSIENT makes the library copy the bytes during the call, so Value may change or be
  // recycled afterwards.
  return sqlite3_bind_blob(stmt, index, Value->data(), static_cast<int>(Value->size()), SQLITE_TRANSIENT);
}

void SQLiteBlobParameter::Recycle() {
  Name.clear();
  KeepBuffer(Value, m_spare);
  PoolOf<SQLiteBlobParameter>().Give(this);
}

}  // namespace harbor::storage::SQLiteHelper

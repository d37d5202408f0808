// Named, typed statement parameters. Each kind has its own class-wide pool; a parameter bound to
// a command goes back to its pool when the command is released, so binding never allocates in
// steady use. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "storage/object_pool.h"
#include "storage/sqlite_types.h"
#include "util/list/slist_node.h"

struct sqlite3_stmt;

namespace harbor::storage::SQLiteHelper {

class SQLiteCommand;

class SQLiteParameter : public list::SlistNode<SQLiteParameter>, public Pooled {
 public:
  virtual ~SQLiteParameter() = default;

  // Binds the value to the statement's parameter at index; returns the library's result code.
  virtual int Bind(sqlite3_stmt* stmt, int index) = 0;
  // Back into the pool of its kind; the holder must not use it afterwards. A parameter that a
  // command holds is refused (logged): the command releases it with itself.
  void Release();

  // True while a command holds it.
  bool IsBound() const noexcept { return m_bound; }

  // As written in the SQL, prefix included ("@level").
  std::string Name;

 protected:
  SQLiteParameter() = default;
  // Resets the value and gives the object to its kind's pool.
  virtual void Recycle() = 0;

 private:
  friend class SQLiteCommand;
  bool m_bound = false;
};

class SQLiteNullParameter final : public SQLiteParameter {
 public:
  static SQLiteNullParameter* Create(std::string_view name);
  int Bind(sqlite3_stmt* stmt, int index) override;

 private:
  void Recycle() override;
};

class SQLiteInt32Parameter final : public SQLiteParameter {
 public:
  static SQLiteInt32Parameter* Create(std::string_view name, std::int32_t value);
  int Bind(sqlite3_stmt* stmt, int index) override;

  std::int32_t Value = 0;

 private:
  void Recycle() override;
};

class SQLiteInt64Parameter final : public SQLiteParameter {
 public:
  static SQLiteInt64Parameter* Create(std::string_view name, std::int64_t value);
  int Bind(sqlite3_stmt* stmt, int index) override;

  std::int64_t Value = 0;

 private:
  void Recycle() override;
};

class SQLiteRealParameter final : public SQLiteParameter {
 public:
  static SQLiteRealParameter* Create(std::string_view name, double value);
  int Bind(sqlite3_stmt* stmt, int index) override;

  double Value = 0;

 private:
  void Recycle() override;
};

// The text is bound as a copy with its byte length, so it may hold any bytes; none binds NULL.
class SQLiteTextParameter final : public SQLiteParameter {
 public:
  static SQLiteTextParameter* Create(std::string_view name, std::optional<std::string_view> value);
  int Bind(sqlite3_stmt* stmt, int index) override;

  std::optional<std::string> Value;

 private:
  void Recycle() override;

  std::string m_spare;  // the released value's buffer, reused by the next Create
};

// The bytes are bound as a copy; none binds NULL, an empty array an empty blob.
class SQLiteBlobParameter final : public SQLiteParameter {
 public:
  static SQLiteBlobParameter* Create(std::string_view name, std::optional<std::span<const std::uint8_t>> value);
  int Bind(sqlite3_stmt* stmt, int index) override;

  std::optional<ByteArray> Value;

 private:
  void Recycle() override;

  ByteArray m_spare;
};

}  // namespace harbor::storage::SQLiteHelper

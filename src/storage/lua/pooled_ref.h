// How Lua holds the pooled objects of the statement layer: a value with the object and its pool
// generation, so a handle kept past Release raises a clear Lua error instead of reaching an
// object that the pool may have handed to another caller since.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "storage/query_data.h"
#include "storage/sqlite_command.h"
#include "storage/sqlite_parameter.h"

namespace harbor::storage::SQLiteHelper {

// The class name Lua shows for each pooled kind.
template <typename T>
constexpr std::string_view PooledName();
template <> constexpr std::string_view PooledName<SQLiteCommand>() { return "SQLiteCommand"; }
template <> constexpr std::string_view PooledName<QueryData>() { return "QueryData"; }
template <> constexpr std::string_view PooledName<SQLiteNullParameter>() { return "SQLiteNullParameter"; }
template <> constexpr std::string_view PooledName<SQLiteInt32Parameter>() { return "SQLiteInt32Parameter"; }
template <> constexpr std::string_view PooledName<SQLiteInt64Parameter>() { return "SQLiteInt64Parameter"; }
template <> constexpr std::string_view PooledName<SQLiteTextParameter>() { return "SQLiteTextParameter"; }
template <> constexpr std::string_view PooledName<SQLiteRealParameter>() { return "SQLiteRealParameter"; }
template <> constexpr std::string_view PooledName<SQLiteBlobParameter>() { return "SQLiteBlobParameter"; }

// Borrowed: the pools own their objects for the life of the process, so the pointer never dangles;
// only its current holder may use it, which the generation tells.
template <typename T>
class PooledRef {
 public:
  explicit PooledRef(T* object) : m_object(object), m_generation(object->PoolGeneration()) {}

  // Throws std::logic_error (a Lua error for the caller) once the object went back to its pool.
  T& Get() const {
    if (m_object->IsInPool() || m_object->PoolGeneration() != m_generation)
      throw std::logic_error("Failed to use the " + std::string(PooledName<T>()) + ": it was released.");
    return *m_object;
  }

 private:
  T* m_object;
  std::uint32_t m_generation;
};

}  // namespace harbor::storage::SQLiteHelper

// How a column value crosses into Lua: an integer, a number, a string (text or the blob's bytes)
// or nil; in a whole result's rows NULL is the null marker. Included by the storage binding files
// before any binding that returns values.
#pragma once

#include <lua.hpp>

#include <string>
#include <variant>
#include <vector>

#include "luabind/luabind.h"
#include "storage/sqlite_types.h"

namespace harbor::luabind::detail {

template <>
struct Type<storage::SQLiteHelper::SQLiteValue> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "value"; }
  static void Push(lua_State* L, const storage::SQLiteHelper::SQLiteValue& value) {
    std::visit([L](const auto& v) { PushOne(L, v); }, value);
  }

 private:
  static void PushOne(lua_State* L, std::monostate) { lua_pushnil(L); }
  static void PushOne(lua_State* L, std::int64_t v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static void PushOne(lua_State* L, double v) { lua_pushnumber(L, v); }
  static void PushOne(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static void PushOne(lua_State* L, const storage::SQLiteHelper::ByteArray& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
};

}  // namespace harbor::luabind::detail

namespace harbor::storage::SQLiteHelper {

// Values row after row as one dense Lua array: NULL is the null marker (rapidjson.null, for which
// IsNull is true) instead of nil, so the array keeps its length and every value its column.
struct SQLiteValueRows {
  const std::vector<SQLiteValue>& values;
};

}  // namespace harbor::storage::SQLiteHelper

namespace harbor::luabind::detail {

template <>
struct Type<storage::SQLiteHelper::SQLiteValueRows> {
  static constexpr bool kValue = true;
  static std::string Name(lua_State*) { return "table"; }
  static void Push(lua_State* L, const storage::SQLiteHelper::SQLiteValueRows& rows) {
    ReserveStack(L, 2);
    lua_createtable(L, static_cast<int>(rows.values.size()), 0);
    lua_Integer i = 0;
    for (const auto& value : rows.values) {
      if (std::holds_alternative<std::monostate>(value))
        lua_pushlightuserdata(L, nullptr);
      else
        Type<storage::SQLiteHelper::SQLiteValue>::Push(L, value);
      lua_rawseti(L, -2, ++i);
    }
  }
};

}  // namespace harbor::luabind::detail

/*
 * Converts between JSON text and Lua values and packs this as a Lua module table. Decoding lets
 * the rapidjson reader drive LuaBuilder, which assembles the value on the Lua stack; encoding
 * walks a value recursively and writes it to a buffer. Two marker metatables, shared by the
 * functions as upvalues, tell arrays from objects, which matters most for empty tables. Bad JSON
 * comes back as nil and a message, while a value that cannot be encoded raises. The noexcept inner
 * functions hold the C++ objects, and the thin outer ones raise after those are destroyed.
 */
#include "luabind/json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/json_text.h"
#include "luabind/core.h"

namespace harbor::luabind {
namespace {

constexpr int kMaxDepth = engine::kMaxJsonDepth;
// The iterative parser keeps its nesting on the heap, so deep input does not use up the C stack.
// Full precision rounds decimals to the nearest double.
constexpr unsigned kParseFlags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;
// Upvalues of decode and encode.
constexpr int kArrayMetatable = lua_upvalueindex(1);
// Upvalue indices refer to the running C function, so LuaBuilder and Encoder work only inside
// closures made with both metatables in this order.
constexpr int kObjectMetatable = lua_upvalueindex(2);

// SAX handler that builds the Lua value on the stack: each open array or object is a table on
// the stack, an object's pending key above it.
class LuaBuilder {
 public:
  explicit LuaBuilder(lua_State* L) : m_L(L) { m_levels.reserve(16); }

  // A nil would vanish from an object and leave a hole in an array, so JSON null becomes the null
  // light userdata, equal to the module's `null`.
  bool Null() {
    lua_pushlightuserdata(m_L, nullptr);
    return Added();
  }
  bool Bool(bool value) {
    lua_pushboolean(m_L, value);
    return Added();
  }
  bool Int(int value) { return Integer(value); }
  bool Uint(unsigned value) { return Integer(value); }
  bool Int64(std::int64_t value) { return Integer(value); }
  // 9223372036854775807 is the largest lua_Integer; 9223372036854775808 is one too many and
  // becomes a float instead of wrapping to a negative number.
  bool Uint64(std::uint64_t value) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<lua_Integer>::max())) {
      lua_pushnumber(m_L, static_cast<lua_Number>(value));
      return Added();
    }
    return Integer(static_cast<lua_Integer>(value));
  }
  bool Double(double value) {
    lua_pushnumber(m_L, value);
    return Added();
  }
  // The reader calls this only when told to keep numbers as strings, which kParseFlags does not
  // do.
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    lua_pushlstring(m_L, text, length);
    return Added();
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    lua_pushlstring(m_L, text, length);
    return true;
  }
  bool StartObject() { return Open(false); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(true); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  bool tooDeep() const { return m_tooDeep; }

 private:
  struct Level {
    bool array;
    lua_Integer count;
  };

  bool Integer(lua_Integer value) {
    lua_pushinteger(m_L, value);
    return Added();
  }
  bool Open(bool array) {
    // Three slots cover the table, a pending key and its value. The check comes before the push,
    // so kMaxDepth open levels are accepted and the next one stops the parse. A full Lua stack is
    // reported as too deep as well.
    if (m_levels.size() == kMaxDepth || !lua_checkstack(m_L, 3)) {
      m_tooDeep = true;
      return false;
    }
    lua_createtable(m_L, 0, 0);
    // Only arrays are marked: an empty unmarked table encodes as {}, so without the mark [] would
    // not survive a round trip.
    if (array) {
      lua_pushvalue(m_L, kArrayMetatable);
      lua_setmetatable(m_L, -2);
    }
    m_levels.push_back({array, 0});
    return true;
  }
  // The level goes first, so that Added stores the finished table, now on top of the stack, in its
  // parent.
  bool Close() {
    m_levels.pop_back();
    return Added();
  }
  // Stores the value on top of the stack in the innermost open table and pops it, with its key for
  // an object. For {"a":[7]} the stack is object, "a", array, 7: 7 goes to array[1], then Close
  // stores the array under "a". A repeated key keeps the last value. With no open level the value
  // is the result and stays.
  bool Added() {
    if (m_levels.empty()) return true;
    Level& level = m_levels.back();
    if (level.array)
      lua_rawseti(m_L, -2, ++level.count);
    else
      lua_rawset(m_L, -3);
    return true;
  }

  lua_State* m_L;
  std::vector<Level> m_levels;
  bool m_tooDeep = false;
};

// Pushes the decoded value (1 result) or nil and a message (2 results).
int DecodeText(lua_State* L, const char* text, std::size_t length) noexcept {
  detail::BindingScope scope(L);
  try {
    LuaBuilder builder(L);
    rapidjson::MemoryStream stream(text, length);
    rapidjson::Reader reader;
    const rapidjson::ParseResult parsed = reader.Parse<kParseFlags>(stream, builder);
    if (parsed) return 1;
    // When the builder returns false the reader knows only that it was stopped, so the real reason
    // comes from the builder.
    const char* reason =
        builder.tooDeep() ? engine::kJsonTooDeep.data() : rapidjson::GetParseError_En(parsed.Code());
    // Drops the half-built tables and pending keys that the failed parse left above the text.
    lua_settop(L, 1);
    lua_pushnil(L);
    lua_pushfstring(L, "Failed to decode JSON at offset %I: %s", static_cast<lua_Integer>(parsed.Offset()), reason);
    return 2;
  } catch (...) {
    return detail::StoreCurrentException(scope.core());
  }
}

int Decode(lua_State* L) {
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  // The text stays in slot 1 for the whole parse, which keeps the collector from freeing the bytes
  // being read.
  lua_settop(L, 1);
  const int results = DecodeText(L, text, length);
  return results < 0 ? detail::RaisePending(L) : results;
}

// Writes one Lua value as JSON. Tables are read with raw access, so no metamethod runs during the
// walk. The first failure sets the message and returns false through all levels; the partly
// written buffer is then not used.
class Encoder {
 public:
  explicit Encoder(lua_State* L) : m_L(L), m_writer(m_buffer) {}

  bool Value(int index, int depth) {
    switch (lua_type(m_L, index)) {
      case LUA_TNIL:
        return m_writer.Null();
      case LUA_TBOOLEAN:
        return m_writer.Bool(lua_toboolean(m_L, index));
      case LUA_TNUMBER:
        return Number(index);
      case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(m_L, index, &length);
        return m_writer.String(text, static_cast<rapidjson::SizeType>(length));
      }
      case LUA_TLIGHTUSERDATA:
        if (lua_touserdata(m_L, index) == nullptr) return m_writer.Null();
        return Fail("a light userdata other than null has no JSON form");
      case LUA_TTABLE:
        return Table(index, depth);
      default:
        return Fail(std::string("a ") + luaL_typename(m_L, index) + " has no JSON form");
    }
  }

  const rapidjson::StringBuffer& buffer() const { return m_buffer; }
  const std::string& error() const { return m_error; }

 private:
  bool Fail(std::string reason) {
    m_error = std::move(reason);
    return false;
  }

  bool Number(int index) {
    // The number's subtype decides: the integer 3 is written as 3, the float 3.0 as 3.0.
    if (lua_isinteger(m_L, index)) return m_writer.Int64(lua_tointeger(m_L, index));
    const double value = lua_tonumber(m_L, index);
    if (!std::isfinite(value)) return Fail("a number is not finite");
    return m_writer.Double(value);
  }

  // The length of the array that the table at `index` is, or -1 for an object.
  lua_Integer ArrayLength(int index) {
    if (lua_getmetatable(m_L, index)) {
      const bool array = lua_rawequal(m_L, -1, kArrayMetatable);
      const bool object = lua_rawequal(m_L, -1, kObjectMetatable);
      lua_pop(m_L, 1);
      // A marked array is taken at its raw length: empty gives [], holes are written as null and
      // other keys are left out.
      if (array) return static_cast<lua_Integer>(lua_rawlen(m_L, index));
      if (object) return -1;
    }
    const auto length = static_cast<lua_Integer>(lua_rawlen(m_L, index));
    // An empty table without a marker counts as an object.
    if (length == 0) return -1;
    // An unmarked table is an array only if its keys are exactly 1 to `length`. {10, 20} has
    // length 2 and two keys in range, so it is one; {10, 20, x = 1} stops at "x" and is an object.
    // With length 3 but only keys 1 and 3, the count of 2 makes it an object too.
    lua_Integer keys = 0;
    lua_pushnil(m_L);
    while (lua_next(m_L, index)) {
      // Only the value goes; lua_next needs the key to continue. The early return below pops the
      // key as well, to leave the stack balanced.
      lua_pop(m_L, 1);
      lua_Integer key = 0;
      if (!lua_isinteger(m_L, -1) || (key = lua_tointeger(m_L, -1)) < 1 || key > length) {
        lua_pop(m_L, 1);
        return -1;
      }
      ++keys;
    }
    return keys == length ? length : -1;
  }

  bool Key(int index) {
    if (lua_type(m_L, index) == LUA_TSTRING) {
      std::size_t length = 0;
      const char* text = lua_tolstring(m_L, index, &length);
      return m_writer.Key(text, static_cast<rapidjson::SizeType>(length));
    }
    if (lua_type(m_L, index) != LUA_TNUMBER)
      return Fail(std::string("a table key is a ") + luaL_typename(m_L, index) + ", not a string or number");
    // Formatted here: converting the key in place would break lua_next.
    char text[40];
    // The key 5 becomes "5" and 2.5 becomes "2.5". Seventeen digits keep different floats apart,
    // so 0.1 is written as "0.10000000000000001". Both forms fit well within 40 characters.
    const int length = lua_isinteger(m_L, index)
                           ? std::snprintf(text, sizeof text, "%" PRId64, static_cast<std::int64_t>(lua_tointeger(m_L, index)))
                           : std::snprintf(text, sizeof text, "%.17g", lua_tonumber(m_L, index));
    return m_writer.Key(text, static_cast<rapidjson::SizeType>(length));
  }

  bool Table(int index, int depth) {
    // This also ends the walk of a table that contains itself.
    if (depth >= kMaxDepth) return Fail("nesting is deeper than 1000 levels (does a table contain itself?)");
    // Each level keeps up to a key and a value on the stack while it descends, so room is claimed
    // level by level. lua_checkstack reports failure where luaL_checkstack would raise past the
    // encoder.
    if (!lua_checkstack(m_L, 3)) return Fail("the Lua stack is full");
    // A relative index such as -1 would point elsewhere after the first push.
    index = lua_absindex(m_L, index);
    const lua_Integer length = ArrayLength(index);
    if (length >= 0) {
      m_writer.StartArray();
      for (lua_Integer i = 1; i <= length; ++i) {
        lua_rawgeti(m_L, index, i);
        const bool written = Value(-1, depth + 1);
        lua_pop(m_L, 1);
        if (!written) return false;
      }
      return m_writer.EndArray();
    }
    m_writer.StartObject();
    lua_pushnil(m_L);
    // The order of the members is that of lua_next, which Lua does not define.
    while (lua_next(m_L, index)) {
      // The key is written first. On failure both key and value are popped; on success the key
      // stays for lua_next.
      if (!Key(-2) || !Value(-1, depth + 1)) {
        lua_pop(m_L, 2);
        return false;
      }
      lua_pop(m_L, 1);
    }
    return m_writer.EndObject();
  }

  lua_State* m_L;
  rapidjson::StringBuffer m_buffer;
  // Declared after m_buffer, because the constructor hands it that buffer.
  rapidjson::Writer<rapidjson::StringBuffer> m_writer;
  std::string m_error;
};

// Pushes the text (returns 1) or the error message (returns 0, for the caller to raise).
int EncodeValue(lua_State* L) noexcept {
  detail::BindingScope scope(L);
  try {
    Encoder encoder(L);
    if (encoder.Value(1, 0)) {
      // Lua copies the bytes, so the buffer may go when the function returns.
      lua_pushlstring(L, encoder.buffer().GetString(), encoder.buffer().GetSize());
      return 1;
    }
    // lua_error adds no position, so the place of the `encode` call is put in front here.
    luaL_where(L, 1);
    lua_pushfstring(L, "Failed to encode JSON: %s", encoder.error().c_str());
    lua_concat(L, 2);
    return 0;
  } catch (...) {
    return detail::StoreCurrentException(scope.core());
  }
}

int Encode(lua_State* L) {
  // encode() without an argument is an error, while encode(nil) gives null.
  luaL_checkany(L, 1);
  lua_settop(L, 1);
  const int results = EncodeValue(L);
  if (results < 0) return detail::RaisePending(L);
  return results == 0 ? lua_error(L) : results;
}

// array([t]) / object([t]): the marker metatable (upvalue 1) on t or on a new table.
int Mark(lua_State* L) {
  // A missing argument and nil both give a new table in slot 1. Otherwise the given table itself
  // is marked and returned, and any metatable it had is replaced.
  if (lua_isnoneornil(L, 1)) {
    lua_settop(L, 0);
    lua_newtable(L);
  }
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_setmetatable(L, 1);
  return 1;
}

}  // namespace

int OpenJson(lua_State* L) {
  lua_createtable(L, 0, 8);
  lua_newtable(L);  // array_mt
  lua_newtable(L);  // object_mt
  lua_pushvalue(L, -2);
  lua_setfield(L, -4, "array_mt");
  lua_pushvalue(L, -1);
  lua_setfield(L, -4, "object_mt");

  // The same index copies two different values: the first push takes array_mt and shifts the
  // stack, so the second takes object_mt. That gives the upvalue order the two functions rely on.
  lua_pushvalue(L, -2);
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, Decode, 2);
  lua_setfield(L, -4, "decode");
  lua_pushvalue(L, -2);
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, Encode, 2);
  lua_setfield(L, -4, "encode");
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, Mark, 1);
  lua_setfield(L, -4, "array");
  lua_pushcclosure(L, Mark, 1);  // takes object_mt
  lua_setfield(L, -3, "object");
  lua_pop(L, 1);  // array_mt
  // Light userdata compare by address, so scripts can test a decoded value against this field with
  // ==.
  lua_pushlightuserdata(L, nullptr);
  lua_setfield(L, -2, "null");
  return 1;
}

}  // namespace harbor::luabind

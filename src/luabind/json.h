// The JSON module that Lua code reaches as `require "rapidjson"`: decode, encode, the null
// sentinel, and markers that make a table encode as an array or an object; on RapidJSON.
#pragma once

struct lua_State;

namespace harbor::luabind {

inline constexpr char kJsonModuleName[] = "rapidjson";

// The module's opener, for Environment::AddBuiltinModule(kJsonModuleName, OpenJson); it works only
// in luabind environments. In Lua:
// - decode(text) -> value, or nil and "Failed to decode JSON at offset N: reason." for malformed
//   text. Objects become tables, arrays become tables from index 1 carrying `array_mt` (so that
//   they encode as arrays again, even when empty), null becomes `null`. Integers without fraction
//   or exponent become Lua integers (beyond 64 bits: floats), other numbers floats.
// - encode(value) -> text; raises "Failed to encode JSON: reason" for functions, userdata,
//   non-finite numbers, keys other than strings and numbers, and nesting deeper than 1000 (a
//   table that contains itself). A table with `array_mt` is an array of its items 1..#t; one with
//   `object_mt` an object; any other is an array when its keys are exactly 1..n (n > 0), else an
//   object, so an empty table encodes as {}. Number keys become their decimal text. Lua integers
//   encode as JSON integers and floats with a fraction or exponent ("3.0"), so the kind of number
//   survives a round trip. Strings are copied byte for byte (no UTF-8 check).
// - null: a light userdata NULL; IsNull(null) is true.
// - array([t]) and object([t]): set the marker on t (or a new table) and return it.
int OpenJson(lua_State* L);

}  // namespace harbor::luabind

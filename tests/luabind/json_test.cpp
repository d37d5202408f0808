/*
 * Runs Lua scripts against the JSON module to pin down how values cross between JSON text and Lua
 * tables. The fixture registers the module and loads it into the global json before each test.
 * Expected results are asserted inside the scripts, so a wrong value surfaces as a Lua error in
 * RunsInLua. Decoding reports bad text by returning nil and a message, while encoding raises an
 * error, which LuaErrorOf hands back as text.
 */
#include <gtest/gtest.h>

#include <string>

#include "luabind/json.h"
#include "luabind/luabind.h"
#include "support/lua_snippet.h"

namespace harbor::luabind {
namespace {

using harbor::testing::LuaErrorOf;
using harbor::testing::RunsInLua;

class LuaJson : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module must be registered before the script below can require it.
    env.AddBuiltinModule(kJsonModuleName, OpenJson);
    env.Run("json = require 'rapidjson'", "chunk");
  }
  Environment env;
};

TEST_F(LuaJson, Decode_KeepsKindsOfValues) {
  // 18446744073709551615 is 2^64 - 1, beyond Lua's signed 64-bit integers, so it becomes a float.
  // A JSON null becomes json.null because storing nil would remove the key, and array_mt is what
  // tells an empty array from an empty object.
  EXPECT_TRUE(RunsInLua(env, R"(
    local v = json.decode[[{"i": 3, "f": 3.0, "e": 1e2, "big": 18446744073709551615, "s": "\u00e9", "n": null,
                           "b": false, "a": [1, [], {}], "o": {}}]]
    assert(math.type(v.i) == "integer" and math.type(v.f) == "float" and math.type(v.e) == "float")
    assert(math.type(v.big) == "float")
    assert(v.s == "\xc3\xa9" and v.n == json.null and IsNull(v.n) and v.b == false)
    assert(#v.a == 3 and getmetatable(v.a) == json.array_mt and next(v.a[2]) == nil)
    assert(getmetatable(v.o) == nil)
  )"));
}

TEST_F(LuaJson, Encode_RoundTripsArraysObjectsAndNumberKinds) {
  // A plain empty table encodes as an object, so json.array() is needed to get []. A table with a
  // hole, keys 1 and 3, becomes an object too, and both key orders pass because Lua does not fix
  // the order of a traversal.
  EXPECT_TRUE(RunsInLua(env, R"(
    local cases = {
      { '{"a":[1,2.5,"x",null,true]}', '{"a":[1,2.5,"x",null,true]}' },
      { '[]', '[]' },
      { '{}', '{}' },
      { '[3.0,-0.5,1e+300]', '[3.0,-0.5,1e300]' },
      { '[[[]],{}]', '[[[]],{}]' },
    }
    for _, case in ipairs(cases) do
      local text = json.encode(json.decode(case[1]))
      assert(text == case[2], case[1] .. " gave " .. text)
    end
    assert(json.encode({}) == "{}")
    assert(json.encode({1, 2}) == "[1,2]")
    assert(json.encode(json.array()) == "[]")
    assert(json.encode(json.object({1})) == '{"1":1}')
    assert(json.encode({[1] = "a", [3] = "c"}) == '{"1":"a","3":"c"}' or json.encode({[1] = "a", [3] = "c"}) == '{"3":"c","1":"a"}')
    assert(json.encode("a\"b\n") == '"a\\"b\\n"')
  )"));
}

TEST_F(LuaJson, BadInput_GivesClearFailures) {
  // Offsets count from zero: in the first text the stray brace is character 11, in the second the
  // x is character 4.
  EXPECT_TRUE(RunsInLua(env, R"(
    local v, err = json.decode('{"a": [1, 2}')
    assert(v == nil and err:find("^Failed to decode JSON at offset 11: "), err)
    v, err = json.decode('[1] x')
    assert(v == nil and err:find("^Failed to decode JSON at offset 4: "), err)
    v, err = json.decode(string.rep("[", 2000))
    assert(v == nil and err:find("deeper than 1000"), err)
  )"));
  // The table that contains itself ends at the depth limit instead of recursing without end.
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"json.encode({f = print})", "Failed to encode JSON: a function has no JSON form"},
      {"json.encode(0/0)", "a number is not finite"},
      {"local t = {} t.t = t json.encode(t)", "deeper than 1000"},
      {"json.encode({[true] = 1})", "a table key is a boolean"},
  };
  for (const auto& c : cases) {
    const std::string error = LuaErrorOf(env, c.code);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.code << " gave: " << error;
  }
}

}  // namespace
}  // namespace harbor::luabind

// Runs Lua snippets inside a test: the snippet's own `assert` failures and Lua errors become
// gtest failures carrying the Lua message, so Lua-facing behaviour is tested in Lua.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "luabind/environment.h"

namespace harbor::testing {

// EXPECT_TRUE(RunsInLua(env, "assert(Foo.Bar(1) == 2)"));
inline ::testing::AssertionResult RunsInLua(luabind::Environment& env, std::string_view code,
                                            std::string_view chunkName = "=test") {
  try {
    env.Run(code, chunkName);
    return ::testing::AssertionSuccess();
  } catch (const luabind::LuaError& error) {
    return ::testing::AssertionFailure() << error.what();
  }
}

// The message of the Lua error the snippet raises; empty when it raises none.
inline std::string LuaErrorOf(luabind::Environment& env, std::string_view code, std::string_view chunkName = "=test") {
  try {
    env.Run(code, chunkName);
    return {};
  } catch (const luabind::LuaError& error) {
    return error.message();
  }
}

}  // namespace harbor::testing

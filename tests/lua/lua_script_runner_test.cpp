#include <gtest/gtest.h>

#include <fstream>

#include "lua_host_fixture.h"
#include "lua/lua_script_runner.h"
#include "support/lua_script.h"

namespace harbor::lua {
namespace {

const std::string kScripts = std::string(HARBOR_SOURCE_DIR) + "/tests/lua/scripts/";

TEST(LuaScriptRunner, LuaHostApi_PassesItsLuaTests) {
  EXPECT_TRUE(harbor::testing::RunsLuaScript(kScripts + "lua_host_test.lua", {.args = {"first", "second"}}));
}

TEST(LuaScriptRunner, ManagerMisusedFromLua_GivesLuaErrorsAndLosesNoCallback) {
  EXPECT_TRUE(harbor::testing::RunsLuaScript(kScripts + "lua_manager_callbacks_test.lua"));
}

class LuaScriptRunnerTest : public testing::LuaHostFixture {
 protected:
  int RunCode(std::string_view code, int maxFrames = 100) {
    const std::string file = folder() + "/script.lua";
    std::ofstream(file) << code;
    LuaScriptRunner runner(eng());
    return runner.Run({file, {}, maxFrames, false}, [this] { Step(); });
  }
};

TEST_F(LuaScriptRunnerTest, ExitCodes_FollowHowTheScriptEnds) {
  struct Case {
    const char* code;
    int exitCode;
  };
  const Case cases[] = {
      {"Harbor.Exit(3)", 3},
      {"Harbor.WaitFrames(2) Harbor.Exit(4)", 4},
      {"local x = 1", 0},
      {"error('broken')", LuaScriptRunner::kErrorExitCode},
      {"Harbor.WaitFrames(1) local t = nil; t.x = 1", LuaScriptRunner::kErrorExitCode},
      {"return (", LuaScriptRunner::kErrorExitCode},
      {"Harbor.WaitUntil(function() return false end, 1000)", LuaScriptRunner::kFrameLimitExitCode},
      {"function Start() end function LuaUpdate() if Harbor.Frame() > 5 then Harbor.Exit(7) end end", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(RunCode(c.code), c.exitCode) << c.code;
}

}  // namespace
}  // namespace harbor::lua

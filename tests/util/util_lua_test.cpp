// The path helpers, string helpers and time stamps from Lua, run by the script runner in the frame
// loop of a test engine.
#include <gtest/gtest.h>

#include <string>

#include "engine/log.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_script_runner.h"
#include "support/engine_fixture.h"
#include "util/lua/util_lua.h"
#include "util/time_stamp.h"

namespace harbor::util {
namespace {

class UtilLuaTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Both sets of bindings are added before the test makes its runner, so that the script can use
    // them.
    lua::AddLuaHostBindings();
    AddUtilLuaBindings();
    // The registry is static, so stamps left by other tests would otherwise be visible to the
    // script.
    TimeStamp::ClearRegistry();
  }
  void TearDown() override {
    TimeStamp::ClearRegistry();
    EngineFixture::TearDown();
  }
};

TEST_F(UtilLuaTest, PathsDigestsAndTimeStamps_PassTheirLuaTests_EachStampLoggedOnceWhenEnded) {
  int endLines = 0;
  const auto token = engine::Log::mainThreadHook().Add([&](const std::string& message, const std::string&, engine::LogType) {
    if (message.starts_with("End time stamp lua step")) ++endLines;
  });
  lua::LuaScriptRunner runner(eng());
  // The script gets the engine's writable and data paths as arguments, and the callback steps the
  // test engine while it runs. Its own checks reach this test only through the exit code.
  const int exitCode = runner.Run({std::string(HARBOR_SOURCE_DIR) + "/tests/util/scripts/util_lua_test.lua",
                                   {eng().app().writablePath, eng().app().dataPath}, 600, true},
                                  [this] { Step(); });
  // The hook refers to the local counter and must not outlive it.
  engine::Log::mainThreadHook().Remove(token);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(endLines, 2) << "two stamps of that label ended, the first of them twice";
}

}  // namespace
}  // namespace harbor::util

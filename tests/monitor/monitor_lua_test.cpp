/*
 * Drives the error monitor from Lua chunks and checks the effects from C++ through the batches it
 * has queued. The fixture starts the engine and creates the monitor before it registers the two
 * sets of bindings, so a chunk's CSErrorMonitor.Instance finds a live object from its first line.
 */
#include <gtest/gtest.h>

#include "lua/lua/engine_lua.h"
#include "luabind/luabind.h"
#include "monitor/lua/monitor_lua.h"
#include "monitor_fixture.h"
#include "support/lua_snippet.h"

namespace harbor::monitor {
namespace {

class MonitorLuaTest : public MonitorFixture {
 protected:
  void SetUp() override {
    MonitorFixture::SetUp();
    CreateMonitor();
    lua::RegisterEngineLua(env);
    RegisterMonitorLua(env);
  }
  luabind::Environment env;
};

TEST_F(MonitorLuaTest, LuaReportsEventsAndSetsTheServerTimeAndUser) {
  EXPECT_TRUE(testing::RunsInLua(env, R"(
    local monitor = CSErrorMonitor.Instance
    assert(monitor:GetServerTime() == "0")
    monitor.serverTimeDelta = 5000
    monitor.userId = 42
    assert(monitor.serverTimeDelta == 5000 and monitor.userId == 42)
    assert(tonumber(monitor:GetServerTime()) >= 5000)
    assert(not monitor.hasError)
    monitor:AddLogIgnorePrefix("[Skip]")
    monitor:SendBIInfo("game", "open", "shop", "from lua")
  )"));
  const auto batches = monitor().QueuedBatches();
  ASSERT_EQ(batches.size(), 1u);
  // One SendBIInfo call gives one batch, and the user id that Lua set as a number is in the record
  // as the string "42".
  auto record = Parse(batches[0].messageList.at(0));
  EXPECT_STREQ(record["msg"].GetString(), "from lua");
  EXPECT_STREQ(record["userid"].GetString(), "42");
  EXPECT_STREQ(record["scene"].GetString(), "shop");
  EXPECT_NE(testing::LuaErrorOf(env, "CSErrorMonitor.Instance.hasError = true").find("read-only"), std::string::npos);
}

TEST_F(MonitorLuaTest, ErrorsRaisedInLuaCallbacks_AreCountedAsLuaExceptions) {
  ASSERT_TRUE(testing::RunsInLua(env, R"(
    CSErrorMonitor.Instance:TrySendBI(true)
    CSErrorMonitor.Instance:ResetDatas()
  )"));
  try {
    // Lua drops the leading '=' of a chunk name when it builds a message, so the error text starts
    // with "callback:1:", which the check on the record expects.
    env.Run("local t = nil; t.field = 1", "=callback");
    FAIL() << "the chunk raised nothing";
  } catch (const luabind::LuaError& error) {
    luabind::LogLuaException(error);  // what the guard of every Lua callback does
  }
  EXPECT_TRUE(testing::RunsInLua(env, "assert(CSErrorMonitor.Instance.hasError)"));
  EXPECT_EQ(monitor().luaExceptionCount(), 1);
  // The newest batch is read, because the exception was the last thing reported.
  auto record = Parse(monitor().QueuedBatches().back().messageList.at(0));
  EXPECT_TRUE(std::string(record["msg"].GetString()).starts_with("[Lua]LuaException: callback:1: attempt to index"))
      << record["msg"].GetString();
}

}  // namespace
}  // namespace harbor::monitor

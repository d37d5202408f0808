/*
 * Drives a LuaManager frame by frame and reads back, from Lua globals and the journal, what
 * reached Lua. The tests start with StartLua, which runs an entry chunk and initialises the
 * manager; Step then advances the manual clock, and callbacks registered from C++ or through
 * LuaManager.Instance run inside those frames. Taking the journal empties it, so a comparison
 * covers only the calls since the last one. Errors raised in Lua callbacks do not come out of
 * Step, so the tests that expect them hook the log.
 */
#include <gtest/gtest.h>

#include "engine/log.h"
#include "lua_host_fixture.h"

namespace harbor::lua {
namespace {

using Journal = std::vector<std::string>;

class LuaManagerTest : public testing::LuaHostFixture {};

TEST_F(LuaManagerTest, Initialize_CallsStartAndForwardsFramesAndLifecycle) {
  LuaManager& manager = StartLua();
  EXPECT_TRUE(manager.Initialized());
  EXPECT_EQ(TakeJournal(), Journal{"Start"});
  Step(3, 0.05);
  EXPECT_EQ(env().Global<int>("updates"), 3);
  EXPECT_EQ(env().Global<int>("lateSteps"), 3);
  // Fixed steps follow elapsed time, not frames: three frames cover 0.15 s, and only a lower bound
  // is asked for.
  EXPECT_GE(env().Global<int>("fixedSteps"), 6);
  eng().SendApplicationPause(true);
  eng().SendApplicationFocus(false);
  eng().SendLowMemory();
  eng().SendApplicationQuit();
  EXPECT_EQ(TakeJournal(), (Journal{"pause true", "focus false", "lowMemory", "quit"})) << "quitting runs the exit function";
}

// The two deltas differ only while time runs: at scale 0.5 a 0.02 s frame gives LuaUpdate 0.02 and
// a registered callback 0.01, but at scale 0 both get 0.
TEST_F(LuaManagerTest, TimeScale_LuaGetsRealDeltaAndCallbacksScaledDelta) {
  LuaManager& manager = StartLua();
  float callbackDt = -1;
  struct Probe {
    float* seen;
    void Note(float dt) { *seen = dt; }
  } probe{&callbackDt};
  manager.RegisterUpdate(LuaManager::UpdateAction::Of<&Probe::Note>(&probe));
  eng().SetTimeScale(0.5f);
  Step(1, 0.02);
  EXPECT_FLOAT_EQ(env().Global<float>("lastDt"), 0.02f);
  EXPECT_FLOAT_EQ(callbackDt, 0.01f);
  eng().SetTimeScale(0);
  Step(1, 0.02);
  EXPECT_EQ(env().Global<float>("lastDt"), 0.0f);
  EXPECT_EQ(callbackDt, 0.0f);
  // The probe lives on this test's stack while the engine runs on until the fixture is torn down,
  // so the registration has to go first. The action is built again from the same method and object
  // to name it.
  manager.UnregisterUpdate(LuaManager::UpdateAction::Of<&Probe::Note>(&probe));
}

TEST_F(LuaManagerTest, PerSecond_FirstFrameThenOnceASecondAndStoppedByTimeScaleZero) {
  LuaManager& manager = StartLua();
  int ticks = 0;
  struct Probe {
    int* ticks;
    void Tick() { ++*ticks; }
  } probe{&ticks};
  manager.RegisterUpdatePerSecond(LuaManager::PerSecondAction::Of<&Probe::Tick>(&probe));
  Step(1, 0.125);
  EXPECT_EQ(ticks, 1) << "the accumulator starts at 1";
  // Seven frames add up to 0.875 s, short of a tick; the next one completes the second. 0.125 is
  // exact in binary, so the sum meets 1 without rounding error.
  Step(7, 0.125);
  EXPECT_EQ(ticks, 1);
  Step(1, 0.125);
  EXPECT_EQ(ticks, 2);
  eng().SetTimeScale(0);
  // 3.75 s of frames, enough for three more ticks if the scale were ignored.
  Step(30, 0.125);
  EXPECT_EQ(ticks, 2);
}

// Dispatch works on a snapshot of the callback list. The function is registered twice, and its
// first call removes one registration and adds a new callback, yet the second call still runs and
// the additions stay out until the next frame.
TEST_F(LuaManagerTest, LuaRegisteredCallback_UnregisteringItselfRunsThisFrameOnly) {
  StartLua();
  ASSERT_TRUE(harbor::testing::RunsInLua(env(), R"(
    calls = 0
    function selfRemoving(dt)
      calls = calls + 1
      LuaManager.Instance:UnregisterUpdate(selfRemoving)
      LuaManager.Instance:RegisterUpdate(function() added = (added or 0) + 1 end)
    end
    LuaManager.Instance:RegisterUpdate(selfRemoving)
    LuaManager.Instance:RegisterUpdate(selfRemoving)
  )"));
  Step();
  EXPECT_EQ(env().Global<int>("calls"), 2) << "both registrations were in this frame's snapshot";
  EXPECT_FALSE(env().Global<std::optional<int>>("added")) << "callbacks added during dispatch wait a frame";
  Step();
  EXPECT_EQ(env().Global<int>("calls"), 2) << "each call removed one registration";
  // The two calls of the first frame registered one new function each, and both ran once in the
  // second frame.
  EXPECT_EQ(env().Global<int>("added"), 2);
}

// The error ends the dispatch of registered callbacks, not the frame, and the failing callback
// stays registered. Two frames therefore give two log lines, while the callback behind it never
// runs.
TEST_F(LuaManagerTest, FailingCallback_StopsTheRestOfTheFrameAndIsLogged) {
  StartLua();
  ASSERT_TRUE(harbor::testing::RunsInLua(env(), R"(
    after = 0
    LuaManager.Instance:RegisterUpdate(function() error("boom") end)
    LuaManager.Instance:RegisterUpdate(function() after = after + 1 end)
  )"));
  std::vector<std::string> lines;
  const auto token = engine::Log::threadedHook().Add(
      [&](const std::string& message, const std::string&, engine::LogType) { lines.push_back(message); });
  Step(2);
  // Removed before the ASSERT below, which may leave the test early: the hook writes to a local
  // vector.
  engine::Log::threadedHook().Remove(token);
  EXPECT_EQ(env().Global<int>("after"), 0);
  EXPECT_EQ(env().Global<int>("updates"), 2) << "the frame goes on";
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("LuaException: "), std::string::npos);
  EXPECT_NE(lines[0].find("boom"), std::string::npos);
}

// Lua callbacks in a row share one host call; native ones between them run outside it and may
// call into Lua themselves. A failure after successful calls must still leave the Lua stack as it was.
TEST_F(LuaManagerTest, MixedCallbacks_RunInOrderAndAFailureLeavesTheStackBalanced) {
  LuaManager& manager = StartLua();
  ASSERT_TRUE(harbor::testing::RunsInLua(env(), R"(
    order = ""
    LuaManager.Instance:RegisterUpdate(function() order = order .. "a" end)
  )"));
  struct Probe {
    luabind::Environment* env;
    void Note(float) { env->Run("order = order .. 'n'", "=probe"); }
  } probe{&env()};
  // Registered between a and b, so the Lua callbacks fall into two runs: a alone, then b, c and
  // the failing one.
  manager.RegisterUpdate(LuaManager::UpdateAction::Of<&Probe::Note>(&probe));
  ASSERT_TRUE(harbor::testing::RunsInLua(env(), R"(
    LuaManager.Instance:RegisterUpdate(function() order = order .. "b" end)
    LuaManager.Instance:RegisterUpdate(function() order = order .. "c" end)
    LuaManager.Instance:RegisterUpdate(function() error("boom") end)
  )"));
  // Compared after three failing frames, so even one slot left behind per frame would show.
  const int top = lua_gettop(env().state());
  Step(3);
  EXPECT_EQ(env().Global<std::string>("order"), "anbcanbcanbc");
  EXPECT_EQ(lua_gettop(env().state()), top);
  manager.UnregisterUpdate(LuaManager::UpdateAction::Of<&Probe::Note>(&probe));
}

// The entry chunk does not define HostCallLuaMethod, so the manager can only find it at the first
// call, after the chunk below has run. From then on it keeps that function, and defining the
// global anew changes nothing.
TEST_F(LuaManagerTest, HostCallLuaMethod_ReadsTheGlobalOnce) {
  LuaManager& manager = StartLua();
  ASSERT_TRUE(harbor::testing::RunsInLua(env(), R"(
    function HostCallLuaMethod(script, func, args) note("first " .. script .. "." .. func .. " " .. args[1]) end
  )"));
  manager.HostCallLuaMethod("AutoTestingServer", "UpdateLog", {"line"});
  ASSERT_TRUE(harbor::testing::RunsInLua(env(), "function HostCallLuaMethod() note('second') end"));
  manager.HostCallLuaMethod("AutoTestingServer", "UpdateLog", {"again"});
  EXPECT_EQ(TakeJournal(), (Journal{"Start", "first AutoTestingServer.UpdateLog line", "first AutoTestingServer.UpdateLog again"}));
}

TEST_F(LuaManagerTest, LuaFacingMembers_MapMemoryAndValidation) {
  LuaManager& manager = StartLua();
  // GetMemory answers in bytes but in whole steps of 1024. CheckLuaValid reports a path that does
  // not exist as false rather than raising an error, which would fail the chunk.
  ASSERT_TRUE(harbor::testing::RunsInLua(env(), R"(
    local map = LuaManager.Instance:ResetCdnConfigFileVersionMap()
    map:Set("config/items.json", true)
    assert(map.Count == 1)
    assert(LuaManager.Instance:GetMemory() > 0 and LuaManager.Instance:GetMemory() % 1024 == 0)
    assert(LuaManager.Instance.Initialized)
    assert(LuaManager.Instance:CheckLuaValid("/no/such/file.lua") == false)
  )"));
  // Lua filled the very map the manager holds, so the entry is visible from C++; the next reset
  // hands out an empty one.
  EXPECT_TRUE(manager.cdnConfigFileVersionMap()->at("config/items.json"));
  EXPECT_TRUE(manager.ResetCdnConfigFileVersionMap()->empty());
}

TEST_F(LuaManagerTest, SecondManager_DestroysTheFirstWhoseTeardownReachesLua) {
  LuaManager& first = StartLua();
  InstantiateLuaComponent("crate", "Recorder");
  // Drops what start-up and the new component wrote, so that the later journal holds only the
  // replacement.
  TakeJournal();
  LuaManager& second = AddManager();
  // Instance moves to the new manager at once, while the old one is gone only after the next
  // frame.
  EXPECT_EQ(LuaManager::Instance.get(), &second);
  engine::Ref<LuaManager> old(&first);
  Step();
  EXPECT_FALSE(old) << "the first manager's scene object is destroyed";
  const Journal journal = TakeJournal();
  ASSERT_FALSE(journal.empty());
  // Only the end of the order is fixed: whatever the component notes on the way, LuaDestroy comes
  // last.
  EXPECT_EQ(journal.back(), "LuaDestroy");
  EXPECT_FALSE(env().disposed()) << "disposeLuaEnvWhenDestroy is off";
}

TEST_F(LuaManagerTest, EntryPointMissing_IsLoggedEveryFrameWithoutStoppingIt) {
  std::vector<std::string> lines;
  const auto token = engine::Log::threadedHook().Add(
      [&](const std::string& message, const std::string&, engine::LogType) { lines.push_back(message); });
  // LuaUpdate is left out on purpose. LuaLateUpdate comes later in the same frame and shows that
  // the frame carried on.
  StartLua("function Start() end function LuaLateUpdate() late = (late or 0) + 1 end");
  Step(2);
  engine::Log::threadedHook().Remove(token);
  EXPECT_EQ(env().Global<int>("late"), 2);
  int missing = 0;
  // Counts by the start of the message, naming LuaUpdate, because the chunk lacks other entry
  // points too and their errors may land in the same log.
  for (const auto& line : lines) missing += line.find("LuaException: Failed to call Lua function 'LuaUpdate'") == 0;
  EXPECT_EQ(missing, 2);
}

}  // namespace
}  // namespace harbor::lua

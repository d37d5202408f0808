// The automated-testing flow as a test tool drives it: over loopback HTTP it starts a recording,
// stops it, replays it at speed 2 and gets the result, all routed by a request handler written in
// Lua in a real Lua environment with the "TestInput" bindings.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "lua/lua/engine_lua.h"
#include "lua/lua/lua_host_lua.h"
#include "luabind/luabind.h"
#include "server_fixture.h"
#include "support/lua_snippet.h"
#include "support/wait.h"
#include "testinput/lua/testinput_lua.h"

namespace harbor::testinput {
namespace {

using Log = std::vector<std::string>;

// The scripts' side of the protocol; the paths and bodies are the test tool's choice.
constexpr const char* kHandlerScript = R"(
local server = TestInput.AutoTestingServer.Instance
local Fill = TestInput.AutoTestingServer.FillResponseWithStr
local records = {}
progress = {}

local function Answer(response, text)
  Fill(response, text, true)
  response:Close()
  assert(response:IsClosed())
  return true
end

local function Lines(text)
  local lines = {}
  for line in string.gmatch(text, "[^\n]+") do lines[#lines + 1] = line end
  return lines
end

server:SetRequestHandleFunc(function(context)
  local request, response = context.Request, context.Response
  local path = request.LocalPath
  if path == "/record/start" then
    records = {}
    return Answer(response, tostring(server:StartRecord(function(line) records[#records + 1] = line end)))
  elseif path == "/record/stop" then
    server:StopRecord()
    return Answer(response, table.concat(records, "\n"))
  elseif path == "/replay" then
    TestInput.BRInputManager.Instance.GameSpeedForTest = tonumber(request.QueryString.speed)
    local started = server:StartReplay(Lines(request.Body), function(result, message)
      Answer(response, tostring(result) .. "\n" .. message)
    end, function(ok, expected, hit, percent)
      progress[#progress + 1] = percent
    end)
    if not started then return Answer(response, "not started") end
    return true  -- answered when the replay finishes
  elseif path == "/download" then
    return Answer(response, tostring(server:DownloadFile(request.QueryString.url, request.QueryString.to)))
  end
  return false
end)
)";

// Lays out three fixed touch targets on the canvas of ServerFixture and binds the Lua API into
// env, so that requests over HTTP reach handlers written in Lua. Session uses the positions chosen
// in SetUp, and the test's expected paths use the names, so these change together.
class AutoTestingLuaTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    source = &ui.AddImage(*ui.canvas, "Source", {-2, 0}, {1, 1});
    ui.AddHandler<harbor::testing::TapHandler>(*source);
    ui.AddHandler<harbor::testing::DragHandler>(*source);
    target = &ui.AddImage(*ui.canvas, "Target", {2, 0}, {1, 1});
    ui.AddHandler<harbor::testing::DropHandler>(*target);
    // The button covers x -0.5 to 0.5 and y 2.5 to 3.5. Its icon sits at (0.1, 0.1) inside it,
    // which is (0.1, 3.1) in the world, so a tap there hits the child while the click is counted
    // on the parent.
    engine::SceneObject& button = ui.AddImage(*ui.canvas, "Button", {0, 3}, {1, 1});
    ui.AddImage(button, "Icon", {0.1f, 0.1f}, {0.4f, 0.4f});
    button.AddComponent<engine::Button>()->onClick.Add([this] { ++clicks; });
    Frames();
    lua::RegisterEngineLua(env);
    lua::RegisterLuaHostLua(env);
    RegisterTestInputLua(env);
  }
  void TearDown() override {
    // The server may still hold Lua functions from env. They are dropped here because env belongs
    // to this class and is destroyed before the members of the base class.
    if (server) server->ClearRequestHandleFuncs();
    ServerFixture::TearDown();
  }

  // Plays one tap on the button's icon and one drag from Source to Target. The recording test
  // expects exactly six records from it, so an added touch or move also changes the indices
  // checked there.
  void Session() {
    Tap({0.1f, 3.1f});
    Frames(4);
    device().BeginTouch(0, At({-2, 0}));
    Frames();
    // Target spans x 1.5 to 2.5 and y -0.5 to 0.5, so (2, 0.1) lies inside it and the release
    // becomes a drop on it.
    device().MoveTouch(0, At({2, 0.1f}));
    Frames(2);
    device().EndTouch(0);
    Frames(2);
  }

  luabind::Environment env;
  engine::SceneObject* source = nullptr;
  engine::SceneObject* target = nullptr;
  int clicks = 0;
};

TEST_F(AutoTestingLuaTest, TestTool_RecordsAndReplaysAtSpeedTwo_ThroughTheLuaHandler) {
  ASSERT_TRUE(harbor::testing::RunsInLua(env, kHandlerScript));
  ASSERT_EQ(Send("GET", "/record/start").body, "true");
  Session();
  // A copy, because ui.log is cleared before the replay and then filled again by the replayed
  // events.
  const Log recordedHandlers = ui.log;
  ASSERT_EQ(clicks, 1);
  const Answer recording = Send("GET", "/record/stop");
  ASSERT_EQ(recording.status, 200);
  // The script joins the records with newlines between them only, so one is added to end the last
  // line.
  const std::vector<std::string> lines = Lines(recording.body + "\n");
  ASSERT_EQ(lines.size(), 6u) << recording.body;  // tap: 2; drag: pressed, dragging twice, released
  EXPECT_EQ(BRInputEvent::FromJson(lines[0])->path, "/UIRoot/Canvas/Button/Icon");
  EXPECT_EQ(BRInputEvent::FromJson(lines[3])->state, "dragging");
  // The release names the object under the pointer when the drag ends, not Source, where it began.
  EXPECT_EQ(BRInputEvent::FromJson(lines[5])->path, "/UIRoot/Canvas/Target");

  ui.log.clear();
  // Timed from the handler's start of the replay to its end, in game time: frames stepped while
  // the answer crosses loopback do not count.
  std::future<Answer> pending = Start("POST", "/replay?speed=2", recording.body);
  // The request waits on another thread while this one keeps running frames, since the script
  // answers only once the replay has finished.
  auto frame = [&] { Frames(); };
  // The script sets the speed from the query just before it calls StartReplay, so seeing 2 here
  // shows that the handler has run.
  ASSERT_TRUE(harbor::testing::WaitUntil("the replay to start at speed 2", [&] { return manager().GameSpeedForTest() == 2; }, frame));
  const double before = Now();
  // Nothing in the script sets the speed back, so the return to 1 comes from the end of the replay
  // itself.
  ASSERT_TRUE(harbor::testing::WaitUntil("the replay to end", [&] { return manager().GameSpeedForTest() == 1; }, frame));
  const double took = Now() - before;
  ASSERT_TRUE(harbor::testing::WaitUntil("the replay's answer", [&] { return pending.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready; }, frame));
  const Answer replay = pending.get();
  EXPECT_EQ(replay.status, 200);
  // The script sends the result, a newline and the message; a replay that succeeds has an empty
  // message.
  EXPECT_EQ(replay.body, "true\n");
  EXPECT_EQ(ui.log, recordedHandlers);
  // The counter is not reset between the runs: one live click plus one replayed click.
  EXPECT_EQ(clicks, 2);
  // At speed 2 the recorded delays (plus a frame for each record to fire) are halved.
  double recorded = 0;
  for (const std::string& line : lines) recorded += BRInputEvent::FromJson(line)->time;
  // Half of the recorded delays, one frame for each of the six records and 0.5 of slack. Delays
  // that add up to 2 would allow 1.5 plus six frames.
  EXPECT_LT(took, recorded / 2 + lines.size() * kFrame + 0.5);
  // The script keeps progress as a global so that this separate chunk can read it. At least one
  // report per record is expected, and the last must be 100.
  EXPECT_TRUE(harbor::testing::RunsInLua(env, "assert(#progress >= 6 and progress[#progress] == 100)"));

  // The target climbs out of the test folder, so DownloadFile itself returns false and the script
  // sends that back as text.
  EXPECT_EQ(Send("GET", "/download?url=http://127.0.0.1:1/x&to=../../outside").body, "false");
  EXPECT_EQ(Send("GET", "/unknown").status, 404);
}

TEST_F(AutoTestingLuaTest, DeeplyNestedJsonFromLua_IsRefusedWithoutExhaustingTheStack) {
  // The outer object counts as one level, so nested(1000) holds 999 arrays and is the deepest
  // input accepted. The million unclosed brackets must come back as nil, and the two
  // ShowClickPoint calls only have to return without an error.
  EXPECT_TRUE(harbor::testing::RunsInLua(env, R"(
    local function nested(levels) return '{"id":3,"x":' .. string.rep("[", levels - 1) .. string.rep("]", levels - 1) .. '}' end
    assert(TestInput.BRInputEvent.FromJson(nested(1000)).id == 3, "1000 levels are read")
    assert(TestInput.BRInputEvent.FromJson(nested(1001)) == nil, "1001 levels are refused")
    local deep = string.rep("[", 1000000)
    assert(TestInput.BRInputEvent.FromJson(deep) == nil)
    TestInput.AutoTestingServer.Instance:ShowClickPoint(deep)
    TestInput.AutoTestingServer.Instance:ShowClickPoint('{"path":' .. deep)
  )"));
}

TEST_F(AutoTestingLuaTest, LuaApi_RecordsModuleAndReplayEngine) {
  // One script walks the bound types, so the first failing assert hides those after it. The speed
  // is put back to 1 after the check with 3, because the manager is reached through a shared
  // Instance.
  EXPECT_TRUE(harbor::testing::RunsInLua(env, R"(
    local e = TestInput.BRInputEvent.FromJson('{"id":7,"state":"released","path":"/A/B","position":{"x":1.5,"y":-2}}')
    assert(e.id == 7 and e.state == "released" and e.path == "/A/B" and e.camera == "")
    assert(e.position.x == 1.5 and e.position.y == -2)
    assert(TestInput.BRInputEvent.FromJson("nonsense") == nil)
    e.camera = "/Cam"
    assert(TestInput.BRInputEvent.FromJson(e:ToJson()).camera == "/Cam")

    local m = TestInput.BRInputManager.Instance
    assert(m:IsIgnoredPointerEvent("/UIRoot(Clone)/Canvas/EventLock"))
    assert(math.abs(m:ComparePath("/A/B/C/D/E", "/A/B/C/D/X") - 5 / 6) < 1e-5)
    assert(m:ComparePath("/Root/Canvas/Shop/Item3", "/Root/Canvas/Shop/Item4") == 0)
    m.GameSpeedForTest = 3
    assert(m.GameSpeedForTest == 3)
    m.GameSpeedForTest = 1
    assert(TestInput.BRInputModule.WorkType.Replay == 1)
    assert(TestInput.BRInputManager.CHECK_LIMIT == 2)

    local p = BRPointerEventData()
    assert(p.name == "BRPointerEventData" and p.recordSceneObjectPath == "")
    p.recordSceneObjectPath = "!IslandCamera"
    p.recordPosition = Vec2(1, 2)
    assert(p.recordSceneObjectPath == "!IslandCamera" and p.recordPosition.y == 2)

    local server = TestInput.AutoTestingServer.Instance
    assert(string.sub(server.writableFilePath, -#"/AutoTesting/") == "/AutoTesting/")
    assert(server:DownloadFile("http://127.0.0.1:1/x", "/etc/passwd") == false)
    local shown = '{"path":"/UIRoot/Canvas/Source","camera":"/UICamera","position":{"x":0,"y":0}}'
    server:ShowClickPoint(shown)
  )"));
  EXPECT_TRUE(server->clickPointShown());
  // The script gave position (0, 0) on Source, and a record's position counts from the object's
  // centre, so the marker belongs at the world point (-2, 0).
  EXPECT_NEAR(server->clickPoint().x, At({-2, 0}).x, 1e-3f);
  EXPECT_TRUE(harbor::testing::RunsInLua(env, "TestInput.AutoTestingServer.Instance:HideClickPoint()"));
  EXPECT_FALSE(server->clickPointShown());
}

}  // namespace
}  // namespace harbor::testinput

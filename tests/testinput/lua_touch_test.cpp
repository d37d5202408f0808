// Touches reaching a game written in Lua, through the event system: Lua buttons count coins, an
// island drag moves a Lua camera and asks, through the live pointer data, to be recorded as the
// "!IslandCamera" pseudo path. A recorded session replays to the same game state at speed 1 and 2
// and across a Lua restart; replays whose scripts cannot be reached still end through the listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/input_module.h"
#include "engine/template.h"
#include "engine/ui.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_component.h"
#include "lua/lua_environment_thread.h"
#include "lua/lua_manager.h"
#include "luabind/luabind.h"
#include "replay_fixture.h"
#include "support/lua_snippet.h"
#include "testinput/lua/testinput_lua.h"

namespace harbor::testinput {
namespace {

using engine::SceneObject;
using engine::Vec2;

// The game: its state survives a restart through `saved`, as a real game's save would.
constexpr const char* kGame = R"(
journal, logs = {}, {}
function note(text) journal[#journal + 1] = text end
saved = saved or {coins = 0, cameraX = 0, cameraY = 0}
GameState = {coins = saved.coins, camera = Vec2(saved.cameraX, saved.cameraY)}
function Start() end
function LuaUpdate() end
function LuaFixedUpdate() end
function LuaLateUpdate() end
function LuaDestroy() end
function Save() return {coins = GameState.coins, cameraX = GameState.camera.x, cameraY = GameState.camera.y} end

Types = {}
local CoinButton = {}
CoinButton.__index = CoinButton
function CoinButton:Awake()
  self.trigger.OnLuaPointerDown = function() note("coin down") end
  self.trigger.OnLuaPointerUp = function() note("coin up") end
  self.trigger.OnLuaPointerClick = function()
    GameState.coins = GameState.coins + 1
    note("coin " .. GameState.coins)
  end
end
Types.CoinButton = CoinButton

-- A drag moves the camera the other way; press and release are recorded as camera positions.
local Island = {}
Island.__index = Island
local function recordCamera(e)
  e.recordSceneObjectPath = "!IslandCamera"
  e.recordPosition = GameState.camera
end
function Island:Awake()
  local t = self.trigger
  t.OnLuaPointerDown = recordCamera
  t.OnLuaDrag = function(x, y, dx, dy)
    assert(t.current.name == "BRPointerEventData", "the live data of the recording module")
    GameState.camera = Vec2(GameState.camera.x - dx / 100, GameState.camera.y - dy / 100)
  end
  t.OnLuaPointerUp = recordCamera
end
function Island:_SetCameraTo(position, immediately)
  assert(immediately == true)
  GameState.camera = Vec2(position.x, position.y)
  note(("camera to %g %g"):format(position.x, position.y))
end
Types.Island = Island

function CreateLuaComponentByName(sceneObject, typeName)
  return setmetatable({sceneObject = sceneObject}, Types[typeName])
end

AutoTestingServer = {UpdateLog = function(message) logs[#logs + 1] = message end}
function HostCallLuaMethod(scriptName, funcName, args)
  return _G[scriptName][funcName](table.unpack(args))
end
)";

// The C++ copy of the Lua table of the same name, filled by State(). The defaulted comparison
// takes coins and camera together, so one EXPECT_EQ on two states covers all that Save() in the
// script hands over.
struct GameState {
  int coins = 0;
  Vec2 camera;
  bool operator==(const GameState&) const = default;
};

// googletest finds this through argument-dependent lookup and prints a failed state comparison in
// words; it has to stay in the namespace of GameState for that.
std::ostream& operator<<(std::ostream& out, const GameState& s) {
  return out << "coins " << s.coins << ", camera (" << s.camera.x << ", " << s.camera.y << ")";
}

// Runs the Lua game on top of the replay fixture. A test calls StartGame first, since State,
// Journal and RestartGame all read `env`. RestartGame replaces the environment, both views and the
// event system, so pointers to any of them taken before it must not be used after it.
class LuaTouchTest : public ReplayFixture {
 protected:
  // The template in AddLuaView names LuaEventTrigger and LuaComponent as strings, so the component
  // types are registered with the engine before a test can instantiate it.
  void OnEngineCreated(engine::Engine& engine) override {
    ReplayFixture::OnEngineCreated(engine);
    lua::RegisterLuaComponents(engine.registry());
  }
  // The bindings are in place before a test body can create an environment in StartGame, whose
  // script already calls Vec2 while it loads.
  void SetUp() override {
    ReplayFixture::SetUp();
    lua::AddLuaHostBindings();
    AddTestInputLuaBindings();
  }
  void TearDown() override {
    // The base TearDown stops the replay too, but only after the Lua manager is gone; stopping
    // here keeps a replay left by a failed test from running into the frame below.
    manager().StopReplay();
    // Tests that never start Lua, such as the NoLua case, have no instance to destroy.
    if (lua::LuaManager::Instance) eng().Destroy(&lua::LuaManager::Instance->sceneObject());
    Frames();
    ReplayFixture::TearDown();
  }

  // The Lua side and the screen it owns, as the init scene brings them up.
  void StartGame(const std::string& entry = kGame, const GameState& save = {}) {
    env = lua::CreateHarborLuaEnvironment();
    // This chunk runs before the game's own, because the script builds GameState from `saved`
    // while it loads and falls back to zeros only when `saved` is nil. Coins 3 and camera (-2, -1)
    // become saved = {coins = 3, cameraX = -2.000000, cameraY = -1.000000}; to_string keeps six
    // decimals, so finer camera positions are rounded by a restart.
    env->Run("saved = {coins = " + std::to_string(save.coins) + ", cameraX = " + std::to_string(save.camera.x) +
                 ", cameraY = " + std::to_string(save.camera.y) + "}",
             "save");
    env->Run(entry, "Game");
    // The manager gets the environment after the script has run and before the views exist: the
    // views need CreateLuaComponentByName and the Types table to get their Lua objects.
    ui.scene->CreateObject("LuaManager").AddComponent<lua::LuaManager>()->Initialize(env);
    // The island covers x -3 to 3 and y -4 to 0, the button x -3.5 to -2.5 and y 2.5 to 3.5. They
    // do not overlap, so a coin tap cannot reach the island, and the drag in RecordSession stays
    // on the island from start to end.
    island = &AddLuaView("IslandInput", "Island", {0, -2}, {6, 4});
    button = &AddLuaView("CoinButton", "CoinButton", {-3, 3}, {1, 1});
    Frames();
  }
  // A restart: the screen with its event system and the Lua side go, and come back with the saved
  // state.
  void RestartGame() {
    // The state is read while the old environment is still in `env`; StartGame replaces it below.
    const GameState save = State();
    eng().Destroy(island);
    eng().Destroy(button);
    // The input module sits on the event system's object, so a replay under way loses it here and
    // has to go on through the one made below.
    eng().Destroy(&ui.eventSystem->sceneObject());
    eng().Destroy(&lua::LuaManager::Instance->sceneObject());
    // One frame runs with neither event system nor Lua manager, so a running replay meets the gap
    // between the two games.
    Frames();
    SceneObject& system = ui.scene->CreateObject("EventSystem");
    // The fixture's pointer is renewed as well, since a second restart destroys the event system
    // through it.
    ui.eventSystem = system.AddComponent<engine::EventSystem>();
    system.AddComponent<engine::StandaloneInputModule>();
    StartGame(kGame, save);
  }

  // A view of the canvas as its template makes it: a raycast-target image whose Lua table gets the
  // view's own trigger.
  SceneObject& AddLuaView(const std::string& name, const std::string& type, Vec2 center, Vec2 size) {
    auto number = [](float v) { return std::to_string(v); };
    // The JSON is joined from pieces without escaping, so name and type must hold no quotes or
    // backslashes. The reference named "trigger" is what the script's Awake reads as self.trigger.
    // For the coin button the text holds position [-3.000000, 3.000000, 0], sizeDelta [1.000000,
    // 1.000000] and m_type "CoinButton".
    const auto source = engine::Template::Parse(
        R"({"name": ")" + name + R"(", "transform": {"position": [)" + number(center.x) + ", " + number(center.y) +
            R"(, 0]}, "components": [{"type": "RectTransform", "fields": {"sizeDelta": [)" + number(size.x) + ", " +
            number(size.y) + R"(]}}, {"type": "Image"}, {"type": "LuaEventTrigger"},
            {"type": "LuaComponent", "fields": {"m_type": ")" + type + R"(",
              "m_objectReference": [{"name": "trigger", "value": {"ref": "", "type": "LuaEventTrigger"}}]}}]})",
        name);
    EXPECT_TRUE(source) << name;
    // Being a child of the canvas gives the view its recorded path, such as
    // /UIRoot/Canvas/CoinButton.
    return *eng().Instantiate(*source, &ui.canvas->transform());
  }

  GameState State() const {
    // Global reads one named global at a time, so the nested fields are first copied into three
    // plain globals.
    env->Run("stateCoins, stateX, stateY = GameState.coins, GameState.camera.x, GameState.camera.y", "state");
    return {env->Global<int>("stateCoins"),
            {static_cast<float>(env->Global<double>("stateX")), static_cast<float>(env->Global<double>("stateY"))}};
  }
  // The script empties the journal when it loads, so after a restart this holds only the notes
  // made since then.
  std::vector<std::string> Journal() const { return env->Global<std::vector<std::string>>("journal"); }

  // Replays `lines` on a fresh game and steps until the replay finishes; `midway` runs once, after
  // the first coin of the replay.
  void ReplayOnFreshGame(const std::vector<std::string>& lines, int speed, const std::function<void()>& midway = {}) {
    RestartGame();
    // RestartGame carries the recorded session's result over, for example 3 coins and camera (-2,
    // -1). Zeroing it makes the final state come from the replay alone.
    env->Run("GameState.coins, GameState.camera = 0, Vec2(0, 0)", "fresh");
    finished.reset();
    manager().SetGameSpeedForTest(speed);
    ASSERT_TRUE(manager().StartReplay(
        lines, [this](bool result, const std::string& message) { finished = std::pair{result, message}; }, nullptr));
    // Without a midway action this starts as true, which skips the call in the loop and satisfies
    // the check after it.
    bool midwayDone = !midway;
    // The cap of 4000 frames at 0.05 s is 200 s of the manual clock, so a replay that hangs fails
    // the assertion below instead of looping forever.
    for (int frame = 0; frame < 4000 && !finished; ++frame) {
      Frames();
      // The state is looked at after each single frame, so the first coin is seen before the
      // second tap arrives. Once midway has restarted the game, State() reads the new environment
      // through `env`.
      if (!midwayDone && !finished && State().coins == 1) {
        midwayDone = true;
        midway();
      }
    }
    ASSERT_TRUE(finished) << "waited for the replay to finish";
    EXPECT_TRUE(midwayDone) << "the restart happened during the replay";
    if (midway) {
      EXPECT_TRUE(Logged("[BRInputManager] The replay goes on through the new event system."));
    }
  }

  // Two coin taps, an island drag, one more coin tap.
  std::vector<std::string> RecordSession() {
    std::vector<std::string> lines;
    // The listener writes into the local vector by reference, so recording has to stop before this
    // function returns.
    EXPECT_TRUE(manager().StartRecord([&](const std::string& json) { lines.push_back(json); }));
    Frames(2);
    Tap({-3, 3});
    Frames(4);
    Tap({-3.1f, 2.9f});
    Frames(4);
    device().BeginTouch(0, At({0, -2}));
    Frames();
    device().MoveTouch(0, At({1, -1.5f}));
    Frames();
    // Together the two moves go from (0, -2) to (2, -1). At 100 pixels a unit that is 200 and 100
    // pixels, which the script divides by 100 and subtracts, leaving the camera at (-2, -1).
    device().MoveTouch(0, At({2, -1}));
    Frames(2);
    device().EndTouch(0);
    Frames(4);
    Tap({-2.9f, 3});
    Frames(2);
    EXPECT_TRUE(manager().StopRecord());
    Frames();
    return lines;
  }

  // Held here and also given to the LuaManager; it is null until StartGame, so a test without Lua
  // must not read it.
  std::shared_ptr<luabind::Environment> env;
  SceneObject* island = nullptr;
  SceneObject* button = nullptr;
};

TEST_F(LuaTouchTest, Session_RecordsLuaButtonsAndTheIslandCameraAsPseudoPath) {
  StartGame();
  const std::vector<std::string> lines = RecordSession();
  const GameState recorded = State();
  EXPECT_EQ(recorded.coins, 3);
  // The drag leaves no note: the island writes to the journal only in _SetCameraTo, which is not
  // called while recording.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"coin down", "coin up", "coin 1", "coin down", "coin up", "coin 2",
                                                 "coin down", "coin up", "coin 3"}));
  // Three taps give two records each, and the drag gives a press, two dragging lines and a
  // release: 6 + 4 = 10. The loop below indexes `expected` by record, so the count must match
  // first.
  ASSERT_EQ(lines.size(), 10u);
  std::vector<BRInputEvent> records;
  for (const std::string& line : lines) records.push_back(*BRInputEvent::FromJson(line));
  // The drag's one dragging record is raised twice: on its second frame and on the release.
  struct Expected {
    int id;
    const char* state;
    const char* path;
    const char* camera;
  } expected[] = {
      {1, "pressed", "/UIRoot/Canvas/CoinButton", "/UICamera"},
      {2, "released", "/UIRoot/Canvas/CoinButton", "/UICamera"},
      {3, "pressed", "/UIRoot/Canvas/CoinButton", "/UICamera"},
      {4, "released", "/UIRoot/Canvas/CoinButton", "/UICamera"},
      {5, "pressed", "!IslandCamera", ""},
      {6, "dragging", "/UIRoot/Canvas/IslandInput", "/UICamera"},
      {6, "dragging", "/UIRoot/Canvas/IslandInput", "/UICamera"},
      {7, "released", "!IslandCamera", ""},
      {8, "pressed", "/UIRoot/Canvas/CoinButton", "/UICamera"},
      {9, "released", "/UIRoot/Canvas/CoinButton", "/UICamera"},
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(records[i].id, expected[i].id);
    EXPECT_EQ(records[i].state, expected[i].state);
    EXPECT_EQ(records[i].path, expected[i].path);
    EXPECT_EQ(records[i].camera, expected[i].camera);
  }
  // The drag went 2 right and 1 up: the camera 2 left and 1 down, recorded where it stood.
  EXPECT_EQ(records[4].position, (Vec2{0, 0}));
  // Index 7 is the drag's release, after the repeated id 6. Its position came through JSON and the
  // state through Lua globals, and both have to arrive at the same value.
  EXPECT_EQ(records[7].position, recorded.camera);
  // The camera is the sum of several divided pixel steps, hence the tolerance.
  EXPECT_NEAR(recorded.camera.x, -2, 1e-4f);
  EXPECT_NEAR(recorded.camera.y, -1, 1e-4f);
}

// One recording serves all four cases. They share the fixture, and each begins with its own
// restart and zeroed state in ReplayOnFreshGame, so no case builds on the coins of the one before.
TEST_F(LuaTouchTest, Session_ReplaysToTheSameGameState_AtSpeedOneAndTwo_AndAcrossALuaRestart) {
  StartGame();
  const std::vector<std::string> lines = RecordSession();
  const GameState recorded = State();
  struct Case {
    int speed;
    bool restart;
  } cases[] = {{1, false}, {2, false}, {1, true}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed) + (c.restart ? ", Lua restarted midway" : ""));
    // The nullptr turns into an empty function, which ReplayOnFreshGame takes as no restart.
    ReplayOnFreshGame(lines, c.speed, c.restart ? std::function<void()>([this] { RestartGame(); }) : nullptr);
    EXPECT_EQ(*finished, (std::pair<bool, std::string>{true, ""}));
    EXPECT_EQ(State(), recorded);
    const std::vector<std::string> journal = Journal();
    // A midway restart saves 1 coin, so the new game counts on to 2 and 3 and ends on the same
    // note as an unbroken replay.
    EXPECT_EQ(journal.back(), "coin 3");
    // The pseudo path is replayed through _SetCameraTo with the press position (0, 0). The drag
    // follows the first coin, so this note is in the new journal even when the game restarted
    // midway.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "camera to 0 0"), journal.end());
  }
}

// Where the log line of a rewind goes, by how far the Lua side is.
struct ScriptsCase {
  // None creates no LuaManager at all, ManagerNotInitialized adds the component without an
  // environment, and Started runs the full StartGame.
  enum Side { None, ManagerNotInitialized, Started };
  // Becomes part of the test name, so it may hold only letters, digits and underscores.
  const char* name;
  Side side;
  const char* after;  // run after the game's chunk
  const char* logged;
};

// Without this googletest would print a parameter as raw bytes.
void PrintTo(const ScriptsCase& c, std::ostream* out) { *out << c.name; }

class ReplayScriptsTest : public LuaTouchTest, public ::testing::WithParamInterface<ScriptsCase> {};

// The record names a node that was never in the scene, so finding it fails on the first pass and
// again after the rewind. Whatever the Lua side can take, the listener must get the same failure
// message.
TEST_P(ReplayScriptsTest, RewindOnAMissingObject_LogsWhereItCan_AndEndsThroughTheListener) {
  const ScriptsCase& c = GetParam();
  if (c.side == ScriptsCase::Started) {
    StartGame();
    env->Run(c.after, "after");
  } else if (c.side == ScriptsCase::ManagerNotInitialized) {
    ui.scene->CreateObject("LuaManager").AddComponent<lua::LuaManager>();
  }
  // With a single record there is nothing earlier to go back to, so the rewind retries id 1
  // itself.
  const std::vector<std::string> lines = {
      R"({"id":1,"time":0.1,"state":"pressed","path":"/UIRoot/Canvas/Gone/Deeper","camera":"/UICamera"})"};
  Replay(lines);
  ASSERT_TRUE(finished) << "waited for the replay to finish";
  EXPECT_EQ(*finished, (std::pair<bool, std::string>{false, "Cannot find /UIRoot/Canvas/Gone/Deeper."}));
  EXPECT_TRUE(Logged(c.logged)) << c.logged;
  // The side is tested first because `env` is null in the other cases. The function is missing in
  // NoHostCall, where nothing can reach the script's log; in Game the message passes through
  // HostCallLuaMethod to AutoTestingServer.UpdateLog, and one entry shows there was one rewind.
  if (c.side == ScriptsCase::Started && env->GetFunction("HostCallLuaMethod")) {
    EXPECT_EQ(env->Global<std::vector<std::string>>("logs"),
              std::vector<std::string>{"[WARNNING] Retry simulate event: id=1 !!!"});
  }
}

// The first two cases expect the same line, as a manager without an environment counts as Lua not
// started. NoHostCall removes the function after loading, which needs a running game but cuts its
// log route.
INSTANTIATE_TEST_SUITE_P(
    LuaSides, ReplayScriptsTest,
    ::testing::Values(
        ScriptsCase{"NoLua", ScriptsCase::None, "", "[BRInputManager] UpdateLog skipped, Lua is not started: [WARNNING]"},
        ScriptsCase{"LuaNotYetInitialized", ScriptsCase::ManagerNotInitialized, "",
                    "[BRInputManager] UpdateLog skipped, Lua is not started: [WARNNING]"},
        ScriptsCase{"NoHostCall", ScriptsCase::Started, "HostCallLuaMethod = nil",
                    "[BRInputManager] UpdateLog skipped, the scripts have no HostCallLuaMethod: [WARNNING]"},
        ScriptsCase{"Game", ScriptsCase::Started, "", "[BRInputManager] Retry simulate event: id=1 !!!"}),
    [](const ::testing::TestParamInfo<ScriptsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace harbor::testinput

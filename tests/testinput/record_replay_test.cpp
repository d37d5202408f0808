// Recording touches over a small UI gives the documented records and delays; replaying them on the
// same scene reaches the same handlers; changed paths are repaired, lost objects end the replay.
#include <gtest/gtest.h>

#include "replay_fixture.h"
#include "engine/collider2d.h"
#include "testinput/br_input_module.h"

namespace harbor::testinput {
namespace {

using engine::SceneObject;
using engine::Vec2;
using Log = std::vector<std::string>;

// Builds a canvas with a tap target, a drag source, a drop target and a nested button, then
// records touches on it and replays the JSON lines against the same or a changed scene. Handlers
// write to ui.log and the button counts in `clicks`, so comparing both before and after a replay
// shows whether the same handlers were reached. Most tests get their lines from RecordSession,
// whose frame counts fix the delays that the first test checks. A test that changes the scene does
// so between recording and replay, and clears ui.log so that only the replay's entries remain.
class RecordReplayTest : public ReplayFixture {
 protected:
  void SetUp() override {
    ReplayFixture::SetUp();
    tapButton = &ui.AddImage(*ui.canvas, "TapButton", {-3, 3}, {1, 1});
    ui.AddHandler<harbor::testing::TapHandler>(*tapButton);
    source = &ui.AddImage(*ui.canvas, "Source", {-2, 0}, {1, 1});
    ui.AddHandler<harbor::testing::TapHandler>(*source);
    ui.AddHandler<harbor::testing::DragHandler>(*source);
    target = &ui.AddImage(*ui.canvas, "Target", {2, 0}, {1, 1});
    ui.AddHandler<harbor::testing::DropHandler>(*target);
    ui.AddHandler<harbor::testing::TapHandler>(*target);
    SceneObject& panel = ui.AddImage(*ui.canvas, "Panel", {2, -3}, {3, 2});
    button = &ui.AddImage(panel, "Button", {0, 0}, {1, 1});
    // The icon has no handler of its own, so a tap on it has to rise to the button. Its centre is
    // (2, -3) + (0.1, 0.1) = (2.1, -2.9), where RecordSession taps.
    ui.AddImage(*button, "Icon", {0.1f, 0.1f}, {0.4f, 0.4f});
    // Clicks are counted apart from ui.log, so the button's tap shows up in no handler log. The
    // counter is not reset between recording and replay: 1 after the first, 2 after both.
    button->AddComponent<engine::Button>()->onClick.Add([this] { ++clicks; });
    Frames();
  }

  // A tap, a drag from Source onto Target, a tap on the icon inside the button.
  std::vector<std::string> RecordSession() {
    std::vector<std::string> lines;
    // The listener fills the local vector by reference, so StopRecord below has to come before the
    // return.
    EXPECT_TRUE(manager().StartRecord([&](const std::string& json) { lines.push_back(json); }));
    Frames(4);
    // The press is held for two frames, which gives its release the delay of 2 x 0.05 = 0.10 s.
    Tap({-3.2f, 3.1f}, 2);
    // The next press is handled one frame after these six, so 7 x 0.05 = 0.35 s lie between the
    // release and it.
    Frames(6);
    device().BeginTouch(0, At({-2, 0}));
    Frames();
    // A single jump of (4.1, 0.2) from Source lands inside Target, so the drag handlers see one
    // Drag and the release becomes a Drop.
    device().MoveTouch(0, At({2.1f, 0.2f}));
    Frames();
    Frames();  // held still: the second dragging frame
    device().EndTouch(0);
    Frames(3);
    Tap({2.1f, -2.9f});
    Frames(2);
    EXPECT_TRUE(manager().StopRecord());
    Frames();
    return lines;
  }

  SceneObject* tapButton = nullptr;
  SceneObject* source = nullptr;
  SceneObject* target = nullptr;
  SceneObject* button = nullptr;
  int clicks = 0;
};

// One expected line of the recording; time is the delay in seconds since the step before, not a
// time since the start.
struct Expected {
  int id;
  float time;
  const char* state;
  const char* path;
};

TEST_F(RecordReplayTest, Recording_GivesRecordsWithDelays_AndReplayReachesTheSameHandlers) {
  const std::vector<std::string> lines = RecordSession();
  const Log recordedHandlers = ui.log;
  // Source gets Up but no Click, because the finger is lifted over Target. Target has a tap
  // handler too, yet logs only the Drop, since the press was not on it.
  ASSERT_EQ(recordedHandlers, (Log{"TapButton:Down", "TapButton:Up", "TapButton:Click", "Source:Down", "Source:InitDrag",
                                   "Source:BeginDrag", "Source:Drag", "Source:Up", "Target:Drop", "Source:EndDrag"}));
  EXPECT_EQ(clicks, 1);

  // Frames are 50 ms apart. The first press comes 5 frames after the start; the drag's release is
  // timed from 0.3 s before the first dragging frame.
  const Expected expected[] = {
      {1, 0.25f, "pressed", "/UIRoot/Canvas/TapButton"},   {2, 0.10f, "released", "/UIRoot/Canvas/TapButton"},
      {3, 0.35f, "pressed", "/UIRoot/Canvas/Source"},      {4, 0.01f, "dragging", "/UIRoot/Canvas/Target"},
      {4, 0.01f, "dragging", "/UIRoot/Canvas/Target"},     {5, 0.40f, "released", "/UIRoot/Canvas/Target"},
      {6, 0.15f, "pressed", "/UIRoot/Canvas/Panel/Button/Icon"}, {7, 0.05f, "released", "/UIRoot/Canvas/Panel/Button/Icon"},
  };
  // Must hold before the loop, which reads `expected` at the index of each line.
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto record = BRInputEvent::FromJson(lines[i]);
    ASSERT_TRUE(record) << lines[i];
    EXPECT_EQ(record->id, expected[i].id) << lines[i];
    EXPECT_NEAR(record->time, expected[i].time, 1e-3f) << lines[i];
    EXPECT_EQ(record->state, expected[i].state) << lines[i];
    EXPECT_EQ(record->path, expected[i].path) << lines[i];
    EXPECT_EQ(record->camera, "/UICamera") << lines[i];
    EXPECT_TRUE(Logged("[BRInputManager] RecordEvent : " + lines[i]));
  }
  // Press positions are local to the target; the drag records carry the offset from the press.
  auto press = *BRInputEvent::FromJson(lines[0]);
  // The tap at (-3.2, 3.1) minus the button's centre (-3, 3) is (-0.2, 0.1).
  EXPECT_NEAR(press.position.x, -0.2f, 1e-4f);
  EXPECT_NEAR(press.position.y, 0.1f, 1e-4f);
  auto drag = *BRInputEvent::FromJson(lines[3]);
  // From the press at (-2, 0) to (2.1, 0.2) is an offset of (4.1, 0.2).
  EXPECT_NEAR(drag.position.x, 4.1f, 1e-4f);
  EXPECT_NEAR(drag.position.y, 0.2f, 1e-4f);
  // Here the raw text is checked, not the parsed record: find returning 0 means the line begins
  // with id and time in this order, and the next check fixes the order of the other keys.
  EXPECT_EQ(lines[0].find("{\"id\":1,\"time\":"), 0u);
  EXPECT_NE(lines[0].find(R"("state":"pressed","path":"/UIRoot/Canvas/TapButton","camera":"/UICamera","handlerPath":"","position":{"x":)"),
            std::string::npos);

  ui.log.clear();
  // The replay runs at double speed and must still reach the handlers in the same order; further
  // down the speed has to be back at 1 without the test resetting it.
  manager().SetGameSpeedForTest(2);
  Replay(lines);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(finished->first);
  // No path needed repair, so the message is empty; RenamedNode below shows the case where it
  // carries the records.
  EXPECT_EQ(finished->second, "");
  EXPECT_EQ(ui.log, recordedHandlers);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(manager().GameSpeedForTest(), 1);
  ASSERT_FALSE(progress.empty());
  for (const Progress& p : progress) EXPECT_TRUE(p.ok) << p.expected;
  EXPECT_DOUBLE_EQ(progress.back().percent, 100.0);

  // The input is given back to the standard module.
  Frames();
  auto* module = ui.eventSystem->sceneObject().GetComponent<engine::StandaloneInputModule>();
  // typeid compares the object's real class, so a module merely derived from the standard one
  // would not pass.
  EXPECT_EQ(typeid(*module), typeid(engine::StandaloneInputModule));
  EXPECT_TRUE(module->enabled());
  EXPECT_EQ(ui.eventSystem->sceneObject().GetComponent<BRInputModule>(), nullptr);
  EXPECT_EQ(ui.eventSystem->sceneObject().GetComponent<BRInput>(), nullptr);
}

// Objects picked through 2D colliders by a perspective world camera are recorded by their own
// path and camera; the replay finds them where they stand now, after the island scrolled.
TEST_F(RecordReplayTest, WorldObjects_ThroughTheirCamera_AreReplayedWhereTheyStandNow) {
  // A second camera besides the UI one, with perspective and its own 2D raycaster, so that objects
  // with colliders are hit through it.
  SceneObject& worldCamera = ui.scene->CreateObject("WorldCamera");
  worldCamera.transform().SetPosition({0, 0, -10});
  auto* camera = worldCamera.AddComponent<engine::Camera>();
  camera->orthographic = false;
  camera->depth = -1;
  worldCamera.AddComponent<engine::Physics2DRaycaster>();
  SceneObject& island = ui.scene->CreateObject("Island");
  SceneObject& coin = harbor::testing::UiScene::AddChild(island, "Coin");
  // The island still stands at the origin, so the coin's local position is also its world
  // position.
  coin.transform().SetLocalPosition({-3, -3, 0});
  coin.AddComponent<engine::CircleCollider2D>()->radius = 0.5f;
  ui.AddHandler<harbor::testing::TapHandler>(coin);
  Frames();

  std::vector<std::string> lines;
  ASSERT_TRUE(manager().StartRecord([&](const std::string& json) { lines.push_back(json); }));
  Frames(2);
  // The touch is off centre on purpose: (-2.8, -3.1) is (0.2, -0.1) from the coin's centre, about
  // 0.22 away and inside the radius of 0.5. The checks below expect that offset in the record.
  const engine::Vec3 onScreen = camera->WorldToScreenPoint({-2.8f, -3.1f, 0});
  device().BeginTouch(0, {onScreen.x, onScreen.y});
  Frames();
  device().EndTouch(0);
  Frames();
  ASSERT_TRUE(manager().StopRecord());
  ASSERT_EQ(lines.size(), 2u);
  const BRInputEvent press = *BRInputEvent::FromJson(lines[0]);
  EXPECT_EQ(press.path, "/Island/Coin");
  EXPECT_EQ(press.camera, "/WorldCamera");
  EXPECT_NEAR(press.position.x, 0.2f, 1e-3f);
  EXPECT_NEAR(press.position.y, -0.1f, 1e-3f);
  EXPECT_EQ(ui.log, (Log{"Coin:Down", "Coin:Up", "Coin:Click"}));

  // The island scrolled: the old screen point now misses the coin, the replay does not.
  island.transform().SetPosition({1.5f, 1, 0});
  ui.log.clear();
  // The coin now stands at (-1.5, -2), about 1.7 from the point first touched. The recorded offset
  // from its new centre leads to (-1.3, -2.1), which is on the coin again.
  Replay(lines);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(finished->first) << finished->second;
  EXPECT_EQ(ui.log, (Log{"Coin:Down", "Coin:Up", "Coin:Click"}));
}

TEST_F(RecordReplayTest, RenamedNode_IsRepairedReportedAndReturnedInTheFinishMessage) {
  const std::vector<std::string> lines = RecordSession();
  // Only a node in the middle of the path changes; Button and Icon keep their names, which leaves
  // the end of the path to be matched.
  button->transform().parent()->sceneObject().SetName("PanelNew");
  std::vector<std::string> updates;
  ScriptHooks::Get().updateLog = [&](const std::string& message) { updates.push_back(message); };
  ui.log.clear();

  Replay(lines);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(finished->first) << finished->second;
  EXPECT_EQ(clicks, 2);
  // The old path is looked up several times before it is repaired, so an object that is merely
  // late is not taken for a renamed one.
  EXPECT_TRUE(Logged("[BRInputManager] Retry find /UIRoot/Canvas/Panel/Button/Icon. Times: 3"));
  EXPECT_TRUE(Logged("[BRInputManager] simulate event: id=6 change path"));
  // Records 6 and 7 name the same lost path, but only the first of them is reported.
  EXPECT_EQ(updates, (Log{"[WARNNING] id=6 change path;\nbefore:/UIRoot/Canvas/Panel/Button/Icon\nafter:/UIRoot/Canvas/PanelNew/Button/Icon"}));

  const std::vector<std::string> returned = Lines(finished->second);
  // After a repair the finish message holds the whole session, one line for each record and not
  // just the changed ones.
  ASSERT_EQ(returned.size(), lines.size());
  // Id 4 appears twice, so id 6 stands at index 6.
  const auto repaired = *BRInputEvent::FromJson(returned[6]);
  EXPECT_EQ(repaired.path, "/UIRoot/Canvas/PanelNew/Button/Icon");
  // The handler path names the button, the node that takes the click, while the path names the
  // icon that was hit.
  EXPECT_EQ(repaired.handlerPath, "/UIRoot/Canvas/PanelNew/Button");
  EXPECT_EQ(BRInputEvent::FromJson(returned[0])->path, "/UIRoot/Canvas/TapButton");
}

TEST_F(RecordReplayTest, ObjectGoneForGood_EndsWithCannotFindAfterOneRewind) {
  const std::vector<std::string> lines = RecordSession();
  // Destroying the button takes its icon along, so no node is left that the end of the recorded
  // path could match.
  eng().Destroy(button);
  Frames();
  ui.log.clear();
  std::vector<std::string> updates;
  ScriptHooks::Get().updateLog = [&](const std::string& message) { updates.push_back(message); };

  Replay(lines);
  ASSERT_TRUE(finished);
  EXPECT_FALSE(finished->first);
  EXPECT_EQ(finished->second, "Cannot find /UIRoot/Canvas/Panel/Button/Icon.");
  // The rewind went back to the drag's press, which replayed before giving up.
  EXPECT_EQ(updates, (Log{"[WARNNING] Retry simulate event: id=3 !!!"}));
  // The log was cleared before the replay: the drop is there once from the first pass and once
  // after the rewind to id 3, while the tap with ids 1 and 2 lies before that point and runs once.
  EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "Target:Drop"), 2);
  EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "TapButton:Click"), 1);
}

TEST_F(RecordReplayTest, RecordingTwice_KeepsTheFirstListenerAndRestartsIds) {
  std::vector<std::string> first;
  std::vector<std::string> second;
  ASSERT_TRUE(manager().StartRecord([&](const std::string& json) { first.push_back(json); }));
  // A second start reports success but changes nothing: the running recording goes on and this
  // listener gets no line.
  EXPECT_TRUE(manager().StartRecord([&](const std::string& json) { second.push_back(json); }));
  Frames();
  // A press and release in one frame: two records with the same path and position.
  device().BeginTouch(0, At({-3, 3}));
  // No frame lies between begin and end, so the input module meets both in the same update and
  // still has to give two records.
  device().EndTouch(0);
  Frames();
  // A press on empty space gives nothing.
  Tap({0, 4});
  manager().StopRecord();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(second.empty());
  const auto pressed = *BRInputEvent::FromJson(first[0]);
  const auto released = *BRInputEvent::FromJson(first[1]);
  // The manager is one instance shared by the tests of a run, so the count has to begin at 1 for
  // each recording.
  EXPECT_EQ(pressed.id, 1);
  EXPECT_EQ(pressed.state, "pressed");
  EXPECT_EQ(released.state, "released");
  EXPECT_EQ(pressed.path, released.path);
  EXPECT_EQ(pressed.position, released.position);
}

TEST_F(RecordReplayTest, IgnoredPath_IsNotRecorded) {
  // The list lives in the shared manager and outlasts this test. It is popped again before the
  // first ASSERT, so a failed check cannot leave the entry behind for later tests.
  manager().m_IgnoreList.push_back("/UIRoot/Canvas/TapButton");
  std::vector<std::string> lines;
  manager().StartRecord([&](const std::string& json) { lines.push_back(json); });
  Frames();
  Tap({-3, 3});
  Tap({-2, 0});
  manager().StopRecord();
  manager().m_IgnoreList.pop_back();
  // Two taps were made, and the two lines left are the press and release on Source.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("/UIRoot/Canvas/Source"), std::string::npos);
}

TEST_F(RecordReplayTest, Marker_FollowsThePointerWhileItIsDown) {
  // Recording works without a listener; it is started here only to put the recording input module
  // on the event system.
  manager().StartRecord(nullptr);
  // The module is looked up one frame after the start of the recording.
  Frames();
  auto* module = ui.eventSystem->sceneObject().GetComponent<BRInputModule>();
  ASSERT_NE(module, nullptr);
  const Vec2 point = At({-3, 3});
  device().MoveMouse(point);
  device().PressMouse(0);
  Frames();
  EXPECT_TRUE(module->pressedOrHold());
  const auto& commands = eng().overlay().commands();
  ASSERT_EQ(commands.size(), 1u);
  // The marker is a 20 by 20 square centred on the pointer. The pointer's y counts from the bottom
  // and the overlay's from the top of a screen 1000 high, so a pointer at y 800 gives a top edge
  // of 1000 - 800 - 10 = 190.
  EXPECT_EQ(commands[0].rect, (engine::Rect{point.x - 10, 1000 - point.y - 10, 20, 20}));
  device().ReleaseMouse(0);
  Frames();
  EXPECT_FALSE(module->pressedOrHold());
  // The overlay is empty again one frame after the release, so the marker has to be drawn anew in
  // each frame it is shown.
  EXPECT_TRUE(eng().overlay().commands().empty());
  // A press on empty space leaves the flags as they were.
  device().MoveMouse(At({0, 4}));
  device().PressMouse(0);
  Frames();
  EXPECT_FALSE(module->pressedOrHold());
  manager().StopRecord();
}

}  // namespace
}  // namespace harbor::testinput

// The replay engine's rules: timing by speed, path similarity and repair, retries and rewinds on
// a missed target, pseudo paths, the island camera wait, and the records' JSON form.
#include <gtest/gtest.h>

#include "replay_fixture.h"
#include "testinput/br_input.h"

namespace harbor::testinput {
namespace {

using engine::SceneObject;
using engine::Vec2;

// Constructing a BRInputEvent draws a number from the shared nextId counter; the explicit id then
// replaces it, so the ids in a test are the ones it names. handlerPath keeps its default.
BRInputEvent Record(int id, float time, const char* state, const std::string& path, Vec2 position = {},
                    const std::string& camera = "/UICamera") {
  BRInputEvent record;
  record.id = id;
  record.time = time;
  record.state = state;
  record.path = path;
  record.camera = camera;
  record.position = position;
  return record;
}

// Turns records into the one-JSON-text-per-record form, so that a replay started with it also goes
// through the parsing of each line.
std::vector<std::string> Json(const std::vector<BRInputEvent>& records) {
  std::vector<std::string> lines;
  for (const BRInputEvent& r : records) lines.push_back(r.ToJson());
  return lines;
}

class ReplayRulesTest : public ReplayFixture {
 protected:
  // The base SetUp has to run first, because it makes the ui and canvas that the button is added
  // to. The handler writes the button's Down, Up and Click lines into ui.log.
  void SetUp() override {
    ReplayFixture::SetUp();
    button = &ui.AddImage(*ui.canvas, "Button", {-3, 3}, {1, 1});
    ui.AddHandler<harbor::testing::TapHandler>(*button);
    Frames();
  }
  SceneObject* button = nullptr;
};

// The slash at the front yields an empty first part that counts too: "/A/B/C/D/E" has six parts,
// five of which match, hence 5/6. A share of 3/5 is already too low to count as the same path.
TEST_F(ReplayRulesTest, ComparePath_CountsSegmentsAndRejectsOtherNumberedNodes) {
  struct Case {
    const char* path;
    const char* correct;
    bool same;
    float share;
  } cases[] = {
      {"/Root/Canvas/Shop/Item3", "/Root/Canvas/Shop/Item4", false, 0},  // 4 of 5 match, but Item3 has a digit
      {"/A/B/C/D/E", "/A/B/C/D/X", true, 5.0f / 6.0f},
      {"/A/B/C/D", "/A/B/X/Y", false, 0},
      {"/A/B/C/D", "/A/B/C/D", true, 1},
      {"/A/B/B/B", "/A/B/C/D", false, 0},  // B is available once only: 3 of 5
      {"/A/B", "", false, 0},
  };
  // Both forms are checked on each row, because a rejected pair has to give a share of exactly 0
  // and not its raw fraction, such as 3/5.
  for (const Case& c : cases) {
    EXPECT_EQ(manager().ComparePath<bool>(c.path, c.correct), c.same) << c.path << " vs " << c.correct;
    EXPECT_NEAR(manager().ComparePath<float>(c.path, c.correct), c.share, 1e-4f) << c.path << " vs " << c.correct;
  }
}

TEST_F(ReplayRulesTest, DeepRepair_FindsTheNodeBelowTheLastPartThatStillExists) {
  SceneObject& shop = ui.AddImage(*ui.canvas, "ShopWindow", {0, 0}, {1, 1});
  SceneObject& grid = harbor::testing::UiScene::AddChild(shop, "Grid");
  harbor::testing::UiScene::AddChild(grid, "Item");
  // A second "Item" under another window gives a search by the last name alone two candidates, so
  // the result shows that the surviving part "ShopWindow" decided.
  SceneObject& bag = ui.AddImage(*ui.canvas, "BagWindow", {0, 0}, {1, 1});
  harbor::testing::UiScene::AddChild(bag, "Item");
  // "List" was renamed "Grid": the tail "Item" alone finds the wrong item first.
  const std::string path = "/UIRoot/Canvas/ShopWindow/List/Item";
  EXPECT_EQ(manager().TryToGetCorrectPathHard(path), "/UIRoot/Canvas/ShopWindow/Grid/Item");
  EXPECT_EQ(manager().TryToGetCorrectPath(path), "/UIRoot/Canvas/ShopWindow/Grid/Item");
  // When no part of the path exists there is nothing to search below, and both repairs answer with
  // an empty string instead of a guess.
  EXPECT_EQ(manager().TryToGetCorrectPath("/Nowhere/At/All"), "");
  EXPECT_EQ(manager().TryToGetCorrectPathHard("/Nowhere/At/All"), "");
}

// A record's time is the delay since the record before it, not since the start. At speed 2 the
// delays of 0.5 and 1.0 become 0.25 and 0.5 seconds, or 16 and 32 steps of 1/64.
TEST_F(ReplayRulesTest, Delays_AreDividedByTheSpeedAndLateFramesWarn) {
  std::vector<double> fired;
  // Takes the time of each simulated event from its log line. The "state=" condition keeps out
  // other lines that begin with the same prefix.
  const auto token = engine::Log::mainThreadHook().Add([&](const std::string& m, const std::string&, engine::LogType) {
    if (m.starts_with("[BRInputManager] simulate event:") && m.find("state=") != std::string::npos)
      fired.push_back(Now());
  });
  manager().SetGameSpeedForTest(2);
  ASSERT_TRUE(manager().StartReplay({Record(1, 0.5f, "pressed", "/UIRoot/Canvas/Button"),
                                     Record(2, 1.0f, "released", "/UIRoot/Canvas/Button")},
                                    nullptr, nullptr));
  const double start = Now();
  for (int i = 0; i < 100; ++i) Step(1, 1.0 / 64);  // exact binary steps
  // The hook writes to the local vector by reference, so it is removed as soon as the steps are
  // done and before the next replay logs events of its own.
  engine::Log::mainThreadHook().Remove(token);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_DOUBLE_EQ(fired[0] - start, 0.25);
  EXPECT_DOUBLE_EQ(fired[1] - fired[0], 0.5);
  EXPECT_FALSE(Logged("TimeWARNNING"));

  // One long frame carries the clock from 0.01 to 0.56, past the record's time of 0.5, so the
  // event can fire only late and the warning has to appear.
  ASSERT_TRUE(manager().StartReplay({Record(1, 0.5f, "pressed", "/UIRoot/Canvas/Button")}, nullptr, nullptr));
  Step(1, 0.01);  // the event system switches to the replay module
  Step(1, 0.55);
  EXPECT_TRUE(Logged("[BRInputManager][TimeWARNNING] simulate event:1 Time=0.5"));
  EXPECT_TRUE(Logged(" expectedTime=0.5"));
}

// The expected counts fit two rounds of four presses: three reported misses, a fourth that rewinds
// to record 0, three more misses, and a fourth that ends the replay.
TEST_F(ReplayRulesTest, MissedTarget_RetriesRewindsOnceAndThenGivesUp) {
  SceneObject& cover = ui.AddImage(*ui.canvas, "Cover", {-3, 3}, {2, 2});  // on top of the button
  ui.AddHandler<harbor::testing::TapHandler>(cover);
  const BRInputEvent press = Record(1, 0.1f, "pressed", "/UIRoot/Canvas/Button");
  Replay(Json({press, Record(2, 0.1f, "released", "/UIRoot/Canvas/Button")}));
  ASSERT_TRUE(finished);
  EXPECT_FALSE(finished->first);
  EXPECT_EQ(finished->second, "Cannot simulate[" + press.ToJson() + "]. Failed over 2 times!!!");
  // Eight presses give seven reports, because the last miss arrives through the finish callback
  // instead of the progress callback.
  ASSERT_EQ(progress.size(), 7u);
  for (int i : {0, 1, 2, 4, 5, 6}) {
    EXPECT_FALSE(progress[i].ok);
    EXPECT_EQ(progress[i].got, "/UIRoot/Canvas/Cover");
    // The replay does not get past the first of its two records, so progress stays at 1/2.
    EXPECT_DOUBLE_EQ(progress[i].percent, 50.0);
  }
  // The rewind is reported as ok, with its message in the expected field, so a listener cannot
  // take each ok entry for a hit target.
  EXPECT_TRUE(progress[3].ok);
  EXPECT_EQ(progress[3].expected, "[BRInputManager] Failed over 3 times Retry [" + press.ToJson() +
                                      "]!!! , Retry previous action : 0!!!");
  // Every failed press was released again, the last one by the end of the replay; nothing pressed
  // stays behind.
  EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "Cover:Down"), 8);
  EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "Cover:Up"), 8);
  EXPECT_EQ(ui.log.back(), "Cover:Up");
  // Further frames give a late click time to reach the log before the clicks are counted.
  Frames(3);
  EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "Cover:Click"), 7) << "the release at the end clicks nothing";
}

// A path that starts with "!" names an action, not a node. "!IslandCamera" passes its position to
// the script hook, and an unknown name is skipped without failing the replay.
TEST_F(ReplayRulesTest, PseudoPaths_MoveTheIslandCameraOrArePassedOver) {
  ui.scene->CreateObject("IslandInput");
  std::vector<Vec2> moves;
  ScriptHooks::Get().setCameraTo = [&](SceneObject& island, Vec2 position) {
    EXPECT_EQ(island.name(), "IslandInput");
    moves.push_back(position);
  };
  Replay(Json({Record(1, 0.1f, "pressed", "!IslandCamera", {3, -4}, ""), Record(2, 0.1f, "pressed", "!Other", {}, "")}));
  ASSERT_TRUE(finished);
  EXPECT_TRUE(finished->first);
  // A single entry proves two things: the position arrives unchanged, and "!Other" does not reach
  // the hook.
  EXPECT_EQ(moves, (std::vector<Vec2>{{3, -4}}));
  EXPECT_FALSE(Logged("Retry find"));
}

// The same two taps run at speeds 1 and 3 while the island object moves between them. Both replays
// must succeed, but only the fast one may log that it waited for the camera.
TEST_F(ReplayRulesTest, FastPresses_WaitWhileTheIslandCameraMoves) {
  for (int speed : {1, 3}) {
    SCOPED_TRACE(speed);
    SceneObject& island = ui.scene->CreateObject("IslandInput");
    island.transform().SetPosition({1, 0, 0});
    // Both logs are emptied for each speed; otherwise lines from the first pass would satisfy the
    // checks of the second.
    logLines.clear();
    ui.log.clear();
    const std::vector<std::string> taps =
        Json({Record(1, 0.3f, "pressed", "/UIRoot/Canvas/Button"), Record(2, 0.3f, "released", "/UIRoot/Canvas/Button"),
              Record(3, 0.3f, "pressed", "/UIRoot/Canvas/Button"), Record(4, 0.3f, "released", "/UIRoot/Canvas/Button")});
    manager().SetGameSpeedForTest(speed);
    finished.reset();
    ASSERT_TRUE(manager().StartReplay(taps, [&](bool ok, const std::string&) { finished = std::pair{ok, ""}; }, nullptr));
    // A finished tap writes three lines: Down, Up and Click. The limit of 100 rounds keeps a stuck
    // replay from hanging the test.
    for (int i = 0; i < 100 && ui.log.size() < 3; ++i) Frames();  // until the first tap is done
    // Moving the island after the first tap and before the second press is what the replay sees as
    // a moving camera.
    island.transform().SetPosition({2, 0, 0});
    for (int i = 0; i < 100 && !finished; ++i) Frames();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->first);
    EXPECT_EQ(Logged("[BRInputManager] camera moving"), speed == 3);
    // The island is destroyed and a frame stepped, so that the next pass does not find two objects
    // named "IslandInput".
    eng().Destroy(&island);
    Frames();
  }
}

TEST_F(ReplayRulesTest, EventSystemGoneForGood_EndsTheReplayThroughItsListener) {
  finished.reset();
  // The delay of 5 seconds keeps the record pending, so the event system disappears in the middle
  // of a replay.
  ASSERT_TRUE(manager().StartReplay(Json({Record(1, 5, "pressed", "/UIRoot/Canvas/Button")}),
                                    [&](bool ok, const std::string& m) { finished = std::pair{ok, m}; }, nullptr));
  Frames(2);
  eng().Destroy(&ui.eventSystem->sceneObject());
  // The wait is measured on the engine's clock and ends 10 seconds after the replay's own limit,
  // so a replay that hangs fails the test instead of blocking it.
  const double waitedFrom = Now();
  while (!finished && Now() - waitedFrom < BRInputManager::kEventSystemWait + 10) Frames();
  ASSERT_TRUE(finished) << "waited for the replay to give up on the event system";
  EXPECT_EQ(*finished, (std::pair<bool, std::string>{false, "Replay stopped: no event system."}));
  EXPECT_TRUE(Logged("[BRInputManager] The event system is gone; the replay waits for the next one."));
  EXPECT_FALSE(manager().replaying());
}

TEST_F(ReplayRulesTest, BadStarts_AndCancel_EndWithTheirMessages) {
  EXPECT_FALSE(manager().StartReplay(std::vector<std::string>{}, nullptr, nullptr));
  // The first text is a valid record with defaults for its missing keys. The second is not, and
  // one bad line refuses the whole list; the log counts from 0, hence "record 1".
  EXPECT_FALSE(manager().StartReplay(std::vector<std::string>{"{\"id\":1}", "not json"}, nullptr, nullptr));
  EXPECT_TRUE(Logged("Failed to read 'replay record 1': "));

  // The record form takes an empty list and ends on the first frame.
  ASSERT_TRUE(manager().StartReplay(std::vector<BRInputEvent>{},
                                    [&](bool ok, const std::string& m) { finished = std::pair{ok, m}; }, nullptr));
  Frames(2);
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished, (std::pair<bool, std::string>{false, "Replay events is null or empty."}));

  finished.reset();
  ASSERT_TRUE(manager().StartReplay(Json({Record(1, 5, "pressed", "/UIRoot/Canvas/Button")}),
                                    [&](bool ok, const std::string& m) { finished = std::pair{ok, m}; }, nullptr));
  Frames(3);
  // No frame is stepped between StopReplay and the check, so the listener has to be called from
  // within StopReplay.
  EXPECT_TRUE(manager().StopReplay());
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished, (std::pair<bool, std::string>{false, "User cancelled replay."}));
  // The record was still waiting out its delay, so no pointer event may have reached the button.
  EXPECT_TRUE(ui.log.empty());
}

TEST(BRInputEventTest, Json_RoundTripsAndMissingKeysKeepDefaults) {
  BRInputEvent record;
  record.id = 12;
  record.time = 0.25f;
  record.state = "dragging";
  record.path = "/UIRoot(Clone)/Canvas/\"Quoted\"";
  record.camera = "/UICamera";
  record.position = {1.5f, -2};
  // The exact text is compared, which fixes the key order, the escaped quotes and the empty
  // handlerPath being written out. The numbers have exact binary forms, so they print without
  // rounding.
  EXPECT_EQ(record.ToJson(), R"({"id":12,"time":0.25,"state":"dragging","path":"/UIRoot(Clone)/Canvas/\"Quoted\"",)"
                             R"("camera":"/UICamera","handlerPath":"","position":{"x":1.5,"y":-2}})");
  auto back = BRInputEvent::FromJson(record.ToJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ToJson(), record.ToJson());

  // Defaults apply inside nested objects as well: a position with only y gets x = 0.
  auto sparse = BRInputEvent::FromJson(R"({"path":"/A","position":{"y":3}})");
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->state, "pressed");
  EXPECT_EQ(sparse->camera, "");
  EXPECT_EQ(sparse->time, 0);
  EXPECT_EQ(sparse->position, (Vec2{0, 3}));
  // "[1,2]" and "42" are valid JSON but not objects, so they are refused like the empty and the
  // cut-off text.
  for (const char* bad : {"", "[1,2]", "{\"id\":", "42"}) EXPECT_FALSE(BRInputEvent::FromJson(bad)) << bad;

  // The counter is static and other tests advance it. It is raised before use, so from 0 the next
  // records get 1 and 2.
  BRInputEvent::nextId = 0;
  EXPECT_EQ(BRInputEvent().id, 1);
  EXPECT_EQ(BRInputEvent().id, 2);
}

// Touches, axes and named buttons each have one stored value that answers whatever index or name
// is asked for. Mouse buttons are kept by index: setting 0 leaves 1 and 3 false.
TEST(BRInputTest, ReplayedState_AnswersEveryIndexAndName) {
  BRInput input;
  input.TouchData.fingerId = 9;
  input.AxisRaw = 0.75f;
  input.ButtonDown = true;
  input.MouseButton[0] = true;
  EXPECT_EQ(input.GetTouch(5).fingerId, 9);
  EXPECT_EQ(input.GetAxisRaw("Mouse ScrollWheel"), 0.75f);
  EXPECT_TRUE(input.GetButtonDown("Jump"));
  EXPECT_TRUE(input.GetMouseButton(0));
  EXPECT_FALSE(input.GetMouseButton(1));
  EXPECT_FALSE(input.GetMouseButton(3));
}

}  // namespace
}  // namespace harbor::testinput

// The desktop window as the player meets it. With SDL's dummy video driver (no display) window
// events are queued as the desktop would send them; under a private Xvfb server xdotool moves
// and drags the real pointer, and ImageMagick reads back what the window shows.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "desktop/desktop_window.h"
#include "desktop_game.h"
#include "engine/input.h"
#include "engine/ui.h"
#include "support/engine_fixture.h"
#include "support/wait.h"
#include "testinput/br_input_manager.h"
#include "testinput/session_file.h"
#include "xvfb_display.h"

// Last: the X11 headers it brings define macros such as Bool and None.
#include <SDL_syswm.h>

// SDL keeps its D-Bus connection (screen saver, input methods) until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace harbor::desktop {
namespace {

using engine::Vec2;
using testing::DragGame;
using Journal = std::vector<std::string>;

// Both suites build on this fixture: their SetUp starts `game` and opens `window` once the engine
// runs here. Tests then send pointer and window events, run frames, and judge by what `game` has
// noted in Lua.
class DesktopWindowTest : public harbor::testing::EngineFixture {
 protected:
  void OnEngineCreated(engine::Engine& engine) override {
    engine.SetActiveScene(engine.CreateScene("Main"));
    engine::InputDevice::Get().Reset();
  }
  void SetUp() override {
    EngineFixture::SetUp();
    m_started = true;
  }
  // The order matters: recording and replay stop while the engine still runs, the window goes
  // before the engine it was opened on, and one more frame runs between destroying the Lua
  // manager's object and the engine's own teardown.
  void TearDown() override {
    if (!m_started) return;  // skipped before the engine started
    testinput::BRInputManager::Instance().StopRecord();
    testinput::BRInputManager::Instance().StopReplay();
    window.reset();
    if (lua::LuaManager::Instance) eng().Destroy(&lua::LuaManager::Instance->sceneObject());
    Step();
    engine::InputDevice::Get().Reset();
    EngineFixture::TearDown();
  }

  // One frame as the client's loop runs it: the window's events, the frame, the picture.
  void WindowFrame() {
    // ASSERT_TRUE leaves this helper only, so after a close WindowFrames still goes on and reports
    // a failure for each remaining frame.
    ASSERT_TRUE(window->PumpEvents()) << "the window was closed";
    Step(1, 0.05);
    window->Present(*RenderScreen(eng()));
  }
  void WindowFrames(int count) {
    for (int i = 0; i < count; ++i) WindowFrame();
  }

  // SDL_PushEvent returns 1 for a queued event and 0 for a filtered one, so comparing with 1 also
  // catches an event that a filter dropped.
  void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
  void PushWindowEvent(SDL_WindowEventID id, int data1 = 0, int data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window->window());
    event.window.event = static_cast<Uint8>(id);
    event.window.data1 = data1;
    event.window.data2 = data2;
    Push(event);
  }
  // Window pixels, top-left origin (screen and window pixels are the same at scale 1).
  void PushButton(bool down, int x, int y) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    Push(event);
  }
  void PushMotion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    Push(event);
  }

  DragGame game;
  std::unique_ptr<DesktopWindow> window;

 private:
  // GoogleTest calls TearDown even when SetUp skipped or failed; this flag, set after the base
  // SetUp, tells whether there is an engine to take down.
  bool m_started = false;
};

// ---- without a display: SDL's dummy driver ----

class DummyWindowTest : public DesktopWindowTest {
 protected:
  // SDL reads SDL_VIDEODRIVER when its video part starts, so the variable is set before the window
  // opens. The tests rely on scale 1: they push window pixels and expect the same distances in
  // screen pixels.
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    DesktopWindowTest::SetUp();
    game.Start(eng());
    window = DesktopWindow::Open(eng(), "Harbor dummy");
    ASSERT_EQ(window->scale(), 1.0f) << "the dummy desktop holds the whole screen";
    WindowFrames(2);
  }
  // The variable is removed after the window has closed; left set, it would make SDL choose the
  // dummy driver for XvfbWindowTest too, whose SetUp requires X11.
  void TearDown() override {
    DesktopWindowTest::TearDown();
    unsetenv("SDL_VIDEODRIVER");
  }
};

TEST_F(DummyWindowTest, FocusAndMinimise_ReachLuaAsOnAPhone_RestoreOnlyAfterAMinimise) {
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);  // not minimised: nothing to resume
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  // A second MINIMIZED in a row adds no second "pause true", so the six events here leave four
  // notes.
  PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  WindowFrames(2);
  EXPECT_EQ(game.Journal(), (Journal{"focus false", "pause true", "pause false", "focus true"}));
}

TEST_F(DummyWindowTest, Resize_ChangesTheScreenSize_AndTheScreenFitterRefits) {
  auto* scaler = eng().Find("/DragScene/UIRoot/Canvas")->GetComponent<engine::CanvasScaler>();
  // The reference height stays 960 and the width follows the screen's aspect: 960 * 320 / 240 =
  // 1280 before the event, 960 * 240 / 400 = 576 after it.
  EXPECT_NEAR(scaler->referenceResolution.x, 960.0f * 320 / 240, 0.01f);
  PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 240, 400);  // turned to portrait
  WindowFrame();
  EXPECT_EQ(eng().app().screenWidth, 240);
  EXPECT_EQ(eng().app().screenHeight, 400);
  EXPECT_NEAR(scaler->referenceResolution.x, 960.0f * 240 / 400, 0.01f);
  EXPECT_NEAR(scaler->referenceResolution.y, 960.0f, 0.01f);
  const auto frame = RenderScreen(eng());
  EXPECT_EQ(frame->width, 240);
  EXPECT_EQ(frame->height, 400);
}

TEST_F(DummyWindowTest, DragQueuedInOneBatch_StillArrivesAsPressDragAndRelease) {
  // A loaded machine may read a whole gesture at once; each edge still gets a frame of its own.
  PushMotion(80, 120);
  PushButton(true, 80, 120);
  PushMotion(100, 120);
  PushMotion(140, 110);
  PushButton(false, 140, 110);
  PushButton(true, 20, 20);  // a tap on the background right after
  PushButton(false, 20, 20);
  WindowFrames(8);
  EXPECT_EQ(game.Journal(), (Journal{"begin drag", "end drag"}));
  const Vec2 moved = game.Moved();
  // From the press at (80, 120) to the release at (140, 110) the pointer goes 60 right and 10 up;
  // the later tap adds neither movement nor a note.
  EXPECT_NEAR(moved.x, 60, 1e-3);
  EXPECT_NEAR(moved.y, 10, 1e-3) << "window rows grow downwards, screen rows upwards";
  // Only a minimum is asked for: the two motions may reach Lua as one drag step or two, with the
  // same end position.
  EXPECT_GE(game.Drags(), 1);
}

TEST_F(DummyWindowTest, SmallMove_StaysWithinTheDragThreshold_NoDrag) {
  PushButton(true, 80, 120);
  PushMotion(84, 117);  // 5 pixels: below the event system's 10 pixel threshold
  PushButton(false, 84, 117);
  WindowFrames(4);
  EXPECT_EQ(game.Journal(), Journal{});
  EXPECT_EQ(game.Drags(), 0);
}

// Escape's down and up are queued together, yet Lua must see the back key, and just once over four
// frames. The pointer first goes to (80, 120), where the drag tests press the piece, so the wheel
// turns over it.
TEST_F(DummyWindowTest, WheelAndEscape_BecomeScrollAndTheBackKeyForOneFrame) {
  PushMotion(80, 120);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  wheel.wheel.preciseY = 1;
  wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  Push(wheel);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_ESCAPE;
  Push(key);
  key.type = SDL_KEYUP;
  Push(key);
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_a;  // no key of a phone
  Push(key);
  WindowFrames(4);
  EXPECT_EQ(game.Journal(), (Journal{"scroll 0 1", "back"}));
}

TEST_F(DummyWindowTest, Close_EndsThePump) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  // PumpEvents is called directly, since WindowFrame would count its false result as a failure.
  EXPECT_FALSE(window->PumpEvents());
}

TEST_F(DummyWindowTest, SecondWindow_IsRefusedWithAClearError) {
  try {
    DesktopWindow::Open(eng(), "second");
    FAIL() << "a second window opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to open the window: a window is already open.");
  }
}

// ---- a real window under Xvfb ----

class XvfbWindowTest : public DesktopWindowTest {
 protected:
  void SetUp() override {
    // Skipping before the base SetUp leaves m_started false, so the base TearDown touches no
    // engine.
    if (!testing::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    std::string error;
    ASSERT_TRUE(m_display.Start(error)) << error;
    setenv("DISPLAY", m_display.name().c_str(), 1);
    DesktopWindowTest::SetUp();
    game.Start(eng());
    window = DesktopWindow::Open(eng(), "Harbor under Xvfb");
    ASSERT_EQ(window->scale(), 1.0f);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window->window(), &info)) << SDL_GetError();
    // `info.info` is a union, so its x11 member may be read only once the subsystem is known to be
    // X11.
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11) << "video driver " << SDL_GetCurrentVideoDriver();
    windowId = std::to_string(info.info.x11.window);
    WindowFrames(2);
  }
  // The base closes the window while the X server still runs. This cannot be left to the
  // destructors: m_display belongs to the derived class and would be destroyed, stopping the
  // server, before the base's `window`.
  void TearDown() override {
    DesktopWindowTest::TearDown();
    unsetenv("DISPLAY");
  }

  // xdotool acting on the display; the commands queue X events and return.
  void Xdotool(const std::string& arguments) {
    ASSERT_TRUE(testing::Output("timeout 60 xdotool " + arguments)) << "xdotool " << arguments;
  }
  ::testing::AssertionResult FramesUntil(const char* what, const std::function<bool()>& done) {
    // The wait itself runs the frames, because X events queued by xdotool reach the engine only
    // through WindowFrame's pump.
    return harbor::testing::WaitUntil(what, done, [this] { WindowFrame(); });
  }
  // The RGB bytes of a picture, as ImageMagick reads it.
  static std::string RgbOf(const std::string& source) {
    return testing::Output("convert " + source + " -alpha off rgb:-").value_or("");
  }

  std::string windowId;

 private:
  testing::XvfbDisplay m_display;
};

TEST_F(XvfbWindowTest, MouseDrag_ReachesTheLuaPiece_AndTheWindowShowsTheHeadlessFrame) {
  Xdotool("windowfocus --sync " + windowId);
  // The focus has to arrive first: it opens the exact journal expected below, and `xdotool key`
  // without a window types into the focused one.
  ASSERT_TRUE(FramesUntil("the window's focus to reach Lua", [&] { return game.Noted("focus true"); }));
  Xdotool("mousemove --window " + windowId + " 80 120 mousedown 1 mousemove --window " + windowId +
          " 120 118 mousemove --window " + windowId + " 200 100 mouseup 1");
  ASSERT_TRUE(FramesUntil("the drag to end in Lua", [&] { return game.Noted("end drag"); }));
  EXPECT_EQ(game.Journal(), (Journal{"focus true", "begin drag", "end drag"}));
  const Vec2 moved = game.Moved();
  EXPECT_NEAR(moved.x, 120, 1e-3);
  EXPECT_NEAR(moved.y, 20, 1e-3);
  Xdotool("key Escape");
  ASSERT_TRUE(FramesUntil("the back key to reach Lua", [&] { return game.Noted("back"); }));

  // What the window shows is, pixel for pixel, the frame the headless renderer draws.
  const auto frame = RenderScreen(eng());
  window->Present(*frame);
  const std::string shot = folder() + "/window.png";
  const std::string drawn = folder() + "/frame.png";
  ASSERT_TRUE(testing::Output("timeout 60 import -window " + windowId + " png:" + shot));
  {
    const auto png = frame->EncodePng();
    ASSERT_TRUE(png);
    // The temporary stream closes at the end of this statement, so the file is complete when
    // convert reads it.
    std::ofstream(drawn, std::ios::binary) << *png;
  }
  const std::string shown = RgbOf(shot);
  const std::string expected = RgbOf(drawn);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(testing::kScreenWidth * testing::kScreenHeight * 3));
  ASSERT_EQ(shown.size(), expected.size()) << "the screenshot has the screen's size";
  // `differing++` runs only for unequal bytes, so `first` keeps the index of the first one.
  // Dividing by 3 gives its pixel: in a picture 320 wide, byte 964 lies in pixel 321, which is
  // column 1 of row 1.
  std::size_t differing = 0, first = expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (shown[i] != expected[i] && differing++ == 0) first = i;
  EXPECT_EQ(differing, 0u) << "first difference at pixel " << first / 3 % testing::kScreenWidth << ", "
                           << first / 3 / testing::kScreenWidth;
}

TEST_F(XvfbWindowTest, SessionRecordedInTheWindow_ReplaysHeadlessToTheSameEndState) {
  const std::string path = folder() + "/session.jsonl";
  testinput::SessionFileWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, error)) << error;
  // The callback holds the writer by reference, so recording has to stop before the writer is
  // closed further down.
  ASSERT_TRUE(testinput::BRInputManager::Instance().StartRecord([&](const std::string& json) { writer.Write(json); }));
  Xdotool("windowfocus --sync " + windowId);
  ASSERT_TRUE(FramesUntil("the window's focus to reach Lua", [&] { return game.Noted("focus true"); }));
  // A player's drag spans frames: each step waits until Lua has seen the one before.
  Xdotool("mousemove --window " + windowId + " 70 130 mousedown 1 mousemove --window " + windowId + " 110 128");
  ASSERT_TRUE(FramesUntil("the drag to begin in Lua", [&] { return game.Noted("begin drag"); }));
  Xdotool("mousemove --window " + windowId + " 150 140");
  ASSERT_TRUE(FramesUntil("a second drag step in Lua", [&] { return game.Drags() >= 2; }));
  Xdotool("mousemove --window " + windowId + " 180 150");
  ASSERT_TRUE(FramesUntil("a third drag step in Lua", [&] { return game.Drags() >= 3; }));
  Xdotool("mouseup 1");
  ASSERT_TRUE(FramesUntil("the drag to end in Lua", [&] { return game.Noted("end drag"); }));
  WindowFrames(2);
  ASSERT_TRUE(testinput::BRInputManager::Instance().StopRecord());
  ASSERT_TRUE(writer.Close());
  const Vec2 played = game.Moved();
  // The pointer went from (70, 130) to (180, 150): 110 right and 20 down, which counts as -20 on
  // the screen.
  EXPECT_NEAR(played.x, 110, 1e-3);
  EXPECT_NEAR(played.y, -20, 1e-3);

  // A fresh client without a window plays the file.
  window.reset();
  // The first engine's Lua manager is destroyed and given a frame before StartEngine; from there
  // on eng() means the new engine.
  eng().Destroy(&lua::LuaManager::Instance->sceneObject());
  Step();
  StartEngine();
  DragGame replayed;
  replayed.Start(eng());
  Step();
  std::vector<std::string> records;
  ASSERT_TRUE(testinput::ReadSessionFile(path, records, error)) << error;
  std::optional<std::pair<bool, std::string>> finished;
  ASSERT_TRUE(testinput::BRInputManager::Instance().StartReplay(
      records, [&](bool result, const std::string& message) { finished = std::pair{result, message}; }, nullptr));
  // The bound keeps a replay that never reports back from hanging the test; the assertion after
  // the loop also guards the dereference of `finished`.
  for (int frame = 0; frame < 2000 && !finished; ++frame) Step(1, 0.05);
  ASSERT_TRUE(finished) << "waited for the replay to finish";
  EXPECT_EQ(*finished, (std::pair<bool, std::string>{true, ""}));
  std::string recorded;
  for (const std::string& record : records) recorded += record + "\n";
  // Lua noted "focus true" in the recorded session but not here: focus came from the window, and
  // the replay runs without one.
  EXPECT_EQ(replayed.Journal(), (Journal{"begin drag", "end drag"})) << recorded;
  const Vec2 replayedMove = replayed.Moved();
  EXPECT_NEAR(replayedMove.x, played.x, 0.5f) << recorded;
  EXPECT_NEAR(replayedMove.y, played.y, 0.5f);
  game = {};  // its Lua went with the first engine
  if (lua::LuaManager::Instance) eng().Destroy(&lua::LuaManager::Instance->sceneObject());
}

}  // namespace
}  // namespace harbor::desktop

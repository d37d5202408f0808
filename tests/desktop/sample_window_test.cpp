// The sample game in a real window under a private Xvfb server: the client boots against the dev
// backend on loopback, xdotool drags pieces onto each other with the X pointer, and ImageMagick
// reads back what the window shows to set it beside the headless snapshot of the same frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/client.h"
#include "desktop/desktop_window.h"
#include "engine/camera.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/software_renderer.h"
#include "lua/lua_manager.h"
#include "luabind/luabind.h"
#include "support/engine_fixture.h"
#include "support/sample_backend.h"
#include "support/wait.h"
#include "xvfb_display.h"

// Last: the X11 headers it brings define macros such as Bool and None.
#include <SDL_syswm.h>

// SDL keeps its D-Bus connection (screen saver, input methods) until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace harbor::desktop {
namespace {

// Smaller than the dev settings' phone screen, so the window fits Xvfb's screen at scale 1 and a
// sanitizer build draws its frames quickly.
constexpr int kWidth = 640;
constexpr int kHeight = 360;

// The RGB bytes of a picture, as ImageMagick reads it.
std::string RgbOf(const std::string& source) { return testing::Output("convert " + source + " -alpha off rgb:-").value_or(""); }

class SampleWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::XvfbInstalled()) return;
    s_folder = new std::string(harbor::testing::MakeTempFolder("harbor-sample-window"));
    s_backend = new harbor::testing::SampleBackend(*s_folder);
  }
  static void TearDownTestSuite() {
    delete s_backend;
    s_backend = nullptr;
    if (s_folder) std::filesystem::remove_all(*s_folder);
    delete s_folder;
    s_folder = nullptr;
  }

  void SetUp() override {
    if (!testing::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    std::string error;
    ASSERT_TRUE(m_display.Start(error)) << error;
    setenv("DISPLAY", m_display.name().c_str(), 1);
    m_folder = harbor::testing::MakeTempFolder("harbor-sample-window-run");
    m_logToken = engine::Log::mainThreadHook().Add(
        [this](const std::string& m, const std::string&, engine::LogType) { m_logs.push_back(m); });
    engine::Settings settings = s_backend->Settings(m_folder + "/writable");
    settings.Set("device.screenWidth", rapidjson::Value(kWidth));
    settings.Set("device.screenHeight", rapidjson::Value(kHeight));
    auto clock = std::make_unique<engine::ManualClock>();
    m_clock = clock.get();
    m_client = std::make_unique<app::Client>(settings, std::move(clock));
    engine::InputDevice::Get().Reset();
    window = DesktopWindow::Open(m_client->engine(), "Harbor sample under Xvfb");
    ASSERT_EQ(window->scale(), 1.0f) << "the window fits the X screen";
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window->window(), &info)) << SDL_GetError();
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11) << "video driver " << SDL_GetCurrentVideoDriver();
    windowId = std::to_string(info.info.x11.window);
    m_client->Boot();
  }
  void TearDown() override {
    window.reset();
    m_client.reset();
    engine::InputDevice::Get().Reset();
    if (m_logToken) engine::Log::mainThreadHook().Remove(m_logToken);
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    unsetenv("DISPLAY");
  }

  engine::Engine& eng() { return m_client->engine(); }
  const std::string& folder() const { return m_folder; }

  // One frame as `harbor run --window` runs it: the window's events, the frame, the picture. Real
  // time passes a little for the loopback backend.
  void WindowFrame() {
    ASSERT_TRUE(window->PumpEvents()) << "the window was closed";
    m_clock->Advance(1.0 / 60);
    eng().Frame();
    window->Present(*RenderScreen(eng()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::testing::AssertionResult FramesUntil(const char* what, const std::function<bool()>& done) {
    return harbor::testing::WaitUntil(what, done, [this] { WindowFrame(); });
  }
  // Frames the game sees, not time: each gesture step gets the frames a phone would give it.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) WindowFrame();
  }
  bool Logged(const std::string& text) const {
    return std::any_of(m_logs.begin(), m_logs.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  void Xdotool(const std::string& arguments) {
    ASSERT_TRUE(testing::Output("timeout 60 xdotool " + arguments)) << "xdotool " << arguments;
  }
  // A board cell's centre in window pixels (top-left origin; screen rows grow upwards).
  engine::Vec2 WindowPointOf(int cell) {
    engine::SceneObject* object = eng().Find("Screens/TouchCanvas/Board/Cell" + std::to_string(cell));
    engine::Camera* camera = engine::Camera::main();
    if (!object || !camera) return {-1, -1};
    const engine::Vec3 at = camera->WorldToScreenPoint(object->transform().position());
    return {at.x, static_cast<float>(kHeight) - at.y};
  }
  // Moves the X pointer and waits until the engine's mouse is there.
  void MovePointer(engine::Vec2 to) {
    const int x = static_cast<int>(to.x), y = static_cast<int>(to.y);
    Xdotool("mousemove --window " + windowId + " " + std::to_string(x) + " " + std::to_string(y));
    ASSERT_TRUE(FramesUntil("the pointer to reach the engine's mouse", [&] {
      // The window hands on the pixel's centre.
      const engine::Vec2 at = engine::InputDevice::Get().mousePosition();
      return std::abs(at.x - (x + 0.5f)) < 0.01f && std::abs(at.y - (kHeight - y - 0.5f)) < 0.01f;
    })) << "pointer at " << x << ", " << y;
  }
  void Button(bool down) {
    Xdotool(down ? "mousedown 1" : "mouseup 1");
    ASSERT_TRUE(FramesUntil("the button to reach the engine's mouse",
                            [&] { return engine::InputDevice::Get().GetMouseButton(0) == down; }));
  }
  // The player's drag of one cell's pieces onto another, step by step.
  void Drag(int from, int to) {
    const engine::Vec2 a = WindowPointOf(from), b = WindowPointOf(to);
    ASSERT_GE(a.x, 0) << "cell " << from << " is on the screen";
    MovePointer(a);
    Button(true);
    Frames(2);
    MovePointer({a.x + (b.x - a.x) * 0.3f, a.y + (b.y - a.y) * 0.3f});
    Frames(1);
    MovePointer(b);
    Frames(2);
    Button(false);
    Frames(4);
  }
  static std::string BoardCells() {
    luabind::Environment& lua = *lua::LuaManager::Instance->luaEnvironment();
    lua.Run(R"(windowBoard = require("board").Describe())", "board");
    return lua.Global<std::string>("windowBoard");
  }

  std::unique_ptr<DesktopWindow> window;
  std::string windowId;

 private:
  static inline std::string* s_folder = nullptr;
  static inline harbor::testing::SampleBackend* s_backend = nullptr;
  testing::XvfbDisplay m_display;
  std::string m_folder;
  std::vector<std::string> m_logs;
  std::size_t m_logToken = 0;
  engine::ManualClock* m_clock = nullptr;
  std::unique_ptr<app::Client> m_client;
};

TEST_F(SampleWindowTest, PiecesDraggedWithTheXPointer_Merge_AndTheWindowShowsTheHeadlessSnapshot) {
  ASSERT_TRUE(FramesUntil("the booted game's fresh board",
                          [&] { return Logged("[Lua] board: 1x1,1x1,1x1,1x1,-,-, level 1, fog closed"); }));
  const auto fogged = RenderScreen(eng());
  Xdotool("windowfocus --sync " + windowId);
  // The update merges four pieces: three dragged onto the first cell.
  for (const int from : {2, 3, 4}) Drag(from, 1);
  ASSERT_TRUE(FramesUntil("the merge in Lua", [&] {
    return Logged("[Lua] merge 1: 4 pieces make a level 2 piece in cell 1, level 2");
  }));
  EXPECT_TRUE(Logged("[Lua] the fog opens at level 2: cells 5 and 6 are on the board"));
  EXPECT_EQ(BoardCells(), "2x1,1x1,1x1,1x1,1x1,1x1");

  // The window shows, pixel for pixel, the frame `harbor run --snapshot` writes headless.
  const std::string snapshot = folder() + "/snapshot.png", shot = folder() + "/window.png";
  std::string error;
  ASSERT_TRUE(engine::SoftwareRenderer::RenderFrameToPng(eng(), snapshot, &error)) << error;
  window->Present(*RenderScreen(eng()));
  ASSERT_TRUE(testing::Output("timeout 60 import -window " + windowId + " png:" + shot));
  const std::string expected = RgbOf(snapshot), shown = RgbOf(shot);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
  ASSERT_EQ(shown.size(), expected.size()) << "the screenshot has the screen's size";
  std::size_t differing = 0, first = expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (shown[i] != expected[i] && differing++ == 0) first = i;
  EXPECT_EQ(differing, 0u) << "first difference at pixel " << first / 3 % kWidth << ", " << first / 3 / kWidth;
  // A frame of the background alone would match too: the board's cells are on it.
  const auto pixel = [&](engine::Vec2 at) {
    return expected.substr((static_cast<std::size_t>(at.y) * kWidth + static_cast<std::size_t>(at.x)) * 3, 3);
  };
  EXPECT_NE(pixel(WindowPointOf(3)), pixel({1, 1})) << "the snapshot shows the board";
  // The fog over cell 5 has gone: the cell looks as cell 3 does, not as it did under the fog.
  const engine::Vec2 fogCell = WindowPointOf(5);
  const std::size_t at = (static_cast<std::size_t>(fogCell.y) * kWidth + static_cast<std::size_t>(fogCell.x)) * 4;
  const std::string underFog(reinterpret_cast<const char*>(fogged->pixels.data()) + at, 3);
  EXPECT_NE(pixel(fogCell), underFog) << "the fog opened visibly";
  EXPECT_EQ(pixel(fogCell), pixel(WindowPointOf(3))) << "the opened cell shows its piece as the others do";
}

}  // namespace
}  // namespace harbor::desktop

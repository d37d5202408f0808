// Engine fixture with the small UI scene of the pointer tests, a quiet input device, a clean replay
// engine and the log lines of the run; frames step 50 ms of the manual clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/log.h"
#include "support/engine_fixture.h"
#include "support/ui_scene.h"
#include "testinput/br_input_event.h"
#include "testinput/br_input_manager.h"
#include "testinput/script_hooks.h"

namespace harbor::testinput {

// Gives replay tests an engine, a UI scene and helpers that drive touches frame by frame. The
// input device, the script hooks and the replay manager are shared instances that outlive a test,
// so SetUp and TearDown both bring them to a known state. Replay feeds recorded lines to the
// manager and steps until its listener fills `finished`; log lines gather in `logLines` for Logged
// to search.
class ReplayFixture : public harbor::testing::EngineFixture {
 protected:
  static constexpr double kFrame = 0.05;

  void SetUp() override {
    EngineFixture::SetUp();
    engine::InputDevice::Get().Reset();
    ScriptHooks::Get() = {};
    // Hooked up before the scene is built, so messages from building it are kept as well.
    m_logToken = engine::Log::mainThreadHook().Add(
        [this](const std::string& message, const std::string&, engine::LogType) { logLines.push_back(message); });
    ui.Build(eng());
    Step();
  }
  void TearDown() override {
    // The hook's function holds `this`, so it is removed before the fixture goes away.
    engine::Log::mainThreadHook().Remove(m_logToken);
    manager().StopReplay();
    ScriptHooks::Get() = {};
    engine::InputDevice::Get().Reset();
    EngineFixture::TearDown();
  }

  static BRInputManager& manager() { return BRInputManager::Instance(); }
  static engine::InputDevice& device() { return engine::InputDevice::Get(); }
  static engine::Vec2 At(engine::Vec2 world) { return harbor::testing::UiScene::ScreenOf(world); }
  void Frames(int count = 1) { Step(count, kFrame); }
  double Now() { return eng().time().unscaledTime; }

  // Takes holdFrames + 1 frames: the press is handled in the first and the release in the last.
  void Tap(engine::Vec2 world, int holdFrames = 1) {
    device().BeginTouch(0, At(world));
    Frames(holdFrames);
    device().EndTouch(0);
    Frames();
  }

  // Starts the replay and steps frames until it finishes or `maxSeconds` pass.
  void Replay(const std::vector<std::string>& lines, double maxSeconds = 60) {
    finished.reset();
    progress.clear();
    // A failed ASSERT leaves only this helper, so callers check `finished` themselves.
    ASSERT_TRUE(manager().StartReplay(
        lines, [this](bool result, const std::string& message) { finished = std::pair{result, message}; },
        [this](bool ok, const std::string& expected, const std::optional<std::string>& got, double percent) {
          progress.push_back({ok, expected, got, percent});
        }));
    // At 0.05 s a frame the default 60 s are about 1200 frames. Running out is no failure here; it
    // leaves `finished` empty.
    for (double waited = 0; !finished && waited < maxSeconds; waited += kFrame) Frames();
  }

  bool Logged(const std::string& part) const {
    for (const std::string& line : logLines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // Only text that ends in a newline counts as a line: "a\nb\n" gives a and b, "a\nb" gives only
  // a.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

  struct Progress {
    bool ok;
    std::string expected;
    std::optional<std::string> got;
    double percent;
  };

  harbor::testing::UiScene ui;
  std::vector<std::string> logLines;
  // Empty while a replay runs; then the listener's result and message.
  std::optional<std::pair<bool, std::string>> finished;
  std::vector<Progress> progress;

 private:
  engine::Log::Hook::Token m_logToken = 0;
};

}  // namespace harbor::testinput

// A test engine on a manual clock with its own temporary writable folder, removed afterwards.
// Packaged resources default to the repository's resources folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "engine/engine.h"

namespace harbor::testing {

inline std::string MakeTempFolder(const std::string& prefix) {
  std::random_device seed;
  auto path = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(seed()) + std::to_string(seed()));
  std::filesystem::create_directories(path);
  return path.string();
}

// The tests' font (scripts/make_box_font.py): every glyph a solid box from the descender (-0.2 em)
// to the ascender (0.8 em); ASCII half an em wide, U+3000 to U+30FF a whole em; lines 1.25 em.
inline std::string BoxFontFile() { return std::string(HARBOR_SOURCE_DIR) + "/tests/support/fonts/harbor_boxes.ttf"; }

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = MakeTempFolder("harbor-test");
    StartEngine();
  }
  void TearDown() override {
    m_engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }

  // Starts a new engine over the same writable folder (a relaunch); the old one goes first.
  void StartEngine() {
    m_engine.reset();
    engine::ApplicationInfo app = MakeApplicationInfo();
    auto clock = std::make_unique<engine::ManualClock>();
    m_clock = clock.get();
    m_engine = std::make_unique<engine::Engine>(std::move(app), std::move(clock), 2);
    OnEngineCreated(*m_engine);
  }

  virtual engine::ApplicationInfo MakeApplicationInfo() {
    engine::ApplicationInfo app;
    app.writablePath = m_folder + "/writable";
    app.dataPath = m_folder + "/data";
    app.resourcesPath = std::string(HARBOR_SOURCE_DIR) + "/resources";
    // Layout rules are tested on boxes of known size; the product's faces are tested where it runs.
    app.fontFaces = {BoxFontFile()};
    return app;
  }
  virtual void OnEngineCreated(engine::Engine&) {}

  // Advances the clock by `delta` seconds and runs one frame, `count` times.
  void Step(int count = 1, double delta = 1.0 / 60.0) {
    for (int i = 0; i < count; ++i) {
      m_clock->Advance(delta);
      m_engine->Frame();
    }
  }

  engine::Engine& eng() { return *m_engine; }
  const std::string& folder() const { return m_folder; }

 private:
  std::string m_folder;
  engine::ManualClock* m_clock = nullptr;
  std::unique_ptr<engine::Engine> m_engine;
};

}  // namespace harbor::testing

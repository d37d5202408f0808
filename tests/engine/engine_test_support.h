// Helpers of the engine tests: a temporary folder per test, an engine on a manual clock that
// steps frames with exact deltas, and a capture of what is logged.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"

namespace harbor::engine::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "harbor-engine-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Failed to create a temporary folder.");
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return m_path; }
  std::string operator/(std::string_view relative) const { return m_path + "/" + std::string(relative); }

 private:
  std::string m_path;
};

inline void WriteFile(const std::string& path, std::string_view content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Collects every message logged on any thread while it lives.
class LogCapture {
 public:
  struct Entry {
    std::string message;
    LogType type;
    std::thread::id thread;
  };

  explicit LogCapture(Log::Hook& hook = Log::threadedHook()) : m_hook(hook) {
    m_token = hook.Add([this](const std::string& message, const std::string&, LogType type) {
      std::lock_guard lock(m_lock);
      m_entries.push_back({message, type, std::this_thread::get_id()});
    });
  }
  ~LogCapture() { m_hook.Remove(m_token); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Entry> entries() const {
    std::lock_guard lock(m_lock);
    return m_entries;
  }
  bool Contains(LogType type, std::string_view fragment) const {
    std::lock_guard lock(m_lock);
    for (const Entry& e : m_entries)
      if (e.type == type && e.message.find(fragment) != std::string::npos) return true;
    return false;
  }

 private:
  Log::Hook& m_hook;
  Log::Hook::Token m_token = 0;
  mutable std::mutex m_lock;
  std::vector<Entry> m_entries;
};

// An engine on a manual clock, one worker thread and its own writable folder, with a "Main" scene.
class EngineTest : public ::testing::Test {
 protected:
  // 0.02 s matches the fixed step, so every frame runs exactly one fixed update.
  static constexpr double kFrame = 0.02;

  EngineTest() {
    ApplicationInfo app;
    app.writablePath = m_folder / "writable";
    app.resourcesPath = m_folder / "resources";
    auto clock = std::make_unique<ManualClock>();
    m_clock = clock.get();
    m_engine = std::make_unique<Engine>(std::move(app), std::move(clock), 1);
    m_scene = &m_engine->CreateScene("Main");
  }

  Engine& engine() { return *m_engine; }
  Scene& scene() { return *m_scene; }
  const TempFolder& folder() const { return m_folder; }

  // Advances the clock by `delta` seconds and runs one frame.
  void Step(double delta = kFrame) {
    m_clock->Advance(delta);
    m_engine->Frame();
  }
  void Steps(int count, double delta = kFrame) {
    for (int i = 0; i < count; ++i) Step(delta);
  }

 private:
  TempFolder m_folder;
  ManualClock* m_clock = nullptr;  // owned by the engine
  std::unique_ptr<Engine> m_engine;
  Scene* m_scene = nullptr;  // owned by the engine; gone after a single scene load
};

}  // namespace harbor::engine::testing

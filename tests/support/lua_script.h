// Runs a Lua test file with the script runner (as `harbor lua FILE` does) in a fresh engine, so
// that the Lua-facing API of any subsystem is tested in Lua: EXPECT_TRUE(RunsLuaScript(path)).
// The test links harbor_lua; the Lua file ends with Harbor.Exit(0), or fails through assert.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_script_runner.h"
#include "support/engine_fixture.h"

namespace harbor::testing {

struct LuaScriptRun {
  std::vector<std::string> args;
  int maxFrames = 3600;
  // Frames a sixtieth of a second apart in wall time, for scripts that wait on sockets or
  // threads; otherwise frames follow each other at once on a manual clock.
  bool realTime = false;
};

inline ::testing::AssertionResult RunsLuaScript(const std::string& file, const LuaScriptRun& run = {}) {
  const std::string folder = MakeTempFolder("harbor-lua-script");
  int exitCode = -1;
  {
    engine::ApplicationInfo app;
    app.writablePath = folder + "/writable";
    app.dataPath = folder + "/data";
    app.resourcesPath = std::string(HARBOR_SOURCE_DIR) + "/resources";
    auto clock = std::make_unique<engine::ManualClock>();
    engine::ManualClock* manual = clock.get();
    engine::Engine engine(std::move(app), std::move(clock), 2);
    lua::AddLuaHostBindings();
    lua::LuaScriptRunner runner(engine);
    exitCode = runner.Run({file, run.args, run.maxFrames, true}, [&] {
      if (run.realTime) std::this_thread::sleep_for(std::chrono::microseconds(16667));
      manual->Advance(1.0 / 60.0);
      engine.Frame();
    });
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (exitCode == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << file << " ended with exit code " << exitCode << " (its messages are above)";
}

}  // namespace harbor::testing

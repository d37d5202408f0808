// The script runner: runs a Lua file as the entry chunk of a full Harbor Lua environment inside
// the frame loop, so that game developers and the tests of the Lua-facing API run Lua headless.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/object.h"
#include "lua/lua_manager.h"

namespace harbor::engine {
class Engine;
}
namespace harbor::luabind {
class Environment;
}

namespace harbor::lua {

struct LuaScriptOptions {
  std::string file;
  std::vector<std::string> args;  // `...` and arg[1], arg[2], ... in Lua; arg[0] is the file
  int maxFrames = 3600;
  // A run that logged a Lua exception (a failing callback) ends with exit code 1.
  bool strict = false;
};

// In Lua, besides every registered binding:
//   Harbor.Exit(code)              ends the run after this frame with `code`
//   Harbor.WaitFrames(n)           (entry chunk only) lets n frames pass, default 1
//   Harbor.WaitUntil(fn, frames)   (entry chunk only) waits until fn() is true; false on timeout
//   Harbor.Frame(), Harbor.Time()  the frame count and the seconds since start-up
// `require "a.b"` also finds a/b.lua beside the file. When the entry chunk defines "Start", the
// Lua manager is initialised with the environment, so frames and lifecycle events reach Lua.
// The run's end is the application's quit: the exit function ("OnAppQuit") runs, then the
// manager's teardown ("LuaDestroy"). The run ends with the code given to Harbor.Exit; with 0 when the entry chunk ends without
// having started the manager; with 1 on a Lua error in the entry chunk; with 124 when the frame
// limit passes first.
class LuaScriptRunner {
 public:
  static constexpr int kErrorExitCode = 1;
  static constexpr int kFrameLimitExitCode = 124;

  explicit LuaScriptRunner(engine::Engine& engine);
  ~LuaScriptRunner();

  // Runs the file; `stepFrame` runs one engine frame (with whatever clock the caller uses).
  int Run(const LuaScriptOptions& options, const std::function<void()>& stepFrame);

 private:
  void Prepare(const LuaScriptOptions& options);
  // Resumes the entry chunk; false once it has ended (or failed, setting the exit code).
  bool ResumeEntry();

  engine::Engine& m_engine;
  std::shared_ptr<luabind::Environment> m_env;
  // Empty once a script destroyed or replaced the manager.
  engine::Ref<LuaManager> m_manager;
  int m_exitCode = -1;
  std::string m_file;
};

}  // namespace harbor::lua

/*
 * Runs one Lua script as a coroutine inside the engine's frame loop and turns the outcome into an
 * exit code. Prepare builds the environment, the `Harbor` helpers and an idle LuaManager; Run then
 * alternates between stepping a frame and resuming the script. If the script defines a global
 * "Start", the manager is initialized and frames go on after the script ends, until `Harbor.Exit`
 * or the frame limit. A negative m_exitCode means that the run is still going.
 */
#include "lua/lua_script_runner.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "lua/lua_environment_thread.h"
#include "lua/lua_manager.h"
#include "luabind/luabind.h"

namespace harbor::lua {
namespace {

// The entry chunk runs as a coroutine so that it can wait for frames.
constexpr std::string_view kRunnerPrelude = R"(
local entry, entryArgs
function Harbor.__Start(chunk, args) entry, entryArgs = coroutine.create(chunk), args end
function Harbor.__Resume()
  if not entry then return "done", "" end
  -- The first resume hands the script its arguments as `...`, as the standalone interpreter does.
  local args = entryArgs or {}
  entryArgs = nil
  local ok, failure = coroutine.resume(entry, table.unpack(args))
  if not ok then
    local trace = debug.traceback(entry, tostring(failure))
    entry = nil
    return "error", trace
  end
  if coroutine.status(entry) == "dead" then entry = nil return "done", "" end
  return "running", ""
end
function Harbor.WaitFrames(count)
  for _ = 1, count or 1 do coroutine.yield() end
end
function Harbor.WaitUntil(condition, maxFrames)
  for _ = 1, maxFrames or 600 do
    if condition() then return true end
    coroutine.yield()
  end
  return condition() and true or false
end
)";

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Thrown during Prepare, this ends in Run's handler, which prints it and sets the error exit
  // code.
  if (!file) throw std::runtime_error("Failed to read '" + path + "': it cannot be opened.");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Modules beside the script: a.b is <folder>/a/b.lua; names that climb out are not found.
luabind::Loader ScriptFolderLoader(std::filesystem::path folder) {
  // The returned loader owns the folder path, since it is called long after this function returns.
  return [folder = std::move(folder)](std::string_view name) -> std::optional<luabind::ModuleCode> {
    // Refuses names such as "../x", "a..b" or "a/b"; single dots are the only separators allowed.
    if (name.empty() || name.find("..") != std::string_view::npos || name.find('/') != std::string_view::npos)
      return std::nullopt;
    std::string relative(name);
    // "ui.main" becomes "ui/main", read from ui/main.lua in the script's folder.
    std::replace(relative.begin(), relative.end(), '.', '/');
    std::ifstream file(folder / (relative + ".lua"), std::ios::binary);
    if (!file) return std::nullopt;
    return luabind::ModuleCode(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {}));
  };
}

}  // namespace

LuaScriptRunner::LuaScriptRunner(engine::Engine& engine) : m_engine(engine) {}

LuaScriptRunner::~LuaScriptRunner() = default;

// The order matters: the `Harbor` namespace must exist before the prelude adds its functions to
// it, and the prelude must run before `__Start` can take the chunk. The script is only compiled
// here; its first line runs in ResumeEntry.
void LuaScriptRunner::Prepare(const LuaScriptOptions& options) {
  m_file = options.file;
  m_env = CreateHarborLuaEnvironment();
  luabind::Environment& env = *m_env;
  env.AddLoader(ScriptFolderLoader(std::filesystem::absolute(options.file).parent_path()));
  env.Namespace("Harbor")
      .Static("Exit", [this](std::optional<int> code) { m_exitCode = code.value_or(0); })
      .Static("Frame", [this] { return static_cast<std::int64_t>(m_engine.time().frameCount); })
      .Static("Time", [this] { return m_engine.time().realtimeSinceStartup; });
  env.Run(kRunnerPrelude, "=runner");
  luabind::Table arg = env.NewTable();
  arg.Set(0, options.file);
  // Arguments "x" and "y" become arg[1] and arg[2], with the script path at arg[0]. The prelude
  // unpacks from index 1, so `...` holds the arguments without the path.
  for (std::size_t i = 0; i < options.args.size(); ++i) arg.Set(static_cast<std::int64_t>(i + 1), options.args[i]);
  env.SetGlobal("arg", arg);
  const luabind::Function chunk = env.Compile(ReadText(options.file), "@" + options.file);
  env.Global<luabind::Table>("Harbor").GetFunction("__Start").Call(chunk, arg);

  engine::SceneObject& holder = m_engine.surviveScene().CreateObject("LuaManager");
  m_manager = holder.AddComponent<LuaManager>();
}

// Runs the script up to its next yield and returns whether it has more to do.
bool LuaScriptRunner::ResumeEntry() {
  const auto [status, trace] =
      m_env->Global<luabind::Table>("Harbor").GetFunction("__Resume").Call<std::tuple<std::string, std::string>>();
  if (status == "error") {
    std::fprintf(stderr, "%s\n", trace.c_str());
    // A code already set through `Harbor.Exit` is kept even when the script then fails.
    if (m_exitCode < 0) m_exitCode = kErrorExitCode;
    return false;
  }
  // Checked after each resume that did not fail, so the script may define "Start" in any frame, or
  // just before it ends. The manager shares the environment and is initialized once.
  if (m_manager && !m_manager->Initialized() && m_env->GetFunction("Start")) m_manager->Initialize(m_env);
  return status == "running";
}

int LuaScriptRunner::Run(const LuaScriptOptions& options, const std::function<void()>& stepFrame) {
  int luaExceptions = 0;
  // Lua failures caught inside the manager do not reach Run as exceptions, so they are counted by
  // their log prefix. The hook refers to a local counter and must be removed before this method
  // returns.
  const auto token = engine::Log::threadedHook().Add([&](const std::string& message, const std::string&, engine::LogType) {
    if (message.rfind("LuaException: ", 0) == 0) ++luaExceptions;
  });
  try {
    Prepare(options);
    // The script starts before the first frame is stepped.
    bool entryRunning = ResumeEntry();
    for (int frame = 0; m_exitCode < 0; ++frame) {
      // With the script over and no initialized manager, nothing in Lua is left to run, so the run
      // succeeds.
      if (!entryRunning && !(m_manager && m_manager->Initialized())) {
        m_exitCode = 0;
        break;
      }
      // Tested before stepping: a limit of 3 steps frames 0, 1 and 2 and then stops. A negative
      // limit is never matched.
      if (frame == options.maxFrames) {
        std::fprintf(stderr, "Failed to run '%s': the frame limit of %d frames passed.\n", m_file.c_str(),
                     options.maxFrames);
        m_exitCode = kFrameLimitExitCode;
        break;
      }
      stepFrame();
      // Skipped when the frame itself asked for an exit.
      if (entryRunning && m_exitCode < 0) entryRunning = ResumeEntry();
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "Failed to run '%s': %s\n", options.file.c_str(), failure.what());
    m_exitCode = kErrorExitCode;
  }
  // Also done after a failure, provided that Prepare got as far as creating the manager.
  if (m_manager) {
    // The run's end is the application's quit ("OnAppQuit"); the manager's teardown then reaches
    // Lua ("LuaDestroy") at the end of this frame.
    m_engine.SendApplicationQuit();
    m_engine.Destroy(&m_manager->sceneObject());
    stepFrame();
    m_manager.reset();
  }
  // Removed only after the teardown frame, so exceptions logged by "OnAppQuit" and "LuaDestroy"
  // count as well.
  engine::Log::threadedHook().Remove(token);
  // Strict mode changes only a result of 0; any other code already says more about the end of the
  // run.
  if (options.strict && luaExceptions > 0 && m_exitCode == 0) {
    std::fprintf(stderr, "Failed to run '%s': %d Lua exceptions were logged.\n", m_file.c_str(), luaExceptions);
    m_exitCode = kErrorExitCode;
  }
  return m_exitCode;
}

}  // namespace harbor::lua

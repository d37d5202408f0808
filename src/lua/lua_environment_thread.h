// LuaEnvironmentThread: builds a ready Lua environment during boot — packs, loaders, the entry
// chunk and the global managers' initialisation — with the heavy steps on a background thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <functional>

#include "engine/task.h"
#include "lua/lua_file_pack.h"
#include "util/singleton.h"

namespace harbor::luabind {
class Environment;
}
namespace harbor::util {
class TimeStamp;
}

namespace harbor::lua {

class LuaEnvironmentThread : public util::SingletonInSceneDontDestroy<LuaEnvironmentThread> {
  HARBOR_COMPONENT(LuaEnvironmentThread)
 public:
  enum class State : std::int32_t { NotStarted = 0, Running = 1, Failed = 2, Succeeded = 3, Cancelled = 4 };

  static inline const std::string kBasePackAddress = "Assets/Scripts/Lua/Lua.bytes";
  static inline const std::string kUpdatePackAddress = "Assets/Scripts/Lua/LuaUpdate.bytes";

  State state = State::NotStarted;
  std::optional<std::string> error;  // message and stack trace of the last failure
  std::string task;
  std::string m_entryCode;            // the entry chunk, run under the chunk name "Main"
  bool m_initInMainThread = false;    // run the worker-thread steps on the main thread instead
  bool outOfDate = false;

  ~LuaEnvironmentThread() override;

  // Starts a build and returns true; false (logged) while one is running.
  bool LuaInit();
  void MarkOutOfDate() { outOfDate = true; }
  // The environment being built or built; null after a failure. Shared with the Lua manager.
  const std::shared_ptr<luabind::Environment>& luaEnv() const { return m_luaEnv; }

  // The build's steps, in order.
  void CreateLuaEnv();
  engine::Task<LuaFiles> LoadLuaFiles();
  engine::Task<void> RequireLuaThreaded(std::shared_ptr<const LuaFiles> files);
  void RequireLuaMainThread();
  engine::Task<void> InitGMThreaded();
  void InitGMMainThread();
  // Runs `action` on a background thread named `name` and completes, polled once a frame, when
  // the thread has ended. A failure inside `action` is logged and ends only the thread.
  engine::Task<void> LuaThread(std::string name, std::function<void()> action);

 private:
  engine::Task<void> LuaInitTask();
  static void SetUpBuildEnvironment(luabind::Environment& env);
  engine::Task<LuaFiles> CreateLuaEnvWhileLoadingFiles();
  // Starts `action` on the worker (after the previous one has ended); the flag is set as it ends.
  std::shared_ptr<std::atomic<bool>> StartWorker(std::string name, std::function<void()> action);
  // Completes, polled once a frame, when the worker's flag is set, and joins the worker.
  engine::Task<void> AwaitWorker(std::shared_ptr<std::atomic<bool>> done);
  static void RunLocked(luabind::Environment& env, const std::function<void(luabind::Environment&)>& action);
  void JoinWorker();

  std::shared_ptr<luabind::Environment> m_luaEnv;
  bool m_contentUpdate = false;
  std::thread m_worker;
};

// A new environment as every build makes it: the "rapidjson" module, the global `json` and every
// registered binding.
std::shared_ptr<luabind::Environment> CreateHarborLuaEnvironment();
// The same set-up of an environment made elsewhere.
void SetUpHarborLuaEnvironment(luabind::Environment& env);

}  // namespace harbor::lua

/*
 * Builds a Lua environment in stages that alternate between one worker thread and the main thread.
 * LuaInit refuses a second build while one is running, then starts LuaInitTask, which awaits the
 * steps in order and records the outcome in the state and the error text. The environment is
 * shared with the worker through shared pointers and used there under its lock. StartWorker
 * returns a completion flag that AwaitWorker polls before joining, so the main thread does not
 * block while a step runs.
 */
#include "lua/lua_environment_thread.h"

#include <pthread.h>

#include "engine/engine.h"
#include "engine/log.h"
#include "lua/lua_bindings.h"
#include "lua/lua_content.h"
#include "lua/lua_manager.h"
#include "luabind/json.h"
#include "luabind/luabind.h"
#include "util/time_stamp.h"

namespace harbor::lua {
namespace {

// Lua failures carry a traceback of their own, which what() alone would not be relied on to give;
// other exceptions yield their text and a line break.
std::string ErrorText(const std::exception& failure) {
  if (const auto* lua = dynamic_cast<const luabind::LuaError*>(&failure))
    return lua->message() + "\r\n" + lua->traceback();
  return std::string(failure.what()) + "\r\n";
}

// The address is kept by reference across the suspensions, so the caller's string must outlive the
// task: one caller passes a static, the other an element of a vector in its own coroutine frame. A
// missing asset throws, which fails the build.
engine::Task<std::vector<std::uint8_t>> LoadPack(const std::string& address) {
  LuaContent& content = LuaContent::Get();
  std::optional<std::vector<std::uint8_t>> pack = co_await content.LoadTextAsset(address);
  if (!pack) throw std::runtime_error("Failed to load '" + address + "': the text asset is missing.");
  co_await content.DecipherParallel(*pack);
  co_return std::move(*pack);
}

}  // namespace

std::shared_ptr<luabind::Environment> CreateHarborLuaEnvironment() {
  auto env = std::make_shared<luabind::Environment>();
  SetUpHarborLuaEnvironment(*env);
  return env;
}

void SetUpHarborLuaEnvironment(luabind::Environment& env) {
  env.AddBuiltinModule(luabind::kJsonModuleName, luabind::OpenJson);
  // Needs the module registered just above, or the require would not find it.
  env.Run("json = require 'rapidjson'", "chunk");
  RegisterLuaBindings(env);
}

// Destroying a std::thread that is still joinable terminates the process, so a running step is
// waited for here.
LuaEnvironmentThread::~LuaEnvironmentThread() { JoinWorker(); }

bool LuaEnvironmentThread::LuaInit() {
  // Only Running refuses. After a success or a failure a new build may start, and the earlier
  // environment stays in m_luaEnv until the new one is assigned.
  if (state == State::Running) {
    engine::Log::Error("LuaEnvironment thread(" + task + ") is running, can not start.");
    return false;
  }
  state = State::Running;  // at once, so that a second call before the task's first step is refused
  engine::Engine::Get().StartTask(LuaInitTask(), this, "LuaInitTask");
  return true;
}

engine::Task<void> LuaEnvironmentThread::LuaInitTask() {
  state = State::Running;
  error.reset();
  task = "LuaInit";
  const auto stamp = util::TimeStamp::Create("LuaInit");
  try {
    std::shared_ptr<const LuaFiles> files;
    if (m_initInMainThread) {
      CreateLuaEnv();
      files = std::make_shared<const LuaFiles>(co_await LoadLuaFiles());
    } else {
      files = std::make_shared<const LuaFiles>(co_await CreateLuaEnvWhileLoadingFiles());
    }
    // The order matters from here on: the loaders and the entry chunk come first, then the Lua
    // functions that the later steps look up by name.
    co_await RequireLuaThreaded(std::move(files));
    RequireLuaMainThread();
    co_await InitGMThreaded();
    InitGMMainThread();
    m_luaEnv->UseGenerationalCollector(false);
    state = State::Succeeded;
    stamp->End();
  } catch (const std::exception& failure) {
    error = ErrorText(failure);
    engine::Log::Error(*error);
    // Drops only this object's share; other holders keep theirs. If the failure came before the
    // new environment was assigned, the share dropped is that of the previous build.
    m_luaEnv.reset();
    state = State::Failed;
  }
}

void LuaEnvironmentThread::CreateLuaEnv() {
  auto env = std::make_shared<luabind::Environment>();
  SetUpBuildEnvironment(*env);
  // Assigned last, so a set-up that throws leaves m_luaEnv as it was.
  m_luaEnv = std::move(env);
}

void LuaEnvironmentThread::SetUpBuildEnvironment(luabind::Environment& env) {
  const auto stamp = util::TimeStamp::Create("CreateEnv");
  SetUpHarborLuaEnvironment(env);
  // The build loads the whole game's code: a large heap that lives on. Back to incremental
  // collection once the build has succeeded.
  env.UseGenerationalCollector(true);
  stamp->End();
}

// The environment's set-up is milliseconds of binding registration, which the worker spends (the
// environment lent to it) while the packs load and decipher, so the main thread goes on with the
// boot meanwhile. The build takes the new environment once both have finished.
engine::Task<LuaFiles> LuaEnvironmentThread::CreateLuaEnvWhileLoadingFiles() {
  struct SetUp {
    std::shared_ptr<luabind::Environment> env = std::make_shared<luabind::Environment>();
    std::exception_ptr failure;
  };
  // Shared with the worker because this coroutine can end first: if LoadLuaFiles throws, the wait
  // below is skipped and the thread goes on using the set-up. The next StartWorker or the
  // destructor then joins it.
  auto setUp = std::make_shared<SetUp>();
  const auto done = StartWorker("CreateLuaEnv", [setUp] {
    try {
      RunLocked(*setUp->env, SetUpBuildEnvironment);
    } catch (...) {
      // StartWorker would only log the exception. Keeping it lets the main thread rethrow it
      // below, so that a failed set-up fails the build.
      setUp->failure = std::current_exception();
    }
  });
  LuaFiles files = co_await LoadLuaFiles();
  co_await AwaitWorker(done);
  if (setUp->failure) std::rethrow_exception(setUp->failure);
  // Taken only after the join, when the worker no longer touches the set-up.
  m_luaEnv = std::move(setUp->env);
  co_return files;
}

engine::Task<LuaFiles> LuaEnvironmentThread::LoadLuaFiles() {
  const auto stamp = util::TimeStamp::Create("LoadLuaFiles");
  LuaContent& content = LuaContent::Get();
  LuaFiles result;
  // This build reads the content as it is now; only an update marked after this point makes it stale.
  outOfDate = false;
  LuaFilePack::Unpack(co_await LoadPack(kBasePackAddress), result);

  m_contentUpdate = false;
  // No location means there is no update, and the base pack stands alone. Otherwise the first
  // location is unpacked over the base, so a module in both packs ends up with the update's code.
  const std::vector<std::string> locations = co_await content.Locate(kUpdatePackAddress);
  if (!locations.empty()) {
    m_contentUpdate = true;
    LuaFilePack::Unpack(co_await LoadPack(locations.front()), result);
  }
  stamp->End();
  co_return result;
}

engine::Task<void> LuaEnvironmentThread::RequireLuaThreaded(std::shared_ptr<const LuaFiles> files) {
  const auto stamp = util::TimeStamp::Create("RequireLuaThreaded");
  m_luaEnv->AddLoader([](std::string_view name) -> std::optional<luabind::ModuleCode> {
    auto code = LuaContent::Get().LoadCachedLuaFile(name);
    if (!code) return std::nullopt;
    return luabind::ModuleCode(std::move(*code));
  });
  // The loader's own share of the map keeps the module bytes alive for the borrowed code after the
  // build's tasks have ended.
  m_luaEnv->AddLoader([files](std::string_view name) -> std::optional<luabind::ModuleCode> {
    const auto found = files->find(std::string(name));
    if (found == files->end()) return std::nullopt;
    return luabind::ModuleCode::Borrow(found->second);
  });
  // Copied so that the worker does not read the member while the main thread could change it.
  const std::string code = m_entryCode;
  const auto runEntry = [code](luabind::Environment& env) { env.Run(code, "Main"); };
  if (m_initInMainThread) {
    runEntry(*m_luaEnv);
  } else {
    // Holding the shared pointer keeps the environment alive until the thread has finished,
    // whatever happens to m_luaEnv.
    auto locked = [env = m_luaEnv, runEntry] { RunLocked(*env, runEntry); };
    co_await LuaThread("RequireLuaThreaded", locked);
  }
  stamp->End();
}

void LuaEnvironmentThread::RequireLuaMainThread() {
  const auto stamp = util::TimeStamp::Create("RequireLuaMainThread");
  // Called without the lock helper: the worker step before it has already been awaited and joined.
  m_luaEnv->GetFunction("RequireLuaMainThread").Call();
  stamp->End();
}

engine::Task<void> LuaEnvironmentThread::InitGMThreaded() {
  const auto stamp = util::TimeStamp::Create("InitGMThreaded");
  // Looked up on the calling thread before the worker starts; only the call itself runs there,
  // under the lock.
  const luabind::Function initialise = m_luaEnv->GetFunction("InitGMThreaded");
  if (m_initInMainThread) {
    initialise.Call();
  } else {
    auto locked = [env = m_luaEnv, initialise] {
      RunLocked(*env, [initialise](luabind::Environment&) { initialise.Call(); });
    };
    co_await LuaThread("InitGMThreaded", locked);
  }
  stamp->End();
}

void LuaEnvironmentThread::InitGMMainThread() {
  const auto stamp = util::TimeStamp::Create("InitGMMainThread");
  m_luaEnv->GetFunction("InitGMMainThread").Call();
  stamp->End();
}

// Runs on the worker, holding the environment's lock for the action's duration.
void LuaEnvironmentThread::RunLocked(luabind::Environment& env,
                                     const std::function<void(luabind::Environment&)>& action) {
  const luabind::Environment::Lease lease(env);
  action(env);
}

engine::Task<void> LuaEnvironmentThread::LuaThread(std::string name, std::function<void()> action) {
  const auto done = StartWorker(std::move(name), std::move(action));
  co_await AwaitWorker(done);
}

std::shared_ptr<std::atomic<bool>> LuaEnvironmentThread::StartWorker(std::string name, std::function<void()> action) {
  // Assigning to a joinable std::thread would terminate the process. This blocks the caller if the
  // previous action is still running.
  JoinWorker();
  auto done = std::make_shared<std::atomic<bool>>(false);
  m_worker = std::thread([name = std::move(name), action = std::move(action), done] {
    // Linux limits a thread name to 15 characters and the terminator, and rejects longer ones:
    // "RequireLuaThreaded" is shown as "RequireLuaThrea".
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    try {
      action();
    } catch (const std::exception& failure) {
      engine::Log::Exception("Failed to run '" + name + "' on its Lua thread: " + failure.what());
    }
    // Also reached after a logged failure, so the waiter is not left polling. The release store
    // pairs with the acquire load in AwaitWorker.
    done->store(true, std::memory_order_release);
  });
  return done;
}

// Takes the flag by value, so the coroutine frame owns a share of it across the suspension.
engine::Task<void> LuaEnvironmentThread::AwaitWorker(std::shared_ptr<std::atomic<bool>> done) {
  engine::WaitUntil ended([done] { return done->load(std::memory_order_acquire); });
  co_await ended;
  // The action is over by now, so the join waits only for the thread's last instructions.
  JoinWorker();
}

void LuaEnvironmentThread::JoinWorker() {
  // The check makes repeated calls harmless: join() on a thread that was never started or is
  // already joined throws.
  if (m_worker.joinable()) m_worker.join();
}

}  // namespace harbor::lua

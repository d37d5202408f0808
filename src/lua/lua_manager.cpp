/*
 * Connects the engine's frame loop and lifecycle events to one Lua environment. Initialize binds
 * the Lua globals and calls "Start"; until TearDown, engine events are then forwarded to those
 * globals. Update also walks two callback lists, one per frame and one about once a second,
 * through Dispatch, which works on a pooled copy so that callbacks may change the lists. Lua
 * functions in those lists live in std::list nodes whose addresses the actions hold, and a removed
 * node stays alive until no dispatch is running. OnDisable tears Lua down before OnDestroy may
 * dispose the environment.
 */
#include "lua/lua_manager.h"

#include <curl/curl.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/log.h"
#include "lua/lua_component.h"
#include "lua/lua_content.h"
#include "luabind/luabind.h"
#include "monitor/reporting/reporter.h"
#include "util/time_stamp.h"

namespace harbor::lua {
namespace {

// Measured in unscaled time. The timer starts at 1, so the first collection comes after about 29
// seconds and later ones 30 seconds apart.
constexpr float kCollectGarbageSeconds = 30;

// Copies `source` into a pooled vector to reuse its capacity. A dispatch started inside another
// pops a different vector, or begins with a new one, so the two never share a snapshot.
template <typename T>
std::vector<T> Borrow(std::vector<std::vector<T>>& pool, const std::vector<T>& source) {
  std::vector<T> snapshot;
  if (!pool.empty()) {
    snapshot = std::move(pool.back());
    pool.pop_back();
  }
  snapshot.assign(source.begin(), source.end());
  return snapshot;
}

template <typename T>
void GiveBack(std::vector<std::vector<T>>& pool, std::vector<T>& snapshot) {
  // Clearing drops the actions but keeps the capacity for the next Borrow.
  snapshot.clear();
  pool.push_back(std::move(snapshot));
}

// Calls each action of a snapshot in order; the snapshot goes back to the pool even when one throws.
// Consecutive Lua functions (actions of `callLua`) share one host call.
template <typename T, typename... A>
void Dispatch(std::vector<std::vector<T>>& pool, const std::vector<T>& list, typename T::Function callLua, A... args) {
  std::vector<T> snapshot = Borrow(pool, list);
  try {
    // Lives inside the try block, so the host call is closed before the snapshot returns to the
    // pool on either path.
    std::optional<luabind::CallSequence<A...>> lua;
    for (const T& action : snapshot) {
      if (action.function() != callLua) {
        lua.reset();  // native code between Lua calls runs outside the host call
        action(args...);
        continue;
      }
      const auto& function = *static_cast<const luabind::Function*>(action.target());
      // A sequence is opened only from a function that has a slot with a reference of 0 or more;
      // until one is found, functions go through their own Call below.
      if (!lua && function.slot() && function.slot()->ref >= 0) lua.emplace(function);
      if (lua) {
        lua->Call(function, args...);
      } else {
        function.Call<void>(args...);
      }
    }
  } catch (...) {
    GiveBack(pool, snapshot);
    throw;
  }
  GiveBack(pool, snapshot);
}

template <typename Object>
void ForEachComponentOf(engine::Engine& engine, void (*visit)(Object&)) {
  // Components are gathered before the first visit, so a visit that changes the scene does not
  // disturb the walk over scenes and roots.
  std::vector<Object*> found;
  for (const auto& scene : engine.scenes())
    for (const auto& root : scene->roots()) root->GetComponentsInChildren(found, true);
  for (Object* component : found) visit(*component);
}

void SendBI(const std::string& message) {
  monitor::SendBIInfo("net", "lua_ck_f", "", message);
}

// libcurl's write callback: it may run many times for one body, and returning anything but the
// full byte count makes libcurl abort the transfer.
std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The address of this function and the next also marks an action as Lua: Dispatch compares it and
// then calls the target directly, so the action's target must be a luabind::Function.
void CallLuaFunction(void* function, float dt) { static_cast<luabind::Function*>(function)->Call(dt); }
void CallLuaFunctionPerSecond(void* function) { static_cast<luabind::Function*>(function)->Call(); }

}  // namespace

template <typename F>
void LuaManager::Guarded(F&& call) {
  try {
    call();
  } catch (const std::exception& failure) {
    luabind::LogLuaException(failure);
  }
}

void LuaManager::Awake() {
  engine::Engine& engine = engine::Engine::Get();
  // The newest manager wins: an earlier one is destroyed with its scene object before this one
  // takes the reference.
  if (Instance && Instance.get() != this) {
    engine.Destroy(&Instance->sceneObject());
    Instance.reset();
  }
  engine.MarkSurviveSceneLoads(sceneObject());
  Instance = this;
}

void LuaManager::Initialize(std::shared_ptr<luabind::Environment> luaEnv) {
  engine::Log::Info("[LuaManager]Initialize");
  const auto stamp = util::TimeStamp::Create("LuaManager");
  _luaEnvironment = std::move(luaEnv);
  luabind::Environment& env = *_luaEnvironment;
  _luaUpdate = env.Global<luabind::Callable<void(float)>>("LuaUpdate");
  _luaFixedUpdate = env.Global<luabind::Callable<void()>>("LuaFixedUpdate");
  _luaLateUpdate = env.Global<luabind::Callable<void()>>("LuaLateUpdate");
  _luaDestroy = env.Global<luabind::Callable<void()>>("LuaDestroy");
  _luaOnApplicationPause = env.Global<luabind::Callable<void(bool)>>("LuaOnApplicationPause");
  _luaOnApplicationFocus = env.Global<luabind::Callable<void(bool)>>("LuaOnApplicationFocus");
  _luaOnLowMemory = env.Global<luabind::Callable<void()>>("LuaOnLowMemory");
  _createLuaComponentHandler =
      env.Global<luabind::Callable<luabind::Table(engine::SceneObject*, std::string)>>("CreateLuaComponentByName");
  env.SetExitFunction("OnAppQuit");
  // Set before "Start" runs, so code reached from "Start" already sees an initialized manager.
  // "Start" is not guarded: its failure reaches the caller of Initialize with this flag still set.
  m_initialized = true;
  _needDispose = false;
  env.GetFunction("Start").Call();
  stamp->End();
}

void LuaManager::Update() {
  if (!m_initialized) return;
  engine::Engine& engine = engine::Engine::Get();
  const engine::Time& time = engine.time();
  const float dt = time.deltaTime;
  // Undoes the time scale: a delta of 0.008 at scale 0.5 gives 0.016. A scale of 0 would divide by
  // zero, so the delta is used as it is. "LuaUpdate" gets this value, the registered callbacks the
  // scaled one.
  const float real = time.timeScale > 0 ? dt / time.timeScale : dt;
  // Both calls share one guard, so when "LuaUpdate" throws, the registered callbacks are skipped
  // for this frame.
  Guarded([&] {
    _luaUpdate(real);
    DispatchUpdate(dt);
  });
  // Starts at 1, so the first frame with a positive delta already fires. At most one second is
  // taken off per frame: a total of 3.5 fires now and on the next two frames, and the remainder
  // carries over.
  m_fDt += real;
  if (m_fDt > 1) {
    m_fDt -= 1;
    Guarded([&] { DispatchPerSecond(); });
    if (_luaEnvironment) _luaEnvironment->Tick();
  }
  // Unscaled time keeps collections coming at any time scale.
  m_collectGarbageTimer += time.unscaledDeltaTime;
  if (m_collectGarbageTimer >= kCollectGarbageSeconds && _luaEnvironment) {
    _luaEnvironment->FullCollect();
    m_collectGarbageTimer = 0;
  }
}

// Counts a running dispatch; the last one to end frees the Lua functions removed meanwhile.
class LuaManager::DispatchScope {
 public:
  explicit DispatchScope(LuaManager& manager) : m_manager(manager) { ++m_manager.m_dispatching; }
  // Nested dispatches count 1, 2, 1, 0; only the return to 0 frees the nodes, because an outer
  // snapshot may still point at them.
  ~DispatchScope() {
    if (--m_manager.m_dispatching == 0) m_manager.m_retiredLuaFunctions.clear();
  }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;

 private:
  LuaManager& m_manager;
};

void LuaManager::DispatchUpdate(float dt) {
  // Declared before the walk so that it ends last, also when a callback throws.
  const DispatchScope scope(*this);
  Dispatch(m_updateSnapshots, m_rgUpdateActions, CallLuaFunction, dt);
}

void LuaManager::DispatchPerSecond() {
  const DispatchScope scope(*this);
  Dispatch(m_perSecondSnapshots, m_rgUpdatePerSecondActions, CallLuaFunctionPerSecond);
}

void LuaManager::Retire(std::list<luabind::Function>& list, std::list<luabind::Function>::iterator node) {
  // Splicing moves the node without copying it, so its address, which a running snapshot may hold
  // as an action target, stays valid.
  m_retiredLuaFunctions.splice(m_retiredLuaFunctions.end(), list, node);
  if (m_dispatching == 0) m_retiredLuaFunctions.clear();
}

void LuaManager::RetireAll(std::list<luabind::Function>& list) {
  m_retiredLuaFunctions.splice(m_retiredLuaFunctions.end(), list);
  if (m_dispatching == 0) m_retiredLuaFunctions.clear();
}

// The flag matters here and in the handlers below: TearDown empties the bound callables, so they
// must not be called after it.
void LuaManager::FixedUpdate() {
  if (m_initialized) Guarded([&] { _luaFixedUpdate(); });
}

void LuaManager::LateUpdate() {
  if (m_initialized) Guarded([&] { _luaLateUpdate(); });
}

void LuaManager::OnApplicationPause(bool paused) {
  if (m_initialized) Guarded([&] { _luaOnApplicationPause(paused); });
}

void LuaManager::OnApplicationFocus(bool hasFocus) {
  if (m_initialized) Guarded([&] { _luaOnApplicationFocus(hasFocus); });
}

void LuaManager::OnLowMemory() {
  if (m_initialized) Guarded([&] { _luaOnLowMemory(); });
}

// Needs the manager still initialized: once OnDisable has torn it down, the exit function is not
// run, so quit must be sent first.
void LuaManager::OnApplicationQuit() {
  if (m_initialized && _luaEnvironment) _luaEnvironment->RunExitFunction();
}

void LuaManager::OnDisable() {
  if (m_initialized) TearDown();
}

// Components release their Lua parts first and "LuaDestroy" runs next, while the entry points are
// still bound. Clearing m_initialized makes a second OnDisable do nothing, and _needDispose lets
// OnDestroy still dispose the environment afterwards.
void LuaManager::TearDown() {
  engine::Engine& engine = engine::Engine::Get();
  ForEachComponentOf<DisposableBehaviour>(engine, [](DisposableBehaviour& c) { c.LuaDispose(); });
  ForEachComponentOf<LuaEventTrigger>(engine, [](LuaEventTrigger& c) { c.ClearLuaEvent(); });
  Guarded([&] { _luaDestroy(); });
  engine.tweens().KillAll();
  m_initialized = false;
  _needDispose = true;
  DropEntryPoints();
}

void LuaManager::DropEntryPoints() {
  _luaUpdate = {};
  _luaFixedUpdate = {};
  _luaLateUpdate = {};
  _luaDestroy = {};
  _luaOnApplicationPause = {};
  _luaOnApplicationFocus = {};
  _luaOnLowMemory = {};
  _createLuaComponentHandler = {};
}

void LuaManager::OnDestroy() {
  // By default the environment is left undisposed for its other owners. When it is disposed, the
  // cached and registered Lua functions are dropped first, since they refer to it.
  if ((m_initialized || _needDispose) && disposeLuaEnvWhenDestroy && _luaEnvironment) {
    _cacheCallLuaFuncDic.clear();
    m_luaUpdates.clear();
    m_luaPerSecond.clear();
    _luaEnvironment->Dispose();
  }
  // A manager already replaced in Awake must not clear the reference to its successor.
  if (Instance.get() == this) Instance.reset();
}

// The function is stored first because the action needs the address of its final list node.
void LuaManager::RegisterLuaUpdate(luabind::Function function) {
  m_luaUpdates.push_back(std::move(function));
  RegisterUpdate(UpdateAction(&m_luaUpdates.back(), CallLuaFunction));
}

// Finds the first node holding the same Lua function. The action is rebuilt from that node's
// address, so a function registered twice loses one registration per call. The action is removed
// before its target is retired.
void LuaManager::UnregisterLuaUpdate(const luabind::Function& function) {
  for (auto it = m_luaUpdates.begin(); it != m_luaUpdates.end(); ++it) {
    if (!it->RawEquals(function)) continue;
    UnregisterUpdate(UpdateAction(&*it, CallLuaFunction));
    Retire(m_luaUpdates, it);
    return;
  }
}

void LuaManager::RegisterLuaUpdatePerSecond(luabind::Function function) {
  m_luaPerSecond.push_back(std::move(function));
  RegisterUpdatePerSecond(PerSecondAction(&m_luaPerSecond.back(), CallLuaFunctionPerSecond));
}

void LuaManager::UnregisterLuaUpdatePerSecond(const luabind::Function& function) {
  for (auto it = m_luaPerSecond.begin(); it != m_luaPerSecond.end(); ++it) {
    if (!it->RawEquals(function)) continue;
    UnregisterUpdatePerSecond(PerSecondAction(&*it, CallLuaFunctionPerSecond));
    Retire(m_luaPerSecond, it);
    return;
  }
}

// Removes native callbacks as well as Lua ones. A dispatch already running still finishes its
// snapshot, which is why the Lua nodes are retired and not simply cleared.
void LuaManager::ClearComponentsUpdate() {
  m_rgUpdateActions.clear();
  m_rgUpdatePerSecondActions.clear();
  RetireAll(m_luaUpdates);
  RetireAll(m_luaPerSecond);
}

// Usable only between Initialize and TearDown, which binds and empties the handler. Lua errors are
// not caught here.
luabind::Table LuaManager::CreateLuaComponentByName(engine::SceneObject* sceneObject, const std::string& typeName) {
  return _createLuaComponentHandler(sceneObject, typeName);
}

void LuaManager::HostCallLuaMethod(const std::string& scriptName, const std::string& funcName,
                                   const std::vector<std::string>& argv) {
  if (!_luaEnvironment)
    throw std::logic_error("Failed to call the Lua method " + scriptName + "." + funcName +
                           ": the Lua manager has no environment before Initialize.");
  // Every entry holds the same Lua global and the names are passed on each call, so pairs that
  // join to one key, such as "ab" + "c" and "a" + "bc", still reach their own method.
  const std::string key = scriptName + funcName;
  auto cached = _cacheCallLuaFuncDic.find(key);
  if (cached == _cacheCallLuaFuncDic.end())
    cached = _cacheCallLuaFuncDic.emplace(key, _luaEnvironment->GetFunction("HostCallLuaMethod")).first;
  cached->second.Call(scriptName, funcName, argv);
}

// Emptied in place, so holders of the shared pointer see the same, now empty, map.
std::shared_ptr<LuaManager::FileVersionMap> LuaManager::ResetCdnConfigFileVersionMap() {
  m_cdnConfigFileVersionMap->clear();
  return m_cdnConfigFileVersionMap;
}

// A file that cannot be opened returns false without an event. A compile error reports the path
// alone; any other standard exception, such as one from deciphering, adds its text.
bool LuaManager::CheckLuaValid(const std::string& fullPath) {
  try {
    std::ifstream file(fullPath, std::ios::binary);
    if (!file) return false;
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
    LuaContent::Get().Decipher(bytes);
    // A separate environment keeps the check away from the running one; the code is compiled but
    // not run.
    luabind::Environment check;
    try {
      check.Compile(bytes, "@" + fullPath);
    } catch (const luabind::LuaError&) {
      SendBI(fullPath);
      return false;
    }
    return true;
  } catch (const std::exception& failure) {
    SendBI(fullPath + " error: " + failure.what());
    return false;
  }
}

std::string LuaManager::HttpGet(const std::string& url) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("Failed to get '" + url + "': libcurl did not start.");
  // libcurl does not copy the header list, so it has to outlive the transfer.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(
      curl_slist_append(nullptr, "Content-Type: text/html;charset=UTF-8"), curl_slist_free_all);
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  // Turns HTTP status codes of 400 and above into a failed result, so an error page is not
  // returned as the body.
  curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  const CURLcode result = curl_easy_perform(curl.get());
  if (result != CURLE_OK)
    throw std::runtime_error("Failed to get '" + url + "': " + curl_easy_strerror(result) + ".");
  return body;
}

// A heap of 2048 kilobytes gives 2097152; a disposed environment counts as none.
int LuaManager::GetMemory() const {
  return _luaEnvironment && !_luaEnvironment->disposed() ? _luaEnvironment->HeapSizeKilobytes() * 1024 : 0;
}

}  // namespace harbor::lua

// LuaManager: runs the Lua side once its environment is built — binds the Lua entry points,
// calls "Start", forwards frames and lifecycle events into Lua and dispatches per-frame callbacks.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/component.h"
#include "engine/object.h"
#include "lua/lua_action.h"
#include "luabind/environment.h"

namespace harbor::engine {
class SceneObject;
}

namespace harbor::lua {

class LuaManager : public engine::Component {
  HARBOR_COMPONENT(LuaManager)
 public:
  using UpdateAction = Action<float>;
  using PerSecondAction = Action<>;
  using FileVersionMap = std::map<std::string, bool>;

  static inline engine::Ref<LuaManager> Instance;

  bool disposeLuaEnvWhenDestroy = false;

  // Binds the entry points of `luaEnv`, then calls the Lua "Start".
  void Initialize(std::shared_ptr<luabind::Environment> luaEnv);
  bool Initialized() const { return m_initialized; }
  const std::shared_ptr<luabind::Environment>& luaEnvironment() const { return _luaEnvironment; }

  // Appended at the end (the same callback may be added twice); removal takes the first match.
  // Changes made while the list is dispatched apply from the next frame: the frame's snapshot
  // still calls what was removed, so a removed Lua function lives until the walk is over.
  void RegisterUpdate(UpdateAction action) { m_rgUpdateActions.push_back(action); }
  void UnregisterUpdate(UpdateAction action) { RemoveFirst(m_rgUpdateActions, action); }
  void RegisterUpdatePerSecond(PerSecondAction action) { m_rgUpdatePerSecondActions.push_back(action); }
  void UnregisterUpdatePerSecond(PerSecondAction action) { RemoveFirst(m_rgUpdatePerSecondActions, action); }
  // The same for Lua functions (the Lua-facing RegisterUpdate and friends).
  void RegisterLuaUpdate(luabind::Function function);
  void UnregisterLuaUpdate(const luabind::Function& function);
  void RegisterLuaUpdatePerSecond(luabind::Function function);
  void UnregisterLuaUpdatePerSecond(const luabind::Function& function);
  void ClearComponentsUpdate();

  // What the bound Lua "CreateLuaComponentByName" returns for the object and type.
  luabind::Table CreateLuaComponentByName(engine::SceneObject* sceneObject, const std::string& typeName);
  // Calls the Lua global HostCallLuaMethod(scriptName, funcName, argv), read once per name pair.
  void HostCallLuaMethod(const std::string& scriptName, const std::string& funcName,
                         const std::vector<std::string>& argv);
  // The map of CDN configuration files, emptied; Lua fills it.
  std::shared_ptr<FileVersionMap> ResetCdnConfigFileVersionMap();
  const std::shared_ptr<FileVersionMap>& cdnConfigFileVersionMap() const { return m_cdnConfigFileVersionMap; }
  // Whether the (enciphered) Lua file compiles; failures are reported as the BI event "lua_ck_f".
  static bool CheckLuaValid(const std::string& fullPath);
  // A blocking GET of the whole body as text; throws std::runtime_error on failure.
  static std::string HttpGet(const std::string& url);
  // The Lua heap in bytes (kilobytes × 1024), 0 without an environment.
  int GetMemory() const;

  void Awake() override;
  void Update() override;
  void FixedUpdate() override;
  void LateUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationFocus(bool hasFocus) override;
  void OnLowMemory() override;
  // Runs the environment's exit function ("OnAppQuit").
  void OnApplicationQuit() override;

 private:
  template <typename List, typename Item>
  static void RemoveFirst(List& list, const Item& item) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it == item) {
        list.erase(it);
        return;
      }
    }
  }
  // Guards an engine call into Lua: a failure is logged as "LuaException: " and the frame goes on.
  class DispatchScope;
  template <typename F>
  void Guarded(F&& call);
  void DispatchUpdate(float dt);
  void DispatchPerSecond();
  // Drops a Lua function's node, or keeps it until the running dispatch has ended.
  void Retire(std::list<luabind::Function>& list, std::list<luabind::Function>::iterator node);
  void RetireAll(std::list<luabind::Function>& list);
  void TearDown();
  void DropEntryPoints();

  std::shared_ptr<luabind::Environment> _luaEnvironment;
  std::shared_ptr<FileVersionMap> m_cdnConfigFileVersionMap = std::make_shared<FileVersionMap>();
  bool m_initialized = false;
  bool _needDispose = false;
  float m_fDt = 1;
  float m_collectGarbageTimer = 1;
  luabind::Callable<void(float)> _luaUpdate;
  luabind::Callable<void()> _luaFixedUpdate;
  luabind::Callable<void()> _luaLateUpdate;
  luabind::Callable<void()> _luaDestroy;
  luabind::Callable<void(bool)> _luaOnApplicationPause;
  luabind::Callable<void(bool)> _luaOnApplicationFocus;
  luabind::Callable<void()> _luaOnLowMemory;
  luabind::Callable<luabind::Table(engine::SceneObject*, std::string)> _createLuaComponentHandler;
  std::unordered_map<std::string, luabind::Function> _cacheCallLuaFuncDic;
  std::vector<PerSecondAction> m_rgUpdatePerSecondActions;
  std::vector<UpdateAction> m_rgUpdateActions;
  // Lua functions registered from Lua; list nodes keep their address for the actions' targets.
  std::list<luabind::Function> m_luaUpdates;
  std::list<luabind::Function> m_luaPerSecond;
  // Nodes removed while a snapshot may still call them; freed when the dispatch ends.
  std::list<luabind::Function> m_retiredLuaFunctions;
  int m_dispatching = 0;
  // Snapshots of the lists taken for a dispatch, borrowed from and returned to these pools so that
  // dispatching does not allocate once warm.
  std::vector<std::vector<UpdateAction>> m_updateSnapshots;
  std::vector<std::vector<PerSecondAction>> m_perSecondSnapshots;
};

}  // namespace harbor::lua

// The fixture of the Lua host tests: an engine on a manual clock with an active scene, the host
// bindings registered, and a Lua entry chunk that journals every call the host makes into Lua.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "lua/lua/lua_host_lua.h"
#include "lua/lua_component.h"
#include "lua/lua_environment_thread.h"
#include "lua/lua_manager.h"
#include "luabind/luabind.h"
#include "support/engine_fixture.h"
#include "support/lua_snippet.h"

namespace harbor::lua::testing {

// Entry points and Lua component types that write what they are called with into `journal`.
inline constexpr std::string_view kJournalingEntry = R"(
journal = {}
function note(text) journal[#journal + 1] = text end
function Start() note("Start") end
function LuaUpdate(dt) lastDt = dt updates = (updates or 0) + 1 end
function LuaFixedUpdate() fixedSteps = (fixedSteps or 0) + 1 end
function LuaLateUpdate() lateSteps = (lateSteps or 0) + 1 end
function LuaDestroy() note("LuaDestroy") end
function LuaOnApplicationPause(paused) note("pause " .. tostring(paused)) end
function LuaOnApplicationFocus(focused) note("focus " .. tostring(focused)) end
function LuaOnLowMemory() note("lowMemory") end
function OnAppQuit() note("quit") end

Types = {}
local Recorder = {}
Recorder.__index = Recorder
for _, name in ipairs({ "Awake", "Start", "OnEnable", "OnDisable", "OnDestroy", "UpdatePerSecond" }) do
  Recorder[name] = function(self) note(self.label .. "." .. name) end
end
function Recorder:Update(dt) note(self.label .. ".Update") end
Types.Recorder = Recorder
Types.Plain = { __index = {} }
function CreateLuaComponentByName(sceneObject, typeName)
  return setmetatable({ sceneObject = sceneObject, label = sceneObject.name }, Types[typeName])
end
)";

class LuaHostFixture : public harbor::testing::EngineFixture {
 protected:
  void OnEngineCreated(engine::Engine& engine) override {
    m_scene = &engine.CreateScene("Main");
    engine.SetActiveScene(*m_scene);
    RegisterLuaComponents(engine.registry());
    AddLuaHostBindings();
  }

  engine::Scene& scene() { return *m_scene; }

  LuaManager& AddManager() {
    return *scene().CreateObject("LuaManager").AddComponent<LuaManager>();
  }

  // A manager initialised with a new environment that ran `entry`.
  LuaManager& StartLua(std::string_view entry = kJournalingEntry) {
    m_env = CreateHarborLuaEnvironment();
    m_env->Run(entry, "Main");
    LuaManager& manager = AddManager();
    manager.Initialize(m_env);
    return manager;
  }

  luabind::Environment& env() { return *m_env; }

  // A new object `name` of the active scene with a LuaComponent of `type`, built from a template as
  // content configures it (an empty type leaves the field out).
  LuaComponent& InstantiateLuaComponent(const std::string& name, const std::string& type) {
    const std::string fields = type.empty() ? "" : R"("m_type": ")" + type + '"';
    const auto source = engine::Template::Parse(
        R"({"name": ")" + name + R"(", "components": [{"type": "LuaComponent", "fields": {)" + fields + "}}]}", name);
    EXPECT_TRUE(source) << name;
    return *eng().Instantiate(*source)->GetComponent<LuaComponent>();
  }

  // The journal since the last call.
  std::vector<std::string> TakeJournal() {
    auto journal = m_env->Global<std::vector<std::string>>("journal");
    m_env->Run("journal = {}", "=clear");
    return journal;
  }

 private:
  engine::Scene* m_scene = nullptr;
  std::shared_ptr<luabind::Environment> m_env;
};

}  // namespace harbor::lua::testing

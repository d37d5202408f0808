#include "boot/lua/boot_lua.h"

#include "boot/application_manager.h"
#include "boot/initialize_manager.h"
#include "lua/lua_bindings.h"
#include "luabind/luabind.h"

namespace harbor::boot {
namespace {

void RegisterApplicationManager(luabind::Environment& env) {
  env.Class<ApplicationManager, engine::Component>("ApplicationManager")
      .StaticProperty("Instance", [] { return ApplicationManager::Instance.get(); })
      .StaticProperty("FirstOpenTimeKey", [] { return ApplicationManager::FirstOpenTimeKey; })
      .Static("Exit", &ApplicationManager::Exit)
      .Method("LocalizationRestart", &ApplicationManager::LocalizationRestart)
      .Method("CheckRemoteHotfixRestart", &ApplicationManager::CheckRemoteHotfixRestart)
      .Method("Restart", &ApplicationManager::Restart)
      .Method("EnterGame", &ApplicationManager::EnterGame)
      .Property("gameStarted", [](const ApplicationManager& m) { return m.gameStarted; },
                [](ApplicationManager& m, bool started) { m.gameStarted = started; })
      .Property("loadingMode", &ApplicationManager::loadingMode, &ApplicationManager::SetLoadingMode)
      .Property("bHasEnteredIsland", [](const ApplicationManager& m) { return m.bHasEnteredIsland; },
                [](ApplicationManager& m, bool entered) { m.bHasEnteredIsland = entered; });
}

void RegisterDebugInfo(luabind::Environment& env) {
  env.Class<DebugInfo, engine::Component>("DebugInfo")
      .Method("SetInfo", &DebugInfo::SetInfo)
      .Method("SetErrorCode", &DebugInfo::SetErrorCode);
}

}  // namespace

void AddBootLuaBindings() {
  lua::AddLuaBinding("boot", [](luabind::Environment& env) {
    RegisterApplicationManager(env);
    RegisterDebugInfo(env);
  });
}

}  // namespace harbor::boot

/*
 * Exposes the boot classes to the Lua scripts. AddBootLuaBindings hands over one function under
 * the name "boot"; when that function is run with an environment, it registers ApplicationManager,
 * ProjectConfig and DebugInfo there. The quoted names are what scripts use, so renaming one breaks
 * them even though the C++ still builds.
 */
#include "boot/lua/boot_lua.h"

#include "boot/application_manager.h"
#include "boot/config/project_config.h"
#include "boot/initialize_manager.h"
#include "lua/lua_bindings.h"
#include "luabind/luabind.h"

namespace harbor::boot {
namespace {

// Instance is bound through a getter, so each read looks up the current manager. Scripts may write
// bHasEnteredIsland, and LoadingBackground reads it to decide whether the stored island type picks
// the background. Boot steps such as InitOrderly and CheckHotfix are not bound.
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

// Lua reads every member and writes the ones a game configures at run time; the build switch and
// the keys stay as built. IS_LOG_ENABLED is the platform's flag: writing it does nothing.
void RegisterProjectConfig(luabind::Environment& env) {
  using C = ProjectConfig;
  // IS_TEST_MODE is a mutable static in C++, so it is bound through a getter alone to stay
  // read-only for scripts. REMOTE_HOTFIX_FOLDER goes through its functions both ways: reading it
  // may reset the stored preference, and writing a name that IsSafeFolderName rejects leaves the
  // old folder in place.
  env.Class<C>("ProjectConfig")
      .StaticProperty("APP_ID", &C::APP_ID)
      .StaticProperty("GAME_TOKEN", &C::GAME_TOKEN)
      .StaticProperty("CLIENT_INPACK_VERSION", &C::CLIENT_INPACK_VERSION)
      .StaticProperty("IS_TEST_MODE", [] { return C::IS_TEST_MODE; })
      .StaticProperty("RemoteHotfixFolderKey", &C::RemoteHotfixFolderKey)
      .StaticProperty("UserIdKey", &C::UserIdKey)
      .StaticProperty("BUILD_TIME", &C::BUILD_TIME)
      .StaticProperty("NET_CLIENT_HEADER_KEY", &C::NET_CLIENT_HEADER_KEY)
      .StaticProperty("IS_LOG_ENABLED", &C::IS_LOG_ENABLED, [](bool) {})
      .StaticProperty("CLIENT_CODE_VERSION", &C::CLIENT_CODE_VERSION, &C::SetCLIENT_CODE_VERSION)
      .StaticProperty("REMOTE_HOTFIX_FOLDER", &C::REMOTE_HOTFIX_FOLDER, &C::SetREMOTE_HOTFIX_FOLDER)
      .Static("IsAbroadVersion", &C::IsAbroadVersion)
      .Static("IsVersionNewerThan", &C::IsVersionNewerThan)
      .Static("GenerateClientHeader", &C::GenerateClientHeader)
      .Static("SaveCacheRemoteHotfixFolder", &C::SaveCacheRemoteHotfixFolder)
      .Static("IsEncryptedProject", &C::IsEncryptedProject);
}

// SetInfo replaces the line that DebugInfo keeps, while SetErrorCode only adds to what is shown.
void RegisterDebugInfo(luabind::Environment& env) {
  env.Class<DebugInfo, engine::Component>("DebugInfo")
      .Method("SetInfo", &DebugInfo::SetInfo)
      .Method("SetErrorCode", &DebugInfo::SetErrorCode);
}

}  // namespace

// Nothing is registered at the time of this call, so no Lua environment is needed yet. The
// function captures nothing and works only on the environment it is given.
void AddBootLuaBindings() {
  lua::AddLuaBinding("boot", [](luabind::Environment& env) {
    RegisterApplicationManager(env);
    RegisterProjectConfig(env);
    RegisterDebugInfo(env);
  });
}

}  // namespace harbor::boot

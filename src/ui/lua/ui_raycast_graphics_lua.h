// Lua bindings of the UI raycast ray tests (RaycastWithHit with its ray and hit records) and of
// GraphicsSettings with the post-processing it switches.
#pragma once

namespace harbor::luabind {
class Environment;
}

namespace harbor::ui {

void RegisterRaycastWithHitLua(luabind::Environment& env);
void RegisterGraphicsSettingsLua(luabind::Environment& env);
// Adds both to the list every new Lua environment gets (after the engine's own bindings).
void AddRaycastGraphicsLuaBindings();

}  // namespace harbor::ui

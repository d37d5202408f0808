// Lua bindings of the engine classes every Lua-facing API passes around (Object, SceneObject,
// Component, Vec2), the log (Debug) and the stored preferences (PlayerPrefs). Other subsystems
// add members by registering the same classes again.
#pragma once

namespace harbor::luabind {
class Environment;
}

namespace harbor::lua {

void RegisterEngineLua(luabind::Environment& env);

}  // namespace harbor::lua

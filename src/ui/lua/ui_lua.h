// Lua bindings of the UI views: UIOutline and ArtText.
#pragma once

namespace harbor::luabind {
class Environment;
}

namespace harbor::ui {

void RegisterUiLua(luabind::Environment& env);
// Adds the UI bindings to the list every new Lua environment gets.
void AddUiLuaBindings();

}  // namespace harbor::ui

// Lua bindings of the UI views: UIOutline, ArtText, the distortion camera, rich texts and their
// element icons.
#pragma once

namespace harbor::luabind {
class Environment;
}

namespace harbor::ui {

void RegisterUiLua(luabind::Environment& env);
// RichText, ElementText and ElementTextManager; part of RegisterUiLua.
void RegisterElementTextLua(luabind::Environment& env);
// Adds the UI bindings to the list every new Lua environment gets.
void AddUiLuaBindings();

}  // namespace harbor::ui

// Lua bindings of the world views: data configuration, the object pool and URL images, map layers,
// fog, culling, element views, Bezier movement, the ease slider and the transform helpers.
#pragma once

namespace harbor::luabind {
class Environment;
}

namespace harbor::views {

// Resource tables, pool, asset references and URL images.
void RegisterContentViewsLua(luabind::Environment& env);
// Map layers, fog, culling, elements, movement, the slider and the transform and object helpers.
void RegisterWorldViewsLua(luabind::Environment& env);
// Both, after the engine classes they extend.
void RegisterViewsLua(luabind::Environment& env);
// Adds the view bindings to the list every new Lua environment gets.
void AddViewsLuaBindings();

}  // namespace harbor::views

// Lua bindings of the Lua host's own classes: LuaManager, LuaComponent, LuaEventTrigger and the
// pointer event data, ZipHelper and LuaRemoteHelper.
#pragma once

namespace harbor::luabind {
class Environment;
}

namespace harbor::lua {

void RegisterLuaHostLua(luabind::Environment& env);
// Adds the engine and Lua host bindings to the list every new environment gets.
void AddLuaHostBindings();

}  // namespace harbor::lua

// The list of binding registrations that every new Lua environment gets: each subsystem adds
// its registration once at start-up, and every new environment applies them all, on the Lua build's
// worker or any other thread.
#pragma once

#include <functional>
#include <string>

namespace harbor::luabind {
class Environment;
}

namespace harbor::lua {

using LuaBinding = std::function<void(luabind::Environment&)>;

// Adds (or, under a name already added, replaces) a registration.
void AddLuaBinding(const std::string& name, LuaBinding binding);
// Applies every registration in the order added.
void RegisterLuaBindings(luabind::Environment& env);

}  // namespace harbor::lua

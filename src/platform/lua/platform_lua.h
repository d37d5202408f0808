// Lua bindings of the platform services (namespace Lattice): the facade and its records, ads,
// purchases, the device interface, sign-in, analytics, notifications, support and the profiler.
#pragma once

namespace harbor::luabind {
class Environment;
}

namespace harbor::platform {

void RegisterPlatformLua(luabind::Environment& env);
// Adds the platform bindings to the list every new environment gets, and lets the overlay read
// the Lua heap from the Lua manager.
void AddPlatformBindings();

}  // namespace harbor::platform

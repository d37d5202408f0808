// Lua bindings of the error monitor: CSErrorMonitor's operations and properties.
#pragma once

namespace harbor::luabind {
class Environment;
}

namespace harbor::monitor {

void RegisterMonitorLua(luabind::Environment& env);
// Adds RegisterMonitorLua to the registrations every new Lua environment gets.
void AddMonitorBindings();

}  // namespace harbor::monitor

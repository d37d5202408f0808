// Lua bindings of networking: the WireKit namespace (requests, buffers, readers and writers,
// ResultCode, RangeState, NetworkGetIps) and WireKit.WireKitManager with its factories and pools.
#pragma once

namespace harbor::luabind {
class Environment;
}

namespace harbor::net {

void RegisterNetLua(luabind::Environment& env);
// Adds the networking bindings to the list every new Lua environment gets.
void AddNetLuaBindings();

}  // namespace harbor::net

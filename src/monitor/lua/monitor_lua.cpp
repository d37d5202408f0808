/*
 * Publishes CSErrorMonitor to Lua scripts as a component class. AddMonitorBindings only hands over
 * the registration function under a name; the class is bound when that function is called with an
 * environment. Instance, hasError and TestCacheSendErrorLog are bound with a getter alone, and
 * reading the last one runs a member function.
 */
#include "monitor/lua/monitor_lua.h"

#include "lua/lua_bindings.h"
#include "luabind/luabind.h"
#include "monitor/cs_error_monitor.h"

namespace harbor::monitor {

void RegisterMonitorLua(luabind::Environment& env) {
  // Instance goes through a lambda, so each access from a script asks for the current pointer.
  env.Class<CSErrorMonitor, engine::Component>("CSErrorMonitor")
      .StaticProperty("Instance", [] { return CSErrorMonitor::Instance.get(); })
      .Static("OpenForceRestartWindow", &CSErrorMonitor::OpenForceRestartWindow)
      .Property("serverTimeDelta", &CSErrorMonitor::serverTimeDelta, &CSErrorMonitor::SetServerTimeDelta)
      .Property("userId", [](const CSErrorMonitor& m) { return m.userId; },
                [](CSErrorMonitor& m, int id) { m.userId = id; })
      .Property("hasError", &CSErrorMonitor::hasError)
      .Property("TestCacheSendErrorLog", [](const CSErrorMonitor& m) { return m.TestCacheSendErrorLog(); })
      .Method("AddLogIgnorePrefix", &CSErrorMonitor::AddLogIgnorePrefix)
      .Method("ResetDatas", &CSErrorMonitor::ResetDatas)
      .Method("Init", &CSErrorMonitor::Init)
      .Method("SendBIInfo", &CSErrorMonitor::SendBIInfo)
      .Method("TrySendBI", &CSErrorMonitor::TrySendBI)
      .Method("GetServerTime", &CSErrorMonitor::GetServerTime);
}

void AddMonitorBindings() { lua::AddLuaBinding("monitor", RegisterMonitorLua); }

}  // namespace harbor::monitor

/*
 * Exposes the path helpers, string helpers and time stamps to Lua scripts. AddUtilLuaBindings
 * registers one callback under "util", which runs the three Register functions on the environment
 * it is given. Each of them declares one class and ties Lua names to C++ functions, directly or
 * through small lambdas that adapt arguments or results.
 */
#include "util/lua/util_lua.h"

#include <chrono>
#include <memory>
#include <string>

#include "lua/lua_bindings.h"
#include "luabind/luabind.h"
#include "util/path_helper.h"
#include "util/string_helper.h"
#include "util/time_stamp.h"

namespace harbor::util {
namespace {

// GetExtension goes through a lambda taking std::string, because the C++ function itself takes a
// std::string_view.
void RegisterPathHelper(luabind::Environment& env) {
  env.Class<PathHelper>("PathHelper")
      .Static("Init", &PathHelper::Init)
      .Static("GetWritablePath", &PathHelper::GetWritablePath)
      .Static("GetCdnPath", &PathHelper::GetCdnPath)
      .Static("GetExtension", [](const std::string& input) { return PathHelper::GetExtension(input); })
      .Static("GetDataPath", &PathHelper::GetDataPath);
}

void RegisterStringHelper(luabind::Environment& env) {
  env.Class<StringHelper>("StringHelper")
      .Static("GetMD5", [](const std::string& msg) { return StringHelper::GetMD5(msg); })
      .Static("ReplaceTraceBack", [](const std::string& msg) { return StringHelper::ReplaceTraceBack(msg); });
}

// Stamps cross as shared objects: a stamp Lua created stays the registry's entry once ended.
// timeSpan reads as seconds, Lua having no duration type.
void RegisterTimeStamp(luabind::Environment& env) {
  using T = TimeStamp;
  // The conversion to double seconds keeps fractions, so a span of 1500 ms reads as 1.5 in Lua.
  env.Class<T>("TimeStamp")
      .Static("Create", [](std::string label) { return T::Create(std::move(label)); })
      .Method("End", &T::End)
      .Method("Dispose", &T::Dispose)
      .Property("label", [](const T& stamp) { return stamp.label(); })
      .Property("isValid", &T::isValid)
      .Property("timeSpan", [](const T& stamp) { return std::chrono::duration<double>(stamp.timeSpan()).count(); })
      .Property("time", &T::time)
      .StaticProperty("stamps", &T::stamps)
      .StaticProperty("count", &T::count)
      .Static("IndexOf", &T::IndexOf)
      .Static("Get", &T::Get);
}

}  // namespace

void AddUtilLuaBindings() {
  lua::AddLuaBinding("util", [](luabind::Environment& env) {
    RegisterPathHelper(env);
    RegisterStringHelper(env);
    RegisterTimeStamp(env);
  });
}

}  // namespace harbor::util

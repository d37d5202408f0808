/*
 * Connects the platform layer to Lua and holds the subscription lists that the event templates
 * share. AddPlatformBindings puts RegisterPlatformLua on the list of bindings, and that function
 * then fills an environment in three steps: facade, services, profiler. The facade step registers
 * the PlatformEvent class that events from the services step are returned as.
 */
#include "lua/lua_bindings.h"
#include "lua/lua_manager.h"
#include "platform/lua/lua_events.h"
#include "platform/lua/platform_lua.h"
#include "platform/profiler/in_game_profiler.h"
#include "platform/profiler/performance_info.h"

namespace harbor::platform {

void RegisterFacadeLua(luabind::Environment& env);
void RegisterServicesLua(luabind::Environment& env);

namespace lua_events {

// The templates in lua_events.h reach their lists through this one definition, so Add and Remove
// see the same entries whichever source file instantiated them. An event without entries gets an
// empty list on first lookup. std::map keeps a returned reference valid while lists for other
// events are added.
std::vector<Subscribed>& HandlersOf(const void* event) {
  static std::map<const void*, std::vector<Subscribed>> handlers;
  return handlers[event];
}

}  // namespace lua_events

namespace {

void RegisterProfilerLua(luabind::Environment& env) {
  using P = InGameProfiler;
  // A shared utility, so a global class; scripts written against the platform namespace keep
  // finding it there.
  env.Class<P, engine::Component>("InGameProfiler")
      .AlsoAt("Lattice.InGameProfiler")
      .Property("m_fpsCheckInterval", &P::m_fpsCheckInterval)
      .StaticProperty("fps", &P::fps)
      .StaticProperty("roundFps", &P::roundFps)
      .StaticProperty("gameTime", &P::gameTime)
      .StaticProperty("timeSinceStartup", &P::timeSinceStartup)
      .StaticProperty("monoMemory", &P::monoMemory)
      .StaticProperty("monoMemoryInMB", &P::monoMemoryInMB)
      .StaticProperty("processorType", &P::processorType)
      .StaticProperty("systemMem", &P::systemMem)
      .StaticProperty("processorCount", &P::processorCount)
      .StaticProperty("processorFrequency", &P::processorFrequency)
      .StaticProperty("gpu", &P::gpu)
      .StaticProperty("gpuType", &P::gpuType)
      .StaticProperty("maxTextureSize", &P::maxTextureSize)
      .StaticProperty("resolution", [] { return engine::Vec2{static_cast<float>(P::resolution().width), static_cast<float>(P::resolution().height)}; })
      .StaticProperty("batteryLevel", &P::batteryLevel)
      .StaticProperty("astcSupport", &P::astcSupport)
      .Static("GetRendererInfo", &P::GetRendererInfo)
      .Static("GetSpriteRendererInfo", &P::GetSpriteRendererInfo)
      .Static("GetUIAtlasInfo", &P::GetUIAtlasInfo)
      .Static("Crash", &P::Crash);
}

}  // namespace

void RegisterPlatformLua(luabind::Environment& env) {
  RegisterFacadeLua(env);
  RegisterServicesLua(env);
  RegisterProfilerLua(env);
}

void AddPlatformBindings() {
  lua::AddLuaBinding("platform", RegisterPlatformLua);
  // Looks the manager up on each call instead of capturing it, so the reading is 0 while no Lua
  // manager exists.
  LuaHeapSource::Bytes() = []() -> long long {
    lua::LuaManager* manager = lua::LuaManager::Instance.get();
    return manager ? manager->GetMemory() : 0;
  };
}

}  // namespace harbor::platform

#include "lua/lua/engine_lua.h"

#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "luabind/luabind.h"

namespace harbor::lua {

void RegisterEngineLua(luabind::Environment& env) {
  env.Class<engine::Vec2>("Vec2")
      .Constructor<>()
      .Constructor([](float x, float y) { return engine::Vec2{x, y}; })
      .Property("x", &engine::Vec2::x)
      .Property("y", &engine::Vec2::y);
  env.Class<engine::Object>("Object").Property("id", &engine::Object::id);
  env.Class<engine::SceneObject, engine::Object>("SceneObject")
      .Property("name", [](const engine::SceneObject& o) { return o.name(); },
                [](engine::SceneObject& o, std::string name) { o.SetName(std::move(name)); })
      .Property("tag", [](const engine::SceneObject& o) { return o.tag(); },
                [](engine::SceneObject& o, std::string tag) { o.SetTag(std::move(tag)); })
      .Property("activeSelf", &engine::SceneObject::activeSelf)
      .Property("activeInHierarchy", &engine::SceneObject::activeInHierarchy)
      .Method("SetActive", &engine::SceneObject::SetActive)
      .Method("Destroy", [](engine::SceneObject& o) { engine::Engine::Get().Destroy(&o); });
  env.Class<engine::Component, engine::Object>("Component")
      .Property("enabled", &engine::Component::enabled, &engine::Component::SetEnabled)
      .Property("sceneObject", [](const engine::Component& c) { return &c.sceneObject(); })
      .Property("typeName", [](const engine::Component& c) { return std::string(c.typeName()); });
  // The device's keys by name ("Escape" is the back key); a name of no key reads false.
  auto key = [](bool (engine::InputDevice::*read)(engine::KeyCode)) {
    return [read](const std::string& name) {
      engine::KeyCode code{};
      return engine::ParseKeyCode(name, code) && (engine::InputDevice::Get().*read)(code);
    };
  };
  env.Class<engine::InputDevice>("Input")
      .Static("GetKey", key(&engine::InputDevice::GetKey))
      .Static("GetKeyDown", key(&engine::InputDevice::GetKeyDown))
      .Static("GetKeyUp", key(&engine::InputDevice::GetKeyUp));
  // The engine log, so that scripts report through the same log file and hooks as the host.
  env.Class<engine::Log>("Debug")
      .Static("Log", [](const std::string& message) { engine::Log::Info(message); })
      .Static("LogWarning", [](const std::string& message) { engine::Log::Warning(message); })
      .Static("LogError", [](const std::string& message) { engine::Log::Error(message); });
}

}  // namespace harbor::lua

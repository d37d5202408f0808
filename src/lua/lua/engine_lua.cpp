#include "lua/lua/engine_lua.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "engine/texture.h"
#include "luabind/luabind.h"

namespace harbor::lua {

void RegisterEngineLua(luabind::Environment& env) {
  env.Class<engine::Vec2>("Vec2")
      .Constructor<>()
      .Constructor([](float x, float y) { return engine::Vec2{x, y}; })
      .Property("x", &engine::Vec2::x)
      .Property("y", &engine::Vec2::y);
  env.Class<engine::Rect>("Rect")
      .Constructor<>()
      .Constructor([](float x, float y, float width, float height) { return engine::Rect{x, y, width, height}; })
      .Property("x", &engine::Rect::x)
      .Property("y", &engine::Rect::y)
      .Property("width", &engine::Rect::width)
      .Property("height", &engine::Rect::height);
  // Textures and sprites are shared with the caches that made them, so Lua reads them only.
  env.Class<engine::Texture2D>("Texture2D")
      .Property("name", [](const engine::Texture2D& t) { return t.name; })
      .Property("width", [](const engine::Texture2D& t) { return t.width; })
      .Property("height", [](const engine::Texture2D& t) { return t.height; });
  env.Class<engine::Sprite>("Sprite")
      .Property("name", [](const engine::Sprite& s) { return s.name; })
      .Property("texture", [](const engine::Sprite& s) { return s.texture; })
      .Property("rect", [](const engine::Sprite& s) { return s.rect; })
      .Property("pivot", [](const engine::Sprite& s) { return s.pivot; })
      .Property("pixelsPerUnit", [](const engine::Sprite& s) { return s.pixelsPerUnit; });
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
  // The engine log, so that scripts report through the same log file and hooks as the host.
  env.Class<engine::Log>("Debug")
      .Static("Log", [](const std::string& message) { engine::Log::Info(message); })
      .Static("LogWarning", [](const std::string& message) { engine::Log::Warning(message); })
      .Static("LogError", [](const std::string& message) { engine::Log::Error(message); });
}

}  // namespace harbor::lua

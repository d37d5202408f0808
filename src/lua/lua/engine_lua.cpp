/*
 * Describes the engine's basic types to a luabind environment, one chain of calls per type, so
 * that scripts can create values, read scene objects and reach engine services. Members whose C++
 * form suits Lua are bound directly; the others go through small lambdas that convert names, fill
 * in missing arguments or leave out a setter. Input, Debug and PlayerPrefs are bound through
 * static functions alone.
 */
#include "lua/lua/engine_lua.h"

#include <memory>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/material.h"
#include "engine/preferences.h"
#include "engine/scene_object.h"
#include "engine/texture.h"
#include "luabind/luabind.h"

namespace harbor::lua {

// Runs anew for each environment, so it only describes members: the engine and input singletons
// are fetched inside the lambdas, when a script calls them.
void RegisterEngineLua(luabind::Environment& env) {
  env.Class<engine::Vec2>("Vec2")
      .Constructor<>()
      .Constructor([](float x, float y) { return engine::Vec2{x, y}; })
      .Property("x", &engine::Vec2::x)
      .Property("y", &engine::Vec2::y);
  env.Class<engine::Quaternion>("Quaternion")
      .Constructor<>()
      .Constructor([](float x, float y, float z, float w) { return engine::Quaternion{x, y, z, w}; })
      .StaticProperty("identity", &engine::Quaternion::Identity)
      .Property("x", &engine::Quaternion::x)
      .Property("y", &engine::Quaternion::y)
      .Property("z", &engine::Quaternion::z)
      .Property("w", &engine::Quaternion::w);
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
  // These lambdas return by value, so a script that changes the x of a sprite's rect or pivot
  // changes its own copy, not the shared sprite.
  env.Class<engine::Sprite>("Sprite")
      .Property("name", [](const engine::Sprite& s) { return s.name; })
      .Property("texture", [](const engine::Sprite& s) { return s.texture; })
      .Property("rect", [](const engine::Sprite& s) { return s.rect; })
      .Property("pivot", [](const engine::Sprite& s) { return s.pivot; })
      .Property("pixelsPerUnit", [](const engine::Sprite& s) { return s.pixelsPerUnit; });
  // SceneObject and Component name Object as their base below, so id is bound once here and not
  // repeated for them.
  env.Class<engine::Object>("Object").Property("id", &engine::Object::id);
  // The string setters take their value by copy and move it on, which saves a second copy. Destroy
  // hands the object to the engine instead of deleting it here.
  env.Class<engine::SceneObject, engine::Object>("SceneObject")
      .Property("name", [](const engine::SceneObject& o) { return o.name(); },
                [](engine::SceneObject& o, std::string name) { o.SetName(std::move(name)); })
      .Property("tag", [](const engine::SceneObject& o) { return o.tag(); },
                [](engine::SceneObject& o, std::string tag) { o.SetTag(std::move(tag)); })
      .Property("activeSelf", &engine::SceneObject::activeSelf)
      .Property("activeInHierarchy", &engine::SceneObject::activeInHierarchy)
      .Method("SetActive", &engine::SceneObject::SetActive)
      .Method("Destroy", [](engine::SceneObject& o) { engine::Engine::Get().Destroy(&o); });
  // sceneObject() yields a reference, so its address is returned to give Lua the object itself and
  // not a copy.
  env.Class<engine::Component, engine::Object>("Component")
      .Property("enabled", &engine::Component::enabled, &engine::Component::SetEnabled)
      .Property("sceneObject", [](const engine::Component& c) { return &c.sceneObject(); })
      .Property("typeName", [](const engine::Component& c) { return std::string(c.typeName()); });
  // The device's keys by name ("Escape" is the back key); a name of no key reads false.
  auto key = [](bool (engine::InputDevice::*read)(engine::KeyCode)) {
    // Captures read by value, because the parameter is gone by the time a script calls the
    // returned function. One factory thus serves all three key queries, each with its own member
    // pointer.
    return [read](const std::string& name) {
      // Filled in by ParseKeyCode; when that fails, && stops before the device is asked, so this
      // initial value is not looked up as a key.
      engine::KeyCode code{};
      return engine::ParseKeyCode(name, code) && (engine::InputDevice::Get().*read)(code);
    };
  };
  env.Class<engine::InputDevice>("Input")
      .Static("GetKey", key(&engine::InputDevice::GetKey))
      .Static("GetKeyDown", key(&engine::InputDevice::GetKeyDown))
      .Static("GetKeyUp", key(&engine::InputDevice::GetKeyUp));
  // Materials are shared: a renderer or a map layer keeps the one Lua made.
  env.Class<engine::Material>("Material")
      .Constructor([](std::optional<std::string> shader) {
        // Without an argument the shader is "Sprites/Default"; a given name is passed on as it is,
        // even an empty one.
        return std::make_shared<engine::Material>(shader.value_or("Sprites/Default"));
      })
      .Property("name", &engine::Material::name)
      .Property("shader", &engine::Material::shader)
      .Property("renderQueue", &engine::Material::renderQueue)
      .Method("SetFloat", [](engine::Material& m, const std::string& property, float value) { m.SetFloat(property, value); })
      .Method("GetFloat", [](const engine::Material& m, const std::string& property) { return m.GetFloat(property); })
      .Method("HasProperty", [](const engine::Material& m, const std::string& property) { return m.HasProperty(property); })
      .Method("EnableKeyword", [](engine::Material& m, const std::string& keyword) { m.EnableKeyword(keyword); })
      .Method("DisableKeyword", [](engine::Material& m, const std::string& keyword) { m.DisableKeyword(keyword); })
      .Method("IsKeywordEnabled",
              [](const engine::Material& m, const std::string& keyword) { return m.IsKeywordEnabled(keyword); });
  // The engine log, so that scripts report through the same log file and hooks as the host.
  env.Class<engine::Log>("Debug")
      .Static("Log", [](const std::string& message) { engine::Log::Info(message); })
      .Static("LogWarning", [](const std::string& message) { engine::Log::Warning(message); })
      .Static("LogError", [](const std::string& message) { engine::Log::Error(message); });
  // The running engine's stored preferences; values last once Save() (or the host) writes them.
  using Prefs = engine::Preferences;
  // The explicit Prefs& matters: a deduced return type would drop the reference, and the setters
  // below would not reach the engine's own preferences. Asking the engine at every call also means
  // that no binding holds on to preferences from registration time.
  const auto prefs = []() -> Prefs& { return engine::Engine::Get().prefs(); };
  // A fallback left out becomes 0 or an empty text: GetInt("coins") passes 0 to the preferences,
  // GetInt("coins", 5) passes 5.
  env.Class<Prefs>("PlayerPrefs")
      .Static("GetInt", [prefs](const std::string& key, std::optional<int> fallback) { return prefs().GetInt(key, fallback.value_or(0)); })
      .Static("GetFloat",
              [prefs](const std::string& key, std::optional<float> fallback) { return prefs().GetFloat(key, fallback.value_or(0)); })
      .Static("GetString", [prefs](const std::string& key, std::optional<std::string> fallback) {
        return prefs().GetString(key, fallback.value_or(std::string()));
      })
      .Static("SetInt", [prefs](const std::string& key, int value) { prefs().SetInt(key, value); })
      .Static("SetFloat", [prefs](const std::string& key, float value) { prefs().SetFloat(key, value); })
      .Static("SetString", [prefs](const std::string& key, std::string value) { prefs().SetString(key, std::move(value)); })
      .Static("HasKey", [prefs](const std::string& key) { return prefs().HasKey(key); })
      .Static("DeleteKey", [prefs](const std::string& key) { prefs().DeleteKey(key); })
      .Static("DeleteAll", [prefs] { prefs().DeleteAll(); })
      .Static("Save", [prefs] { return prefs().Save(); });
}

}  // namespace harbor::lua

/*
 * Wraps physics ray tests and the graphics settings for Lua. Scripts build a Ray through MakeRay,
 * pass it to one of the RaycastWithHit functions and get a hit record back; 2D hits are first
 * converted by ToLua to a form that scripts can keep. The settings are reached through
 * GraphicsSettings.Instance, and the component they switch through postProcessing. The two halves
 * are added to the binding list under separate names.
 */
#include "ui/lua/ui_raycast_graphics_lua.h"

#include <string>

#include "engine/collider2d.h"
#include "engine/physics.h"
#include "lua/lua_bindings.h"
#include "luabind/luabind.h"
#include "ui/graphics_settings.h"
#include "ui/raycast_with_hit.h"

namespace harbor::ui {
namespace {

// The 2D hit as Lua keeps it: the collider is held weakly, so a hit kept across frames reads nil
// once its collider is destroyed.
struct LuaRaycastHit2D {
  engine::Ref<engine::Collider2D> collider;
  engine::Vec3 point;
  float distance = 0;
};

LuaRaycastHit2D ToLua(const engine::RaycastHit2D& hit) { return {hit.collider, hit.point, hit.distance}; }

engine::Ray MakeRay(engine::Vec3 origin, engine::Vec3 direction) {
  const float length = direction.Length();
  // Scales the direction to unit length, so distances along the ray are world units: (0, 3, 4) has
  // length 5 and becomes (0, 0.6, 0.8). A zero direction is kept as it is, since dividing by its
  // length would give NaN.
  return {origin, length > 0 ? direction / length : direction};
}

void RegisterRayTypes(luabind::Environment& env) {
  env.Class<engine::Vec3>("Vec3")
      .Constructor<>()
      .Constructor([](float x, float y, float z) { return engine::Vec3{x, y, z}; })
      .Property("x", &engine::Vec3::x)
      .Property("y", &engine::Vec3::y)
      .Property("z", &engine::Vec3::z);
  // direction has a getter only, and it returns a copy, so a script cannot undo the normalising
  // done by MakeRay; it has to build a new Ray.
  env.Class<engine::Ray>("Ray")
      .Constructor(MakeRay)
      .Property("origin", &engine::Ray::origin)
      .Property("direction", [](const engine::Ray& r) { return r.direction; })
      .Method("GetPoint", &engine::Ray::GetPoint);
  // The collider classes expose no members of their own here; they give the colliders in hit
  // records a Lua type.
  env.Class<engine::Collider, engine::Component>("Collider");
  env.Class<engine::Collider2D, engine::Component>("Collider2D");
  env.Class<engine::RaycastHit>("RaycastHit")
      .Property("collider", [](const engine::RaycastHit& h) { return h.collider.get(); })
      .Property("point", [](const engine::RaycastHit& h) { return h.point; })
      .Property("normal", [](const engine::RaycastHit& h) { return h.normal; })
      .Property("distance", [](const engine::RaycastHit& h) { return h.distance; });
  env.Class<LuaRaycastHit2D>("RaycastHit2D")
      .Property("collider", [](const LuaRaycastHit2D& h) { return h.collider.get(); })
      .Property("point", [](const LuaRaycastHit2D& h) { return h.point; })
      .Property("distance", [](const LuaRaycastHit2D& h) { return h.distance; });
}

}  // namespace

void RegisterRaycastWithHitLua(luabind::Environment& env) {
  RegisterRayTypes(env);
  env.Class<RaycastWithHit>("RaycastWithHit")
      .Static("Raycast", [](const engine::Ray& ray) { return RaycastWithHit::Raycast(ray); })
      .Static("Raycast2D",
              [](engine::Vec2 origin, engine::Vec2 direction) { return ToLua(RaycastWithHit::Raycast2D(origin, direction)); })
      .Static("RaycastWithLengthAndLayerMask",
              [](const engine::Ray& ray, float maxDistance, int layerMask) {
                return RaycastWithHit::RaycastWithLengthAndLayerMask(ray, maxDistance, layerMask);
              })
      .Static("Raycast2DWithLengthAndLayerMask", [](const engine::Ray& ray, float maxDistance, int layerMask) {
        return ToLua(RaycastWithHit::Raycast2DWithLengthAndLayerMask(ray, maxDistance, layerMask));
      });
}

void RegisterGraphicsSettingsLua(luabind::Environment& env) {
  // These setters act on the component itself and bypass the distortion switch that
  // GraphicsSettings stores, so distortionEnable can differ from distortion.
  env.Class<SwitchablePostProcessing, engine::Component>("SwitchablePostProcessing")
      .Property("distortion", &SwitchablePostProcessing::distortion, &SwitchablePostProcessing::SetDistortion)
      .Property("distortionFactor", &SwitchablePostProcessing::distortionFactor,
                &SwitchablePostProcessing::SetDistortionFactor);
  // Instance is looked up on each access, so a script does not depend on a pointer taken at
  // registration.
  env.Class<GraphicsSettings, engine::Component>("GraphicsSettings")
      .StaticProperty("Instance", [] { return GraphicsSettings::Instance.get(); })
      .Property("postProcessEnable", &GraphicsSettings::postProcessEnable)
      .Property("distortionEnable", &GraphicsSettings::distortionEnable)
      .Property("postProcessing", &GraphicsSettings::postProcessing)
      .Method("SetPostProcessing", &GraphicsSettings::SetPostProcessing)
      .Method("UnsetPostProcessing", &GraphicsSettings::UnsetPostProcessing)
      .Method("SetShaderKeyword",
              [](GraphicsSettings&, const std::string& keyword, bool enable) {
                // The C++ function is static but is bound as a method, so Lua calls it on the
                // instance, which is ignored.
                GraphicsSettings::SetShaderKeyword(keyword, enable);
              })
      .Method("EnablePostProcess", &GraphicsSettings::EnablePostProcess)
      .Method("EnableImageEffect",
              [](GraphicsSettings& g, const std::string& effectName, bool enable) { g.EnableImageEffect(effectName, enable); })
      .Method("ResetImageEffects", &GraphicsSettings::ResetImageEffects)
      .Method("SetCustomDistortionFactor", &GraphicsSettings::SetCustomDistortionFactor);
}

void AddRaycastGraphicsLuaBindings() {
  lua::AddLuaBinding("ui.raycast", RegisterRaycastWithHitLua);
  lua::AddLuaBinding("ui.graphics", RegisterGraphicsSettingsLua);
}

}  // namespace harbor::ui

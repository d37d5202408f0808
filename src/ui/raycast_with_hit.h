// Physics ray tests that answer the hit record itself instead of filling an out parameter, the
// form the Lua scripts can call.
#pragma once

#include "engine/camera.h"
#include "engine/collider2d.h"
#include "engine/physics.h"

namespace harbor::ui {

class RaycastWithHit {
 public:
  // 3D test of unlimited length on every layer; an empty hit when nothing is met.
  static engine::RaycastHit Raycast(const engine::Ray& ray);
  // 2D test within the XY plane from `origin` along `direction`, unlimited, every layer.
  static engine::RaycastHit2D Raycast2D(engine::Vec2 origin, engine::Vec2 direction);
  static engine::RaycastHit RaycastWithLengthAndLayerMask(const engine::Ray& ray, float maxDistance, int layerMask);
  // The first 2D collider that the 3D ray crosses within `maxDistance` on the masked layers.
  static engine::RaycastHit2D Raycast2DWithLengthAndLayerMask(const engine::Ray& ray, float maxDistance, int layerMask);
};

}  // namespace harbor::ui

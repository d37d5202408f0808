/*
 * Forwards each ray test to the engine's 3D or 2D physics and returns the hit by value.
 */
#include "ui/raycast_with_hit.h"

namespace harbor::ui {

engine::RaycastHit RaycastWithHit::Raycast(const engine::Ray& ray) {
  return RaycastWithLengthAndLayerMask(ray, engine::Physics::kInfinity, engine::Physics::kAllLayers);
}

engine::RaycastHit2D RaycastWithHit::Raycast2D(engine::Vec2 origin, engine::Vec2 direction) {
  return engine::Physics2D::Raycast(origin, direction);
}

engine::RaycastHit RaycastWithHit::RaycastWithLengthAndLayerMask(const engine::Ray& ray, float maxDistance, int layerMask) {
  engine::RaycastHit hit;
  engine::Physics::Raycast(ray, hit, maxDistance, layerMask);
  return hit;
}

engine::RaycastHit2D RaycastWithHit::Raycast2DWithLengthAndLayerMask(const engine::Ray& ray, float maxDistance,
                                                                     int layerMask) {
  // The plane crossing measures distances in units of the direction, so it gets a unit one.
  const float length = ray.direction.Length();
  // The negated test also refuses a NaN length. With direction (0, 0, 2) and maxDistance 10, the
  // ray gets (0, 0, 1), so the limit stays 10 units instead of reaching 20.
  if (!(length > 0)) return {};
  return engine::Physics2D::GetRayIntersection({ray.origin, ray.direction / length}, maxDistance, layerMask);
}

}  // namespace harbor::ui

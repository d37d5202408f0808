/*
 * Keeps a list of the enabled 2D colliders and finds those a 3D ray hits. A query walks the list,
 * filters by layer, crosses the ray with each object's plane and hands the crossing point to the
 * shape's own test in local space, then sorts by distance. OnEnable and OnDisable maintain the
 * list, so a query sees a collider only between those two calls.
 */
#include "engine/collider2d.h"

#include <algorithm>
#include <cmath>

#include "engine/registry.h"
#include "engine/scene_object.h"

namespace harbor::engine {
namespace {

std::vector<Collider2D*>& EnabledColliders() {
  static std::vector<Collider2D*> colliders;
  return colliders;
}

float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The range check comes before the shift, since shifting by a negative count or by 32 and more is
// undefined.
bool InLayerMask(int layer, int layerMask) { return layer >= 0 && layer < 32 && (layerMask & (1 << layer)); }

}  // namespace

bool Collider2D::OverlapPoint(Vec3 world) const {
  const Vec3 local = transform().InverseTransformPoint(world);
  // Dropping the local z is what projects the point onto the object's plane.
  return ContainsLocalPoint({local.x, local.y});
}

const std::vector<Collider2D*>& Collider2D::enabledColliders() { return EnabledColliders(); }

void Collider2D::OnEnable() { EnabledColliders().push_back(this); }
void Collider2D::OnDisable() { std::erase(EnabledColliders(), this); }

bool BoxCollider2D::ContainsLocalPoint(Vec2 local) const {
  const Vec2 d = local - offset;
  return std::abs(d.x) <= size.x * 0.5f && std::abs(d.y) <= size.y * 0.5f;
}

bool CircleCollider2D::ContainsLocalPoint(Vec2 local) const {
  const Vec2 d = local - offset;
  return d.x * d.x + d.y * d.y <= radius * radius;
}

std::vector<RaycastHit2D> Physics2D::GetRayIntersectionAll(const Ray& ray, float maxDistance, int layerMask) {
  std::vector<RaycastHit2D> hits;
  for (Collider2D* collider : EnabledColliders()) {
    if (!InLayerMask(collider->sceneObject().layer(), layerMask)) continue;
    const Transform& t = collider->transform();
    const Vec3 normal = t.rotation() * Vec3{0, 0, 1};
    const float facing = Dot(ray.direction, normal);
    if (std::abs(facing) < 1e-6f) continue;  // the ray runs along the plane
    // Solves for the crossing with the plane: from z = -10 along +z to an unturned object at z =
    // 0, facing is 1 and distance is 10. A negative result means the plane lies behind the origin.
    const float distance = Dot(t.position() - ray.origin, normal) / facing;
    if (distance < 0 || distance > maxDistance) continue;
    const Vec3 point = ray.GetPoint(distance);
    if (collider->OverlapPoint(point)) hits.push_back({collider, point, distance});
  }
  // Stable, so colliders at equal distance stay in the order they were enabled.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RaycastHit2D& a, const RaycastHit2D& b) { return a.distance < b.distance; });
  return hits;
}

RaycastHit2D Physics2D::GetRayIntersection(const Ray& ray, float maxDistance, int layerMask) {
  auto hits = GetRayIntersectionAll(ray, maxDistance, layerMask);
  return hits.empty() ? RaycastHit2D{} : hits.front();
}

void RegisterPhysics2DComponents(ComponentRegistry& registry) {
  registry.Register<BoxCollider2D>().Field("offset", &BoxCollider2D::offset).Field("size", &BoxCollider2D::size);
  registry.Register<CircleCollider2D>()
      .Field("offset", &CircleCollider2D::offset)
      .Field("radius", &CircleCollider2D::radius);
}

}  // namespace harbor::engine

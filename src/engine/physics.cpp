/*
 * Finds the nearest collider hit by a ray. Enabling and disabling a collider maintains one shared
 * list; Raycast walks it, moves the ray into each candidate's local space, lets the shape test
 * itself there, and turns the result back into a world point and normal. Since the list holds raw
 * pointers, a collider must be disabled before it is destroyed.
 */
#include "engine/physics.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/registry.h"
#include "engine/scene_object.h"

namespace harbor::engine {
namespace {

std::vector<Collider*>& EnabledColliders() {
  static std::vector<Collider*> colliders;
  return colliders;
}

float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The range check comes first because shifting by a negative count or by 32 or more is undefined.
// A mask of -1 has all 32 bits set and accepts each layer from 0 to 31.
bool InLayerMask(int layer, int layerMask) {
  return layer >= 0 && layer < 32 && (static_cast<unsigned>(layerMask) & (1u << layer));
}

float AxisOf(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

Vec3 Axis(int axis, float sign) {
  Vec3 v;
  (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = sign;
  return v;
}

Vec3 Normalized(Vec3 v) {
  const float length = v.Length();
  return length > 0 ? v / length : Vec3{};
}

// A flattened object is skipped: Raycast divides the normal by each scale component.
bool HasVolume(Vec3 scale) { return scale.x != 0 && scale.y != 0 && scale.z != 0; }

}  // namespace

const std::vector<Collider*>& Collider::enabledColliders() { return EnabledColliders(); }

void Collider::OnEnable() { EnabledColliders().push_back(this); }
void Collider::OnDisable() { std::erase(EnabledColliders(), this); }

bool BoxCollider::RaycastLocal(const Ray& local, float& enter, Vec3& normal) const {
  // Slabs: the ray is inside the box between the latest entry and the earliest exit of the three.
  float tEnter = -Physics::kInfinity;
  float tExit = Physics::kInfinity;
  int enterAxis = -1;
  float enterSign = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const float origin = AxisOf(local.origin, axis) - AxisOf(center, axis);
    const float direction = AxisOf(local.direction, axis);
    const float half = AxisOf(size, axis) * 0.5f;
    // A ray parallel to this pair of faces never crosses them, so it either lies between them
    // throughout or misses; this also avoids dividing by zero.
    if (direction == 0) {
      if (origin < -half || origin > half) return false;
      continue;
    }
    // For size 1 centred at 0, a ray from x = -3 along +x gets near 2.5 and far 3.5, and enters
    // through the lower face with normal -x.
    float near = (-half - origin) / direction;
    float far = (half - origin) / direction;
    float sign = -1;  // entering through the lower face
    if (near > far) {
      std::swap(near, far);
      sign = 1;
    }
    if (near > tEnter) {
      tEnter = near;
      enterAxis = axis;
      enterSign = sign;
    }
    tExit = std::min(tExit, far);
    if (tEnter > tExit) return false;
  }
  if (enterAxis < 0 || tEnter < 0) return false;  // no entry ahead: behind the ray or around its origin
  enter = tEnter;
  normal = Axis(enterAxis, enterSign);
  return true;
}

// Solves |m + t * direction| = radius for the smaller t. With radius 0.5, starting 3 units away
// and heading for the centre: a = 1, b = -3, c = 8.75, discriminant 0.25, t = 2.5. The direction
// need not have unit length, hence the division by a.
bool SphereCollider::RaycastLocal(const Ray& local, float& enter, Vec3& normal) const {
  const Vec3 m = local.origin - center;
  const float a = Dot(local.direction, local.direction);
  const float b = Dot(m, local.direction);
  const float c = Dot(m, m) - radius * radius;
  if (a == 0 || c <= 0) return false;  // no direction, or starting inside
  const float discriminant = b * b - a * c;
  if (discriminant < 0) return false;
  const float t = (-b - std::sqrt(discriminant)) / a;
  if (t < 0) return false;
  enter = t;
  normal = Normalized(m + local.direction * t);
  return true;
}

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask) {
  hit = RaycastHit{};
  const Vec3 direction = Normalized(ray.direction);
  if (direction == Vec3{}) return false;
  for (Collider* collider : EnabledColliders()) {
    if (!InLayerMask(collider->sceneObject().layer(), layerMask)) continue;
    const Transform& t = collider->transform();
    const Vec3 scale = t.lossyScale();
    if (!HasVolume(scale)) continue;
    // The transform is affine, so a point at parameter d along the local ray is the world point at
    // distance d along the unit world ray.
    const Vec3 localOrigin = t.InverseTransformPoint(ray.origin);
    // The local direction is deliberately not normalised: under a scale of 2 it has length 0.5, so
    // a face 1 local unit away gives 2, the world distance.
    const Ray local{localOrigin, t.InverseTransformPoint(ray.origin + direction) - localOrigin};
    float distance = 0;
    Vec3 localNormal;
    if (!collider->RaycastLocal(local, distance, localNormal) || distance > maxDistance) continue;
    // On equal distances the collider enabled earlier wins.
    if (hit && distance >= hit.distance) continue;
    // Normals take the inverse scale, so they stay perpendicular to a stretched surface.
    const Vec3 normal = Normalized(t.rotation() * Vec3{localNormal.x / scale.x, localNormal.y / scale.y, localNormal.z / scale.z});
    hit = RaycastHit{collider, ray.origin + direction * distance, normal, distance};
  }
  return static_cast<bool>(hit);
}

void RegisterPhysicsComponents(ComponentRegistry& registry) {
  registry.Register<BoxCollider>().Field("center", &BoxCollider::center).Field("size", &BoxCollider::size);
  registry.Register<SphereCollider>().Field("center", &SphereCollider::center).Field("radius", &SphereCollider::radius);
}

}  // namespace harbor::engine

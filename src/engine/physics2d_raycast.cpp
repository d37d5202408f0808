// Ray tests within the XY plane against the 2D colliders' shapes.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/collider2d.h"
#include "engine/scene_object.h"

namespace harbor::engine {
namespace {

// The range check guards the shift, which is undefined for counts outside 0 to 31.
bool InLayerMask(int layer, int layerMask) {
  return layer >= 0 && layer < 32 && (static_cast<unsigned>(layerMask) & (1u << layer));
}

float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// Only x and y matter here; a zero z scale does not exclude a 2D collider.
bool HasArea(Vec3 scale) { return scale.x != 0 && scale.y != 0; }

}  // namespace

// Narrows the range of ray parameters inside the box, one axis at a time. With size 1 centred at
// 0, a ray along +x from -3 gives 2.5 to 3.5, so it enters at 2.5. From +3 it gives -3.5 to -2.5;
// as tEnter starts at 0 it exceeds tExit, and the box behind is missed.
bool BoxCollider2D::RaycastLocal(Vec2 origin, Vec2 direction, float& enter) const {
  float tEnter = 0;  // a ray starting inside meets the box at once
  float tExit = Physics2D::kInfinity;
  const float origins[2] = {origin.x - offset.x, origin.y - offset.y};
  const float directions[2] = {direction.x, direction.y};
  const float halves[2] = {size.x * 0.5f, size.y * 0.5f};
  for (int axis = 0; axis < 2; ++axis) {
    if (directions[axis] == 0) {
      if (std::abs(origins[axis]) > halves[axis]) return false;
      continue;
    }
    float near = (-halves[axis] - origins[axis]) / directions[axis];
    float far = (halves[axis] - origins[axis]) / directions[axis];
    if (near > far) std::swap(near, far);
    tEnter = std::max(tEnter, near);
    tExit = std::min(tExit, far);
    if (tEnter > tExit) return false;
  }
  enter = tEnter;
  return true;
}

bool CircleCollider2D::RaycastLocal(Vec2 origin, Vec2 direction, float& enter) const {
  const Vec2 m = origin - offset;
  const float c = Dot(m, m) - radius * radius;
  // Starting inside or on the circle is a hit at distance 0, unlike the 3D sphere, which reports
  // none.
  if (c <= 0) {
    enter = 0;
    return true;
  }
  const float a = Dot(direction, direction);
  const float b = Dot(m, direction);
  const float discriminant = b * b - a * c;
  if (a == 0 || discriminant < 0) return false;
  const float t = (-b - std::sqrt(discriminant)) / a;
  if (t < 0) return false;
  enter = t;
  return true;
}

RaycastHit2D Physics2D::Raycast(Vec2 origin, Vec2 direction, float distance, int layerMask) {
  const float length = std::sqrt(Dot(direction, direction));
  // The negated comparisons also turn away NaN, which a plain "length <= 0" would let through.
  if (!(length > 0) || !(distance >= 0)) return {};
  const Vec2 unit = direction / length;
  RaycastHit2D nearest;
  for (Collider2D* collider : Collider2D::enabledColliders()) {
    if (!InLayerMask(collider->sceneObject().layer(), layerMask)) continue;
    const Transform& t = collider->transform();
    if (!HasArea(t.lossyScale())) continue;
    // The ray runs in the collider's plane at its depth; the affine map to local space keeps the
    // parameter, so a local parameter is a distance along the unit world ray.
    const float depth = t.position().z;
    const Vec3 a = t.InverseTransformPoint({origin.x, origin.y, depth});
    // Mapping a second point one world unit along gives the local direction with the scale
    // included: under a scale of 2 its length is 0.5, so an edge 1 local unit away is entered at
    // 2, comparable with distance.
    const Vec3 b = t.InverseTransformPoint({origin.x + unit.x, origin.y + unit.y, depth});
    float enter = 0;
    if (!collider->RaycastLocal({a.x, a.y}, {b.x - a.x, b.y - a.y}, enter) || enter > distance) continue;
    // A tie keeps the collider that comes first in the enabled list.
    if (nearest && enter >= nearest.distance) continue;
    nearest = {collider, {origin.x + unit.x * enter, origin.y + unit.y * enter, depth}, enter};
  }
  return nearest;
}

}  // namespace harbor::engine

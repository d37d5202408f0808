// 2D colliders in the XY plane of their object and the ray tests that find them, so pointers can
// pick scene objects without UI.
#pragma once

#include <limits>
#include <vector>

#include "engine/camera.h"
#include "engine/component.h"
#include "engine/math.h"

namespace harbor::engine {

class ComponentRegistry;

// A shape in its object's local XY plane; the object's transform places, turns and scales it.
class Collider2D : public Component {
 public:
  Vec2 offset;
  // Whether a point of the object's local space lies inside the shape.
  virtual bool ContainsLocalPoint(Vec2 local) const = 0;
  // Whether a world point, projected onto the object's plane, lies inside the shape.
  bool OverlapPoint(Vec3 world) const;
  // Where a ray of the object's local XY plane first meets the shape (the parameter along the
  // local direction; 0 when it starts inside).
  virtual bool RaycastLocal(Vec2 origin, Vec2 direction, float& enter) const = 0;

  // Enabled colliders, in the order they were enabled.
  static const std::vector<Collider2D*>& enabledColliders();

  void OnEnable() override;
  void OnDisable() override;
};

class BoxCollider2D : public Collider2D {
  HARBOR_COMPONENT(BoxCollider2D)
 public:
  Vec2 size{1, 1};
  bool ContainsLocalPoint(Vec2 local) const override;
  bool RaycastLocal(Vec2 origin, Vec2 direction, float& enter) const override;
};

class CircleCollider2D : public Collider2D {
  HARBOR_COMPONENT(CircleCollider2D)
 public:
  float radius = 0.5f;
  bool ContainsLocalPoint(Vec2 local) const override;
  bool RaycastLocal(Vec2 origin, Vec2 direction, float& enter) const override;
};

struct RaycastHit2D {
  Collider2D* collider = nullptr;
  Vec3 point;
  float distance = 0;  // along the ray
  explicit operator bool() const { return collider != nullptr; }
};

class Physics2D {
 public:
  static constexpr int kAllLayers = -1;
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // Every enabled collider on a layer of `layerMask` that the ray meets within `maxDistance`,
  // nearest first. A collider is met where the ray crosses its object's plane.
  static std::vector<RaycastHit2D> GetRayIntersectionAll(const Ray& ray, float maxDistance, int layerMask = kAllLayers);
  // The nearest of them, or an empty hit.
  static RaycastHit2D GetRayIntersection(const Ray& ray, float maxDistance, int layerMask = kAllLayers);
  // The nearest enabled collider on a layer of `layerMask` that a ray in the world's XY plane
  // meets within `distance` (a collider around the origin is met at distance 0); or an empty hit.
  static RaycastHit2D Raycast(Vec2 origin, Vec2 direction, float distance = kInfinity, int layerMask = kAllLayers);
};

void RegisterPhysics2DComponents(ComponentRegistry& registry);

}  // namespace harbor::engine

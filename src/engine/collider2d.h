// 2D colliders in the XY plane of their object and the ray tests that find them, so pointers can
// pick scene objects without UI.
#pragma once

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

  void OnEnable() override;
  void OnDisable() override;
};

class BoxCollider2D : public Collider2D {
  HARBOR_COMPONENT(BoxCollider2D)
 public:
  Vec2 size{1, 1};
  bool ContainsLocalPoint(Vec2 local) const override;
};

class CircleCollider2D : public Collider2D {
  HARBOR_COMPONENT(CircleCollider2D)
 public:
  float radius = 0.5f;
  bool ContainsLocalPoint(Vec2 local) const override;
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
  // Every enabled collider on a layer of `layerMask` that the ray meets within `maxDistance`,
  // nearest first. A collider is met where the ray crosses its object's plane.
  static std::vector<RaycastHit2D> GetRayIntersectionAll(const Ray& ray, float maxDistance, int layerMask = kAllLayers);
  // The nearest of them, or an empty hit.
  static RaycastHit2D GetRayIntersection(const Ray& ray, float maxDistance, int layerMask = kAllLayers);
};

void RegisterPhysics2DComponents(ComponentRegistry& registry);

}  // namespace harbor::engine

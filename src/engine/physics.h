// 3D colliders (boxes and spheres in their object's space) and the ray test that finds them, so
// scripts and views can pick scene objects in 3D with a layer mask.
#pragma once

#include <limits>
#include <vector>

#include "engine/camera.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/object.h"

namespace harbor::engine {

class ComponentRegistry;

// A shape in its object's local space; the object's transform places, turns and scales it.
class Collider : public Component {
 public:
  Vec3 center;
  // Where a ray of the object's local space first enters the shape (the parameter along the
  // local direction) and the outward normal there, in local space. A ray starting inside the shape
  // does not enter it.
  virtual bool RaycastLocal(const Ray& local, float& enter, Vec3& normal) const = 0;

  // Enabled colliders, in the order they were enabled.
  static const std::vector<Collider*>& enabledColliders();

  void OnEnable() override;
  void OnDisable() override;
};

class BoxCollider : public Collider {
  HARBOR_COMPONENT(BoxCollider)
 public:
  Vec3 size{1, 1, 1};
  bool RaycastLocal(const Ray& local, float& enter, Vec3& normal) const override;
};

class SphereCollider : public Collider {
  HARBOR_COMPONENT(SphereCollider)
 public:
  float radius = 0.5f;
  bool RaycastLocal(const Ray& local, float& enter, Vec3& normal) const override;
};

// What a 3D ray test met. Empty (no collider) when it met nothing; the collider reads empty once
// it is destroyed, so a hit may be kept.
struct RaycastHit {
  Ref<Collider> collider;
  Vec3 point;
  Vec3 normal;     // unit length, facing the ray
  float distance = 0;  // along the ray
  explicit operator bool() const { return static_cast<bool>(collider); }
};

class Physics {
 public:
  static constexpr int kAllLayers = -1;
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // The nearest enabled collider on a layer of `layerMask` that the ray enters within
  // `maxDistance`; false (and an empty hit) when there is none.
  static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity, int layerMask = kAllLayers);
};

void RegisterPhysicsComponents(ComponentRegistry& registry);

}  // namespace harbor::engine

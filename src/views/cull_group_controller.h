// Culling components: CullGroupController hides its own object while the object's bounding sphere
// is out of the main camera's view; MultipleCullGroupController reports many spheres' visibility
// to the scripts; SceneCamera registers the scene's camera and tests points against its viewport.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/component.h"
#include "engine/culling_group.h"
#include "engine/math.h"

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::views {

class CullGroupController : public engine::Component {
  HARBOR_COMPONENT(CullGroupController)
 public:
  float Radius = 1;
  engine::Vec3 Offset;

  void Awake() override;
  void OnDestroy() override { PublicOnDestroy(); }

  // Creates the one-sphere group against the "MainCamera" camera (only moves the sphere when it
  // exists); without that camera nothing changes.
  void Init();
  // Moves the sphere to the object's current position + Offset.
  void UpdatePos();
  // Fits Radius and Offset to the smallest circle around the renderers' bounds in the x-y plane.
  bool AutoSize();
  void PublicOnDestroy();
  const engine::CullingGroup* group() const { return mGroup.get(); }

 private:
  void ApplyVisibility(bool visible);

  std::unique_ptr<engine::CullingGroup> mGroup;
  engine::BoundingSphere mSpheres[1];
  engine::Ref<engine::Animator> mAnimator;
};

class MultipleCullGroupController : public engine::Component {
  HARBOR_COMPONENT(MultipleCullGroupController)
 public:
  using Callback = std::function<void(int index, bool visible)>;
  float Radius = 1;
  engine::Vec3 Offset;
  engine::Ref<engine::Camera> m_cam;

  void OnDestroy() override { PublicOnDestroy(); }

  // Adds a sphere at object position + (x, y, z) + Offset; it counts from the next Apply.
  void AddBoundingSphere(float x, float y, float z);
  // Hands the spheres added so far to the group (created when missing) and reports their changes.
  void Apply(Callback callback);
  void Clear();
  void PublicOnDestroy() { Clear(); }
  std::size_t sphereCount() const { return m_boundingSpheres.size(); }

 private:
  std::unique_ptr<engine::CullingGroup> m_cullingGroup;
  std::vector<engine::BoundingSphere> m_boundingSpheres;
  std::vector<engine::BoundingSphere> m_groupSpheres;  // the copy the group reads
  Callback m_callback;
};

class SceneCamera : public engine::Component {
  HARBOR_COMPONENT(SceneCamera)
 public:
  static inline engine::Ref<engine::Camera> s_camera;

  void Awake() override;
  void OnDestroy() override;
  // Whether the world point's viewport x and y lie in [0, 1]; false without a camera.
  static bool IsInViewport(engine::Vec3 pos);
};

void RegisterCullComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::views

/*
 * Connects scene objects to the engine's culling groups. CullGroupController keeps one sphere at
 * its object and switches the object on or off when the group reports a change; AutoSize can fit
 * that sphere to the renderers first. MultipleCullGroupController collects spheres, hands over a
 * copy of them on Apply and forwards changes by sphere index. SceneCamera holds one shared camera
 * reference for viewport tests.
 */
#include "views/cull_group_controller.h"

#include <cmath>

#include "engine/registry.h"
#include "engine/renderer.h"
#include "engine/scene_object.h"

namespace harbor::views {
namespace {

using engine::Vec2;

float DistanceSquared(Vec2 a, Vec2 b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

// Solves for the point at equal distance from a, b and c, relative to a. The points must not lie
// on one line, since d, twice their signed area, would be 0. For (0,0), (2,0) and (0,2), lb = lc =
// 2 and d = 4, which gives (1,1).
Vec2 Circumcentre(Vec2 a, Vec2 b, Vec2 c) {
  const Vec2 db = b - a, dc = c - a;
  const float lb = (db.x * db.x + db.y * db.y) / 2, lc = (dc.x * dc.x + dc.y * dc.y) / 2;
  const float d = db.x * dc.y - db.y * dc.x;
  return a + Vec2{(dc.y * lb - db.y * lc) / d, (db.x * lc - dc.x * lb) / d};
}

// The classical incremental smallest enclosing circle, points taken in the given order.
class EnclosingCircle {
 public:
  explicit EnclosingCircle(Vec2 centre) : m_centre(centre) {}
  void Add(Vec2 p) {
    if (Outside(p)) {
      // A point outside the circle must lie on the edge of the new one, so the circle restarts at
      // p with radius 0. An earlier q left outside makes p-q the diameter, and an earlier s still
      // outside makes it the circle through all three. After (0,0) and (4,0) the centre is (2,0)
      // and m_r2 is 4; adding (2,1) then changes nothing.
      m_centre = p;
      m_r2 = 0;
      for (std::size_t qi = 0; qi < m_points.size(); ++qi) {
        const Vec2 q = m_points[qi];
        if (!Outside(q)) continue;
        m_centre = (p + q) / 2;
        m_r2 = DistanceSquared(q, m_centre);
        for (std::size_t si = 0; si < qi; ++si) {
          const Vec2 s = m_points[si];
          if (!Outside(s)) continue;
          m_centre = Circumcentre(p, q, s);
          m_r2 = DistanceSquared(p, m_centre);
        }
      }
    }
    // Points inside the circle are kept too, because a later rebuild has to test them again.
    m_points.push_back(p);
  }
  Vec2 centre() const { return m_centre; }
  float radiusSquared() const { return m_r2; }

 private:
  bool Outside(Vec2 p) const { return m_r2 < DistanceSquared(p, m_centre); }
  Vec2 m_centre;
  float m_r2 = 0;
  std::vector<Vec2> m_points;
};

}  // namespace

// ---- CullGroupController ----

void CullGroupController::Awake() { mAnimator = sceneObject().GetComponent<engine::Animator>(); }

void CullGroupController::Init() {
  if (mGroup) {
    UpdatePos();
    return;
  }
  engine::Camera* camera = engine::Camera::main();
  // mGroup stays null, so a later Init can try again once there is a main camera.
  if (!camera) return;
  mGroup = std::make_unique<engine::CullingGroup>();
  mGroup->targetCamera = camera;
  // Radius is copied only here, so AutoSize has to run before the group is created for its radius
  // to count; a new Offset is also picked up by UpdatePos.
  mSpheres[0] = {transform().position() + Offset, Radius};
  mGroup->SetBoundingSpheres(mSpheres);
  mGroup->SetBoundingSphereCount(1);
  mGroup->onStateChanged = [this](const engine::CullingGroupEvent& e) {
    if (e.index == 0) ApplyVisibility(e.isVisible);
  };
  // Applies the starting state directly instead of waiting for the first change event.
  ApplyVisibility(mGroup->IsVisible(0));
}

void CullGroupController::UpdatePos() {
  if (mGroup) mSpheres[0].position = transform().position() + Offset;
}

// Showing is unconditional, but an object with an enabled animator is not switched off when it
// leaves the view.
void CullGroupController::ApplyVisibility(bool visible) {
  if (visible) {
    sceneObject().SetActive(true);
  } else if (!mAnimator || !mAnimator->enabled()) {
    sceneObject().SetActive(false);
  }
}

void CullGroupController::PublicOnDestroy() { mGroup.reset(); }

bool CullGroupController::AutoSize() {
  std::vector<engine::Renderer*> renderers;
  sceneObject().GetComponentsInChildren(renderers, true);
  if (renderers.empty()) return false;
  const engine::Vec3 first = renderers.front()->bounds().center;
  EnclosingCircle circle({first.x, first.y});
  for (engine::Renderer* renderer : renderers) {
    if (renderer->sceneObject().name() == "indicate") continue;
    const engine::Bounds b = renderer->bounds();
    const engine::Vec3 lo = b.min(), hi = b.max();
    for (Vec2 corner : {Vec2{hi.x, hi.y}, Vec2{lo.x, hi.y}, Vec2{lo.x, lo.y}, Vec2{hi.x, lo.y}}) circle.Add(corner);
  }
  // A radius of 0.1 or less counts as no usable size; Radius and Offset then keep their values.
  if (circle.radiusSquared() <= 0.01f) return false;
  const engine::Vec3 position = transform().position();
  Radius = std::sqrt(circle.radiusSquared());
  // The z part cancels the object's own z, so the sphere's centre lies at z = 0. With the object
  // at (3,1,5) and the circle's centre at (4,1), Offset is (1,0,-5).
  Offset = {circle.centre().x - position.x, circle.centre().y - position.y, -position.z};
  return true;
}

// ---- MultipleCullGroupController ----

void MultipleCullGroupController::AddBoundingSphere(float x, float y, float z) {
  // Position, Offset and Radius are read now; moving the object later does not move spheres
  // already added.
  m_boundingSpheres.push_back({transform().position() + engine::Vec3{x, y, z} + Offset, Radius});
}

void MultipleCullGroupController::Apply(Callback callback) {
  if (!m_cullingGroup) {
    m_cullingGroup = std::make_unique<engine::CullingGroup>();
    m_cullingGroup->targetCamera = m_cam ? m_cam.get() : engine::Camera::main();
    m_cullingGroup->onStateChanged = [this](const engine::CullingGroupEvent& e) {
      if (m_callback) {
        const Callback listener = m_callback;  // the listener may clear this controller
        listener(e.index, e.isVisible);
      }
    };
  }
  // The group gets a separate copy, so AddBoundingSphere can grow the other vector without
  // disturbing it. Spheres accumulate over several Apply calls until Clear, and their order of
  // adding is the index the callback receives.
  m_groupSpheres = m_boundingSpheres;
  m_cullingGroup->SetBoundingSpheres(m_groupSpheres);
  m_cullingGroup->SetBoundingSphereCount(static_cast<int>(m_groupSpheres.size()));
  m_callback = std::move(callback);
}

void MultipleCullGroupController::Clear() {
  // Dropping the group first means that it is gone before its spheres are. The next Apply creates
  // a new one and chooses the camera afresh.
  m_cullingGroup.reset();
  m_boundingSpheres.clear();
  m_groupSpheres.clear();
  m_callback = nullptr;
}

// ---- SceneCamera ----

void SceneCamera::Awake() {
  // The latest one to wake with a camera wins; without a camera component the registered one
  // stays.
  if (auto* camera = sceneObject().GetComponent<engine::Camera>()) s_camera = camera;
}

void SceneCamera::OnDestroy() {
  // Only its own camera: another SceneCamera registered since keeps its registration.
  if (s_camera && &s_camera->sceneObject() == &sceneObject()) s_camera = nullptr;
}

bool SceneCamera::IsInViewport(engine::Vec3 pos) {
  if (!s_camera) return false;
  const engine::Vec3 v = s_camera->WorldToViewportPoint(pos);
  return v.x >= 0 && v.x <= 1 && v.y >= 0 && v.y <= 1;
}

void RegisterCullComponents(engine::ComponentRegistry& registry) {
  registry.Register<CullGroupController>()
      .Field("Radius", &CullGroupController::Radius)
      .Field("Offset", &CullGroupController::Offset);
  registry.Register<MultipleCullGroupController>()
      .Field("Radius", &MultipleCullGroupController::Radius)
      .Field("Offset", &MultipleCullGroupController::Offset)
      .Field("m_cam", &MultipleCullGroupController::m_cam);
  registry.Register<SceneCamera>();
}

}  // namespace harbor::views

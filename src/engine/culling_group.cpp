#include "engine/culling_group.h"

#include <algorithm>
#include <cmath>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/scene_object.h"

namespace harbor::engine {
namespace {

float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The camera's view as a box (orthographic) or a pyramid (perspective) in camera space.
struct ViewVolume {
  Vec3 position;
  Vec3 axisX, axisY, axisZ;  // the camera's axes in world space: camera-space coordinates are dot products
  bool orthographic = true;
  float nearPlane = 0, farPlane = 0;
  Vec2 half;              // orthographic half extents
  Vec2 slope;             // perspective half extents per unit of depth
  Vec2 slopeNormalScale;  // 1 / sqrt(1 + slope²): turns a side-plane distance into world units

  explicit ViewVolume(const Camera& camera)
      : position(camera.transform().position()),
        orthographic(camera.orthographic),
        nearPlane(camera.nearClipPlane),
        farPlane(camera.farClipPlane) {
    const Quaternion rotation = camera.transform().rotation();
    axisX = rotation * Vec3{1, 0, 0};
    axisY = rotation * Vec3{0, 1, 0};
    axisZ = rotation * Vec3{0, 0, 1};
    half = camera.HalfExtentsAt(1);
    slope = half;
    slopeNormalScale = {1 / std::sqrt(1 + slope.x * slope.x), 1 / std::sqrt(1 + slope.y * slope.y)};
  }

  bool Overlaps(const BoundingSphere& sphere) const {
    const Vec3 d = sphere.position - position;
    const Vec3 p{Dot(d, axisX), Dot(d, axisY), Dot(d, axisZ)};
    const float r = sphere.radius;
    if (p.z + r < nearPlane || p.z - r > farPlane) return false;
    if (orthographic) return std::fabs(p.x) <= half.x + r && std::fabs(p.y) <= half.y + r;
    // Distance outside each side plane, measured along the plane's normal.
    const float outX = (std::fabs(p.x) - slope.x * p.z) * slopeNormalScale.x;
    const float outY = (std::fabs(p.y) - slope.y * p.z) * slopeNormalScale.y;
    return outX <= r && outY <= r;
  }
};

}  // namespace

CullingGroup::CullingGroup() { m_task = Engine::Get().StartTask(RunEveryFrame(), this, "CullingGroup"); }

CullingGroup::~CullingGroup() { Dispose(); }

Task<void> CullingGroup::RunEveryFrame() {
  for (;;) {
    co_await NextFrame{};
    Cull();
  }
}

void CullingGroup::SetBoundingSpheres(std::span<const BoundingSphere> spheres) {
  m_spheres = spheres;
  m_count = std::min(m_count, static_cast<int>(spheres.size()));
}

void CullingGroup::SetBoundingSphereCount(int count) {
  m_count = std::clamp(count, 0, static_cast<int>(m_spheres.size()));
  m_visible.resize(m_count, 0);
}

bool CullingGroup::IsVisible(int index) const {
  return index >= 0 && index < static_cast<int>(m_visible.size()) && m_visible[index];
}

void CullingGroup::Dispose() {
  if (m_disposed) return;
  m_disposed = true;
  if (Engine* engine = Engine::Current()) engine->tasks().Stop(m_task);
  m_spheres = {};
  m_count = 0;
  m_visible.clear();
  onStateChanged = nullptr;
}

void CullingGroup::Cull() {
  const Camera* camera = targetCamera.get();
  if (m_disposed || !camera) return;
  const ViewVolume view(*camera);
  // A handler may change, dispose or even destroy the group: it runs from a copy, the loop
  // re-reads the count, and the lifeline tells whether the group still exists.
  const std::shared_ptr<Lifeline> alive = lifeline();
  std::function<void(const CullingGroupEvent&)> handler;
  for (int i = 0; i < m_count; ++i) {
    const bool visible = view.Overlaps(m_spheres[i]);
    if (visible == static_cast<bool>(m_visible[i])) continue;
    m_visible[i] = visible;
    if (!handler) handler = onStateChanged;
    if (!handler) continue;
    handler(CullingGroupEvent{i, visible, !visible});
    if (!alive->object || m_disposed) return;
  }
}

}  // namespace harbor::engine

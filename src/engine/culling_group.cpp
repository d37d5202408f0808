#include "engine/culling_group.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/scene_object.h"

namespace harbor::engine {
namespace {

// Results compared a word at a time: most spheres keep their state from one frame to the next.
constexpr int kRun = 8;

float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The camera's view as a box (orthographic) or a pyramid (perspective) in camera space.
struct ViewVolume {
  Vec3 position;
  Vec3 axisX, axisY, axisZ;  // the camera's axes in world space: camera-space coordinates are dot products
  bool orthographic = true;
  bool unrotated = false;  // camera-space coordinates are offsets from the camera: no dot products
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
    unrotated = rotation.x == 0 && rotation.y == 0 && rotation.z == 0;
    half = camera.HalfExtentsAt(1);
    slope = half;
    slopeNormalScale = {1 / std::sqrt(1 + slope.x * slope.x), 1 / std::sqrt(1 + slope.y * slope.y)};
  }

  bool Overlaps(const BoundingSphere& sphere) const {
    if (unrotated) return orthographic ? InBox(sphere.position - position, sphere.radius)
                                       : InPyramid(sphere.position - position, sphere.radius);
    return orthographic ? InBox(InCamera(sphere), sphere.radius) : InPyramid(InCamera(sphere), sphere.radius);
  }

  // One pass per kind of view, without calls or branches inside, so the compiler can vectorise it.
  void TestAll(std::span<const BoundingSphere> spheres, std::uint8_t* visible) const {
    const std::size_t n = spheres.size();
    const BoundingSphere* s = spheres.data();
    if (unrotated && orthographic) {
      for (std::size_t i = 0; i < n; ++i) visible[i] = InBox(s[i].position - position, s[i].radius);
    } else if (unrotated) {
      for (std::size_t i = 0; i < n; ++i) visible[i] = InPyramid(s[i].position - position, s[i].radius);
    } else if (orthographic) {
      for (std::size_t i = 0; i < n; ++i) visible[i] = InBox(InCamera(s[i]), s[i].radius);
    } else {
      for (std::size_t i = 0; i < n; ++i) visible[i] = InPyramid(InCamera(s[i]), s[i].radius);
    }
  }

 private:
  Vec3 InCamera(const BoundingSphere& sphere) const {
    const Vec3 d = sphere.position - position;
    return {Dot(d, axisX), Dot(d, axisY), Dot(d, axisZ)};
  }
  bool InDepth(float z, float r) const { return (z + r >= nearPlane) & (z - r <= farPlane); }
  bool InBox(Vec3 p, float r) const {
    return InDepth(p.z, r) & (std::fabs(p.x) <= half.x + r) & (std::fabs(p.y) <= half.y + r);
  }
  bool InPyramid(Vec3 p, float r) const {
    // Distance outside each side plane, measured along the plane's normal.
    const float outX = (std::fabs(p.x) - slope.x * p.z) * slopeNormalScale.x;
    const float outY = (std::fabs(p.y) - slope.y * p.z) * slopeNormalScale.y;
    return InDepth(p.z, r) & (outX <= r) & (outY <= r);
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
  ++m_changes;
}

void CullingGroup::SetBoundingSphereCount(int count) {
  m_count = std::clamp(count, 0, static_cast<int>(m_spheres.size()));
  m_visible.resize(m_count, 0);
  ++m_changes;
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
  // Every sphere is tested before any handler runs; spheres a handler moves count from the next
  // test. A handler that gives another array or count makes the rest be tested afresh.
  const int tested = m_count;
  m_tested.resize(tested);
  view.TestAll(m_spheres.first(tested), m_tested.data());
  const std::uint64_t changes = m_changes;
  // A handler may change, dispose or even destroy the group: it runs from a copy, the loop
  // re-reads the count, and the lifeline tells whether the group still exists.
  const std::shared_ptr<Lifeline> alive = lifeline();
  std::function<void(const CullingGroupEvent&)> handler;
  for (int i = 0; i < m_count; ++i) {
    if (m_changes == changes && i + kRun <= tested && std::memcmp(&m_tested[i], &m_visible[i], kRun) == 0) {
      i += kRun - 1;  // a run without change
      continue;
    }
    const bool visible = i < tested && m_changes == changes ? m_tested[i] != 0 : view.Overlaps(m_spheres[i]);
    if (visible == static_cast<bool>(m_visible[i])) continue;
    m_visible[i] = visible;
    if (!handler) handler = onStateChanged;
    if (!handler) continue;
    handler(CullingGroupEvent{i, visible, !visible});
    if (!alive->object || m_disposed) return;
  }
}

}  // namespace harbor::engine

// Culling groups: bounding spheres tested against a camera's view once a frame (in the frame's task
// phase, on the main thread), reporting each sphere that becomes visible or invisible.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/task.h"

namespace harbor::engine {

class Camera;

struct BoundingSphere {
  Vec3 position;
  float radius = 0;
};

struct CullingGroupEvent {
  int index = 0;
  bool isVisible = false;
  bool wasVisible = false;
  bool hasBecomeVisible() const { return isVisible && !wasVisible; }
  bool hasBecomeInvisible() const { return !isVisible && wasVisible; }
};

// Every sphere starts invisible, so the first test reports the spheres already in view. A group
// without a camera reports nothing. Needs a running engine; main thread only.
class CullingGroup : public Object {
 public:
  CullingGroup();
  ~CullingGroup() override;

  Ref<Camera> targetCamera;
  // Called once per sphere whose visibility changed, in index order, after every sphere was tested.
  std::function<void(const CullingGroupEvent&)> onStateChanged;

  // The group reads the caller's array every frame (moving an element moves the sphere); the
  // caller keeps it alive until the group is disposed or given another array.
  void SetBoundingSpheres(std::span<const BoundingSphere> spheres);
  // Spheres tested: the first `count` of the array.
  void SetBoundingSphereCount(int count);
  bool IsVisible(int index) const;
  // Stops testing and forgets the array and the callback.
  void Dispose();
  bool disposed() const { return m_disposed; }

  // Tests the spheres now and reports changes; the group's own per-frame task calls this.
  void Cull();

 private:
  Task<void> RunEveryFrame();

  std::span<const BoundingSphere> m_spheres;
  int m_count = 0;
  std::vector<std::uint8_t> m_visible;
  std::vector<std::uint8_t> m_tested;  // this pass's results, kept to reuse the buffer
  std::uint64_t m_changes = 0;         // of the array or the count
  std::uint64_t m_task = 0;
  bool m_disposed = false;
};

}  // namespace harbor::engine

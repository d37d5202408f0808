// Cameras: what part of the world a view shows, and the conversions between world, viewport and
// screen coordinates, with rays for picking. Orthographic and perspective, looking along +z.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "engine/command_buffer.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/render_texture.h"

namespace harbor::engine {

class ComponentRegistry;

struct Ray {
  Vec3 origin;
  Vec3 direction;  // unit length
  Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

// Viewport coordinates run from (0, 0) at the bottom left of the camera's rectangle to (1, 1) at
// the top right; screen coordinates are pixels with the origin at the bottom left; z of either is
// the distance in front of the camera in world units.
class Camera : public Component {
  HARBOR_COMPONENT(Camera)
 public:
  bool orthographic = true;
  float orthographicSize = 5;  // half the view's height in world units
  float fieldOfView = 60;      // vertical, in degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  float depth = 0;                  // cameras draw in ascending depth
  int cullingMask = -1;             // layers drawn: bit n for layer n
  Rect rect{0, 0, 1, 1};            // normalised part of the target it draws into
  Color backgroundColor{0.19f, 0.30f, 0.47f, 0};
  // Size of the target in pixels when it draws into a texture; 0 means the screen.
  int targetWidth = 0;
  int targetHeight = 0;
  // The texture it draws into instead of the screen, or null; its size wins over the figures above.
  std::shared_ptr<RenderTexture> targetTexture;

  void AddCommandBuffer(CameraEvent event, std::shared_ptr<CommandBuffer> buffer);
  void RemoveCommandBuffer(CameraEvent event, const std::shared_ptr<CommandBuffer>& buffer);
  // The buffers attached at that point, in the order added.
  std::vector<std::shared_ptr<CommandBuffer>> GetCommandBuffers(CameraEvent event) const;

  // The first enabled camera tagged "MainCamera", or null.
  static Camera* main();
  // Enabled cameras in ascending depth.
  static const std::vector<Camera*>& allCameras();

  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;

  Vec3 WorldToViewportPoint(Vec3 world) const;
  Vec3 ViewportToWorldPoint(Vec3 viewport) const;
  Vec3 WorldToScreenPoint(Vec3 world) const;
  Vec3 ScreenToWorldPoint(Vec3 screen) const;
  Vec3 ScreenToViewportPoint(Vec3 screen) const;
  Vec3 ViewportToScreenPoint(Vec3 viewport) const;
  // From the near plane through the point, away from the camera.
  Ray ViewportPointToRay(Vec3 viewport) const;
  Ray ScreenPointToRay(Vec3 screen) const;

  // Half extents of the view at `distance` in front of the camera, in world units.
  Vec2 HalfExtentsAt(float distance) const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  int TargetWidth() const;
  int TargetHeight() const;

  std::vector<std::pair<CameraEvent, std::shared_ptr<CommandBuffer>>> m_commandBuffers;
};

// Lets templates place cameras by type name; the engine calls it at start.
void RegisterCameraComponent(ComponentRegistry& registry);

}  // namespace harbor::engine

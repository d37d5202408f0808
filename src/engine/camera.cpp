/*
 * Keeps the list of enabled cameras and converts points between world, viewport and screen space.
 * Viewport space is the hub: it runs from 0 to 1 across the camera's rect, and conversions between
 * screen and world pass through it. HalfExtentsAt supplies the size of the view at a distance to
 * both world conversions, which keeps them inverse to each other. In these points z carries the
 * distance along the view axis.
 */
#include "engine/camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/scene_object.h"

namespace harbor::engine {
namespace {

// Enabled cameras of the running engines, kept sorted by depth (stable for equal depths).
std::vector<Camera*>& EnabledCameras() {
  static std::vector<Camera*> cameras;
  return cameras;
}

// A zero vector has no direction, so +Z is returned instead of dividing by zero.
Vec3 Normalized(Vec3 v) {
  const float length = v.Length();
  return length > 0 ? v / length : Vec3{0, 0, 1};
}

}  // namespace

// With several tagged cameras the first in list order wins; null when no enabled camera has the
// tag.
Camera* Camera::main() {
  for (Camera* camera : EnabledCameras())
    if (camera->sceneObject().tag() == "MainCamera") return camera;
  return nullptr;
}

const std::vector<Camera*>& Camera::allCameras() { return EnabledCameras(); }

void Camera::OnEnable() {
  auto& cameras = EnabledCameras();
  // upper_bound lands behind equal depths: with 0, 0 and 1 enabled, another 0 goes in at index 2.
  // The place is found once, from the depth at this moment.
  const auto at = std::upper_bound(cameras.begin(), cameras.end(), depth,
                                   [](float d, const Camera* c) { return d < c->depth; });
  cameras.insert(at, this);
}

void Camera::OnDisable() { std::erase(EnabledCameras(), this); }

void Camera::AddCommandBuffer(CameraEvent event, std::shared_ptr<CommandBuffer> buffer) {
  m_commandBuffers.emplace_back(event, std::move(buffer));
}

void Camera::RemoveCommandBuffer(CameraEvent event, const std::shared_ptr<CommandBuffer>& buffer) {
  // Matches the same buffer object at the same event and removes every such entry; the buffer
  // stays attached at other events.
  std::erase_if(m_commandBuffers, [&](const auto& entry) { return entry.first == event && entry.second == buffer; });
}

std::vector<std::shared_ptr<CommandBuffer>> Camera::GetCommandBuffers(CameraEvent event) const {
  std::vector<std::shared_ptr<CommandBuffer>> buffers;
  for (const auto& [at, buffer] : m_commandBuffers)
    if (at == event) buffers.push_back(buffer);
  return buffers;
}

// A target texture goes before an explicit size, and that before the screen. The 1 without an
// engine keeps the result usable as a size.
int Camera::TargetWidth() const {
  if (targetTexture) return targetTexture->width();
  if (targetWidth > 0) return targetWidth;
  Engine* engine = Engine::Current();
  return engine ? engine->app().screenWidth : 1;
}

int Camera::TargetHeight() const {
  if (targetTexture) return targetTexture->height();
  if (targetHeight > 0) return targetHeight;
  Engine* engine = Engine::Current();
  return engine ? engine->app().screenHeight : 1;
}

// At least one pixel, so aspect and ScreenToViewportPoint do not divide by zero when rect is
// empty. A rect width of 0.5 on a 1920 target gives 960.
int Camera::pixelWidth() const { return std::max(1, static_cast<int>(std::lround(TargetWidth() * rect.width))); }
int Camera::pixelHeight() const { return std::max(1, static_cast<int>(std::lround(TargetHeight() * rect.height))); }
float Camera::aspect() const { return static_cast<float>(pixelWidth()) / static_cast<float>(pixelHeight()); }

// The field of view is vertical and in degrees. At 60 degrees and distance 10 the half height is
// 10 * tan(30°), about 5.77, and at 16:9 the half width is about 10.26. An orthographic view
// ignores the distance.
Vec2 Camera::HalfExtentsAt(float distance) const {
  const float halfHeight = orthographic
                               ? orthographicSize
                               : distance * std::tan(fieldOfView * 0.5f * std::numbers::pi_v<float> / 180.0f);
  return {halfHeight * aspect(), halfHeight};
}

Vec3 Camera::WorldToViewportPoint(Vec3 world) const {
  const Transform& t = transform();
  const Vec3 local = t.rotation().Inverse() * (world - t.position());  // camera space, unscaled
  const Vec2 half = HalfExtentsAt(local.z);
  // In perspective the view shrinks to a point at the camera's own plane, so the centre is
  // returned there instead of dividing by zero.
  if (half.x == 0 || half.y == 0) return {0.5f, 0.5f, local.z};
  return {0.5f + local.x / (2 * half.x), 0.5f + local.y / (2 * half.y), local.z};
}

Vec3 Camera::ViewportToWorldPoint(Vec3 viewport) const {
  // viewport.z must hold the wanted distance from the camera: in perspective, 0 maps every
  // viewport point to the camera position.
  const Vec2 half = HalfExtentsAt(viewport.z);
  const Vec3 local{(viewport.x - 0.5f) * 2 * half.x, (viewport.y - 0.5f) * 2 * half.y, viewport.z};
  const Transform& t = transform();
  return t.position() + t.rotation() * local;
}

Vec3 Camera::ScreenToViewportPoint(Vec3 screen) const {
  // The rect is in fractions of the target. With x and width 0.5 on a 1920 target, left is 960 and
  // screen x 1440 becomes (1440 - 960) / 960 = 0.5.
  const float left = rect.x * static_cast<float>(TargetWidth());
  const float bottom = rect.y * static_cast<float>(TargetHeight());
  return {(screen.x - left) / static_cast<float>(pixelWidth()), (screen.y - bottom) / static_cast<float>(pixelHeight()),
          screen.z};
}

Vec3 Camera::ViewportToScreenPoint(Vec3 viewport) const {
  const float left = rect.x * static_cast<float>(TargetWidth());
  const float bottom = rect.y * static_cast<float>(TargetHeight());
  return {left + viewport.x * static_cast<float>(pixelWidth()), bottom + viewport.y * static_cast<float>(pixelHeight()),
          viewport.z};
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }
Vec3 Camera::ScreenToWorldPoint(Vec3 screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

Ray Camera::ViewportPointToRay(Vec3 viewport) const {
  // Rays start on the near plane, not at the camera.
  const Vec3 nearPoint = ViewportToWorldPoint({viewport.x, viewport.y, nearClipPlane});
  // Orthographic rays all run parallel to the camera's forward axis; perspective rays fan out from
  // its position through the near point.
  if (orthographic) return {nearPoint, Normalized(transform().rotation() * Vec3{0, 0, 1})};
  return {nearPoint, Normalized(nearPoint - transform().position())};
}

Ray Camera::ScreenPointToRay(Vec3 screen) const { return ViewportPointToRay(ScreenToViewportPoint(screen)); }

}  // namespace harbor::engine

namespace harbor::engine {

// The viewport rect and the render target are not among the fields registered here.
void RegisterCameraComponent(ComponentRegistry& registry) {
  registry.Register<Camera>()
      .Field("orthographic", &Camera::orthographic)
      .Field("orthographicSize", &Camera::orthographicSize)
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("depth", &Camera::depth)
      .Field("cullingMask", &Camera::cullingMask)
      .Field("backgroundColor", &Camera::backgroundColor);
}

}  // namespace harbor::engine

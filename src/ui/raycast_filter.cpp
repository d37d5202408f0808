/*
 * Tests a touch by casting a ray from the event camera through the point against the filter
 * layer's 2D colliders.
 */
#include "ui/raycast_filter.h"

#include "engine/collider2d.h"
#include "engine/layer_mask.h"
#include "engine/registry.h"

namespace harbor::ui {

bool RaycastFilter::IsRaycastLocationValid(engine::Vec2 screenPoint, const engine::Camera* eventCamera) {
  // Without a camera there is no ray to cast, so the element keeps the touch.
  if (!eventCamera) return true;
  const int mask = engine::LayerMask::GetMask(FilterLayerName);
  if (mask == 0) return true;
  const engine::Ray ray = eventCamera->ScreenPointToRay({screenPoint.x, screenPoint.y, 0});
  return !engine::Physics2D::GetRayIntersection(ray, engine::Physics2D::kInfinity, mask);
}

void RegisterRaycastFilter(engine::ComponentRegistry& registry) {
  registry.Register<RaycastFilter>().Field("FilterLayerName", &RaycastFilter::FilterLayerName);
}

}  // namespace harbor::ui

// Lets touches through a UI element where the scene behind it has a 2D collider of a given layer,
// so the scene object under the element takes the touch instead.
#pragma once

#include <string>

#include "engine/component.h"
#include "engine/ui.h"

namespace harbor::ui {

class RaycastFilter : public engine::Component, public engine::ICanvasRaycastFilter {
  HARBOR_COMPONENT(RaycastFilter)
 public:
  std::string FilterLayerName;

  // Invalid (the touch passes) when the ray from the camera through the point meets a 2D collider
  // on the layer named FilterLayerName; a layer name that names no layer never blocks.
  bool IsRaycastLocationValid(engine::Vec2 screenPoint, const engine::Camera* eventCamera) override;
};

void RegisterRaycastFilter(engine::ComponentRegistry& registry);

}  // namespace harbor::ui

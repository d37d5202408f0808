// The raycasters of the pointer event system: one over a canvas's UI graphics, one over the 2D
// colliders that a camera sees.
#pragma once

#include <vector>

#include "engine/event_system.h"

namespace harbor::engine {

class Canvas;
class ComponentRegistry;
class Graphic;

// Finds the raycast-target graphics of the canvas on its object under the pointer, front first
// (later in the hierarchy draws on top).
class GraphicRaycaster : public BaseRaycaster {
  HARBOR_COMPONENT(GraphicRaycaster)
 public:
  void Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) override;
  Camera* eventCamera() const override;
  int sortOrderPriority() const override;
  const BaseRaycaster* rootRaycaster() const override;

 private:
  Canvas* canvas() const;
  // The canvas's graphics in drawing order.
  void CollectGraphics(Transform& node, std::vector<Graphic*>& out) const;
};

// Finds the 2D colliders under the pointer as seen by the camera on its object, nearest first.
class Physics2DRaycaster : public BaseRaycaster {
  HARBOR_COMPONENT(Physics2DRaycaster)
 public:
  int eventMask = -1;  // layers it picks from, within the camera's culling mask
  void Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) override;
  Camera* eventCamera() const override;
};

void RegisterRaycasterComponents(ComponentRegistry& registry);

}  // namespace harbor::engine

// Canvas raycaster control: every canvas's UI raycaster is listed with one manager, which can let
// a single canvas (and one named object) take touches while all others are switched off.
#pragma once

#include <vector>

#include "engine/object.h"
#include "engine/raycaster.h"
#include "util/singleton.h"

namespace harbor::ui {

class OptimizedGraphicRaycasterManager : public util::SingletonMonoDontDestroy<OptimizedGraphicRaycasterManager> {
  HARBOR_COMPONENT(OptimizedGraphicRaycasterManager)
 public:
  // Appends the raycaster to the list (once).
  void Register(engine::GraphicRaycaster* raycaster);
  // Takes the raycaster off the list and switches it on, so a canvas that leaves never stays dark.
  void Unregister(engine::GraphicRaycaster* raycaster);
  // Switches on `raycaster` and the raycasters on `exceptGo`, every other listed one off.
  void Solo(engine::GraphicRaycaster* raycaster, engine::SceneObject* exceptGo);
  // Switches every listed raycaster on.
  void Unsolo();

  engine::GraphicRaycaster* current() const { return m_current.get(); }
  // The listed raycasters still alive, in registration order.
  std::vector<engine::GraphicRaycaster*> graphicRaycasters() const;

 private:
  void ForgetDestroyed();

  std::vector<engine::Ref<engine::GraphicRaycaster>> m_graphicRaycasters;
  engine::Ref<engine::GraphicRaycaster> m_current;
};

// Sits beside a canvas's GraphicRaycaster and lists it with the manager for its whole life.
class OptimizedGraphicRaycaster : public engine::Component {
  HARBOR_COMPONENT(OptimizedGraphicRaycaster)
 public:
  // Lets only this canvas (and `exceptGo`'s raycasters) take touches.
  void Solo(engine::SceneObject* exceptGo);
  void Unsolo();

  engine::GraphicRaycaster* graphicRaycaster() const { return m_graphicRaycaster.get(); }

  void Awake() override;
  void OnDestroy() override;

 private:
  engine::Ref<engine::GraphicRaycaster> m_graphicRaycaster;
};

void RegisterRaycasterControl(engine::ComponentRegistry& registry);

}  // namespace harbor::ui

// EaseSlider: a progress bar whose shown value rises towards its target by a fixed step per frame
// (the full range in m_minDuration seconds at 60 frames a second) and drops to it at once.
#pragma once

#include <functional>

#include "engine/component.h"
#include "engine/object.h"

namespace harbor::engine {
class ComponentRegistry;
class Slider;
}  // namespace harbor::engine

namespace harbor::views {

class EaseSlider : public engine::Component {
  HARBOR_COMPONENT(EaseSlider)
 public:
  float m_minDuration = 2;
  engine::Ref<engine::Slider> slider;
  // Called with the target in a frame where the shown value already equals it.
  std::function<void(float)> consistencyCallback;

  void Awake() override;
  void Update() override;

  // Stores the target clamped to [0, 1].
  void SetValue(float v);
  float GetValue() const { return m_value; }
  float GetValueForDisplay() const;

 private:
  float m_value = 0;
};

void RegisterEaseSlider(engine::ComponentRegistry& registry);

}  // namespace harbor::views

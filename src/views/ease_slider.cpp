#include "views/ease_slider.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/ui.h"

namespace harbor::views {

void EaseSlider::Awake() { slider = sceneObject().GetComponent<engine::Slider>(); }

void EaseSlider::SetValue(float v) { m_value = std::clamp(v, 0.0f, 1.0f); }

float EaseSlider::GetValueForDisplay() const { return slider ? slider->value() : 0.0f; }

void EaseSlider::Update() {
  if (!slider || engine::Engine::Get().time().deltaTime == 0) return;
  const float shown = slider->value();
  const float d = m_value - shown;
  if (d == 0) {
    if (consistencyCallback) consistencyCallback(m_value);
    return;
  }
  // The last step lands exactly on the target; the tolerance absorbs the rounding that many
  // float steps add up to, so the full range takes m_minDuration × 60 frames.
  const float step = 1.0f / m_minDuration / 60.0f;
  slider->SetValue(d <= step * 1.001f ? m_value : shown + step);
}

void RegisterEaseSlider(engine::ComponentRegistry& registry) {
  registry.Register<EaseSlider>().Field("m_minDuration", &EaseSlider::m_minDuration);
}

}  // namespace harbor::views

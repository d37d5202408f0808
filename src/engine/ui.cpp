#include "engine/ui.h"

#include <algorithm>

#include "engine/registry.h"
#include "engine/scene_object.h"

namespace harbor::engine {

void Image::SetNativeSize() {
  if (!sprite) return;
  if (auto* rect = sceneObject().GetComponent<RectTransform>())
    rect->sizeDelta = {sprite->rect.width, sprite->rect.height};
}

void Button::Click() {
  if (interactable && isActiveAndEnabled()) onClick.Raise();
}

void Slider::SetValue(float v) {
  float clamped = std::clamp(v, minValue, maxValue);
  if (clamped == m_value) return;
  m_value = clamped;
  onValueChanged.Raise(m_value);
}

void RegisterUiComponents(ComponentRegistry& registry) {
  registry.Register<RectTransform>()
      .Field("anchoredPosition", &RectTransform::anchoredPosition)
      .Field("sizeDelta", &RectTransform::sizeDelta)
      .Field("anchorMin", &RectTransform::anchorMin)
      .Field("anchorMax", &RectTransform::anchorMax)
      .Field("pivot", &RectTransform::pivot);
  registry.Register<Image>().Field("color", &Image::color).Field("raycastTarget", &Image::raycastTarget);
  registry.Register<Text>()
      .Field("text", &Text::text)
      .Field("fontSize", &Text::fontSize)
      .Field("color", &Text::color)
      .Field("raycastTarget", &Text::raycastTarget);
  registry.Register<Button>().Field("interactable", &Button::interactable);
  registry.Register<Slider>().Field("minValue", &Slider::minValue).Field("maxValue", &Slider::maxValue);
  registry.Register<CanvasScaler>()
      .Field("referenceResolution", &CanvasScaler::referenceResolution)
      .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
}

}  // namespace harbor::engine

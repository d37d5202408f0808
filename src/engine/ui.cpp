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

namespace {

// Decodes the UTF-8 code point at `i` and moves past it; a malformed byte reads as itself.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 0; k < extra && i < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  return cp;
}

bool IsWide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6);
}

}  // namespace

float TextPreferredHeight(std::string_view text, int fontSize, float width) {
  const float size = static_cast<float>(std::max(fontSize, 0));
  int lines = 1;
  float lineWidth = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = NextCodePoint(text, i);
    if (cp == U'\n') {
      ++lines;
      lineWidth = 0;
      continue;
    }
    const float advance = IsWide(cp) ? size : size * 0.5f;
    if (lineWidth > 0 && lineWidth + advance > width) {
      ++lines;
      lineWidth = 0;
    }
    lineWidth += advance;
  }
  return static_cast<float>(lines) * size * 1.2f;
}

float Text::preferredHeight() const {
  const auto* rect = sceneObject().GetComponent<RectTransform>();
  return rect ? TextPreferredHeight(text, fontSize, rect->sizeDelta.x) : 0.0f;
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
      .Field("font", &Text::font)
      .Field("fontStyle", &Text::fontStyle)
      .Field("resizeTextForBestFit", &Text::resizeTextForBestFit)
      .Field("resizeTextMinSize", &Text::resizeTextMinSize)
      .Field("resizeTextMaxSize", &Text::resizeTextMaxSize)
      .Field("color", &Text::color)
      .Field("raycastTarget", &Text::raycastTarget);
  registry.Register<Button>().Field("interactable", &Button::interactable);
  registry.Register<Slider>().Field("minValue", &Slider::minValue).Field("maxValue", &Slider::maxValue);
  registry.Register<CanvasScaler>()
      .Field("referenceResolution", &CanvasScaler::referenceResolution)
      .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
}

}  // namespace harbor::engine

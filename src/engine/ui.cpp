#include "engine/ui.h"

#include <algorithm>
#include <cmath>

#include <utf8.h>

#include "engine/engine.h"
#include "engine/registry.h"
#include "engine/scene_object.h"

namespace harbor::engine {
namespace {

float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The ray of a screen point: through the camera, or straight into a screen-space overlay.
Ray ScreenRay(Vec2 screen, const Camera* camera) {
  if (camera) return camera->ScreenPointToRay({screen.x, screen.y, 0});
  return {{screen.x, screen.y, -100}, {0, 0, 1}};
}

}  // namespace

Rect RectTransform::rect() const {
  Vec2 size = sizeDelta;
  if (anchorMin != anchorMax) {
    Transform* parent = sceneObject().transform().parent();
    RectTransform* parentRect = parent ? parent->sceneObject().GetComponent<RectTransform>() : nullptr;
    const Rect outer = parentRect ? parentRect->rect() : Rect{};
    size = size + Vec2{outer.width * (anchorMax.x - anchorMin.x), outer.height * (anchorMax.y - anchorMin.y)};
  }
  return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

bool RectTransform::ScreenPointToWorldPointInRectangle(Vec2 screen, const Camera* camera, Vec3& world) const {
  const Ray ray = ScreenRay(screen, camera);
  const Transform& t = transform();
  const Vec3 normal = t.rotation() * Vec3{0, 0, -1};
  const float facing = Dot(ray.direction, normal);
  if (std::abs(facing) < 1e-6f) return false;
  const float distance = Dot(t.position() - ray.origin, normal) / facing;
  if (distance < 0) return false;
  world = ray.GetPoint(distance);
  return true;
}

bool RectTransform::ContainsScreenPoint(Vec2 screen, const Camera* camera) const {
  Vec3 world;
  if (!ScreenPointToWorldPointInRectangle(screen, camera, world)) return false;
  const Vec3 local = transform().InverseTransformPoint(world);
  const Rect r = rect();
  return local.x >= r.x && local.x <= r.x + r.width && local.y >= r.y && local.y <= r.y + r.height;
}

Canvas* Canvas::rootCanvas() {
  Canvas* root = this;
  for (Transform* t = transform().parent(); t; t = t->parent())
    if (auto* outer = t->sceneObject().GetComponent<Canvas>()) root = outer;
  return root;
}

bool Graphic::Raycast(Vec2 screenPoint, const Camera* eventCamera) {
  if (!isActiveAndEnabled()) return false;
  for (Transform* t = &transform(); t; t = t->parent()) {
    std::vector<Component*> components;
    t->sceneObject().GetComponents(components);
    for (Component* c : components)
      if (auto* filter = ExecuteEvents::HandlerOf<ICanvasRaycastFilter>(*c);
          filter && !filter->IsRaycastLocationValid(screenPoint, eventCamera))
        return false;
    if (t->sceneObject().GetComponent<Canvas>()) break;
  }
  return true;
}

void Image::SetNativeSize() {
  if (!sprite) return;
  if (auto* rect = sceneObject().GetComponent<RectTransform>())
    rect->sizeDelta = {sprite->rect.width, sprite->rect.height};
}

namespace {

bool IsWide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6);
}

}  // namespace

float TextPreferredHeight(std::string_view text, int fontSize, float width) {
  const float size = static_cast<float>(std::max(fontSize, 0));
  int lines = 1;
  float lineWidth = 0;
  const std::string valid = utf8::replace_invalid(text);
  for (auto at = valid.begin(); at != valid.end();) {
    const char32_t cp = utf8::unchecked::next(at);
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

void Button::OnPointerClick(PointerEventData& data) {
  if (data.button == PointerEventData::InputButton::Left) Click();
}

float Slider::normalizedValue() const {
  if (!(maxValue > minValue)) return 0;
  return std::clamp((m_value - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::SetValue(float v) {
  float clamped = std::clamp(v, minValue, maxValue);
  if (clamped == m_value) return;
  m_value = clamped;
  UpdateFill();
  onValueChanged.Raise(m_value);
}

void Slider::UpdateFill() {
  if (!fillRect) return;
  fillRect->anchorMin = {0, 0};
  fillRect->anchorMax = {normalizedValue(), 1};
}

float CanvasScaler::scaleFactor() const {
  Engine* engine = Engine::Current();
  if (!engine || referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1;
  const float byWidth = std::log2(static_cast<float>(std::max(1, engine->app().screenWidth)) / referenceResolution.x);
  const float byHeight = std::log2(static_cast<float>(std::max(1, engine->app().screenHeight)) / referenceResolution.y);
  const float match = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  return std::exp2(byWidth + (byHeight - byWidth) * match);
}

void CanvasScaler::LateUpdate() {
  auto* canvas = sceneObject().GetComponent<Canvas>();
  Engine* engine = Engine::Current();
  if (!canvas || !engine || canvas->renderMode != RenderMode::ScreenSpaceOverlay || canvas->rootCanvas() != canvas)
    return;
  const float scale = scaleFactor();
  const float width = static_cast<float>(engine->app().screenWidth);
  const float height = static_cast<float>(engine->app().screenHeight);
  transform().SetPosition({width / 2, height / 2, 0});
  transform().SetLocalScale({scale, scale, 1});
  if (auto* box = sceneObject().GetComponent<RectTransform>()) {
    box->pivot = {0.5f, 0.5f};
    box->sizeDelta = {width / scale, height / scale};
  }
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
  registry.Register<Canvas>()
      .Field("renderMode", &Canvas::renderMode)
      .Field("worldCamera", &Canvas::worldCamera)
      .Field("sortingOrder", &Canvas::sortingOrder)
      .Field("sortingLayerID", &Canvas::sortingLayerID);
  registry.Register<Slider>()
      .Field("minValue", &Slider::minValue)
      .Field("maxValue", &Slider::maxValue)
      .Field("fillRect", &Slider::fillRect);
  registry.Register<CanvasScaler>()
      .Field("referenceResolution", &CanvasScaler::referenceResolution)
      .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
}

}  // namespace harbor::engine

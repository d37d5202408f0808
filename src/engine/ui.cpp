/*
 * Implements the geometry, hit testing, text measuring and control behaviour of the UI components.
 * Hit tests turn a screen point into a ray, meet it with the rectangle's plane and compare in
 * local space, while Graphic::Raycast asks the filters up the hierarchy. Text height comes from
 * the same layout routine that places glyphs, and sliders and canvas scalers express their state
 * by writing to RectTransforms. The registration function at the end exposes the fields that data
 * can set by name.
 */
#include "engine/ui.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <utf8.h>

#include "engine/engine.h"
#include "engine/font_library.h"
#include "engine/rich_text.h"
#include "engine/registry.h"
#include "engine/scene_object.h"

namespace harbor::engine {
namespace {

float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The ray of a screen point: through the camera, or straight into a screen-space overlay.
Ray ScreenRay(Vec2 screen, const Camera* camera) {
  if (camera) return camera->ScreenPointToRay({screen.x, screen.y, 0});
  // The overlay ray starts 100 units in front of the z = 0 plane and looks along +z, so it meets
  // that plane at distance 100.
  return {{screen.x, screen.y, -100}, {0, 0, 1}};
}

}  // namespace

Rect RectTransform::rect() const {
  Vec2 size = sizeDelta;
  // Equal anchors take no share of the parent, so the recursion up the hierarchy runs only for
  // stretched ones. With a parent 800 wide, anchors from 0 to 0.25 and a sizeDelta.x of 0, the
  // width is 200; a pivot of 0.5 then puts the left edge at -100.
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
  // A ray almost parallel to the plane would divide by nearly zero.
  if (std::abs(facing) < 1e-6f) return false;
  // Overlay example: the origin is at z = -100, the plane at z = 0 and the normal is (0, 0, -1),
  // so -100 / -1 gives 100. The normal's sign cancels out, so a rectangle seen from behind is hit
  // too.
  const float distance = Dot(t.position() - ray.origin, normal) / facing;
  // A negative distance means that the plane lies behind the ray's origin.
  if (distance < 0) return false;
  world = ray.GetPoint(distance);
  return true;
}

bool RectTransform::ContainsScreenPoint(Vec2 screen, const Camera* camera) const {
  Vec3 world;
  if (!ScreenPointToWorldPointInRectangle(screen, camera, world)) return false;
  // Comparing in local space lets the plain rectangle test below work for rotated and scaled
  // objects. Points on the edges count as inside.
  const Vec3 local = transform().InverseTransformPoint(world);
  const Rect r = rect();
  return local.x >= r.x && local.x <= r.x + r.width && local.y >= r.y && local.y <= r.y + r.height;
}

Canvas* Canvas::rootCanvas() {
  Canvas* root = this;
  // The walk goes on past the first canvas found, so the last one assigned is the outermost.
  for (Transform* t = transform().parent(); t; t = t->parent())
    if (auto* outer = t->sceneObject().GetComponent<Canvas>()) root = outer;
  return root;
}

// One refusing filter is enough to reject the point. The canvas's own object is still asked before
// the walk stops there, but objects above the nearest canvas are not.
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

int LayOutPlainText(FontAsset& font, std::string_view text, float fontSize, Rect area,
                    std::vector<PlacedGlyph>* placed) {
  std::vector<char32_t> characters;
  // Malformed UTF-8 is replaced first, because the checked conversion below throws on it.
  const std::string valid = utf8::replace_invalid(text);
  utf8::utf8to32(valid.begin(), valid.end(), std::back_inserter(characters));
  // Glyphs first: adding one may move the others in the atlas's tables.
  for (char32_t c : characters)
    if (c != U'\n') font.GlyphFor(c);
  // Measures are multiplied before they are divided, so whole advances stay whole.
  const float pointSize = font.faceInfo.pointSize;
  const float scale = fontSize / pointSize;
  float penX = area.x;
  // The y axis points up, so the first baseline is measured down from the area's top edge. With an
  // area from 0 to 100, an ascent of 75 at point size 100 and a font size of 20, it lies at 85.
  float baseline = area.y + area.height - font.faceInfo.ascentLine * fontSize / pointSize;
  int lines = 1;
  for (char32_t c : characters) {
    const Glyph* glyph = c == U'\n' ? nullptr : font.FindGlyph(c);
    const float advance = glyph ? glyph->metrics.horizontalAdvance * fontSize / pointSize : 0;
    // The pen test keeps a character wider than the area on its line when it is the first there,
    // so narrow areas never produce empty lines before it. With advances of 10 and a width of 25,
    // the third character would end at 30 and wraps.
    if (c == U'\n' || (penX > area.x && penX + advance > area.x + area.width)) {
      ++lines;
      penX = area.x;
      baseline -= font.faceInfo.lineHeight * fontSize / pointSize;
    }
    // A character without a glyph takes no space; a newline has done its work above.
    if (!glyph) continue;
    const GlyphMetrics& m = glyph->metrics;
    // Glyphs without an area, such as spaces, move the pen but are not reported.
    if (placed && m.width > 0 && m.height > 0)
      placed->push_back({glyph, {penX + m.horizontalBearingX * scale, baseline + (m.horizontalBearingY - m.height) * scale,
                                 m.width * scale, m.height * scale}});
    penX += advance;
  }
  return lines;
}

float TextPreferredHeight(FontAsset& font, std::string_view text, int fontSize, float width) {
  const float size = static_cast<float>(std::max(fontSize, 0));
  // Only the line count matters here, so the area needs no height.
  const int lines = LayOutPlainText(font, text, size, {0, 0, width, 0});
  const FaceInfo& face = font.faceInfo;
  // With ascent 80, descent -20, line height 120, point size 100, font size 50 and three lines:
  // (100 + 240) * 50 / 100 = 170.
  return ((face.ascentLine - face.descentLine) + face.lineHeight * static_cast<float>(lines - 1)) * size / face.pointSize;
}

float Text::preferredHeight() const {
  const auto* rect = sceneObject().GetComponent<RectTransform>();
  Engine* engine = Engine::Current();
  if (!rect || !engine) return 0.0f;
  const auto face = engine->fonts().Font(font.empty() ? FontLibrary::kBuiltinFont : font);
  return TextPreferredHeight(*face, text, fontSize, rect->sizeDelta.x);
}

void Button::Click() {
  if (interactable && isActiveAndEnabled()) onClick.Raise();
}

void Button::OnPointerClick(PointerEventData& data) {
  // Other buttons are ignored here; the interactable check stays in Click, so direct calls pass
  // through it too.
  if (data.button == PointerEventData::InputButton::Left) Click();
}

float Slider::normalizedValue() const {
  // An empty or reversed range has no meaningful share and would make the division below fail, so
  // it counts as unfilled.
  if (!(maxValue > minValue)) return 0;
  return std::clamp((m_value - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::SetValue(float v) {
  float clamped = std::clamp(v, minValue, maxValue);
  // Compared after clamping, so pushing further past a limit already reached raises nothing.
  if (clamped == m_value) return;
  m_value = clamped;
  // The fill is updated before the event, so listeners see it in step with the value.
  UpdateFill();
  onValueChanged.Raise(m_value);
}

void Slider::UpdateFill() {
  if (!fillRect) return;
  fillRect->anchorMin = {0, 0};
  // In a range of 0 to 200, a value of 50 fills a quarter of the parent's width.
  fillRect->anchorMax = {normalizedValue(), 1};
}

float CanvasScaler::scaleFactor() const {
  Engine* engine = Engine::Current();
  if (!engine || referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1;
  // Sizes below one pixel are raised to 1 to keep the logarithm finite.
  const float byWidth = std::log2(static_cast<float>(std::max(1, engine->app().screenWidth)) / referenceResolution.x);
  const float byHeight = std::log2(static_cast<float>(std::max(1, engine->app().screenHeight)) / referenceResolution.y);
  const float match = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  // Blending logarithms makes opposite ratios balance: twice the reference width and half its
  // height at match 0.5 give 1, where a plain average would give 1.25.
  return std::exp2(byWidth + (byHeight - byWidth) * match);
}

void CanvasScaler::LateUpdate() {
  auto* canvas = sceneObject().GetComponent<Canvas>();
  Engine* engine = Engine::Current();
  // Nested canvases are left alone, since they already inherit the root's scale through their
  // parents.
  if (!canvas || !engine || canvas->renderMode != RenderMode::ScreenSpaceOverlay || canvas->rootCanvas() != canvas)
    return;
  const float scale = scaleFactor();
  const float width = static_cast<float>(engine->app().screenWidth);
  const float height = static_cast<float>(engine->app().screenHeight);
  transform().SetPosition({width / 2, height / 2, 0});
  transform().SetLocalScale({scale, scale, 1});
  if (auto* box = sceneObject().GetComponent<RectTransform>()) {
    box->pivot = {0.5f, 0.5f};
    // Dividing by the scale undoes it: a 1600 x 900 screen at scale 2 gets an 800 x 450 rectangle
    // that covers the screen exactly.
    box->sizeDelta = {width / scale, height / scale};
  }
}

// The strings are the names by which JSON templates set these fields, so renaming one here breaks
// the data that uses it.
void RegisterUiComponents(ComponentRegistry& registry) {
  registry.Register<RectTransform>()
      .Field("anchoredPosition", &RectTransform::anchoredPosition)
      .Field("sizeDelta", &RectTransform::sizeDelta)
      .Field("anchorMin", &RectTransform::anchorMin)
      .Field("anchorMax", &RectTransform::anchorMax)
      .Field("pivot", &RectTransform::pivot);
  registry.Register<Image>()
      .Field("sprite", &Image::sprite)
      .Field("color", &Image::color)
      .Field("raycastTarget", &Image::raycastTarget);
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

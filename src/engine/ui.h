// A minimal UI vocabulary as data: rectangle transforms, images, texts, buttons, sliders and
// canvas scalers. Nothing is drawn; the values are what views set and tests read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/camera.h"
#include "engine/component.h"
#include "engine/event.h"
#include "engine/event_system.h"
#include "engine/math.h"
#include "engine/texture.h"

namespace harbor::engine {

class ComponentRegistry;
class FontAsset;
struct Glyph;

class RectTransform : public Component {
  HARBOR_COMPONENT(RectTransform)
 public:
  Vec2 anchoredPosition;
  Vec2 sizeDelta{100, 100};
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};

  // The rectangle in local space around the object's position (its pivot). There is no layout: the
  // transform places the object; stretched anchors take their share of the parent's rectangle.
  Rect rect() const;
  // Where the screen point, seen through `camera` (null: screen-space overlay, one unit per pixel),
  // meets the rectangle's plane; false when the ray misses the plane.
  bool ScreenPointToWorldPointInRectangle(Vec2 screen, const Camera* camera, Vec3& world) const;
  bool ContainsScreenPoint(Vec2 screen, const Camera* camera) const;
};

// A component that can let a pointer through the UI element it sits on (or under).
struct ICanvasRaycastFilter {
  virtual ~ICanvasRaycastFilter() = default;
  virtual bool IsRaycastLocationValid(Vec2 screenPoint, const Camera* eventCamera) = 0;
};

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

// The root of a UI tree: how it is drawn and in which order against other canvases.
class Canvas : public Component {
  HARBOR_COMPONENT(Canvas)
 public:
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  Ref<Camera> worldCamera;  // the camera of the camera and world modes
  int sortingOrder = 0;
  int sortingLayerID = 0;
  unsigned additionalShaderChannels = 0;  // AdditionalCanvasShaderChannels bits (engine/ui_mesh.h)
  // The outermost canvas above and including this one.
  Canvas* rootCanvas();
};

// Base of the visible UI elements.
class Graphic : public Component {
 public:
  Color color;
  bool raycastTarget = true;
  // The nearest canvas up the hierarchy, or null.
  Canvas* canvas() { return sceneObject().GetComponentInParent<Canvas>(); }
  // Whether the filters on this object and its ancestors up to the canvas let the point hit it.
  bool Raycast(Vec2 screenPoint, const Camera* eventCamera);
};

class Image : public Graphic {
  HARBOR_COMPONENT(Image)
 public:
  std::shared_ptr<Sprite> sprite;
  // Sizes the object's rectangle to the sprite's pixel size.
  void SetNativeSize();
};

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

class Text : public Graphic {
  HARBOR_COMPONENT(Text)
 public:
  std::string text;
  int fontSize = 14;
  std::string font;  // name of the font asset; empty: the built-in font
  FontStyle fontStyle = FontStyle::Normal;
  // The engine's own best fit: resize between the minimum and maximum sizes.
  bool resizeTextForBestFit = false;
  int resizeTextMinSize = 10;
  int resizeTextMaxSize = 40;

  // The layout height of the text at its font size in the width of its rectangle, in its font of
  // the engine's font library (TextPreferredHeight); 0 without a RectTransform or an engine.
  float preferredHeight() const;
};

// A glyph of a plain text and its quad in the text's local space.
struct PlacedGlyph {
  const Glyph* glyph = nullptr;
  Rect quad;
};

// Plain text layout in `font` at `fontSize`: lines from the top left of `area`, the first baseline
// one ascent below its top; each character advances by its glyph's advance, a line wraps before
// the character that would pass the area's width (a line holds at least one), "\n" breaks it.
// Returns the line count (an empty text is one empty line) and, when asked, the visible glyphs.
int LayOutPlainText(FontAsset& font, std::string_view text, float fontSize, Rect area,
                    std::vector<PlacedGlyph>* placed = nullptr);
// The laid-out lines' height: ascent to descent for the first, a line height for each further one.
float TextPreferredHeight(FontAsset& font, std::string_view text, int fontSize, float width);

class Button : public Component, public IPointerClickHandler {
  HARBOR_COMPONENT(Button)
 public:
  bool interactable = true;
  Event<> onClick;
  // What a tap does: raises onClick when the button is interactable and active.
  void Click();
  // A left-button click of the event system.
  void OnPointerClick(PointerEventData& data) override;
};

class Slider : public Component {
  HARBOR_COMPONENT(Slider)
 public:
  float minValue = 0;
  float maxValue = 1;
  // The filled part: its anchors span from the left of its parent to the value's share of it.
  Ref<RectTransform> fillRect;
  float value() const { return m_value; }
  // The value's place in [minValue, maxValue], 0 to 1.
  float normalizedValue() const;
  // Clamps to [minValue, maxValue]; raises onValueChanged when the value changes.
  void SetValue(float v);
  Event<float> onValueChanged;

  void Awake() override { UpdateFill(); }

 private:
  void UpdateFill();
  float m_value = 0;
};

// Scales a UI laid out for a reference resolution to the screen.
class CanvasScaler : public Component {
  HARBOR_COMPONENT(CanvasScaler)
 public:
  Vec2 referenceResolution{800, 600};
  float matchWidthOrHeight = 0;

  // 2 ^ lerp(log2(screen width / reference width), log2(screen height / reference height), match).
  float scaleFactor() const;
  // On a root overlay canvas: centres the canvas on the screen, scales it by the factor and sizes
  // its rectangle to the screen in reference units, every frame, so that graphics placed around
  // the canvas's centre land where they would on the phone, whatever the screen size.
  void LateUpdate() override;
};

void RegisterUiComponents(ComponentRegistry& registry);

}  // namespace harbor::engine

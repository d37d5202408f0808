// A minimal UI vocabulary as data: rectangle transforms, images, texts, buttons, sliders and
// canvas scalers. Nothing is drawn; the values are what views set and tests read.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/math.h"
#include "engine/texture.h"

namespace harbor::engine {

class ComponentRegistry;

class RectTransform : public Component {
  HARBOR_COMPONENT(RectTransform)
 public:
  Vec2 anchoredPosition;
  Vec2 sizeDelta{100, 100};
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
};

// Base of the visible UI elements.
class Graphic : public Component {
 public:
  Color color;
  bool raycastTarget = true;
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

  // The layout height of the text at its font size in the width of its rectangle
  // (TextPreferredHeight); 0 without a RectTransform.
  float preferredHeight() const;
};

// The text layout metric. Each code point advances half the font size, a wide one (CJK, Hangul,
// kana, full-width forms) the whole font size; a line wraps before the code point that would pass
// `width` (a line holds at least one), "\n" breaks it; each line is 1.2 x font size high.
float TextPreferredHeight(std::string_view text, int fontSize, float width);

class Button : public Component {
  HARBOR_COMPONENT(Button)
 public:
  bool interactable = true;
  Event<> onClick;
  // What a tap does: raises onClick when the button is interactable and active.
  void Click();
};

class Slider : public Component {
  HARBOR_COMPONENT(Slider)
 public:
  float minValue = 0;
  float maxValue = 1;
  float value() const { return m_value; }
  // Clamps to [minValue, maxValue]; raises onValueChanged when the value changes.
  void SetValue(float v);
  Event<float> onValueChanged;

 private:
  float m_value = 0;
};

class CanvasScaler : public Component {
  HARBOR_COMPONENT(CanvasScaler)
 public:
  Vec2 referenceResolution{800, 600};
  float matchWidthOrHeight = 0;
};

void RegisterUiComponents(ComponentRegistry& registry);

}  // namespace harbor::engine

// TextBestFitter: scales a text down, keeping its proportions, so that it fits its container.
#pragma once

#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui.h"

namespace harbor::ui {

class TextBestFitter : public engine::Component {
  HARBOR_COMPONENT(TextBestFitter)
 public:
  engine::Ref<engine::RectTransform> rectTransform;      // the container
  engine::Ref<engine::RectTransform> textRectTransform;  // the text
  // The sizes seen at the last fit.
  float _textHeight = 0;
  float _height = 0;
  float _width = 0;

  // Refits when the container or the text height changed by a pixel or more.
  void Fit();
  void Update() override { Fit(); }
};

}  // namespace harbor::ui

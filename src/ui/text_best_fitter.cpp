/*
 * Compares the current sizes with those of the last fit, and on a change rescales and widens the
 * text.
 */
#include "ui/text_best_fitter.h"

#include <algorithm>
#include <cmath>

#include "engine/rich_text.h"
#include "engine/scene_object.h"

namespace harbor::ui {

void TextBestFitter::Fit() {
  engine::RectTransform* container = rectTransform.get();
  engine::RectTransform* text = textRectTransform.get();
  if (!container || !text) return;
  const float w = container->sizeDelta.x;
  const float h = container->sizeDelta.y;
  const engine::Rect textRect = text->rect();
  const float tw = textRect.width;
  const float th = textRect.height;
  if (std::abs(th - _textHeight) < 1 && std::abs(h - _height) < 1 && std::abs(w - _width) < 1) return;
  // An empty text needs no scaling.
  const float scale = tw > 0 && th > 0 ? std::min(1.0f, std::sqrt(w * h / (tw * th))) : 1.0f;
  // Shrinking frees width, which is given back to the text: a 100 x 50 container and a 100 x 200
  // text give scale 0.5 and a width delta of 100.
  text->sizeDelta = {w / scale - w, th};
  text->transform().SetLocalScale({scale, scale, 1});
  if (auto* rich = text->sceneObject().GetComponent<engine::RichText>()) rich->ForceMeshUpdate();
  _height = h;
  _width = w;
  // Read after the mesh update, so the next call compares with the height that this fit left
  // behind.
  _textHeight = text->rect().height;
}

}  // namespace harbor::ui

// WarpText bends a rich text along a curve and can reveal it letter by letter; ArtText keeps a
// shadow text and a content text (and their warps) showing the same string.
#pragma once

#include <string>

#include "engine/component.h"
#include "engine/object.h"
#include "engine/rich_text.h"
#include "ui/animation_curve.h"

namespace harbor::ui {

class WarpText : public engine::Component {
  HARBOR_COMPONENT(WarpText)
 public:
  engine::Ref<engine::RichText> m_text;  // the rich text on this object when not set
  AnimationCurve m_vertexCurve{{{0, 0}, {0.25f, 2}, {0.5f, 0}, {0.75f, 2}, {1, 0}}};
  float m_fCurveScale = 33;
  bool m_bShowLetterByLetter = false;
  float m_fFirstLetterDelay = 0.2f;
  float m_fLetterByLetterDelay = 0.1f;
  float m_fOneLetterFadeInDt = 0.25f;
  float m_fTargetOpacity = 255;
  float m_fDuration = 0;  // seconds since the show began

  // Lays the text out again, then bends and fades its characters for the elapsed time.
  void UpdateShow();

  void Awake() override;
  void Start() override;
  void Update() override;

 private:
  void BendCharacter(engine::TextInfo& info, const engine::CharacterInfo& character, float minX, float maxX) const;
};

class ArtText : public engine::Component {
  HARBOR_COMPONENT(ArtText)
 public:
  engine::Ref<engine::RichText> m_shadowText;
  engine::Ref<engine::RichText> m_contentText;
  engine::Ref<WarpText> m_shadowWarpText;
  engine::Ref<WarpText> m_contentWarpText;

  // Shows `text` on both texts present and updates both warps present.
  void SetText(const std::string& text);
};

}  // namespace harbor::ui

/*
 * Bends a rich text along a curve by moving its laid-out glyph corners, and optionally fades its
 * letters in one after another. Each frame Update adds to the elapsed time and calls UpdateShow,
 * which rebuilds the mesh, sets alpha and bends the visible letters due so far, then hands the
 * changed vertices back to the text. Start first zeroes the text's own alpha, so that letters not
 * yet reached stay transparent. ArtText pushes a new string into both texts before it reapplies
 * their warps.
 */
#include "ui/warp_text.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/scene_object.h"

namespace harbor::ui {
namespace {

constexpr float kRadiansToDegrees = 57.29577951308232f;
constexpr float kTangentStep = 0.0001f;

std::uint8_t AlphaByte(float alpha) { return static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 255.0f)); }

}  // namespace

void WarpText::Awake() {
  if (!m_text) m_text = sceneObject().GetComponent<engine::RichText>();
}

void WarpText::Start() {
  engine::RichText* text = m_text.get();
  if (!m_bShowLetterByLetter || !text) return;
  // Keeps the text's alpha, scaled from 0..1 to 0..255, as the fade target before it is zeroed; an
  // alpha of 0.5 gives 127.5.
  m_fTargetOpacity = text->color.a * 255;
  text->color.a = 0;
  text->SetVerticesDirty();
}

void WarpText::Update() {
  m_fDuration += engine::Engine::Get().time().deltaTime;
  UpdateShow();
}

void WarpText::UpdateShow() {
  engine::RichText* text = m_text.get();
  if (!text) return;
  if (m_fCurveScale == 0 && !m_bShowLetterByLetter) return;
  m_vertexCurve.preWrapMode = WrapMode::Clamp;
  m_vertexCurve.postWrapMode = WrapMode::Clamp;
  // A fresh layout restores the unbent vertices; without it each frame would bend the previous
  // frame's result further.
  text->ForceMeshUpdate();

  engine::TextInfo& info = text->textInfo();
  int count = info.characterCount;
  if (m_bShowLetterByLetter) {
    // With the default delays, 0.45 s gives ceil(0.25 / 0.1) = 3 letters, whose alphas for a
    // target of 255 are 255, 153 and 51. Before the first delay the value is negative and counts
    // as 0.
    const float shown = std::ceil((m_fDuration - m_fFirstLetterDelay) / m_fLetterByLetterDelay);
    count = std::min(count, static_cast<int>(std::max(shown, 0.0f)));
  }
  if (count <= 0) return;

  const float minX = info.boundsMin.x;
  const float maxX = info.boundsMax.x;
  for (int i = 0; i < count; ++i) {
    const engine::CharacterInfo& character = info.characterInfo[static_cast<std::size_t>(i)];
    if (!character.isVisible) continue;
    if (m_bShowLetterByLetter) {
      const float alpha = std::min(m_fTargetOpacity, m_fTargetOpacity *
                                                         (m_fDuration - m_fFirstLetterDelay - m_fLetterByLetterDelay * static_cast<float>(i)) /
                                                         m_fOneLetterFadeInDt);
      for (int corner = 0; corner < 4; ++corner)
        info.meshInfo.colors32[static_cast<std::size_t>(character.vertexIndex + corner)].a = AlphaByte(alpha);
    }
    BendCharacter(info, character, minX, maxX);
  }
  text->UpdateVertexData();
}

// Rotates the letter's four corners about its middle on the baseline to follow the curve's slope,
// then lifts them by the curve's scaled height there.
void WarpText::BendCharacter(engine::TextInfo& info, const engine::CharacterInfo& character, float minX,
                             float maxX) const {
  const float middle = (character.bottomLeft.x + character.topRight.x) / 2;
  const float baseline = character.baseLine;
  const float width = maxX - minX;
  // A text of one column has no extent to bend along.
  const float x0 = width > 0 ? (middle - minX) / width : 0;
  const float y0 = m_vertexCurve.Evaluate(x0);
  const float x1 = x0 + kTangentStep;
  const float y1 = m_vertexCurve.Evaluate(x1);
  float tx = minX + width * x1 - middle;
  float ty = (y1 - y0) * m_fCurveScale;
  const float length = std::sqrt(tx * tx + ty * ty);
  if (length > 0) {
    tx /= length;
    ty /= length;
  } else {
    tx = 1;
    ty = 0;
  }
  float angle = std::acos(std::clamp(tx, -1.0f, 1.0f)) * kRadiansToDegrees;
  // acos yields only 0 to 180 degrees, so a falling slope is mirrored: 30 becomes 330.
  if (ty < 0) angle = 360 - angle;
  const float radians = angle / kRadiansToDegrees;
  const float cosine = std::cos(radians);
  const float sine = std::sin(radians);
  const float lift = y0 * m_fCurveScale;
  for (int corner = 0; corner < 4; ++corner) {
    engine::Vec3& v = info.meshInfo.vertices[static_cast<std::size_t>(character.vertexIndex + corner)];
    const float x = v.x - middle;
    const float y = v.y - baseline;
    v.x = x * cosine - y * sine + middle;
    v.y = x * sine + y * cosine + lift + baseline;
  }
}

void ArtText::SetText(const std::string& text) {
  if (engine::RichText* shadow = m_shadowText.get()) shadow->SetText(text);
  if (engine::RichText* content = m_contentText.get()) content->SetText(text);
  if (WarpText* warp = m_shadowWarpText.get()) warp->UpdateShow();
  if (WarpText* warp = m_contentWarpText.get()) warp->UpdateShow();
}

}  // namespace harbor::ui

/*
 * Computes, in reference units, how far the content panel and the avatars must shrink to share a
 * narrow screen, then applies the scales. Adapt drives the steps: it keeps the design, records the
 * normal scales and overlap rates, shrinks the content, shrinks each avatar, and then regrows
 * content and avatars towards their recorded rates. The window scale travels through the steps as
 * a plain number and reaches the root at the end. Since recording reads the live transforms, a
 * second adaptation must restore the design first, as OnScreenSizeChanged does.
 */
#include "views/window_adapter.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/scene_object.h"

namespace harbor::views {
namespace {

using engine::RectTransform;
using engine::Vec3;

// Trials step the avatar scale down in float steps; this keeps the last step (the minimum itself).
constexpr float kStepTolerance = 1e-4f;

// Unscaled width, resolved up the parent chain when the anchors stretch. With anchors 0 to 1, a
// size delta of -100 and a parent 800 wide it gives 700; a parent without a rectangle counts as
// width 0.
float RectWidth(const RectTransform& rect) {
  const float anchorSpan = rect.anchorMax.x - rect.anchorMin.x;
  if (anchorSpan == 0) return rect.sizeDelta.x;
  const engine::Transform* parent = rect.transform().parent();
  const RectTransform* parentRect = parent ? parent->sceneObject().GetComponent<RectTransform>() : nullptr;
  return (parentRect ? RectWidth(*parentRect) : 0) * anchorSpan + rect.sizeDelta.x;
}

float ScaleX(const RectTransform& rect) { return rect.transform().localScale().x; }

void SetUniformScale(RectTransform& rect, float scale) { rect.transform().SetLocalScale({scale, scale, scale}); }

}  // namespace

// One side's avatar and the recorded state that belongs to it.
struct WindowAdapter::Avatar {
  // Null when the window has no avatar on this side; each step checks it before use.
  RectTransform* rect;
  bool left;
  // These references point into the adapter's own fields, so an Avatar passed by value still
  // records its results in the adapter.
  float& anchorX;
  float& localPosX;
  float& normalScale;
  int& scaleArg;
  float& pivotX;
  float& normalMaskRate;
  float& normalContentMaskRate;

  // The share of the avatar's width left of its pivot, seen unmirrored.
  float PivotShare() const { return scaleArg > 0 ? pivotX : 1 - pivotX; }
  // Puts the mirroring sign back on x, since the steps work with positive scales.
  void SetScale(float t) const { rect->transform().SetLocalScale({t * static_cast<float>(scaleArg), t, t}); }
};

WindowAdapter::Avatar WindowAdapter::Left() {
  return {m_leftAvatarTrans.get(), true, m_fLeftAvatarAnchorX, m_fLeftAvatarLocalPosX, m_fLeftAvatarNormalScale,
          m_nLeftAvatarScaleArg, m_fLeftAvatarPivotX, m_fNormalLeftMaskRate, m_fNormalContentLeftMaskRate};
}

WindowAdapter::Avatar WindowAdapter::Right() {
  return {m_rightAvatarTrans.get(), false, m_fRightAvatarAnchorX, m_fRightAvatarLocalPosX, m_fRightAvatarNormalScale,
          m_nRightAvatarScaleArg, m_fRightAvatarPivotX, m_fNormalRightMaskRate, m_fNormalContentRightMaskRate};
}

void WindowAdapter::Start() {
  const auto& app = engine::Engine::Get().app();
  Adapt(app.screenWidth, app.screenHeight);
}

float WindowAdapter::DefaultScale(float ratio) const {
  if (ratio >= 2) return m_fNormalScale;
  // Keeps the interpolation from rising on narrower screens when the normal scale is already below
  // the minimum. With 0.6 and 1, a ratio of 1.5 gives 0.8.
  const float lo = std::min(m_fMinRootScale, m_fNormalScale);
  if (ratio <= 1) return lo;
  return lo + (ratio - 1) * (m_fNormalScale - lo);
}

void WindowAdapter::OnScreenSizeChanged() {
  if (!m_design.kept) return;  // not started yet: Start adapts to the new size
  // Must come before Adapt, which would otherwise record the shrunken scales as the normal ones
  // and shrink further with each resize.
  RestoreDesign();
  const auto& app = engine::Engine::Get().app();
  Adapt(app.screenWidth, app.screenHeight);
}

void WindowAdapter::KeepDesign() {
  auto keep = [](const engine::Ref<RectTransform>& rect) {
    // A missing rectangle keeps an empty part, which RestoreDesign skips.
    Design::Part part{rect, {}, {}, {}};
    if (RectTransform* r = rect.get()) {
      part.scale = r->transform().localScale();
      part.position = r->transform().localPosition();
      part.pivot = r->pivot;
    }
    return part;
  };
  m_design = {true, keep(m_scaleRootTrans), keep(m_leftAvatarTrans), keep(m_rightAvatarTrans)};
}

void WindowAdapter::RestoreDesign() {
  for (const Design::Part* part : {&m_design.root, &m_design.left, &m_design.right}) {
    RectTransform* rect = part->rect.get();
    if (!rect) continue;
    rect->transform().SetLocalScale(part->scale);
    rect->transform().SetLocalPosition(part->position);
    rect->pivot = part->pivot;
  }
}

void WindowAdapter::Adapt(int screenWidth, int screenHeight) {
  if (screenHeight == 0) return;
  if (!m_design.kept) KeepDesign();
  const float ratio = static_cast<float>(screenWidth) / static_cast<float>(screenHeight);
  m_fScreenRate = ratio;
  RectTransform* root = m_scaleRootTrans.get();
  // Wider screens keep the design: 2400 by 1080 is about 2.22, above the default limit of 2. A
  // zero root scale is left alone too, as RecordAvatar divides by it.
  if (ratio > m_fStandardScreenRate || !root || ScaleX(*root) == 0) return;
  // The later steps divide by the content width, so without one only the default scale is applied.
  if (!m_contentTrans || ContentWidth() <= 0) {
    SetUniformScale(*root, DefaultScale(ratio));
    return;
  }
  RecordInitialState();
  float scale = AdaptContent();
  float leftOverlap = 0, rightOverlap = 0;
  scale = AdaptAvatar(Left(), scale, leftOverlap);
  scale = AdaptAvatar(Right(), scale, rightOverlap);
  scale = EnlargeContent(scale, leftOverlap, rightOverlap);
  EnlargeAvatar(Left(), scale);
  EnlargeAvatar(Right(), scale);
  SetUniformScale(*root, scale);
}

// ---- geometry, in reference units from the screen centre ----

float WindowAdapter::ContentWidth() const { return RectWidth(*m_contentTrans); }
float WindowAdapter::RootX() const { return m_scaleRootTrans->transform().localPosition().x; }

// How far the avatar reaches over the content's edge on its side; negative means a gap. On a 1920
// screen with the root centred, content of 1000 begins at -500. A left avatar 400 wide, anchored
// at 0 with offset 200 and pivot 0.5, spans -960 to -560, so the result is -60.
float WindowAdapter::Overlap(const Avatar& avatar, float screenWidth, float scale, float width) const {
  const float halfContent = ContentWidth() * scale / 2;
  const float avatarLeft = (avatar.anchorX - 0.5f) * screenWidth + avatar.localPosX - avatar.PivotShare() * width;
  if (avatar.left) return width - ((RootX() - halfContent) - avatarLeft);
  return (RootX() + halfContent) - avatarLeft;
}

// Width beyond the screen's edge on the avatar's side, negative when it is wholly inside. For a
// left avatar 400 wide with pivot 0.5, anchor 0 and offset 100, the result is 200 - 100 = 100.
float WindowAdapter::OutsideWidth(const Avatar& avatar, float width) const {
  if (avatar.left) return avatar.PivotShare() * width - (m_fWidth * avatar.anchorX + avatar.localPosX);
  const float rightShare = width * (1 - avatar.pivotX);
  const float q = avatar.scaleArg > 0 ? rightShare : width - rightShare;
  return q - (m_fWidth - m_fWidth * avatar.anchorX - avatar.localPosX);
}

// ---- steps ----

void WindowAdapter::RecordInitialState() {
  // The reference height is fixed and the width follows the aspect ratio: a 4:3 screen with height
  // 960 is 1280 wide.
  m_fWidth = m_fScreenRate * m_fHeight;
  m_fNormalScale = m_fMaxRootScale = ScaleX(*m_scaleRootTrans);
  RecordAvatar(Left());
  RecordAvatar(Right());
}

void WindowAdapter::RecordAvatar(Avatar avatar) {
  if (!avatar.rect) return;
  const RectTransform& rect = *avatar.rect;
  avatar.anchorX = rect.anchorMin.x;
  avatar.localPosX = rect.anchoredPosition.x;
  avatar.normalScale = std::fabs(ScaleX(rect));
  avatar.scaleArg = ScaleX(rect) > 0 ? 1 : -1;
  avatar.pivotX = rect.pivot.x;
  const float width = RectWidth(rect) * avatar.normalScale;
  // Measured on the normal screen width, not the current one, so the rates describe the designed
  // look that the regrowing steps aim for.
  const float overlap = Overlap(avatar, m_normalScreenWidth, m_fNormalScale, width);
  const float contentRate = overlap / (ContentWidth() * m_fNormalScale);
  // The rate against the content is held at zero or more, while the rate against the avatar's
  // width below stays negative for a gap.
  avatar.normalContentMaskRate = contentRate > 0 ? contentRate : 0;
  if (width > 0) avatar.normalMaskRate = overlap / width;
}

float WindowAdapter::AdaptContent() {
  float scale = DefaultScale(m_fScreenRate);
  engine::Transform& root = m_scaleRootTrans->transform();
  const Vec3 position = root.localPosition();
  root.SetLocalPosition({position.x * scale, position.y, position.z});
  // RootX is read after the move above. Half the screen divided by the content's reach from the
  // centre gives the fitting scale: with width 1280, a centred root and content of 1600, 640 / 800
  // - 0.07 = 0.73.
  if (scale < m_fNormalScale) scale = (m_fWidth / 2) / (std::fabs(RootX()) + ContentWidth() / 2) - m_scaleDecrease;
  scale = std::min(scale, m_fNormalScale);
  m_fMaxRootScale = scale;
  return scale;
}

float WindowAdapter::AdaptAvatar(Avatar avatar, float scale, float& overlap) {
  overlap = 0;
  if (!avatar.rect || avatar.normalScale == 0) return scale;
  const float rectWidth = RectWidth(*avatar.rect);
  for (float t = avatar.normalScale; t >= m_fMinAvatarScale - kStepTolerance; t -= m_fTryDeltaScale) {
    const float width = rectWidth * t;
    // The content shrinks in step with the avatar but not below the minimum, and the running scale
    // never rises. An avatar tried at 0.8 of its normal scale limits the content to 0.8.
    scale = std::min(scale, std::max(m_fMinRootScale, t / avatar.normalScale));
    overlap = Overlap(avatar, m_fWidth, scale, width);
    const float outside = OutsideWidth(avatar, width);
    if (outside <= width * m_fOuterMaxRate && overlap <= width * m_fInnerMaskMaxRate) {
      avatar.SetScale(t);
      return scale;
    }
    // A step of zero or less would never end the loop, so just the first trial is made.
    if (m_fTryDeltaScale <= 0) break;
  }
  // No trial fits: the smallest avatar, its pivot moved inwards by what still sticks out.
  const float width = rectWidth * m_fMinAvatarScale;
  if (width != 0) {
    const float excess = OutsideWidth(avatar, width) - width * m_fOuterMaxRate;
    if (excess > 0) {
      const float shift = excess / width;
      // Which way the pivot moves depends on side and mirroring. A left, unmirrored avatar 300
      // wide with 30 too much outside goes from pivot 0.5 to 0.4, which draws it 30 further right.
      const bool towardsZero = avatar.left == (avatar.scaleArg > 0);
      avatar.pivotX += towardsZero ? -shift : shift;
      avatar.rect->pivot = {avatar.pivotX, 0};
    }
  }
  scale = std::min(scale, m_fMinRootScale);
  // Measured again because both the pivot and the scale may have changed.
  overlap = Overlap(avatar, m_fWidth, scale, width);
  avatar.SetScale(m_fMinAvatarScale);
  return scale;
}

// Turns unused overlap allowance into content width and takes the tighter side's limit.
float WindowAdapter::EnlargeContent(float scale, float leftOverlap, float rightOverlap) {
  const float halfContent = ContentWidth() / 2;
  float best = 0;
  bool found = false;
  auto consider = [&](const Avatar& avatar, float overlap) {
    if (!avatar.rect) return;
    const float width = RectWidth(*avatar.rect) * std::fabs(ScaleX(*avatar.rect));
    const float rate = avatar.normalMaskRate;
    if (width <= 0 || rate <= overlap / width) return;
    // With width 300, rate 0.1 and overlap 12 there is room for 18 more. A half content of 500 at
    // scale 0.7 then gives 368 / 500 - 0.03 = 0.706. An existing gap is added to the allowance
    // instead of subtracted.
    const float extra = overlap / width > 0 ? width * rate - overlap : std::fabs(overlap) + (rate > 0 ? width * rate : 0);
    const float candidate = (extra + halfContent * scale) / halfContent - 0.03f;
    if (candidate <= 0) return;
    best = found ? std::min(best, candidate) : candidate;
    found = true;
  };
  consider(Left(), leftOverlap);
  consider(Right(), rightOverlap);
  if (!found) return scale;
  return std::min({m_fMaxRootScale, m_fNormalScale, best});
}

void WindowAdapter::EnlargeAvatar(Avatar avatar, float scale) {
  if (!avatar.rect) return;
  const float rectWidth = RectWidth(*avatar.rect);
  // Depends on the final content scale, so EnlargeContent has to run first. Content of 1000 at 0.7
  // with a rate of 0.05 allows 35.
  const float allowed = ContentWidth() * scale * avatar.normalContentMaskRate;
  float t = std::fabs(ScaleX(*avatar.rect));
  // Grows until the overlap reaches the allowed share or the avatar is back at its normal scale.
  while (m_fTryDeltaScale > 0 && t < avatar.normalScale && Overlap(avatar, m_fWidth, scale, rectWidth * t) < allowed)
    t = std::min(t + m_fTryDeltaScale, avatar.normalScale);
  // The overlap is tested before each step, so the last step may carry it past the allowance.
  avatar.SetScale(t);
}

}  // namespace harbor::views

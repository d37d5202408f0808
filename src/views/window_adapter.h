// WindowAdapter: fits a window with optional avatars beside its content panel onto screens narrower
// than 2:1 by shrinking the window and the avatars and shifting avatar pivots, then regrowing them.
#pragma once

#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui.h"

namespace harbor::views {

class WindowAdapter : public engine::Component {
  HARBOR_COMPONENT(WindowAdapter)
 public:
  engine::Ref<engine::RectTransform> m_leftAvatarTrans;
  engine::Ref<engine::RectTransform> m_rightAvatarTrans;
  engine::Ref<engine::RectTransform> m_scaleRootTrans;
  engine::Ref<engine::RectTransform> m_contentTrans;
  float m_fMinRootScale = 0.6f;
  float m_fMinAvatarScale = 0.6f;
  float m_fOuterMaxRate = 0.2f;
  float m_fInnerMaskMaxRate = 0.1f;
  float m_scaleDecrease = 0.07f;
  float m_fTryDeltaScale = 0.05f;
  float m_fHeight = 960;
  float m_fStandardScreenRate = 2;
  float m_normalScreenWidth = 1920;

  // Window state, recorded when the window adapts.
  float m_fNormalScale = 1;
  float m_fMaxRootScale = 1;
  float m_fWidth = 0;
  float m_fScreenRate = 0;

  // Avatar state, recorded when the window adapts.
  float m_fLeftAvatarAnchorX = 0, m_fRightAvatarAnchorX = 0;
  float m_fLeftAvatarLocalPosX = 0, m_fRightAvatarLocalPosX = 0;
  float m_fLeftAvatarNormalScale = 1, m_fRightAvatarNormalScale = 1;
  int m_nLeftAvatarScaleArg = 1, m_nRightAvatarScaleArg = 1;
  float m_fLeftAvatarPivotX = 0.5f, m_fRightAvatarPivotX = 0.5f;
  float m_fNormalLeftMaskRate = 0, m_fNormalRightMaskRate = 0;
  float m_fNormalContentLeftMaskRate = 0, m_fNormalContentRightMaskRate = 0;

  // Adapts once, in the first frame, after the window's fields are set.
  void Start() override;
  // A resized or turned screen: the window goes back to its designed scales, position and pivots
  // and adapts to the new size, as it did at its start.
  void OnScreenSizeChanged() override;
  // Adapts to a screen of the given pixel size.
  void Adapt(int screenWidth, int screenHeight);
  // The window scale for an aspect ratio when there is nothing else to fit.
  float DefaultScale(float ratio) const;

 private:
  struct Avatar;
  // What adapting changes, as the window was designed, kept before the first adaptation.
  struct Design {
    struct Part {
      engine::Ref<engine::RectTransform> rect;
      engine::Vec3 scale;
      engine::Vec3 position;
      engine::Vec2 pivot;
    };
    bool kept = false;
    Part root, left, right;
  };
  void KeepDesign();
  void RestoreDesign();
  Design m_design;

  Avatar Left();
  Avatar Right();

  void RecordInitialState();
  void RecordAvatar(Avatar avatar);
  float AdaptContent();
  float AdaptAvatar(Avatar avatar, float scale, float& overlap);
  float EnlargeContent(float scale, float leftOverlap, float rightOverlap);
  void EnlargeAvatar(Avatar avatar, float scale);

  float Overlap(const Avatar& avatar, float screenWidth, float scale, float width) const;
  float OutsideWidth(const Avatar& avatar, float width) const;
  float ContentWidth() const;
  float RootX() const;
};

}  // namespace harbor::views

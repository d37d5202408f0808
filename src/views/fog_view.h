// Fog over the areas of the island not opened yet: a FogView places fog pieces (sprites with a tap
// target) at positions the scripts give, all at once or only while each piece is in the camera's
// view (dynamic fog, pieces from the object pool), and walks the pieces through the area's looks:
// fog, highlighted, thin fog, unlocked. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/component.h"
#include "engine/culling_group.h"
#include "engine/material.h"
#include "engine/renderer.h"
#include "engine/task.h"
#include "views/view_content.h"

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::views {

class FogPieceView : public engine::Component {
  HARBOR_COMPONENT(FogPieceView)
 public:
  engine::Ref<engine::SpriteRenderer> m_renderer;
  engine::Ref<engine::SpriteRenderer> m_extraRenderer;  // on a child: the highlight and thin-fog overlay
  std::shared_ptr<engine::Sprite> m_highlightSprite;
  std::shared_ptr<engine::Material> m_highlightMat;
  std::shared_ptr<engine::Sprite> m_thinFogSprite;
  std::shared_ptr<engine::Material> m_thinFogMat;
  // The tap target; its enabled flag is the piece's clickable switch.
  engine::Ref<engine::Component> m_collider;
  bool m_highlighting = false;
  int m_index = 0;

  bool clickable() const { return m_collider && m_collider->enabled(); }
  void SetClickable(bool enabled);

  void Init(int index);
  bool IsSame(int index) const { return m_index == index; }
  void PlayHightAnimation();
  void StopHightlightAnimation();
  void OnConditionSatisfied();
  void OnUnlock();
  void UnlockPiece();
  void OnUpdatePiece(bool bLock);
  // Fades the fog sprite (bRender) or the overlay to `destAlpha` over `time` scaled seconds.
  engine::Task<void> FadeCoroutine(float destAlpha, float time, bool bRender);

 private:
  void StartFade(float destAlpha, float time, bool bRender);
  void ShowOverlay(bool shown);
};

class FogView : public engine::Component {
  HARBOR_COMPONENT(FogView)
 public:
  AssetReference m_fogPiece;
  bool m_dynamicFog = false;
  float m_fogRadius = 1;
  engine::Ref<engine::Animator> m_animator;
  engine::Ref<engine::SceneObject> m_fogRoot;  // parent of the pieces; the view's own object when none

  // The camera of the culling group: the one set, else the "MainCamera" camera (remembered).
  engine::Camera* cam();
  void SetCam(engine::Camera* camera) { m_cam = camera; }

  void AddFogPiecePosition(engine::Vec3 pos, int index);
  void Apply();
  void PlayHightlightAnimation();
  void StopHighlightAnimation();
  void OnConditionSatisfied();
  void Unlock();
  void UnlockPiece(int index);
  void OnUpdatePiece(int index, bool bLock);
  void SetCollidersEnabled(bool enable);
  bool IsHit(const engine::Component* collider) const;
  void Clear();
  void OnDestroy() override { Clear(); }

  const std::vector<engine::Ref<FogPieceView>>& pieces() const { return m_fogs; }
  bool isHighlight() const { return m_isHighlight; }
  bool isUnlockable() const { return m_isUnlockable; }
  const engine::CullingGroup* cullingGroup() const { return m_cullingGroup.get(); }

 private:
  engine::Transform& FogRoot();
  template <typename Fn>
  void ForLivePieces(Fn fn);
  void ReturnPieces();
  engine::Task<void> CreateStaticPieces(std::uint64_t generation);
  engine::Task<void> ShowDynamicPiece(int k, std::uint64_t generation);
  void OnStateChanged(const engine::CullingGroupEvent& e);
  void TakeCurrentLook(FogPieceView& piece, bool setCollider);

  std::vector<engine::Vec3> m_positions;
  std::vector<engine::Ref<FogPieceView>> m_fogs;
  std::vector<std::uint8_t> m_loading;  // a dynamic slot's piece is on its way
  std::unique_ptr<engine::CullingGroup> m_cullingGroup;
  std::vector<engine::BoundingSphere> m_spheres;
  engine::Ref<engine::Camera> m_cam;
  bool m_isHighlight = false;
  bool m_isUnlockable = false;
  bool m_isClickable = true;
  std::map<int, bool> m_mapFogPiecesSt;
  std::vector<std::pair<int, engine::Vec3>> m_mapPositions;  // by index, in the order first added
  std::uint64_t m_generation = 0;  // counts Apply calls; older creation tasks stop
};

void RegisterFogComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::views

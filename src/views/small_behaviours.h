// Small components of UI and scene templates: a pressed-button animation, the alpha-split material
// swap of an image, an animator that closes itself, a destroy hook, a spinning object and the
// island camera drag.
#pragma once

#include <memory>
#include <string>

#include "engine/animator.h"
#include "engine/component.h"
#include "engine/event_system.h"
#include "engine/material.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene_object.h"
#include "engine/ui.h"

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::views {

// Plays "am_Button_dianji_1" on pointer down and "am_Button_dianji_3" on pointer up while its
// button is enabled and interactable.
class ButtonAnimator : public engine::Component, public engine::IPointerDownHandler, public engine::IPointerUpHandler {
  HARBOR_COMPONENT(ButtonAnimator)
 public:
  std::string m_controller;                        // the animation controller's name
  engine::Ref<engine::SceneObject> m_animatorTrans;  // gets the animator; its own object when none

  void Start() override;
  void OnPointerDown();
  void OnPointerUp();
  void OnPointerDown(engine::PointerEventData&) override { OnPointerDown(); }
  void OnPointerUp(engine::PointerEventData&) override { OnPointerUp(); }
  engine::Animator* animator() const { return m_animator.get(); }

 private:
  void PlayIfPressable(const char* state);
  engine::Ref<engine::Animator> m_animator;
  engine::Ref<engine::Button> m_button;
};

// Material modifier of the image on its object: a sprite with an alpha split texture drawn with
// m_material is drawn with m_overrideMaterial instead.
class ETCImage : public engine::Component {
  HARBOR_COMPONENT(ETCImage)
 public:
  std::shared_ptr<engine::Material> m_material;
  std::shared_ptr<engine::Material> m_overrideMaterial;

  std::shared_ptr<engine::Material> GetModifiedMaterial(std::shared_ptr<engine::Material> baseMaterial);

 private:
  engine::Ref<engine::Image> m_image;
};

// State behaviour: leaving the state disables the animator.
class AnimatorClose : public engine::StateMachineBehaviour {
 public:
  void OnStateExit(engine::Animator& animator, const std::string& state) override;
};

class DestroySceneObject : public engine::Component {
  HARBOR_COMPONENT(DestroySceneObject)
 public:
  engine::Ref<engine::SceneObject> obj;
  void DestroyObject();
};

// Turns its object about y at 100 degrees a second.
class Rotate : public engine::Component {
  HARBOR_COMPONENT(Rotate)
 public:
  engine::Vec3 angle;
  void Start() override;
  void Update() override;
};

// Drags the main camera with the pointer: the camera moves against the pointer by the pointer's
// travel in world units (screen height ÷ 2 ÷ orthographic size pixels a unit).
class CameraDrag : public engine::Component,
                   public engine::IPointerDownHandler,
                   public engine::IDragHandler,
                   public engine::IPointerUpHandler {
  HARBOR_COMPONENT(CameraDrag)
 public:
  engine::Vec2 mStartTouchPos;
  engine::Vec3 mStartCameraPos;
  float mScreenFactor = 0;
  engine::Ref<engine::SceneObject> IslandInput;

  void Update() override;
  void OnPointerDown(engine::Vec2 position);
  void OnDrag(engine::Vec2 position);
  void OnPointerUp();
  void OnPointerDown(engine::PointerEventData& data) override { OnPointerDown(data.position); }
  void OnDrag(engine::PointerEventData& data) override { OnDrag(data.position); }
  void OnPointerUp(engine::PointerEventData&) override { OnPointerUp(); }
  void OnCloseInput();
};

void RegisterSmallBehaviours(engine::ComponentRegistry& registry);

}  // namespace harbor::views

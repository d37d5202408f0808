/*
 * Implements small, independent components that react to engine callbacks such as Start, Update
 * and pointer events. Those that need another component or object look it up or have it assigned,
 * and do nothing when it is absent. CameraDrag is the one with an order to keep: Update supplies
 * the scale, pointer down records the start, and drags are measured from that start until pointer
 * up clears it.
 */
#include "views/small_behaviours.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"

namespace harbor::views {

// ---- ButtonAnimator ----

void ButtonAnimator::Start() {
  m_button = sceneObject().GetComponent<engine::Button>();
  if (!m_button) {
    engine::Log::Info("[ButtonAnimator] Skip Button Animation");
    // Leaves m_animator unset as well, so later pointer events play nothing.
    return;
  }
  engine::SceneObject& target = m_animatorTrans ? *m_animatorTrans : sceneObject();
  m_animator = target.AddComponent<engine::Animator>();
  m_animator->runtimeAnimatorController = m_controller;
}

void ButtonAnimator::PlayIfPressable(const char* state) {
  // Checked on each event, so a button disabled between press and release does not play the
  // release state.
  if (m_button && m_button->enabled() && m_button->interactable && m_animator) m_animator->Play(state);
}

void ButtonAnimator::OnPointerDown() { PlayIfPressable("am_Button_dianji_1"); }
void ButtonAnimator::OnPointerUp() { PlayIfPressable("am_Button_dianji_3"); }

// ---- ETCImage ----

std::shared_ptr<engine::Material> ETCImage::GetModifiedMaterial(std::shared_ptr<engine::Material> baseMaterial) {
  // Looked up on first use and again for as long as no image is found.
  if (!m_image) m_image = sceneObject().GetComponent<engine::Image>();
  const bool splitAlpha = m_image && m_image->sprite && m_image->sprite->alphaTexture;
  // Any material other than m_material passes through unchanged, so an image with a custom
  // material keeps it.
  if (splitAlpha && baseMaterial && baseMaterial == m_material) return m_overrideMaterial;
  return baseMaterial;
}

// ---- AnimatorClose, DestroySceneObject, Rotate ----

void AnimatorClose::OnStateExit(engine::Animator& animator, const std::string&) { animator.SetEnabled(false); }

void DestroySceneObject::DestroyObject() {
  if (obj) engine::Engine::Get().Destroy(obj.get());
}

// Starts from the object's present rotation, so x and z keep their values while y turns.
void Rotate::Start() { angle = transform().eulerAngles(); }

void Rotate::Update() {
  // Scaled by frame time, so the speed does not depend on the frame rate: a 0.02 s frame adds 2
  // degrees.
  angle.y += 100 * engine::Engine::Get().time().deltaTime;
  transform().SetEulerAngles(angle);
}

// ---- CameraDrag ----

void CameraDrag::Update() {
  const engine::Camera* camera = engine::Camera::main();
  // Pixels per world unit: a 960-pixel screen with size 4.8 gives 480 / 4.8 = 100. A size of 0
  // would divide by zero, so the last factor is kept.
  if (camera && camera->orthographicSize != 0)
    mScreenFactor = static_cast<float>(engine::Engine::Get().app().screenHeight) * 0.5f / camera->orthographicSize;
}

void CameraDrag::OnPointerDown(engine::Vec2 position) {
  if (engine::Camera* camera = engine::Camera::main()) mStartCameraPos = camera->transform().position();
  mStartTouchPos = position;
}

void CameraDrag::OnDrag(engine::Vec2 position) {
  engine::Camera* camera = engine::Camera::main();
  // A zero start position means that no drag is under way, and a zero factor that Update has not
  // yet measured the screen.
  if (mStartTouchPos == engine::Vec2{} || !camera || mScreenFactor == 0) return;
  // Measured from the press and not from the previous event, so rounding does not build up. At 100
  // pixels per unit, dragging 50 pixels right moves the camera 0.5 units left.
  const engine::Vec2 moved = (position - mStartTouchPos) / mScreenFactor;
  camera->transform().SetPosition(
      {mStartCameraPos.x - moved.x, mStartCameraPos.y - moved.y, camera->transform().position().z});
}

void CameraDrag::OnPointerUp() {
  mStartTouchPos = {};
  mStartCameraPos = {};
}

void CameraDrag::OnCloseInput() {
  if (IslandInput) IslandInput->SetActive(false);
}

void RegisterSmallBehaviours(engine::ComponentRegistry& registry) {
  registry.Register<ButtonAnimator>()
      .Field("m_controller", &ButtonAnimator::m_controller)
      .Field("m_animatorTrans", &ButtonAnimator::m_animatorTrans);
  registry.Register<ETCImage>()
      .Field("m_material", &ETCImage::m_material)
      .Field("m_overrideMaterial", &ETCImage::m_overrideMaterial);
  registry.Register<DestroySceneObject>().Field("obj", &DestroySceneObject::obj);
  registry.Register<Rotate>();
  registry.Register<CameraDrag>().Field("IslandInput", &CameraDrag::IslandInput);
}

}  // namespace harbor::views

/*
 * Exercises small view components and transform helpers on a test engine, with objects built from
 * JSON templates or directly in code. Pointer events are delivered by hand through Execute, and
 * steps give components time to set up, advance or be destroyed. Each test then reads the result
 * from the engine's own state, such as positions, animator states and child counts. References
 * that turn empty show when an object is really gone.
 */
#include <gtest/gtest.h>

#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/event_system.h"
#include "engine/particle_system.h"
#include "engine/ui.h"
#include "views/element_views.h"
#include "views/game_object_pool.h"
#include "views/small_behaviours.h"
#include "views/transform_helpers.h"
#include "views/views_components.h"
#include "views_fixture.h"

namespace harbor::views {
namespace {

using engine::ExecuteEvents::Execute;

class BehavioursTest : public testing::ViewsFixture {
 protected:
  // Registers the view component types while the engine is being created, so that templates can
  // name them by type, such as "ButtonAnimator".
  void OnEngineCreated(engine::Engine& engine) override { RegisterViewComponents(engine.registry()); }
  // Sets only the position; everything else in the event keeps its default.
  engine::PointerEventData Pointer(engine::Vec2 position) {
    engine::PointerEventData data;
    data.position = position;
    return data;
  }
};

TEST_F(BehavioursTest, ButtonAnimator_PlaysItsStatesOnlyForAPressableButton) {
  const auto pressable = engine::Template::Parse(R"({"name": "Button", "components": [{"type": "Button"},
      {"type": "ButtonAnimator", "fields": {"m_controller": "ButtonController"}}]})", "Button");
  ASSERT_TRUE(pressable);
  engine::SceneObject& object = *eng().Instantiate(*pressable);
  auto* button = object.GetComponent<engine::Button>();
  auto* animated = object.GetComponent<ButtonAnimator>();
  ASSERT_TRUE(button && animated);
  // The animator is looked at only after a step, which gives the component time to set it up from
  // its controller field.
  Step(1);
  ASSERT_TRUE(animated->animator());
  EXPECT_EQ(animated->animator()->runtimeAnimatorController, "ButtonController");
  auto down = Pointer({1, 1});
  EXPECT_TRUE(Execute(&object, down, &engine::IPointerDownHandler::OnPointerDown));
  EXPECT_EQ(animated->animator()->currentState(), "am_Button_dianji_1");
  Execute(&object, down, &engine::IPointerUpHandler::OnPointerUp);
  EXPECT_EQ(animated->animator()->currentState(), "am_Button_dianji_3");
  button->interactable = false;
  // The state is still the one from the release above, so an unchanged name proves that the press
  // on a disabled button played nothing.
  Execute(&object, down, &engine::IPointerDownHandler::OnPointerDown);
  EXPECT_EQ(animated->animator()->currentState(), "am_Button_dianji_3");

  engine::SceneObject& plain = Create("NoButton");
  // The counter is made before the component, so that the message is caught whenever it is logged.
  testing::LogCounter log;
  auto* skipped = plain.AddComponent<ButtonAnimator>();
  Step(1);
  // Without a Button on the object the component creates no animator and says so once, instead of
  // failing.
  EXPECT_EQ(skipped->animator(), nullptr);
  EXPECT_EQ(log.Count("[ButtonAnimator] Skip Button Animation"), 1);
}

TEST_F(BehavioursTest, CameraDrag_MovesTheCameraByScreenPixelsAndIgnoresADragWithoutPress) {
  engine::SceneObject& cameraObject = Create("Camera");
  cameraObject.SetTag("MainCamera");
  cameraObject.transform().SetPosition({10, 20, -10});
  cameraObject.AddComponent<engine::Camera>()->orthographicSize = 5;
  // An orthographic size is half the view height, so size 5 shows 10 world units over 1000 pixels.
  eng().app().screenHeight = 1000;  // 100 pixels a world unit
  const auto inputSource = engine::Template::Parse(
      R"({"name": "IslandInput", "components": [{"type": "CameraDrag", "fields": {"IslandInput": {"ref": ""}}}]})", "IslandInput");
  ASSERT_TRUE(inputSource);
  engine::SceneObject& input = *eng().Instantiate(*inputSource);
  auto* drag = input.GetComponent<CameraDrag>();
  ASSERT_TRUE(drag->IslandInput.get() == &input);
  Step(1);
  auto move = Pointer({300, 300});
  // No press came before this drag, so there is no start point to measure from and the camera must
  // stay.
  Execute(&input, move, &engine::IDragHandler::OnDrag);
  EXPECT_EQ(cameraObject.transform().position(), (engine::Vec3{10, 20, -10}));
  auto press = Pointer({100, 100});
  Execute(&input, press, &engine::IPointerDownHandler::OnPointerDown);
  Execute(&input, move, &engine::IDragHandler::OnDrag);
  // The pointer went 200 pixels right and up, which is 2 units. The camera moves the opposite way,
  // from 10, 20 to 8, 18, so the scene follows the finger, and z stays.
  EXPECT_EQ(cameraObject.transform().position(), (engine::Vec3{8, 18, -10}));
  Execute(&input, move, &engine::IPointerUpHandler::OnPointerUp);
  // Moved by the test itself: after the release, another drag must not pull the camera away from
  // this new place.
  cameraObject.transform().SetPosition({0, 0, -10});
  Execute(&input, move, &engine::IDragHandler::OnDrag);
  EXPECT_EQ(cameraObject.transform().position(), (engine::Vec3{0, 0, -10}));
  // The reference field points at the component's own object, so closing the input deactivates the
  // object that receives the events.
  drag->OnCloseInput();
  EXPECT_FALSE(input.activeSelf());
}

TEST_F(BehavioursTest, SmallComponents_RotateSwapMaterialsCloseAnimatorsAndDestroy) {
  engine::SceneObject& spinner = Create("Spinner");
  spinner.transform().SetEulerAngles({10, 0, 0});
  spinner.AddComponent<Rotate>();
  Step(1);
  // The angle is read after a first step, so the difference below holds only the turn made during
  // Step(3).
  const float spun = spinner.transform().eulerAngles().y;
  Step(3);
  // With a zero frame time the next check would pass without any rotation.
  ASSERT_GT(eng().time().deltaTime, 0);
  EXPECT_NEAR(spinner.transform().eulerAngles().y - spun, 300 * eng().time().deltaTime, 1e-2);
  EXPECT_NEAR(spinner.transform().eulerAngles().x, 10, 1e-3);

  const auto imageSource = engine::Template::Parse(R"({"name": "Image", "components": [{"type": "Image"},
      {"type": "ETCImage", "fields": {"m_material": {"name": "Plain"}, "m_overrideMaterial": {"name": "AlphaSplit"}}}]})",
                                                   "Image");
  ASSERT_TRUE(imageSource);
  engine::SceneObject& imageObject = *eng().Instantiate(*imageSource);
  auto* image = imageObject.GetComponent<engine::Image>();
  auto* etc = imageObject.GetComponent<ETCImage>();
  // The two materials must differ, or the comparisons below couldn't tell which one came back.
  ASSERT_TRUE(etc->m_material && etc->m_overrideMaterial && etc->m_material != etc->m_overrideMaterial);
  auto other = std::make_shared<engine::Material>();
  image->sprite = testing::SolidSprite("plain", {1, 2, 3, 255});
  EXPECT_EQ(etc->GetModifiedMaterial(etc->m_material), etc->m_material);  // no alpha split
  image->sprite->alphaTexture = testing::SolidTexture(4, 4, {255, 0, 0, 255});
  // The override is used only when the sprite has a separate alpha texture and the material passed
  // in is the component's own; any other material passes through unchanged.
  EXPECT_EQ(etc->GetModifiedMaterial(etc->m_material), etc->m_overrideMaterial);
  EXPECT_EQ(etc->GetModifiedMaterial(other), other);

  auto* animator = Create("Animated").AddComponent<engine::Animator>();
  animator->AddBehaviour("Open", std::make_shared<AnimatorClose>());
  animator->Play("Open");
  // Entering the state that carries the behaviour leaves the animator on; leaving it for another
  // state switches it off.
  EXPECT_TRUE(animator->enabled());
  animator->Play("Idle");
  EXPECT_FALSE(animator->enabled());

  const auto destroyerSource = engine::Template::Parse(R"({"name": "Destroyer", "components": [
      {"type": "DestroySceneObject", "fields": {"obj": {"ref": "Doomed"}}}], "children": [{"name": "Doomed"}]})",
                                                       "Destroyer");
  ASSERT_TRUE(destroyerSource);
  engine::SceneObject& destroyerObject = *eng().Instantiate(*destroyerSource);
  auto* destroyer = destroyerObject.GetComponent<DestroySceneObject>();
  // The child is watched through a reference that turns empty on destruction, and its test comes
  // after a step because objects are not gone at once.
  engine::Ref<engine::SceneObject> watched = &destroyerObject.transform().Find("Doomed")->sceneObject();
  ASSERT_TRUE(watched && destroyer->obj == watched);
  destroyer->DestroyObject();
  Step(1);
  EXPECT_FALSE(watched);
}

TEST_F(BehavioursTest, TransformHelpers_ChangeOneCoordinateAndKeepTheRest) {
  engine::SceneObject& parent = Create("Parent");
  parent.transform().SetPosition({1, 1, 1});
  engine::SceneObject& child = parent.transform().AddChild(std::make_unique<engine::SceneObject>("Child"));
  engine::Transform& t = child.transform();
  // The helper sets world coordinates. With the parent at 1, 1, 1, a world position of 5, 6, 1 is
  // 4, 5, 0 locally.
  TransformExt::SetPosXY(t, 5, 6);
  EXPECT_EQ(t.position(), (engine::Vec3{5, 6, 1}));
  EXPECT_EQ(t.localPosition(), (engine::Vec3{4, 5, 0}));
  // This one works on the local position: local z 3 plus the parent's 1 gives world z 4.
  TransformExt::SetLocalPosZ(t, 3);
  EXPECT_EQ(t.position(), (engine::Vec3{5, 6, 4}));
  // One value goes to both x and y, while z keeps its scale.
  TransformExt::SetLocalScaleXY(t, 2);
  EXPECT_EQ(t.localScale(), (engine::Vec3{2, 2, 1}));
  TransformExt::SetLocalScaleY(t, 3);
  EXPECT_EQ(t.localScale(), (engine::Vec3{2, 3, 1}));

  t.SetLocalEulerAngles({30, 0, 0});
  TransformExt::SetLocalRotationZ(t, 45);
  // Angles are compared with a tolerance because they may come back slightly changed by rounding.
  EXPECT_NEAR(t.localEulerAngles().x, 30, 1e-3);  // the tilt stays
  EXPECT_NEAR(t.localEulerAngles().z, 45, 1e-3);

  float x = 0, y = 0, z = 0;
  SceneObjectExtention::SetPos(child, 7, 8, 9);
  // The three coordinates come back through reference parameters.
  SceneObjectExtention::GetPos(child, x, y, z);
  EXPECT_EQ((engine::Vec3{x, y, z}), (engine::Vec3{7, 8, 9}));

  auto texture = testing::SolidTexture(2, 2, {9, 8, 7, 255});
  auto png = SceneObjectExtention::EncodeToPNGData(*texture);
  ASSERT_TRUE(png);
  // PNG is lossless, so decoding the encoded bytes must give back exactly the same pixels.
  EXPECT_EQ(engine::Texture2D::DecodePng(*png, "back")->pixels, texture->pixels);
}

TEST_F(BehavioursTest, ChildRemoval_DestroysEveryChildAndIsNullSeesIt) {
  engine::SceneObject& holder = Create("Holder");
  std::vector<engine::Ref<engine::SceneObject>> children;
  for (int i = 0; i < 3; ++i)
    children.emplace_back(&holder.transform().AddChild(std::make_unique<engine::SceneObject>("c" + std::to_string(i))));
  SceneObjectExtention::RemoveChildren(holder);
  // Removal has two stages: the children leave the parent at once but exist until the next step.
  // IsNull already reports them as gone in between, when a plain reference test would not yet.
  EXPECT_EQ(holder.transform().childCount(), 0);  // detached at once
  EXPECT_TRUE(SceneObjectExtention::IsNull(children[0]));  // being destroyed
  Step(1);
  for (const auto& child : children) EXPECT_FALSE(child);

  for (int i = 0; i < 2; ++i) holder.transform().AddChild(std::make_unique<engine::SceneObject>("d"));
  TransformExt::DestroyAllChildren(holder.transform());
  // Here the child count is checked only after a step, so nothing is claimed about it right after
  // the call.
  Step(1);
  EXPECT_EQ(holder.transform().childCount(), 0);
  // A reference that never pointed at anything counts as null too, so callers need no separate
  // test for it.
  EXPECT_TRUE(SceneObjectExtention::IsNull(engine::Ref<engine::SceneObject>{}));
}

TEST_F(BehavioursTest, EffectPlayer_PlaysTheEncodedEffectUnderItsParentAndReturnsItWhenStopped) {
  // The effect is short and doesn't loop, so it can finish within the limited number of steps
  // below.
  m_loader.AddTemplate("Sparkle", R"({"name": "Sparkle", "components": [
      {"type": "ParticleSystem", "fields": {"duration": 0.05, "loop": false, "startLifetime": 0.05}}]})");
  // The pool must be set up before the player runs, since the finished effect is expected to be
  // parked there.
  Create("Pool").AddComponent<GameObjectPool>()->Init();
  // The player as its template configures it: four effects, three parents.
  const auto effects = engine::Template::Parse(R"({"name": "Effects", "components": [{"type": "ElementEffectPlayer",
      "fields": {"effectAssets": ["a", "b", "c", "Sparkle"],
                 "EffectParents": [{"ref": "Parent0"}, {"ref": "Parent1"}, {"ref": "Parent2"}]}}],
      "children": [{"name": "Parent0"}, {"name": "Parent1"}, {"name": "Parent2"}]})", "Effects");
  ASSERT_TRUE(effects);
  auto* player = eng().Instantiate(*effects)->GetComponent<ElementEffectPlayer>();
  ASSERT_TRUE(player);
  ASSERT_EQ(player->EffectParents.size(), 3u);
  EXPECT_EQ(player->EffectParents[2]->name(), "Parent2");
  // The code is the parent index times 100 plus the effect index: 203 is parent 2 and effect 3,
  // while 905 would be parent 9 and effect 5, both past the end of their lists.
  player->PlayEffect(203);  // effect 3 under parent 2
  player->PlayEffect(905);  // no such parent or effect: nothing
  Step(1);
  // Exactly one running effect shows that the out-of-range code added nothing.
  ASSERT_EQ(player->runningCount(), 1u);
  ASSERT_EQ(player->EffectParents[2]->transform().childCount(), 1);
  engine::SceneObject& sparkle = player->EffectParents[2]->transform().GetChild(0).sceneObject();
  EXPECT_EQ(sparkle.name(), "Sparkle");
  EXPECT_TRUE(sparkle.GetComponent<engine::ParticleSystem>()->isPlaying());
  EXPECT_EQ(m_loader.loadCounts["Sparkle"], 1);
  // The loop stops as soon as the effect ends, and its limit of 30 turns a stuck effect into a
  // failed check instead of a hang.
  for (int i = 0; i < 30 && player->runningCount() > 0; ++i) Step(1);
  EXPECT_EQ(player->runningCount(), 0u);
  // The pool files the object under its asset name, so a later request for the same effect can
  // find it.
  EXPECT_EQ(GameObjectPool::Instance->parkedCount({"Sparkle"}), 1u);  // parked, not destroyed
}

}  // namespace
}  // namespace harbor::views

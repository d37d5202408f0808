/*
 * Checks movement along Bezier curves and camera-based culling by advancing frames with Step and
 * reading positions, active flags and callbacks. BezierMoveManager keeps one record per flight and
 * moves the object from the next frame on, while BezierMove2D is a component that places its own
 * object at the start immediately. The culling controllers place spheres that are tested against
 * the main camera during a frame, so a camera move shows its effect only after a Step. SceneCamera
 * instead answers a viewport question directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/camera.h"
#include "engine/renderer.h"
#include "engine/template.h"
#include "views/bezier_move.h"
#include "views/cull_group_controller.h"
#include "views/views_components.h"
#include "views_fixture.h"

namespace harbor::views {
namespace {

// The mover starts at z = 5, a value the two-dimensional curves never mention, so a flight that
// overwrote z would show up in the position checks.
class BezierTest : public testing::ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    m_manager = Create("Movers").AddComponent<BezierMoveManager>();
    m_mover = &Create("Mover");
    m_mover->transform().SetPosition({0, 0, 5});
  }
  // A flight from (0, 0) to (4, 0) with controls (0, 2) and (4, 2) over 1 s.
  void Fly(bool sin, std::function<void()> done = nullptr) {
    m_manager->MoveTo(m_mover, {0, 0}, {4, 0}, 1, {0, 2}, {4, 2}, true, sin, std::move(done));
  }
  BezierMoveManager* m_manager = nullptr;
  engine::SceneObject* m_mover = nullptr;
};

TEST_F(BezierTest, Flight_PassesTheCurvePointOfItsEasedProgressAndKeepsZ) {
  // The same curve as Fly uses, kept here so that the eased flight can be compared with Evaluate.
  BezierConfig curve;
  curve.from = {0, 0};
  curve.to = {4, 0};
  curve.control1 = {0, 2};
  curve.control2 = {4, 2};
  Fly(false);
  EXPECT_EQ(m_mover->transform().position(), (engine::Vec3{0, 0, 5}));  // moves from the next frame
  // Thirty frames add up to 0.5 s of the 1 s flight. At t = 0.5 the cubic weights are 1, 3, 3 and
  // 1 eighths, so x = (3 * 4 + 4) / 8 = 2 and y = (3 * 2 + 3 * 2) / 8 = 1.5.
  Step(30, 0.5 / 30);
  engine::Vec3 p = m_mover->transform().position();
  EXPECT_NEAR(p.x, 2, 1e-4);
  EXPECT_NEAR(p.y, 1.5, 1e-4);
  EXPECT_EQ(p.z, 5);
  // Starting a flight does not replace one already running, so the half-finished record has to go
  // or two flights would move the same object.
  m_manager->Cancel(m_mover);

  Fly(true);
  Step(30, 0.5 / 30);
  // acos(-1) is pi, so the eased progress is sin(pi / 4), about 0.707 instead of 0.5, which puts
  // the mover near (3.17, 1.24).
  const engine::Vec2 eased = curve.Evaluate(std::sin(std::acos(-1.0f) / 4));
  p = m_mover->transform().position();
  EXPECT_NEAR(p.x, eased.x, 1e-4);
  EXPECT_NEAR(p.y, eased.y, 1e-4);
}

TEST_F(BezierTest, FrameBeyondTheEnd_LandsExactlyOnTheEndAndCallsBackOnce) {
  int calls = 0;
  Fly(false, [&] { ++calls; });
  Step(1, 0.9);  // capped at a third of a second a frame
  // Progress runs 0.33, 0.63, 0.93, 1.23: the third of these frames passes the end. The fourth
  // checks that the callback does not fire again.
  Step(4, 0.3);
  EXPECT_EQ(m_mover->transform().position(), (engine::Vec3{4, 0, 5}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m_manager->count(), 0);
}

TEST_F(BezierTest, CancelAndDestroyedObjects_DropRecordsWithoutCallbacks) {
  int calls = 0;
  Fly(false, [&] { ++calls; });
  Fly(false, [&] { ++calls; });
  // Two flights of one object are two records, and the single Cancel below must remove both.
  EXPECT_EQ(m_manager->count(), 2);
  engine::Vec3 a, b, c, d;
  EXPECT_TRUE(m_manager->GetBezier(1, a, b, c, d));
  // The third output is the first control point, given the mover's z of 5.
  EXPECT_EQ(c, (engine::Vec3{0, 2, 5}));
  m_manager->Cancel(m_mover);
  EXPECT_EQ(m_manager->count(), 0);
  // An index out of range returns false and also zeroes the outputs, which still held the values
  // of the earlier successful call.
  EXPECT_FALSE(m_manager->GetBezier(-1, a, b, c, d));
  EXPECT_EQ(a, engine::Vec3{});
  EXPECT_EQ(d, engine::Vec3{});

  Fly(false, [&] { ++calls; });
  // The manager has to notice by itself that its object is gone; nobody calls Cancel here.
  eng().Destroy(m_mover);
  Step(3);
  EXPECT_EQ(m_manager->count(), 0);
  EXPECT_EQ(calls, 0);
}

TEST_F(BezierTest, Move2D_StartsAtFromInLocalSpaceAndArrivesOnce) {
  engine::SceneObject& parent = Create("Parent");
  parent.transform().SetPosition({10, 0, 0});
  auto* move = m_mover->AddComponent<BezierMove2D>();
  m_mover->transform().SetParent(&parent.transform(), true);
  // The control points coincide with the ends, which makes the path a straight line along y = 1.
  BezierConfig config;
  config.from = {1, 1};
  config.to = {3, 1};
  config.control1 = {1, 1};
  config.control2 = {3, 1};
  int arrived = 0;
  move->MoveTo(config, 0.5f, [&] { ++arrived; });
  // The parent sits at x = 10, so treating the start as a world position would give a local x of
  // -9. The object is also placed before any frame runs, unlike a flight of the manager.
  EXPECT_EQ(m_mover->transform().localPosition(), (engine::Vec3{1, 1, 5}));
  Step(40);
  EXPECT_EQ(m_mover->transform().localPosition(), (engine::Vec3{3, 1, 5}));
  EXPECT_EQ(arrived, 1);
  EXPECT_FALSE(move->running());
}

class CullTest : public testing::ViewsFixture {
 protected:
  // Registration lets templates name the view components by type, which the
  // MultipleCullGroupController test depends on.
  void OnEngineCreated(engine::Engine& engine) override { RegisterViewComponents(engine.registry()); }
  // The square target with orthographic size 5 shows 5 units to each side of the camera, so an
  // object at x = 20 is well outside until the camera follows it. Controllers find the camera
  // through its MainCamera tag.
  engine::Camera* AddMainCamera() {
    engine::SceneObject& object = Create("Camera");
    object.SetTag("MainCamera");
    object.transform().SetPosition({0, 0, -10});
    auto* camera = object.AddComponent<engine::Camera>();
    camera->orthographicSize = 5;
    camera->targetWidth = camera->targetHeight = 100;
    return camera;
  }
};

TEST_F(CullTest, Controller_WithoutCameraWaitsThenHidesAndShowsItsObject) {
  engine::SceneObject& object = Create("House");
  auto* cull = object.AddComponent<CullGroupController>();
  // Without a camera Init sets up no group and leaves the object shown, and it can be called again
  // later.
  cull->Init();
  EXPECT_EQ(cull->group(), nullptr);
  EXPECT_TRUE(object.activeSelf());

  engine::Camera* camera = AddMainCamera();
  // The position is set before Init because the sphere is placed then and does not follow the
  // object.
  object.transform().SetPosition({20, 0, 0});
  cull->Init();
  ASSERT_NE(cull->group(), nullptr);
  Step(1);
  EXPECT_FALSE(object.activeSelf());
  // The object is inactive at this point, so visibility changes must reach the controller even
  // while its own object is switched off.
  camera->transform().SetPosition({20, 0, -10});
  Step(1);
  EXPECT_TRUE(object.activeSelf());
  object.transform().SetPosition({-20, 0, 0});
  Step(1);
  EXPECT_TRUE(object.activeSelf());  // nothing moves the sphere but UpdatePos
  cull->UpdatePos();
  Step(1);
  EXPECT_FALSE(object.activeSelf());
}

TEST_F(CullTest, Controller_KeepsAnObjectWithARunningAnimatorActive) {
  AddMainCamera();
  engine::SceneObject& object = Create("Windmill");
  object.AddComponent<engine::Animator>();
  auto* cull = object.AddComponent<CullGroupController>();
  object.transform().SetPosition({20, 0, 0});
  Step(1);
  cull->Init();
  Step(2);
  EXPECT_TRUE(object.activeSelf());
}

TEST_F(CullTest, AutoSize_FitsTheSmallestCircleAroundTheRenderers) {
  struct Case {
    const char* name;
    std::vector<engine::Vec2> extents;  // one square sprite renderer per entry, at the origin
    bool fits;
    float radius;
  };
  // The radius reaches the farthest box corner from the centre. For the two boxes that is sqrt(1 +
  // 9) = sqrt(10); the corner of their joint bounds would give sqrt(4 + 9) = sqrt(13), which is
  // too large.
  const Case cases[] = {{"a 4 x 2 box", {{2, 1}}, true, std::sqrt(5.0f)},
                        {"only indicate", {}, false, 1},
                        {"two boxes", {{2, 1}, {1, 3}}, true, std::sqrt(10.0f)}};
  for (const Case& c : cases) {
    engine::SceneObject& object = Create(c.name);
    object.transform().SetPosition({0, 0, 3});
    auto* cull = object.AddComponent<CullGroupController>();
    // A child named "indicate" is ignored. Were this 2-unit sprite counted, the radius would be
    // sqrt(2) and the result true.
    if (c.extents.empty()) {
      engine::SceneObject& child = object.transform().AddChild(std::make_unique<engine::SceneObject>("indicate"));
      child.AddComponent<engine::SpriteRenderer>()->sprite = testing::SolidSprite("s", {0, 0, 0, 255}, 2);
    }
    for (engine::Vec2 e : c.extents) {
      engine::SceneObject& child = object.transform().AddChild(std::make_unique<engine::SceneObject>("part"));
      child.SetActive(false);  // inactive renderers count too
      // Four pixels at one pixel a unit make a 4-unit square, so a scale of e / 2 gives a box of
      // 2e, with e as its half size.
      auto sprite = engine::Sprite::Create(testing::SolidTexture(4, 4, {0, 0, 0, 255}), {0, 0, 4, 4}, {0.5f, 0.5f}, 1);
      child.AddComponent<engine::SpriteRenderer>()->sprite = sprite;
      child.transform().SetLocalScale({e.x / 2, e.y / 2, 1});
    }
    EXPECT_EQ(cull->AutoSize(), c.fits) << c.name;
    EXPECT_NEAR(cull->Radius, c.radius, 1e-4) << c.name;
    if (c.fits) {
      // The offset cancels the object's z of 3.
      EXPECT_EQ(cull->Offset, (engine::Vec3{0, 0, -3})) << c.name;
    }
  }
}

TEST_F(CullTest, MultipleController_ReportsEachSphereByIndexUntilCleared) {
  engine::Camera* camera = AddMainCamera();
  const auto source = engine::Template::Parse(
      R"({"name": "Trees", "components": [{"type": "MultipleCullGroupController", "fields": {"Radius": 0.5}}]})", "Trees");
  ASSERT_TRUE(source);
  auto* multi = eng().Instantiate(*source)->GetComponent<MultipleCullGroupController>();
  multi->AddBoundingSphere(0, 0, 0);
  // Indices follow the order of adding, so this sphere reports as 1.
  multi->AddBoundingSphere(30, 0, 0);
  std::vector<std::pair<int, bool>> events;
  multi->Apply([&](int index, bool visible) { events.emplace_back(index, visible); });
  multi->AddBoundingSphere(1, 0, 0);  // counts only from the next Apply
  Step(1);
  // Sphere 1 starts out of view and reports nothing: only a change is reported, and not being
  // visible is the starting state.
  EXPECT_EQ(events, (std::vector<std::pair<int, bool>>{{0, true}}));
  camera->transform().SetPosition({30, 0, -10});
  Step(1);
  EXPECT_EQ(events, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}, {1, true}}));
  // Moving back would bring sphere 0 into view again, so an unchanged event count shows that the
  // callback is disconnected.
  multi->Clear();
  camera->transform().SetPosition({0, 0, -10});
  Step(1);
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(CullTest, SceneCamera_TestsViewportEdgesInclusively) {
  // The static test needs a live SceneCamera component and answers false without one, both before
  // it is added and after it is destroyed.
  EXPECT_FALSE(SceneCamera::IsInViewport({0, 0, 0}));
  engine::Camera* camera = AddMainCamera();
  camera->sceneObject().AddComponent<SceneCamera>();
  EXPECT_TRUE(SceneCamera::IsInViewport({5, 0, 0}));   // right edge
  EXPECT_TRUE(SceneCamera::IsInViewport({0, -5, -50}));  // depth plays no part
  EXPECT_FALSE(SceneCamera::IsInViewport({5.01f, 0, 0}));
  eng().Destroy(&camera->sceneObject());
  Step(1);
  EXPECT_FALSE(SceneCamera::IsInViewport({0, 0, 0}));
}

}  // namespace
}  // namespace harbor::views

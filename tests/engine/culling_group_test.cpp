/*
 * Checks which bounding spheres a CullingGroup reports as seen by its camera, and what happens
 * when a handler changes the group in the middle of a pass. SetUp places the camera and sends the
 * group's events to m_events. A test then hands over an array and a count, runs passes through
 * Step or Cull, and reads the events and IsVisible. The arrays belong to the tests and have to
 * outlive the passes over them.
 */
#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/culling_group.h"
#include "support/engine_fixture.h"

namespace harbor::engine {
namespace {

class CullingGroupTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    SceneObject& cam = eng().CreateScene("World").CreateObject("Camera");
    cam.transform().SetPosition({0, 0, -10});
    m_camera = cam.AddComponent<Camera>();
    m_camera->orthographicSize = 5;
    m_camera->targetWidth = 100;
    m_camera->targetHeight = 100;  // view: x and y in [-5, 5]
    m_group = std::make_unique<CullingGroup>();
    m_group->targetCamera = m_camera;
    m_group->onStateChanged = [this](const CullingGroupEvent& e) { m_events.push_back(e); };
  }
  Camera* m_camera = nullptr;
  std::unique_ptr<CullingGroup> m_group;
  std::vector<CullingGroupEvent> m_events;
};

TEST_F(CullingGroupTest, Frames_ReportSpheresEnteringAndLeavingTheView) {
  // The view ends at x = 5. The second sphere reaches back to 4.5 and counts as visible, while the
  // third reaches only 6. The last lies behind the camera at z = -10.
  BoundingSphere spheres[] = {{{0, 0, 0}, 1}, {{5.5f, 0, 0}, 1}, {{7, 0, 0}, 1}, {{0, 0, -20}, 1}};
  m_group->SetBoundingSpheres(spheres);
  m_group->SetBoundingSphereCount(4);
  EXPECT_FALSE(m_group->IsVisible(0));  // nothing tested yet
  Step(1);
  ASSERT_EQ(m_events.size(), 2u);  // the sphere behind the camera and the one beyond the edge stay out
  EXPECT_EQ(m_events[0].index, 0);
  EXPECT_TRUE(m_events[0].hasBecomeVisible());
  EXPECT_EQ(m_events[1].index, 1);  // overlaps the edge
  EXPECT_FALSE(m_group->IsVisible(2));
  m_events.clear();
  spheres[0].position = {20, 0, 0};  // the group reads the caller's array
  Step(1);
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_TRUE(m_events[0].hasBecomeInvisible());
  Step(2);
  EXPECT_EQ(m_events.size(), 1u);  // no change, no report
}

TEST_F(CullingGroupTest, Perspective_TestsAgainstTheSidePlanes) {
  m_camera->orthographic = false;
  m_camera->fieldOfView = 90;  // half extent equals the distance
  // At distance 10 the side plane passes x = 10 at 45 degrees. The sphere at 11 is 1 / 1.414 =
  // 0.71 outside it, more than its radius of 0.5.
  BoundingSphere spheres[] = {{{9, 0, 0}, 0.5f}, {{11, 0, 0}, 0.5f}, {{10.6f, 0, 0}, 0.5f}};
  m_group->SetBoundingSpheres(spheres);
  m_group->SetBoundingSphereCount(3);
  m_group->Cull();
  EXPECT_TRUE(m_group->IsVisible(0));
  EXPECT_FALSE(m_group->IsVisible(1));
  EXPECT_TRUE(m_group->IsVisible(2));  // 0.42 outside the plane, radius 0.5
}

TEST_F(CullingGroupTest, DisposeFromTheCallback_StopsReportingAtOnce) {
  BoundingSphere spheres[] = {{{0, 0, 0}, 1}, {{1, 0, 0}, 1}};
  m_group->SetBoundingSpheres(spheres);
  m_group->SetBoundingSphereCount(2);
  m_group->onStateChanged = [this](const CullingGroupEvent& e) {
    m_events.push_back(e);
    // Destroys the group while its own handler is running, so the event is stored first and
    // nothing comes after.
    m_group.reset();
  };
  Step(3);
  EXPECT_EQ(m_events.size(), 1u);
}

TEST_F(CullingGroupTest, HandlerReplacingTheArray_TestsTheRestOfThePassAgainstTheNewOne) {
  BoundingSphere first[] = {{{0, 0, 0}, 1}, {{20, 0, 0}, 1}, {{0, 0, 0}, 1}};
  BoundingSphere second[] = {{{0, 0, 0}, 1}, {{0, 0, 0}, 1}, {{20, 0, 0}, 1}};
  m_group->SetBoundingSpheres(first);
  m_group->SetBoundingSphereCount(3);
  m_group->onStateChanged = [&](const CullingGroupEvent& e) {
    m_events.push_back(e);
    // Swaps the array after sphere 0, so spheres 1 and 2 are tested where the second array has
    // them.
    if (e.index == 0) m_group->SetBoundingSpheres(second);
  };
  m_group->Cull();
  // Sphere 1 is out in the first array and in view in the second; sphere 2 the other way round.
  ASSERT_EQ(m_events.size(), 2u);
  EXPECT_EQ(m_events[1].index, 1);
  EXPECT_TRUE(m_group->IsVisible(1));
  EXPECT_FALSE(m_group->IsVisible(2));
}

TEST_F(CullingGroupTest, HandlerShrinkingTheCount_EndsThePassAtTheNewCount) {
  BoundingSphere spheres[] = {{{0, 0, 0}, 1}, {{1, 0, 0}, 1}, {{2, 0, 0}, 1}};
  m_group->SetBoundingSpheres(spheres);
  m_group->SetBoundingSphereCount(3);
  m_group->onStateChanged = [&](const CullingGroupEvent& e) {
    m_events.push_back(e);
    // Sphere 0 is reported first, and the count of 1 then ends the pass before sphere 1, although
    // that one is in view.
    m_group->SetBoundingSphereCount(1);
  };
  m_group->Cull();
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_FALSE(m_group->IsVisible(1));
}

}  // namespace
}  // namespace harbor::engine

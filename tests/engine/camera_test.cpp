// Camera conversions: world, viewport and screen points round-trip, and rays go where a player's
// touch would pick, for orthographic and perspective cameras.
#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "support/engine_fixture.h"

namespace harbor::engine {
namespace {

class CameraTest : public harbor::testing::EngineFixture {
 protected:
  // Creates the scene on first use and returns the same one afterwards, so objects made by a test
  // and by MakeCamera share it.
  Scene& scene() { return m_scene ? *m_scene : *(m_scene = &eng().CreateScene("Cameras")); }
  Scene* m_scene = nullptr;

  Camera& MakeCamera(bool orthographic) {
    eng().app().screenWidth = 1080;
    eng().app().screenHeight = 1920;
    SceneObject& object = scene().CreateObject("Main Camera");
    // Camera::main() finds the camera by this tag.
    object.SetTag("MainCamera");
    object.transform().SetPosition({2, 3, -10});
    Camera* camera = object.AddComponent<Camera>();
    camera->orthographic = orthographic;
    camera->orthographicSize = 4.8f;
    return *camera;
  }
};

void ExpectNear(Vec3 actual, Vec3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3f);
  EXPECT_NEAR(actual.y, expected.y, 1e-3f);
  EXPECT_NEAR(actual.z, expected.z, 1e-3f);
}

TEST_F(CameraTest, Orthographic_MapsItsViewOntoTheScreen) {
  Camera& camera = MakeCamera(true);
  EXPECT_EQ(Camera::main(), &camera);
  // The camera sees 4.8 units above and below its centre, 4.8 * 1080 / 1920 to either side.
  ExpectNear(camera.WorldToViewportPoint({2, 3, 0}), {0.5f, 0.5f, 10});
  // The half width is 4.8 * 1080 / 1920 = 2.7, so this point is the top right corner of the view.
  // Its z of 10 is the distance from the camera at z = -10.
  ExpectNear(camera.WorldToScreenPoint({2 + 2.7f, 3 + 4.8f, 0}), {1080, 1920, 10});
  ExpectNear(camera.ScreenToWorldPoint({0, 0, 10}), {2 - 2.7f, 3 - 4.8f, 0});
  const Ray ray = camera.ScreenPointToRay({540, 960, 0});
  ExpectNear(ray.direction, {0, 0, 1});
  // The ray starts on the near plane, not at the camera, so the way to z = 0 is shorter than 10 by
  // nearClipPlane.
  ExpectNear(ray.GetPoint(10 - camera.nearClipPlane), {2, 3, 0});
}

TEST_F(CameraTest, Perspective_RoundTripsAndRaysSpreadFromTheEye) {
  Camera& camera = MakeCamera(false);
  // The points lie 15, 30 and 11 units in front of the camera, off its axis, so an error in the
  // perspective divide would show.
  for (Vec3 world : {Vec3{2, 3, 5}, Vec3{-1, 7, 20}, Vec3{4, -2, 1}}) {
    const Vec3 screen = camera.WorldToScreenPoint(world);
    ExpectNear(camera.ScreenToWorldPoint(screen), world);
    const Ray ray = camera.ScreenPointToRay(screen);
    const Vec3 toWorld = world - ray.origin;
    ExpectNear(ray.direction, toWorld / toWorld.Length());
  }
}

TEST_F(CameraTest, DisabledCamera_IsNoLongerMainAndCamerasSortByDepth) {
  Camera& first = MakeCamera(true);
  SceneObject& other = scene().CreateObject("UI Camera");
  Camera* ui = other.AddComponent<Camera>();
  ui->depth = -1;
  // Enabling inserts by depth, so re-enable after changing it.
  ui->SetEnabled(false);
  ui->SetEnabled(true);
  ASSERT_EQ(Camera::allCameras().size(), 2u);
  // The list runs from the lowest depth up, which puts -1 first.
  EXPECT_EQ(Camera::allCameras().front(), ui);
  first.SetEnabled(false);
  // The UI camera is still enabled but has no tag, so it does not step in as main.
  EXPECT_EQ(Camera::main(), nullptr);
}

}  // namespace
}  // namespace harbor::engine

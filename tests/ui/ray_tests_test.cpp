// Ray tests for scripts: 3D boxes and spheres, 2D shapes within the XY plane and 2D shapes met by
// a 3D ray, each answering the nearest hit within the distance and layer mask.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/collider2d.h"
#include "engine/physics.h"
#include "support/engine_fixture.h"
#include "ui/raycast_with_hit.h"

namespace harbor::ui {
namespace {

using engine::Ray;
using engine::Vec2;
using engine::Vec3;

// The tolerance is absolute, in world units, and suits the small coordinates used here.
constexpr float kTolerance = 1e-4f;
// All bits of -1 are set, so the mask lets every layer through.
constexpr int kAll = -1;

class RayTestsTest : public harbor::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    m_scene = &eng().CreateScene("World");
    eng().SetActiveScene(*m_scene);
  }
  // Callers add the collider to the returned object afterwards, when position and layer are
  // already set.
  engine::SceneObject& Place(const std::string& name, Vec3 position, int layer = 0) {
    engine::SceneObject& object = m_scene->CreateObject(name);
    object.transform().SetPosition(position);
    object.SetLayer(layer);
    return object;
  }
  engine::Scene* m_scene = nullptr;
};

// Compares each component by itself, so a failure shows which axis is off; the text names the
// case.
void ExpectNear(Vec3 actual, Vec3 expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

TEST_F(RayTestsTest, Raycast3D_NearestShapeWithPointNormalAndDistance) {
  engine::SceneObject& box = Place("Box", {0, 0, 10});
  // Two units deep around z 10, so the faces lie at 9 and 11; the sphere below has its nearest
  // point at 5 - 1 = 4 and hides the box only from rays close to the axis.
  box.AddComponent<engine::BoxCollider>()->size = {4, 4, 2};
  engine::SceneObject& sphere = Place("Sphere", {0, 0, 5});
  sphere.AddComponent<engine::SphereCollider>()->radius = 1;
  // Turned 90 degrees about y and stretched: its local x (2 wide after scaling) lies along
  // world z, its local z along world x.
  engine::SceneObject& slab = Place("Slab", {5, 0, 0});
  // Turned, the slab reaches from x 4.5 to 5.5. If the turn were ignored, the stretched side would
  // lie along x and the ray would meet it at 4 instead.
  slab.transform().SetEulerAngles({0, 90, 0});
  slab.transform().SetLocalScale({2, 1, 1});
  slab.AddComponent<engine::BoxCollider>();

  struct Case {
    const char* name;
    Ray ray;
    const engine::SceneObject* object;
    Vec3 point;
    Vec3 normal;
  };
  const Case cases[] = {
      {"sphere in front of the box", {{0, 0, 0}, {0, 0, 1}}, &sphere, {0, 0, 4}, {0, 0, -1}},
      {"box from behind", {{0, 0, 20}, {0, 0, -1}}, &box, {0, 0, 11}, {0, 0, 1}},
      {"box beside the sphere", {{1.5f, 0, 0}, {0, 0, 1}}, &box, {1.5f, 0, 9}, {0, 0, -1}},
      {"turned, stretched box from the side", {{0, 0, 0.5f}, {1, 0, 0}}, &slab, {4.5f, 0, 0.5f}, {-1, 0, 0}},
      {"a direction of any length", {{0, 0, 0}, {0, 0, 7}}, &sphere, {0, 0, 4}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    const engine::RaycastHit hit = RaycastWithHit::Raycast(c.ray);
    ASSERT_TRUE(hit) << c.name;
    EXPECT_EQ(&hit.collider->sceneObject(), c.object) << c.name;
    ExpectNear(hit.point, c.point, c.name);
    ExpectNear(hit.normal, c.normal, c.name);
    // The distance is measured in world units from the origin, not in multiples of the direction:
    // the direction of length 7 still gives 4.
    EXPECT_NEAR(hit.distance, (hit.point - c.ray.origin).Length(), kTolerance) << c.name;
  }

  // Misses: past the side, pointing away, starting inside, and no direction at all.
  for (const Ray& ray : {Ray{{3, 3, 0}, {0, 0, 1}}, Ray{{0, 0, 0}, {0, 0, -1}}, Ray{{0, 0, 10}, {0, 0, 1}},
                         Ray{{0, 0, 0}, {0, 0, 0}}}) {
    // A 3D ray that starts inside a box does not report that box, unlike the 2D test in the plane,
    // which answers distance 0.
    EXPECT_FALSE(RaycastWithHit::RaycastWithLengthAndLayerMask(ray, 100, kAll)) << ray.origin.z;
  }
}

// The mask picks which colliders can stop the ray at all: with only layer 8 allowed it passes
// through the nearer sphere and reaches the box behind.
TEST_F(RayTestsTest, Raycast3D_LengthLayerMaskAndLifetimeOfColliders) {
  engine::SceneObject& near = Place("Near", {0, 0, 5}, 3);
  near.AddComponent<engine::SphereCollider>();
  engine::SceneObject& far = Place("Far", {0, 0, 10}, 8);
  far.AddComponent<engine::BoxCollider>();
  const Ray ray{{0, 0, 0}, {0, 0, 1}};

  EXPECT_EQ(&RaycastWithHit::Raycast(ray).collider->sceneObject(), &near);
  EXPECT_FALSE(RaycastWithHit::RaycastWithLengthAndLayerMask(ray, 4.4f, kAll));  // near's surface is at 4.5
  EXPECT_EQ(&RaycastWithHit::RaycastWithLengthAndLayerMask(ray, 100, 1 << 8).collider->sceneObject(), &far);
  // The mask holds every layer except 3 and 8, so neither object can be met.
  EXPECT_FALSE(RaycastWithHit::RaycastWithLengthAndLayerMask(ray, 100, ~((1 << 3) | (1 << 8))));

  // A disabled collider no longer stops the ray, though its object is still in the scene.
  near.GetComponent<engine::SphereCollider>()->SetEnabled(false);
  EXPECT_EQ(&RaycastWithHit::Raycast(ray).collider->sceneObject(), &far);

  // A hit kept after its collider is destroyed reads empty instead of pointing at freed memory.
  const engine::RaycastHit kept = RaycastWithHit::Raycast(ray);
  eng().Destroy(&far);
  Step();
  // The record is const and was not touched, yet it turns empty: whether it holds a hit depends on
  // the collider still existing when it is read.
  EXPECT_FALSE(kept);
  // The near collider is disabled and the far one destroyed, so nothing is left to meet.
  EXPECT_FALSE(RaycastWithHit::Raycast(ray));
}

TEST_F(RayTestsTest, Raycast2D_InThePlane_NearestShapeWithinDistanceAndMask) {
  // Two units wide around x 3, so a ray from the origin meets its edge at x 2.
  Place("Crate", {3, 0, 0}).AddComponent<engine::BoxCollider2D>()->size = {2, 2};
  engine::SceneObject& coin = Place("Coin", {0, 4, 2}, 5);  // depth does not matter in the plane
  coin.transform().SetLocalScale({2, 2, 1});
  // The circle ends at 4 - 1 = 3 on the y axis; without the object's scale it would be met at 3.5.
  coin.AddComponent<engine::CircleCollider2D>()->radius = 0.5f;  // 1 world unit
  engine::SceneObject& diamond = Place("Diamond", {-4, 0, 0});
  diamond.transform().SetEulerAngles({0, 0, 45});
  // A square with sides of √2 has a half diagonal of 1, so after the 45 degree turn its corner
  // points at the origin from x -3.
  diamond.AddComponent<engine::BoxCollider2D>()->size = {std::sqrt(2.0f), std::sqrt(2.0f)};  // corners at ±1

  struct Case {
    const char* name;
    Vec2 origin;
    Vec2 direction;
    const char* object;  // null: nothing
    // Not read for the cases that expect nothing.
    float distance;
  };
  const Case cases[] = {
      {"box ahead", {0, 0}, {1, 0}, "Crate", 2},
      {"scaled circle ahead", {0, 0}, {0, 2}, "Coin", 3},
      {"turned box meets at its corner", {0, 0}, {-1, 0}, "Diamond", 3},
      {"starting inside", {3.5f, 0.5f}, {0, 1}, "Crate", 0},
      {"nothing that way", {0, 0}, {0, -1}, nullptr, 0},
      {"passing beside", {0, 1.5f}, {1, 0}, nullptr, 0},
      {"no direction", {0, 0}, {0, 0}, nullptr, 0},
  };
  for (const Case& c : cases) {
    const engine::RaycastHit2D hit = RaycastWithHit::Raycast2D(c.origin, c.direction);
    if (!c.object) {
      EXPECT_FALSE(hit) << c.name;
      continue;
    }
    ASSERT_TRUE(hit) << c.name;
    EXPECT_EQ(hit.collider->sceneObject().name(), c.object) << c.name;
    EXPECT_NEAR(hit.distance, c.distance, kTolerance) << c.name;
    // The direction is brought to length 1 before it is multiplied by the distance, so {0, 2} with
    // distance 3 gives the point at y 3, not 6. Cases without a direction expect nothing and have
    // already left the loop body.
    const float length = std::sqrt(c.direction.x * c.direction.x + c.direction.y * c.direction.y);
    EXPECT_NEAR(hit.point.x, c.origin.x + c.direction.x / length * c.distance, kTolerance) << c.name;
    EXPECT_NEAR(hit.point.y, c.origin.y + c.direction.y / length * c.distance, kTolerance) << c.name;
  }

  // The coin is met at 3, so 2.9 just falls short.
  EXPECT_FALSE(engine::Physics2D::Raycast({0, 0}, {0, 1}, 2.9f));
  // The first mask leaves out only the coin's layer 5 and the second allows nothing else, so the
  // pair shows that the mask alone decides.
  EXPECT_FALSE(engine::Physics2D::Raycast({0, 0}, {0, 1}, 10, ~(1 << 5)));
  EXPECT_TRUE(engine::Physics2D::Raycast({0, 0}, {0, 1}, 10, 1 << 5));
}

TEST_F(RayTestsTest, Raycast2DWithLengthAndLayerMask_FirstShapeTheRayCrosses) {
  // The shape further away is created first, so an answer in creation order would fail the first
  // case.
  Place("Back", {0, 0, 10}, 1).AddComponent<engine::BoxCollider2D>()->size = {4, 4};
  Place("Front", {0, 0, 5}, 2).AddComponent<engine::CircleCollider2D>();
  const Ray ray{{0, 0, -10}, {0, 0, 1}};

  struct Case {
    float maxDistance;
    int mask;
    const char* object;
  };
  // From z -10 the ray crosses the front shape after 15 and the back one after 20. A limit of 16
  // therefore reaches the front only, and with the mask for the back's layer it finds nothing.
  const Case cases[] = {{100, kAll, "Front"}, {100, 1 << 1, "Back"}, {16, kAll, "Front"}, {16, 1 << 1, nullptr},
                        {100, 1 << 4, nullptr}};
  for (const Case& c : cases) {
    const engine::RaycastHit2D hit = RaycastWithHit::Raycast2DWithLengthAndLayerMask(ray, c.maxDistance, c.mask);
    // Whether there is a hit is settled first, so the collider below is read only when one exists.
    ASSERT_EQ(static_cast<bool>(hit), c.object != nullptr) << c.maxDistance << " " << c.mask;
    if (c.object) {
      EXPECT_EQ(hit.collider->sceneObject().name(), c.object);
    }
  }
  // A ray without a direction crosses no plane and has to answer nothing.
  EXPECT_FALSE(RaycastWithHit::Raycast2DWithLengthAndLayerMask({{0, 0, -10}, {0, 0, 0}}, 100, kAll));
  const engine::RaycastHit2D front = RaycastWithHit::Raycast2DWithLengthAndLayerMask({{0, 0, -10}, {0, 0, 4}}, 100, kAll);
  // The direction of length 4 does not shrink the distance, which stays at 5 + 10 = 15 world
  // units.
  EXPECT_NEAR(front.distance, 15, kTolerance);
  ExpectNear(front.point, {0, 0, 5}, "front point");
}

}  // namespace
}  // namespace harbor::ui

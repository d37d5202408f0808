// Transforms: world pose through rotated and scaled parents, re-parenting that keeps the world
// pose, lookups by path, and the Euler angle convention of rotations.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/math.h"
#include "engine/scene.h"

namespace harbor::engine {
namespace {

constexpr float kTolerance = 1e-4f;

// Compares each component on its own within a tolerance, since rotated and scaled float results
// seldom match exactly.
void ExpectNear(Vec3 actual, Vec3 expected, float tolerance = kTolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Same rotation: both turn every axis alike.
void ExpectSameRotation(Quaternion a, Quaternion b, float tolerance = kTolerance) {
  // Where the three axes end up fixes a rotation completely. Comparing those instead of the
  // quaternions' own components also accepts q and -q, which are the same rotation.
  for (Vec3 axis : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) ExpectNear(a * axis, b * axis, tolerance);
}

// The first three checks turn about one axis each and pin down the direction of turning. The last
// two combine axes and pin down the order.
TEST(Quaternion, Euler_AppliesZThenXThenY) {
  // A quarter turn about z takes +x to +y, one about x takes +y to +z, and one about y takes +z to
  // +x and therefore +x to -z.
  ExpectNear(Quaternion::Euler({0, 0, 90}) * Vec3{1, 0, 0}, {0, 1, 0});
  ExpectNear(Quaternion::Euler({90, 0, 0}) * Vec3{0, 1, 0}, {0, 0, 1});
  ExpectNear(Quaternion::Euler({0, 90, 0}) * Vec3{1, 0, 0}, {0, 0, -1});
  // x first would leave (0, -1, 0) and then y would not move it; y first would give (1, 0, 0).
  ExpectNear(Quaternion::Euler({90, 90, 0}) * Vec3{0, 0, 1}, {0, -1, 0});
  // z first takes +x to +y, which the turn about y leaves alone. With y first the result would be
  // (0, 0, -1), which z would not move.
  ExpectNear(Quaternion::Euler({0, 90, 90}) * Vec3{1, 0, 0}, {0, 1, 0});
}

TEST(Quaternion, EulerAngles_RoundTripNormalisedToZeroTo360) {
  // Each case pairs the angles put in with those expected back in the 0 to 360 range: -30 returns
  // as 330, 735 as 15 and -15 as 345.
  const struct {
    Vec3 in, out;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}},          {{30, 45, 60}, {30, 45, 60}},     {{10, 200, 350}, {10, 200, 350}},
      {{-30, 0, 0}, {330, 0, 0}},      {{0, -90, 0}, {0, 270, 0}},      {{80, 10, 20}, {80, 10, 20}},
      {{0, 720 + 15, -15}, {0, 15, 345}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
    const Quaternion q = Quaternion::Euler(c.in);
    // The tolerance is in degrees and wider than the default, as the angles go through a
    // quaternion and back in float.
    ExpectNear(q.EulerAngles(), c.out, 2e-3f);
    ExpectSameRotation(Quaternion::Euler(q.EulerAngles()), q);
  }
  // Near x = +-90 y and z blur into one another and float precision is what is left; the
  // rotation must still survive the round trip.
  for (Vec3 gimbal : {Vec3{90, 30, 0}, Vec3{90, 10, 20}, Vec3{-90, 40, 5}, Vec3{89.5f, 10, 20}, Vec3{89.9f, 10, 20},
                      Vec3{-89.3f, 50, 70}}) {
    SCOPED_TRACE(::testing::Message() << gimbal.x << "," << gimbal.y << "," << gimbal.z);
    // At x = 90 different angles describe one rotation: {90, 30, 0} turns like {90, 0, -30}. So
    // the angles themselves are not compared here, just the rotation they rebuild.
    const Quaternion q = Quaternion::Euler(gimbal);
    ExpectSameRotation(Quaternion::Euler(q.EulerAngles()), q, 1e-3f);
  }
}

class TransformTest : public ::testing::Test {
 protected:
  Scene scene{"Transforms"};
  // The new object is handed over as a unique_ptr, so the parent's transform owns it and the
  // returned reference is good for as long as the tree keeps the child.
  SceneObject& Child(SceneObject& parent, const char* name) {
    return parent.transform().AddChild(std::make_unique<SceneObject>(name));
  }
};

TEST_F(TransformTest, WorldPose_ComposedThroughRotatedScaledParents) {
  SceneObject& root = scene.CreateObject("Root");
  root.transform().SetLocalPosition({10, 0, 0});
  root.transform().SetLocalEulerAngles({0, 90, 0});
  root.transform().SetLocalScale({2, 2, 2});
  SceneObject& arm = Child(root, "Arm");
  arm.transform().SetLocalPosition({1, 0, 0});
  arm.transform().SetLocalEulerAngles({0, 30, 0});
  SceneObject& hand = Child(arm, "Hand");
  hand.transform().SetLocalPosition({0, 1, 0});

  // Root's scale makes (1, 0, 0) into (2, 0, 0), its quarter turn about y makes that (0, 0, -2),
  // and its position adds 10 to x.
  ExpectNear(arm.transform().position(), {10, 0, -2});
  // Both turns are about y, so they add up: 90 + 30.
  EXPECT_NEAR(arm.transform().eulerAngles().y, 120, 1e-3);
  // Hand lies on the axis of both turns, so just the scale matters: 1 unit up becomes 2, added to
  // Arm's world position.
  ExpectNear(hand.transform().position(), {10, 2, -2});
  ExpectNear(hand.transform().lossyScale(), {2, 2, 2});
  // The way back undoes the steps in reverse: less the position (0, 2, -2), turned back (2, 2, 0),
  // halved (1, 1, 0).
  ExpectNear(root.transform().InverseTransformPoint(hand.transform().position()), {1, 1, 0});

  hand.transform().SetPosition({0, 0, 0});
  ExpectNear(hand.transform().position(), {0, 0, 0});
  hand.transform().SetEulerAngles({0, 0, 0});
  ExpectNear(hand.transform().eulerAngles(), {0, 0, 0}, 1e-3f);
  // A world rotation of 0 under a parent turned by 120 needs -120 locally, which reads back as
  // 240.
  EXPECT_NEAR(hand.transform().localEulerAngles().y, 240, 1e-3);
}

TEST_F(TransformTest, SetParent_KeepsWorldPoseUnlessAskedNot) {
  SceneObject& pivot = scene.CreateObject("Pivot");
  pivot.transform().SetLocalPosition({1, 2, 3});
  pivot.transform().SetLocalEulerAngles({0, 0, 45});
  SceneObject& kept = scene.CreateObject("Kept");
  kept.transform().SetLocalPosition({5, 5, 0});
  // Kept and Moved start from the same pose, so the flag passed to SetParent is what makes them
  // differ afterwards.
  SceneObject& moved = scene.CreateObject("Moved");
  moved.transform().SetLocalPosition({5, 5, 0});

  kept.transform().SetParent(&pivot.transform());
  moved.transform().SetParent(&pivot.transform(), false);
  EXPECT_EQ(kept.transform().parent(), &pivot.transform());
  ExpectNear(kept.transform().position(), {5, 5, 0});
  ExpectSameRotation(kept.transform().rotation(), Quaternion::Identity());
  ExpectNear(moved.transform().localPosition(), {5, 5, 0});
  // With the local pose kept, the pivot's 45 degrees swing (5, 5, 0) to about (0, 7.07, 0), and
  // its position brings that to about (1, 9.07, 3).
  ExpectNear(moved.transform().position(), pivot.transform().TransformPoint({5, 5, 0}));
  EXPECT_EQ(scene.roots().size(), 1u);

  // A null parent turns the object back into a root of the same scene, again with its world pose
  // kept; the roots go from 1 to 2.
  kept.transform().SetParent(nullptr);
  ExpectNear(kept.transform().position(), {5, 5, 0});
  EXPECT_EQ(kept.scene(), &scene);
  EXPECT_EQ(scene.roots().size(), 2u);
  // Moved is a child of Pivot by now, so this would close a loop in the tree, and it throws
  // instead.
  EXPECT_THROW(pivot.transform().SetParent(&moved.transform()), std::logic_error);
}

TEST_F(TransformTest, Find_FollowsSlashSeparatedNames) {
  SceneObject& a = scene.CreateObject("A");
  SceneObject& b = Child(a, "B");
  SceneObject& c = Child(b, "C");
  Child(a, "B2");
  EXPECT_EQ(a.transform().Find("B/C"), &c.transform());
  EXPECT_EQ(a.transform().Find("B"), &b.transform());
  // The empty path is the starting transform itself.
  EXPECT_EQ(a.transform().Find(""), &a.transform());
  // Each name is matched against direct children, so a grandchild is not found without its parent
  // in the path.
  EXPECT_EQ(a.transform().Find("C"), nullptr);
  // A path that runs out partway gives null, not the last object that did match.
  EXPECT_EQ(a.transform().Find("B/C/D"), nullptr);
  // Seen from the scene, the path begins with the name of a root.
  EXPECT_EQ(scene.Find("A/B/C"), &c);
  // Children are indexed in the order they were added: B is 0, B2 is 1, and 2 is already past the
  // end.
  EXPECT_EQ(a.transform().GetChild(1).sceneObject().name(), "B2");
  EXPECT_THROW(a.transform().GetChild(2), std::out_of_range);
}

}  // namespace
}  // namespace harbor::engine

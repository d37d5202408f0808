// The tween service in the frame loop: a scale tween over its duration, killing every tween,
// and tweens whose target is destroyed.
#include <gtest/gtest.h>

#include "engine/ui.h"
#include "engine_test_support.h"

namespace harbor::engine {
namespace {

using TweenTest = testing::EngineTest;
// A quarter is exact in binary, so the frames add up to 0.5 and 1 without rounding and the scales
// can be compared with EXPECT_EQ.
constexpr double kQuarter = 0.25;

TEST_F(TweenTest, Scale_ReachesTargetAfterItsDurationAndCompletesOnce) {
  Transform& t = scene().CreateObject("A").transform();
  int completions = 0;
  engine().tweens().Scale(t, {3, 3, 3}, 1.0f).SetEase(Ease::Linear).onComplete = [&] { ++completions; };
  Steps(2, kQuarter);
  // Halfway from 1 to 3 on a linear ease: 1 + 2 * 0.5.
  EXPECT_EQ(t.localScale(), (Vec3{2, 2, 2}));
  EXPECT_EQ(completions, 0);
  Steps(2, kQuarter);
  EXPECT_EQ(t.localScale(), (Vec3{3, 3, 3}));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(engine().tweens().activeCount(), 0u);
  // Sets the scale by hand after the end. If the finished tween were still running, the next
  // frames would overwrite it or count a second completion.
  t.SetLocalScale({1, 1, 1});
  Steps(2, kQuarter);
  EXPECT_EQ(t.localScale(), (Vec3{1, 1, 1}));
  EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, DefaultEase_OutQuadAheadOfLinearMidway) {
  Transform& t = scene().CreateObject("A").transform();
  engine().tweens().Scale(t, {2, 2, 2}, 1.0f);
  Steps(2, kQuarter);
  // Quadratic ease-out at half time is 1 - 0.5 * 0.5 = 0.75, so the scale is 1.75 where linear
  // would give 1.5.
  EXPECT_FLOAT_EQ(t.localScale().x, 1.75f);
}

TEST_F(TweenTest, KillAll_StopsEveryTweenWithoutCompleting) {
  SceneObject& object = scene().CreateObject("A");
  auto* image = object.AddComponent<Image>();
  image->color = {1, 1, 1, 0};
  int completions = 0;
  engine().tweens().Scale(object.transform(), {2, 2, 2}, 1.0f).onComplete = [&] { ++completions; };
  engine().tweens().Color(*image, {1, 1, 1, 1}, 1.0f).onComplete = [&] { ++completions; };
  // One frame puts both tweens partway before they are killed.
  Step(kQuarter);
  engine().tweens().KillAll();
  const Vec3 scale = object.transform().localScale();
  const Color color = image->color;
  // Four quarters would be enough to finish either tween had it survived.
  Steps(4, kQuarter);
  EXPECT_EQ(object.transform().localScale(), scale);
  EXPECT_EQ(image->color, color);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(engine().tweens().activeCount(), 0u);
}

TEST_F(TweenTest, TargetDestroyed_TweenEndsQuietly) {
  SceneObject& object = scene().CreateObject("A");
  auto* image = object.AddComponent<Image>();
  int completions = 0;
  engine().tweens().Scale(object.transform(), {2, 2, 2}, 1.0f).onComplete = [&] { ++completions; };
  engine().tweens().Color(*image, {0, 0, 0, 1}, 1.0f).onComplete = [&] { ++completions; };
  Step(kQuarter);
  engine().Destroy(&object);
  // One tween targets a transform and the other a component, and both targets go with the object.
  // These frames run past the full duration, so a tween that lived on would have completed by now.
  Steps(5, kQuarter);
  EXPECT_EQ(engine().tweens().activeCount(), 0u);
  EXPECT_EQ(completions, 0);
}

TEST_F(TweenTest, TweenStartedFromCompletion_RunsFromTheNextFrame) {
  Transform& t = scene().CreateObject("A").transform();
  Tweens& tweens = engine().tweens();
  // Starts the second tween from inside the first one's completion, while the service is updating
  // its tweens.
  tweens.Scale(t, {2, 2, 2}, 0.5f).SetEase(Ease::Linear).onComplete = [&] {
    tweens.Scale(t, {4, 4, 4}, 0.5f).SetEase(Ease::Linear);
  };
  Steps(2, kQuarter);
  // Exactly 2 shows that the new tween has not moved anything in the frame that started it; the
  // one active tween is the new one.
  EXPECT_EQ(t.localScale(), (Vec3{2, 2, 2}));
  EXPECT_EQ(tweens.activeCount(), 1u);
  Steps(2, kQuarter);
  EXPECT_EQ(t.localScale(), (Vec3{4, 4, 4}));
}

}  // namespace
}  // namespace harbor::engine

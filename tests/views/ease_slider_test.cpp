/*
 * Checks a slider whose target is set at once while its displayed value follows over frames,
 * easing upwards and jumping downwards. The callback reports the value one frame after the display
 * has reached the target.
 */
#include <gtest/gtest.h>

#include "engine/ui.h"
#include "support/engine_fixture.h"
#include "views/ease_slider.h"

namespace harbor::views {
namespace {

class EaseSliderTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    engine::SceneObject& object = eng().CreateScene("Main").CreateObject("bar");
    m_slider = object.AddComponent<engine::Slider>();
    m_ease = object.AddComponent<EaseSlider>();
    m_ease->consistencyCallback = [this](float v) { m_calls.push_back(v); };
  }
  engine::Slider* m_slider = nullptr;
  EaseSlider* m_ease = nullptr;
  std::vector<float> m_calls;
};

TEST_F(EaseSliderTest, SetValue_ClampsTheTarget) {
  m_ease->SetValue(1.7f);
  EXPECT_EQ(m_ease->GetValue(), 1.0f);
  m_ease->SetValue(-2);
  EXPECT_EQ(m_ease->GetValue(), 0.0f);
}

TEST_F(EaseSliderTest, Rising_TakesMinDurationTimesSixtyFrames) {
  m_ease->SetValue(1);
  // The rise takes 120 frames: frame 119 is still short of 1, frame 120 shows it exactly, and
  // frame 121 calls back.
  Step(119);
  EXPECT_LT(m_ease->GetValueForDisplay(), 1.0f);
  EXPECT_GT(m_ease->GetValueForDisplay(), 0.98f);
  Step(1);
  EXPECT_EQ(m_ease->GetValueForDisplay(), 1.0f);
  EXPECT_TRUE(m_calls.empty());
  Step(1);
  EXPECT_EQ(m_calls, std::vector<float>{1.0f});
}

TEST_F(EaseSliderTest, Dropping_ShowsTargetNextFrameAndCallsBackOneFrameLater) {
  // Starts the display at 0.8, so that the target 0.3 is a drop.
  m_slider->SetValue(0.8f);
  m_ease->SetValue(0.3f);
  Step(1);
  EXPECT_EQ(m_ease->GetValueForDisplay(), 0.3f);
  EXPECT_TRUE(m_calls.empty());
  Step(1);
  EXPECT_EQ(m_calls, std::vector<float>{0.3f});
}

TEST_F(EaseSliderTest, FrameWithoutTime_ChangesNothing) {
  m_ease->SetValue(1);
  // Three frames of zero length must not advance the easing.
  Step(3, 0.0);
  EXPECT_EQ(m_ease->GetValueForDisplay(), 0.0f);
  EXPECT_TRUE(m_calls.empty());
}

}  // namespace
}  // namespace harbor::views

/*
 * Checks how a stamp goes from running to ended, and the static registry that holds the last ended
 * stamp for each label. A stamp is invalid until End, which fixes its time and logs one line. The
 * registry outlives each test, so tests clear it before and after use. The window test then draws
 * rows from that same registry.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/log.h"
#include "engine/overlay.h"
#include "support/engine_fixture.h"
#include "util/time_stamp.h"

namespace harbor::util {
namespace {

class TimeStampTest : public ::testing::Test {
 protected:
  void SetUp() override { TimeStamp::ClearRegistry(); }
  void TearDown() override { TimeStamp::ClearRegistry(); }
};

TEST_F(TimeStampTest, End_RecordsOnceAndLogsOnce) {
  int endLines = 0;
  auto token = engine::Log::threadedHook().Add([&](const std::string& m, const std::string&, engine::LogType) {
    if (m.starts_with("End time stamp Boot in ")) ++endLines;
  });
  auto stamp = TimeStamp::Create("Boot");
  EXPECT_FALSE(stamp->isValid());
  EXPECT_EQ(stamp->time(), -1.0f);
  EXPECT_EQ(stamp->timeSpan(), TimeStamp::Clock::duration::zero());
  stamp->End();
  const float first = stamp->time();
  // Dispose after End must neither log a second line nor change the recorded time.
  stamp->Dispose();
  // The hook holds a reference to the local counter, so it must be removed before the test
  // returns.
  engine::Log::threadedHook().Remove(token);

  EXPECT_EQ(endLines, 1);
  EXPECT_TRUE(stamp->isValid());
  EXPECT_GE(first, 0.0f);
  EXPECT_EQ(stamp->time(), first);
  EXPECT_EQ(TimeStamp::count(), 1);
}

TEST_F(TimeStampTest, SameLabel_RegistryKeepsTheLastEndedAtTheEnd) {
  auto a1 = TimeStamp::Create("A");
  auto b = TimeStamp::Create("B");
  auto a2 = TimeStamp::Create("A");
  // Order follows End, not Create: the registry goes from a1 to a1, b, and then to b, a2, as a2
  // replaces the stamp with its label and moves to the end.
  a1->End();
  b->End();
  a2->End();
  ASSERT_EQ(TimeStamp::count(), 2);
  EXPECT_EQ(TimeStamp::IndexOf(0), b);
  EXPECT_EQ(TimeStamp::IndexOf(1), a2);
  EXPECT_EQ(TimeStamp::Get("A"), a2);
  EXPECT_EQ(TimeStamp::Get("missing"), nullptr);
  EXPECT_EQ(TimeStamp::IndexOf(-1), nullptr);
  EXPECT_EQ(TimeStamp::IndexOf(2), nullptr);
}

TEST_F(TimeStampTest, FormatDuration_IsHoursMinutesSecondsWithFraction) {
  using namespace std::chrono;
  // The fraction has seven digits, so its last digit counts 100 ns: 5 microseconds are 50 such
  // units and print as 0000050.
  EXPECT_EQ(TimeStamp::FormatDuration(milliseconds(1250)), "00:00:01.2500000");
  EXPECT_EQ(TimeStamp::FormatDuration(hours(2) + minutes(3) + seconds(4) + microseconds(5)), "02:03:04.0000050");
}

class TimeStampWindowTest : public testing::EngineFixture {};

TEST_F(TimeStampWindowTest, OnGUI_DrawsOneRowPerStampAndRestoresTheColour) {
  TimeStamp::ClearRegistry();
  TimeStamp::Create("Total")->End();
  TimeStamp::Create("Hotfix")->End();
  eng().app().screenWidth = 1920;
  eng().app().screenHeight = 1080;
  engine::Scene& scene = eng().CreateScene("Main");
  scene.CreateObject("window").AddComponent<TimeStampWindow>();
  Step();

  const auto& commands = eng().overlay().commands();
  ASSERT_EQ(commands.size(), 6u);  // box, scroll begin, three rows, scroll end
  EXPECT_EQ(commands[0].kind, engine::DrawCommand::Kind::Box);
  // On the 1920 by 1080 screen the box ends at x 1900 and y 1060, a margin of 20 on both sides.
  EXPECT_EQ(commands[0].rect, (engine::Rect{1370, 20, 530, 1040}));
  EXPECT_EQ(commands[0].color, (engine::Color{0, 0, 0, 1}));
  // The content is three rows of 35 high, 105 in all, which puts the third row at y 70. Two stamps
  // give three rows because a SinceStart row comes first.
  EXPECT_EQ(commands[1].content, (engine::Rect{0, 0, 530, 105}));
  EXPECT_TRUE(commands[2].text.starts_with("SinceStart "));
  EXPECT_TRUE(commands[3].text.starts_with("Total "));
  EXPECT_EQ(commands[4].rect.y, 70);
  EXPECT_TRUE(commands[4].text.starts_with("Hotfix "));
  EXPECT_EQ(commands[4].fontSize, 30);
  EXPECT_EQ(commands[4].color, (engine::Color{1, 1, 1, 1}));
  EXPECT_EQ(eng().overlay().color(), engine::Color{}) << "the drawing colour is restored";
  TimeStamp::ClearRegistry();
}

}  // namespace
}  // namespace harbor::util

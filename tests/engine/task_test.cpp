// Resumable tasks in the frame loop: frame and time waits on the manual clock, predicates,
// awaiting child tasks and their exceptions, owners and stopping.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace harbor::engine {
namespace {

using testing::EngineTest;
using testing::LogCapture;
using Frames = std::vector<std::uint64_t>;

// The steps in these tests are counted by this number, which is 0 before the first one.
std::uint64_t FrameNow() { return Engine::Get().time().frameCount; }

// Notes the number of each frame it resumes in. The task keeps the pointer while suspended, so the
// vector has to outlive the task or the task's owner has to hold it.
Task<> RecordEachFrame(Frames* frames, int count) {
  for (int i = 0; i < count; ++i) {
    co_await NextFrame{};
    frames->push_back(FrameNow());
  }
}

// Starts RecordEachFrame from its first Update.
class StartsInUpdate : public Component {
  HARBOR_COMPONENT(StartsInUpdate)
 public:
  void Update() override {
    if (!frames.empty() || started) return;
    started = true;
    startedIn = FrameNow();
    // Naming this component as owner ends the task along with it, which matters because the task
    // writes into the component's own vector.
    Engine::Get().StartTask(RecordEachFrame(&frames, 2), this);
  }
  Frames frames;
  std::uint64_t startedIn = 0;
  bool started = false;
};

using TaskTest = EngineTest;

// A task started before the first step resumes in frames 1, 2 and 3. One started during the update
// of frame 1 must wait for frame 2; resuming it again within frame 1 would record that frame as
// well.
TEST_F(TaskTest, NextFrame_ResumesExactlyOneFrameLater) {
  Frames beforeFrames;
  engine().StartTask(RecordEachFrame(&beforeFrames, 3));
  auto* starter = scene().CreateObject("A").AddComponent<StartsInUpdate>();
  Steps(4);
  EXPECT_EQ(beforeFrames, (Frames{1, 2, 3}));
  EXPECT_EQ(starter->startedIn, 1u);
  EXPECT_EQ(starter->frames, (Frames{2, 3}));
}

// Records the one frame in which the wait ends, using either unscaled or scaled time.
Task<> WaitThen(Frames* resumedAt, double seconds, bool real) {
  if (real) co_await RealSeconds{seconds};
  else co_await Seconds{seconds};
  resumedAt->push_back(FrameNow());
}

// Each step is 0.25 real seconds, so a wait of one real second ends in frame 4. At half speed the
// scaled clock gains 0.125 a frame and needs 8 frames.
TEST_F(TaskTest, Seconds_FollowScaledTimeAndRealSecondsIgnoreIt) {
  engine().SetTimeScale(0.5f);
  Frames scaled, real;
  engine().StartTask(WaitThen(&scaled, 1, false));
  engine().StartTask(WaitThen(&real, 1, true));
  Steps(10, 0.25);  // 0.125 scaled seconds a frame
  EXPECT_EQ(real, (Frames{4}));
  EXPECT_EQ(scaled, (Frames{8}));
}

// Starting after frame 3, a wait of 0.5 s takes two steps and ends in frame 5. By then 0.75 s had
// already passed, so a wait measured from the start of the game would end a frame early, in frame
// 4.
TEST_F(TaskTest, Seconds_StartedMidGame_CountFromThatFrame) {
  Steps(3, 0.25);
  Frames resumed;
  engine().StartTask(WaitThen(&resumed, 0.5, false));
  Steps(3, 0.25);
  EXPECT_EQ(resumed, (Frames{5}));
}

// At scale zero the scaled clock stands still, so that wait does not end within these steps. The
// real one ends after 0.5 / 0.25 = 2 frames.
TEST_F(TaskTest, TimeScaleZero_PausesSecondsOnly) {
  engine().SetTimeScale(0);
  Frames scaled, real;
  engine().StartTask(WaitThen(&scaled, 0.5, false));
  engine().StartTask(WaitThen(&real, 0.5, true));
  Steps(5, 0.25);
  EXPECT_TRUE(scaled.empty());
  EXPECT_EQ(real, (Frames{2}));
}

// The first entry is a difference, the number of frames the true predicate cost, while the second
// is an absolute frame number.
Task<> WaitOnPredicates(Frames* frames, const bool* flag) {
  const std::uint64_t before = FrameNow();
  const auto alwaysTrue = [] { return true; };
  co_await WaitUntil(alwaysTrue);
  frames->push_back(FrameNow() - before);
  const auto flagSet = [flag] { return *flag; };
  co_await WaitUntil(flagSet);
  frames->push_back(FrameNow());
}

// StartTask runs the task right away up to its first real suspension, so the 0 is there before
// another step. The task starts in frame 1, finds the flag unset through frame 4, and goes on in
// frame 5.
TEST_F(TaskTest, WaitUntil_TruePredicateCostsNoFrameOtherwiseChecksEachFrame) {
  Step();
  bool flag = false;
  Frames frames;
  engine().StartTask(WaitOnPredicates(&frames, &flag));
  EXPECT_EQ(frames, (Frames{0}));
  Steps(3);
  EXPECT_EQ(frames.size(), 1u);
  flag = true;
  Step();
  EXPECT_EQ(frames, (Frames{0, 5}));
}

// With a count of zero it would finish without suspending at all.
Task<int> AnswerAfter(int frames) {
  for (int i = 0; i < frames; ++i) co_await NextFrame{};
  co_return 42;
}

Task<> AwaitAnswer(int* answer, std::uint64_t* frame) {
  *answer = co_await AnswerAfter(2);
  *frame = FrameNow();
}

// The child needs two frames, and the parent goes on in the same frame in which the child returns,
// so the recorded frame is 2 and not 3. Once both have finished, nothing is left running.
TEST_F(TaskTest, AwaitChildTask_GetsItsValueAfterItsFrames) {
  int answer = 0;
  std::uint64_t frame = 0;
  engine().StartTask(AwaitAnswer(&answer, &frame));
  Step();
  EXPECT_EQ(answer, 0);
  Step();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(frame, 2u);
  EXPECT_EQ(engine().tasks().runningCount(), 0u);
}

// The exception is thrown after a suspension, so it cannot travel up the original call; it has to
// be kept by the task and raised again where the parent awaits it.
Task<int> FailAfterAFrame(std::string message) {
  co_await NextFrame{};
  if (!message.empty()) throw std::runtime_error(message);
  co_return 1;
}

Task<> CatchChild(std::string* caught) {
  try {
    co_await FailAfterAFrame("child broke");
  } catch (const std::runtime_error& e) {
    *caught = e.what();
  }
}

TEST_F(TaskTest, ChildTaskThrows_ParentCatchesAtItsAwait) {
  std::string caught;
  engine().StartTask(CatchChild(&caught));
  Step();
  EXPECT_EQ(caught, "child broke");
  EXPECT_EQ(engine().tasks().runningCount(), 0u);
}

// One frame passes here and another in the child, so the exception surfaces in frame 2, through a
// parent that does not catch it.
Task<> Boom() {
  co_await NextFrame{};
  co_await FailAfterAFrame("boom");
}

// The failing task is ended and logged under the name given at its start. The other task must
// record all four frames, including the one in which the failure happened.
TEST_F(TaskTest, UncaughtException_LoggedAsExceptionAndFrameLoopGoesOn) {
  LogCapture log;
  Frames others;
  const auto doomed = engine().StartTask(Boom(), nullptr, "doomed");
  engine().StartTask(RecordEachFrame(&others, 4));
  Steps(4);
  EXPECT_TRUE(log.Contains(LogType::Exception, "Task 'doomed' failed: boom"));
  EXPECT_FALSE(engine().tasks().IsRunning(doomed));
  EXPECT_EQ(others, (Frames{1, 2, 3, 4}));
}

// The co_return is not reached, but it makes this function a coroutine. Without it the exception
// would leave the call itself, before StartTask had a task to handle.
Task<> ThrowAtOnce() {
  throw std::logic_error("early");
  co_return;
}

// An id of 0 means that no task is running, so real tasks must not be given it.
TEST_F(TaskTest, ExceptionBeforeFirstSuspension_LoggedAndNoIdReturned) {
  LogCapture log;
  EXPECT_EQ(engine().StartTask(ThrowAtOnce(), nullptr, "eager"), 0u);
  EXPECT_TRUE(log.Contains(LogType::Exception, "Task 'eager' failed: early"));
}

// Sets a flag when a task's frame is destroyed, and touches its owner then, as locals that
// refer to their component do.
class Holder;
struct UnwindGuard {
  bool* unwound;
  Holder* owner;
  ~UnwindGuard();
};

class Holder : public Component {
  HARBOR_COMPONENT(Holder)
 public:
  int releasedGuards = 0;
};

// Defined down here because Holder has to be a complete type before its counter can be changed.
// The write also demands that a task's frame be destroyed while its owner is still alive;
// releasing the owner first would make this a write to freed memory.
UnwindGuard::~UnwindGuard() {
  *unwound = true;
  if (owner) ++owner->releasedGuards;
}

// The loop has no exit, so the guard is released only when the task's frame is destroyed from
// outside.
Task<> HoldForever(bool* unwound, Holder* owner) {
  UnwindGuard guard{unwound, owner};
  while (true) co_await NextFrame{};
}

// Starts one task owned by the component, one by its object and one by nobody. Destroying the
// component ends only the first, and destroying the object ends the second; the third runs on
// until it is stopped by its id.
TEST_F(TaskTest, TaskOwnedByComponent_StopsWhenComponentIsDestroyed) {
  SceneObject& object = scene().CreateObject("A");
  auto* holder = object.AddComponent<Holder>();
  bool componentTaskUnwound = false, objectTaskUnwound = false, freeTaskUnwound = false;
  const auto byComponent = engine().StartTask(HoldForever(&componentTaskUnwound, holder), holder);
  const auto byObject = engine().StartTask(HoldForever(&objectTaskUnwound, nullptr), &object);
  const auto unowned = engine().StartTask(HoldForever(&freeTaskUnwound, nullptr));
  Steps(2);

  engine().Destroy(holder);
  Step();
  EXPECT_TRUE(componentTaskUnwound);
  EXPECT_FALSE(engine().tasks().IsRunning(byComponent));
  EXPECT_TRUE(engine().tasks().IsRunning(byObject));

  engine().Destroy(&object);
  Step();
  EXPECT_TRUE(objectTaskUnwound);
  EXPECT_FALSE(engine().tasks().IsRunning(byObject));
  EXPECT_TRUE(engine().tasks().IsRunning(unowned));
  EXPECT_FALSE(freeTaskUnwound);
  engine().tasks().Stop(unowned);  // before its flag leaves scope
  EXPECT_TRUE(freeTaskUnwound);
}

// The task needs its own id, which exists only once StartTask has returned. The shared number is
// filled in by the caller while the task waits in its first NextFrame, so the Stop must not move
// ahead of that wait.
Task<> StopsItself(std::shared_ptr<std::uint64_t> id, bool* unwound, int* steps) {
  UnwindGuard guard{unwound, nullptr};
  co_await NextFrame{};
  Engine::Get().tasks().Stop(*id);
  ++*steps;  // runs on until the next suspension
  co_await NextFrame{};
  ++*steps;
}

// A running task cannot have its frame destroyed beneath it, so Stop takes effect when it suspends
// next. The first increment still happens, the second does not, and the guard is released within
// that same step.
TEST_F(TaskTest, StopFromInsideTheTask_EndsItAtItsNextSuspension) {
  auto id = std::make_shared<std::uint64_t>();
  bool unwound = false;
  int steps = 0;
  *id = engine().StartTask(StopsItself(id, &unwound, &steps));
  ASSERT_TRUE(engine().tasks().IsRunning(*id));
  Step();
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(engine().tasks().IsRunning(*id));
  Steps(2);
  EXPECT_EQ(steps, 1);
}

// A suspended task can be destroyed on the spot, so the flag is checked straight after Stop, with
// no step between.
TEST_F(TaskTest, StopFromOutside_DestroysTheFrameAtOnce) {
  bool unwound = false;
  const auto id = engine().StartTask(HoldForever(&unwound, nullptr));
  Step();
  engine().tasks().Stop(id);
  EXPECT_TRUE(unwound);
  EXPECT_EQ(engine().tasks().runningCount(), 0u);
}

}  // namespace
}  // namespace harbor::engine

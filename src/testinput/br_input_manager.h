// BRInputManager: records touch input as JSON lines, and replays a list of records by driving the
// replay input source, checking each replayed record against what the UI actually hit, with
// retries, repair of changed scene paths and rewinds. Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/task.h"
#include "testinput/br_input_event.h"

namespace harbor::engine {
class SceneObject;
}

namespace harbor::testinput {

class BRInput;
class BRInputModule;

class BRInputManager {
 public:
  // Listeners are multicast: each start operation adds its listener to those already present.
  using CaptureAction = engine::Event<const std::string&>;
  // (success, expected path, the path actually hit or none, percent done)
  using ReplayAction = engine::Event<bool, const std::string&, const std::optional<std::string>&, double>;
  using ReplayFinishAction = engine::Event<bool, const std::string&>;

  static inline int CHECK_LIMIT = 2;
  static inline float PATH_MATCHED_LIMIT = 0.8f;

  static BRInputManager& Instance();

  std::vector<std::string> m_IgnoreList{"/UIRoot(Clone)/Canvas/EventLock"};
  float releaseTime = 0;

  bool StartRecord(CaptureAction::Handler listener);
  bool StopRecord();
  // Parses each string as one record; false for an empty list or a string that is not a record.
  bool StartReplay(const std::vector<std::string>& eventArr, ReplayFinishAction::Handler finishListener,
                   ReplayAction::Handler listener);
  bool StartReplay(std::vector<BRInputEvent> ies, ReplayFinishAction::Handler finishListener,
                   ReplayAction::Handler listener);
  bool StopReplay();
  void ClearReplayActions();

  int GameSpeedForTest() const { return m_GameSpeedForTest; }
  // Recorded delays are divided by the speed; values below 1 count as 1.
  void SetGameSpeedForTest(int speed) { m_GameSpeedForTest = speed < 1 ? 1 : speed; }

  bool IsIgnoredPointerEvent(const std::string& path) const;
  static std::string GetSceneObjectPath(const engine::SceneObject* object);

  // Path repair: a quick search by the path's tail, else the deep search below.
  std::string TryToGetCorrectPath(const std::string& path);
  std::string TryToGetCorrectPathHard(const std::string& path);
  // Share of the segments of `path` found in `correctPath` (a segment with a digit must match);
  // bool: whether it reaches PATH_MATCHED_LIMIT; float: that share, or 0 below the limit.
  template <typename T>
  T ComparePath(const std::string& path, const std::string& correctPath) const;
  // Rewinds to the last press before record `index`, at most once per record id.
  bool TryLastPressed(int index);

  // What a running replay has reached; for tests and tools.
  const std::vector<BRInputEvent>& replayEvents() const { return m_ReplyInputEvents; }
  int replayIndex() const { return m_ReplyNowIndex; }
  int errorCount() const { return m_ErrorCount; }
  BRInputModule* currentModule() const { return m_currentIM.get(); }
  bool replaying() const { return m_replaying; }

  // The module tells when it goes: a replay whose module went with its scene (a restart replaced
  // the event system) goes on through the next event system, or ends when none comes.
  void ModuleDestroyed(const BRInputModule& module);
  static constexpr float kEventSystemWait = 30;  // seconds of unscaled time

 private:
  BRInputModule* TakeOverInput();
  // Sets a taken-over module up for the replay: its replay input source and its two events.
  void AttachReplay(BRInputModule& module);
  engine::Task<void> FollowEventSystem();
  bool GiveInputBack();
  bool StopReplayInternal(bool result, const std::string& message);
  void CaptureStep(BRInputEvent record);
  void SimulationStep();
  void TargetCheck(const BRInputEvent& hit);
  // The next attempt of the current record waits for its delay, and 2 s more when that is short.
  void RetryPause(float delay);
  // Handles a record whose target or camera object is missing; the frame is done after it.
  void HandleMissingObject(BRInputEvent& record, bool targetMissing, float delay);
  // Waits while the island camera moves before a fast press; true when the frame must wait.
  bool WaitForIslandCamera();
  void SimulateRelease();
  void AdvanceTo(BRInputEvent& record, engine::SceneObject& target, engine::SceneObject& cameraObject);
  double Percent() const;
  float Now() const;
  std::string isNodeKept(const std::string& path, std::size_t i, const std::vector<std::string>& s,
                         const std::map<std::string, std::vector<std::string>>& index, const std::string& correctPath,
                         bool tag) const;

  engine::Ref<BRInput> m_currentInput;
  engine::Ref<BRInputModule> m_currentIM;
  std::vector<BRInputEvent> m_ReplyInputEvents;
  int m_ReplyNowIndex = 0;
  int m_ErrorCount = 0;
  bool isPathChanged = false;
  std::map<std::string, std::string> changedPaths;
  float m_BRInputBaseTime = 0;
  CaptureAction m_CaptureAction;
  ReplayAction m_ReplayAction;
  ReplayFinishAction m_ReplayFinishAction;
  int m_GameSpeedForTest = 1;
  int m_ErrorId = 0;
  engine::Vec3 m_Position;  // world point of the last replayed press: the origin of drag offsets
  bool _releaseFailedPress = false;
  engine::Ref<engine::SceneObject> m_Camera;  // "IslandInput", watched before fast presses
  engine::Vec3 m_CamPosition;
  bool _firstStory = false;
  bool m_replaying = false;
};

}  // namespace harbor::testinput

/*
 * Drives recording and replay through a BRInputModule that takes the place of the event system's
 * other input modules. While recording, the module's capture events reach CaptureStep, which turns
 * times into delays and passes JSON to the listeners. While replaying, SimulationStep writes the
 * current record into the BRInput when its delay has passed and moves the index on, and
 * TargetCheck compares the hit that comes back with the record before the index. A mismatch or a
 * missing object leads to retries, then a rewind to an earlier press, and at last to
 * StopReplayInternal, which reports the result and gives the input back.
 */
#include "testinput/br_input_manager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <typeinfo>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/event_system.h"
#include "engine/log.h"
#include "testinput/br_input.h"
#include "testinput/br_input_module.h"
#include "testinput/scene_path.h"
#include "testinput/script_hooks.h"

namespace harbor::testinput {
namespace {

constexpr const char* kWindowMask = "/UIRoot(Clone)/Canvas/windowMask";
constexpr const char* kIslandCamera = "!IslandCamera";
constexpr const char* kIslandInput = "IslandInput";
constexpr float kLateWarning = 0.05f;
constexpr float kRetryPause = 2.0f;

std::string Number(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return {text, end};
}

std::string Format(engine::Vec3 v) { return "(" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ")"; }

void UpdateLog(const std::string& message) {
  if (const auto& hook = ScriptHooks::Get().updateLog)
    hook(message);
  else
    engine::Log::Info("[BRInputManager] UpdateLog skipped, Lua is not started: " + message);
}

}  // namespace

BRInputManager& BRInputManager::Instance() {
  static BRInputManager manager;
  return manager;
}

// Unscaled time, so a paused or sped-up game does not shift the delays; 0 when no engine is
// running.
float BRInputManager::Now() const {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? static_cast<float>(engine->time().unscaledTime) : 0.0f;
}

std::string BRInputManager::GetSceneObjectPath(const engine::SceneObject* object) {
  return testinput::GetSceneObjectPath(object);
}

bool BRInputManager::IsIgnoredPointerEvent(const std::string& path) const {
  return std::find(m_IgnoreList.begin(), m_IgnoreList.end(), path) != m_IgnoreList.end();
}

// ---- taking over the input ----

BRInputModule* BRInputManager::TakeOverInput() {
  engine::EventSystem* system = engine::EventSystem::current();
  if (!system) return nullptr;
  std::vector<engine::BaseInputModule*> modules;
  system->sceneObject().GetComponents(modules);
  for (engine::BaseInputModule* module : modules) {
    // A module given back earlier in this frame still exists until the frame ends; taking it up
    // again would leave the manager with a dying module.
    if (module->destroyRequested()) continue;
    if (typeid(*module) == typeid(BRInputModule)) {
      if (!module->enabled()) module->SetEnabled(true);
      m_currentIM = static_cast<BRInputModule*>(module);
      return m_currentIM.get();
    }
    module->SetEnabled(false);
  }
  m_currentIM = system->sceneObject().AddComponent<BRInputModule>();
  return m_currentIM.get();
}

// Undoes TakeOverInput for both recording and replay: drops the listeners, destroys the module and
// enables the first input module of the event system. Returns false when there is no event system
// or no module to enable.
bool BRInputManager::GiveInputBack() {
  m_BRInputBaseTime = 0;
  m_currentInput = nullptr;
  ClearReplayActions();
  engine::EventSystem* system = engine::EventSystem::current();
  if (!system) return false;
  engine::SceneObject& object = system->sceneObject();
  BRInputModule* module = object.GetComponent<BRInputModule>();
  if (!module) module = m_currentIM.get();
  if (module) {
    // The module lives until the frame ends; it must not reach this manager any more.
    module->OnCaptureEvent.Clear();
    module->OnInputEventReplayEvent.Clear();
    engine::Engine::Get().Destroy(module);
  }
  m_currentIM = nullptr;
  auto* first = object.GetComponent<engine::BaseInputModule>();
  if (!first) return false;
  first->SetEnabled(true);
  return true;
}

// ---- recording ----

bool BRInputManager::StartRecord(CaptureAction::Handler listener) {
  BRInputEvent::nextId = 0;
  if (m_currentIM) return true;
  BRInputModule* module = TakeOverInput();
  if (!module) return false;
  if (listener) m_CaptureAction.Add(std::move(listener));
  m_BRInputBaseTime = Now();
  module->SetWorkType(BRInputModule::WorkType::Record);
  module->OnCaptureEvent.Add([this](BRInputEvent record) { CaptureStep(std::move(record)); });
  return true;
}

void BRInputManager::CaptureStep(BRInputEvent record) {
  // A drag's record carries a fixed short delay; the record after it is timed from 0.3 s before it.
  if (record.state == "dragging") {
    // With a base of 10, a press captured at 12.5 gets the delay 2.5. A drag captured at 13 is
    // written with 0.01 and moves the base to 12.7, so a release at 13.5 gets 0.8.
    m_BRInputBaseTime = record.time - 0.3f;
    record.time = 0.01f;
  } else {
    const float captured = record.time;
    record.time = captured - m_BRInputBaseTime;
    m_BRInputBaseTime = captured;
  }
  const std::string json = record.ToJson();
  engine::Log::Info("[BRInputManager] RecordEvent : " + json);
  m_CaptureAction.Raise(json);
}

bool BRInputManager::StopRecord() { return GiveInputBack(); }

// ---- replay ----

bool BRInputManager::StartReplay(const std::vector<std::string>& eventArr, ReplayFinishAction::Handler finishListener,
                                 ReplayAction::Handler listener) {
  if (eventArr.empty()) return false;
  // The whole list is parsed before the input is taken over, so one bad string leaves the current
  // input and listeners as they were.
  std::vector<BRInputEvent> records;
  records.reserve(eventArr.size());
  for (std::size_t i = 0; i < eventArr.size(); ++i) {
    std::string error;
    auto record = BRInputEvent::FromJson(eventArr[i], &error);
    if (!record) {
      engine::Log::Error("Failed to read 'replay record " + std::to_string(i) + "': " + error + ".");
      return false;
    }
    records.push_back(std::move(*record));
  }
  return StartReplay(std::move(records), std::move(finishListener), std::move(listener));
}

// An empty list is accepted here; the first SimulationStep then ends the replay with a failure
// message.
bool BRInputManager::StartReplay(std::vector<BRInputEvent> ies, ReplayFinishAction::Handler finishListener,
                                 ReplayAction::Handler listener) {
  BRInputModule* module = TakeOverInput();
  if (!module) return false;
  if (finishListener) m_ReplayFinishAction.Add(std::move(finishListener));
  if (listener) m_ReplayAction.Add(std::move(listener));
  m_ErrorCount = 0;
  m_BRInputBaseTime = Now();
  m_ReplyInputEvents = std::move(ies);
  m_ReplyNowIndex = 0;
  m_replaying = true;
  AttachReplay(*module);
  return true;
}

// Runs at the start and again after a change of event system. It leaves the records, the index and
// the error count alone, which is what lets a replay continue where it was.
void BRInputManager::AttachReplay(BRInputModule& module) {
  module.SetWorkType(BRInputModule::WorkType::Replay);
  m_currentInput = module.sceneObject().AddComponent<BRInput>();
  module.SetInputOverride(m_currentInput.get());
  module.OnInputEventReplayEvent.Add([this] { SimulationStep(); });
  module.OnCaptureEvent.Add([this](const BRInputEvent& hit) { TargetCheck(hit); });
}

void BRInputManager::ModuleDestroyed(const BRInputModule& module) {
  // Other modules are ignored, as is the one destroyed by a normal stop, because m_replaying is
  // already false by then.
  if (!m_replaying || &module != m_currentIM.get()) return;
  m_currentIM = nullptr;
  m_currentInput = nullptr;
  _releaseFailedPress = false;
  engine::Log::Info("[BRInputManager] The event system is gone; the replay waits for the next one.");
  engine::Engine::Get().StartTask(FollowEventSystem(), nullptr, "BRInputManager.FollowEventSystem");
}

engine::Task<void> BRInputManager::FollowEventSystem() {
  const float deadline = Now() + kEventSystemWait;
  // Ends when an event system appears, when the replay stops, or when another start has taken a
  // module over.
  while (m_replaying && !m_currentIM && !engine::EventSystem::current()) {
    if (Now() > deadline) {
      StopReplayInternal(false, "Replay stopped: no event system.");
      co_return;
    }
    co_await engine::NextFrame{};
  }
  // The state may have changed during the wait, so a replay that ended or already has a module
  // must not be attached a second time.
  if (!m_replaying || m_currentIM) co_return;
  if (BRInputModule* module = TakeOverInput()) {
    engine::Log::Info("[BRInputManager] The replay goes on through the new event system.");
    AttachReplay(*module);
  }
}

bool BRInputManager::StopReplay() { return StopReplayInternal(false, "User cancelled replay."); }

void BRInputManager::ClearReplayActions() {
  m_CaptureAction.Clear();
  m_ReplayAction.Clear();
  m_ReplayFinishAction.Clear();
}

// The order matters: m_replaying falls first so that the module's end does not start a wait for a
// new event system, pressed pointers are released while the module is still held, and the finish
// listeners are called before GiveInputBack clears them. The records and the index are kept and
// can still be read afterwards.
bool BRInputManager::StopReplayInternal(bool result, const std::string& message) {
  _firstStory = false;
  releaseTime = 0;
  m_Camera = nullptr;
  m_CamPosition = {};
  isPathChanged = false;
  changedPaths.clear();
  m_ErrorId = 0;
  _releaseFailedPress = false;
  m_GameSpeedForTest = 1;
  m_replaying = false;
  if (m_currentIM) m_currentIM->ReleasePressedPointers();
  if (m_currentInput) m_currentInput->MouseButton[0] = false;
  m_ReplayFinishAction.Raise(result, message);
  const bool givenBack = GiveInputBack();
  // GiveInputBack removes only the module; the BRInput that AttachReplay added is a separate
  // component and is destroyed here.
  if (engine::EventSystem* system = engine::EventSystem::current())
    if (auto* input = system->sceneObject().GetComponent<BRInput>()) engine::Engine::Get().Destroy(input);
  return givenBack;
}

// A delay of 3 s gives the next attempt after 3 s; a delay of 0.5 s moves the base 2 s ahead, so
// the attempt comes after 2.5 s.
void BRInputManager::RetryPause(float delay) { m_BRInputBaseTime = delay > kRetryPause ? Now() : Now() + kRetryPause; }

// Needs a live m_currentInput; SimulationStep checks it before calling.
void BRInputManager::SimulateRelease() {
  m_currentInput->MouseButton[0] = false;
  m_currentInput->MouseButtonUp[0] = true;
}

double BRInputManager::Percent() const {
  if (m_ReplyInputEvents.empty()) return 0;
  const double percent = 100.0 * m_ReplyNowIndex / static_cast<double>(m_ReplyInputEvents.size());
  // Two decimals, halves to even (the default rounding mode).
  return std::nearbyint(percent * 100.0) / 100.0;
}

// Plays at most one record per call. Returning without moving the index means the same record is
// tried again, no earlier than its delay after m_BRInputBaseTime.
void BRInputManager::SimulationStep() {
  BRInput* input = m_currentInput.get();
  if (!input) return;
  const int n = static_cast<int>(m_ReplyInputEvents.size());
  if (n == 0) {
    StopReplayInternal(false, "Replay events is null or empty.");
    return;
  }
  // The end is noticed one due step after the last record was played. If a path was repaired or
  // matched only by similarity, the message carries the full record list as JSON lines.
  if (m_ReplyNowIndex >= n) {
    engine::Log::Info("[BRInputManager] finish m_ReplyNowIndex >= m_ReplyInputEvents.Length");
    input->MousePresent = false;
    std::string message;
    if (isPathChanged)
      for (const BRInputEvent& record : m_ReplyInputEvents) message += record.ToJson() + "\n";
    StopReplayInternal(true, message);
    return;
  }
  BRInputEvent& r = m_ReplyInputEvents[static_cast<std::size_t>(m_ReplyNowIndex)];
  const float delay = r.time / static_cast<float>(m_GameSpeedForTest);
  input->MousePresent = true;
  // Down and up are signals for a single step, so they are cleared here, while MouseButton stays
  // set until a release.
  input->MouseButtonDown[0] = false;
  input->MouseButtonUp[0] = false;

  const float now = Now();
  if (now < m_BRInputBaseTime + delay) {
    // A press that hit the wrong object is let go during the pause, so that the retry is a new
    // press. TargetCheck clears the flag when this release is reported.
    if (_releaseFailedPress) {
      SimulateRelease();
      m_Position = {};
    }
    return;
  }
  if (now - (m_BRInputBaseTime + delay) > kLateWarning)
    engine::Log::Info("[BRInputManager][TimeWARNNING] simulate event:" + std::to_string(r.id) +
                      " Time=" + Number(now - m_BRInputBaseTime) + " expectedTime=" + Number(delay));
  // The base is the moment of playing, not the moment it was due: a record due at 11 but played at
  // 11.2 puts a following 1 s delay at 12.2.
  m_BRInputBaseTime = now;
  engine::Log::Info("[BRInputManager] simulate event:" + std::to_string(r.id) + ", state=" + r.state);

  engine::SceneObject* target = FindSceneObject(r.path);
  if (r.path == kWindowMask && target && target->transform().localScale().x == 0) {
    // The window mask is still closed: wait for it twice, then pass the record over.
    if (m_ErrorCount < 2) {
      ++m_ErrorCount;
      RetryPause(delay);
      return;
    }
    ++m_ReplyNowIndex;
    return;
  }
  // Pseudo paths press nothing. The island camera one moves the camera through the script hook if
  // both the hook and the object exist; in either case the record is passed over.
  if (r.path.starts_with("!")) {
    if (r.path == kIslandCamera)
      if (engine::SceneObject* island = FindSceneObject(kIslandInput))
        if (const auto& hook = ScriptHooks::Get().setCameraTo) hook(*island, r.position);
    ++m_ReplyNowIndex;
    return;
  }
  // Handled before the target and camera checks, so a release still goes through when the press
  // has closed its own window.
  if (r.state == "released") {
    releaseTime = r.time;
    m_Position = {};
    SimulateRelease();
    ++m_ReplyNowIndex;
    return;
  }
  // The first story window record of a replay is held back once: the base moves 0.2 s ahead and
  // the record's delay runs again, so a 1 s delay means another 1.2 s.
  if (r.path.find("StoryWindow") != std::string::npos && !_firstStory) {
    _firstStory = true;
    m_BRInputBaseTime = now + 0.2f;
    return;
  }
  engine::SceneObject* cameraObject = FindSceneObject(r.camera);
  // An object without a camera cannot project the point: it counts as missing.
  if (cameraObject && !cameraObject->GetComponent<engine::Camera>()) cameraObject = nullptr;
  if (!target || !cameraObject) {
    HandleMissingObject(r, !target, delay);
    return;
  }
  if (r.state == "pressed" && m_GameSpeedForTest >= 2 && WaitForIslandCamera()) return;
  AdvanceTo(r, *target, *cameraObject);
}

// Works in stages. With CHECK_LIMIT at 2, counts 0, 1 and 2 give three retries; after that the
// path is repaired, failing that the replay rewinds, and failing that it stops. When both objects
// are missing, the target's path is dealt with first.
void BRInputManager::HandleMissingObject(BRInputEvent& r, bool targetMissing, float delay) {
  if (m_ErrorCount <= CHECK_LIMIT) {
    ++m_ErrorCount;
    RetryPause(delay);
    engine::Log::Info("[BRInputManager] Retry find " + r.path + ". Times: " + std::to_string(m_ErrorCount));
    return;
  }
  std::string& missing = targetMissing ? r.path : r.camera;
  const std::string before = missing;
  auto cached = changedPaths.find(before);
  // An empty result is cached too, so a path that cannot be repaired is searched for once per
  // replay.
  if (cached == changedPaths.end()) cached = changedPaths.emplace(before, TryToGetCorrectPath(before)).first;
  const std::string repaired = cached->second;
  if (!repaired.empty()) {
    missing = repaired;
    isPathChanged = true;
    engine::Log::Info("[BRInputManager] simulate event: id=" + std::to_string(r.id) + " change path");
    UpdateLog("[WARNNING] id=" + std::to_string(r.id) + " change path;\nbefore:" + before + "\nafter:" + repaired);
    // The repaired path gets its own full set of retries.
    m_ErrorCount = 0;
    RetryPause(delay);
    return;
  }
  if (TryLastPressed(m_ReplyNowIndex)) {
    m_ErrorCount = 0;
    return;
  }
  StopReplayInternal(false, "Cannot find " + before + ".");
}

bool BRInputManager::WaitForIslandCamera() {
  if (!m_Camera) {
    if (engine::SceneObject* island = FindSceneObject(kIslandInput)) {
      m_Camera = island;
      m_CamPosition = island->transform().position();
    }
    // The first call only notes where the camera stands; movement can be judged from the next one.
    return false;
  }
  const engine::Vec3 position = m_Camera->transform().position();
  const engine::Vec3 moved = position - m_CamPosition;
  const bool known = !(m_CamPosition == engine::Vec3{});
  // The limit is on the squared distance, so moves under 0.00001 units count as standing still.
  if (!known || moved.x * moved.x + moved.y * moved.y + moved.z * moved.z < 1e-10f) return false;
  // Each check compares with the one before, so the press waits until two checks in a row find the
  // camera in the same place.
  m_CamPosition = position;
  m_BRInputBaseTime = Now() + 0.5f;
  engine::Log::Info("[BRInputManager] camera moving");
  return true;
}

void BRInputManager::AdvanceTo(BRInputEvent& r, engine::SceneObject& target, engine::SceneObject& cameraObject) {
  if (r.state == "pressed") {
    engine::SceneObject* handler = engine::ExecuteEvents::GetEventHandler<engine::IPointerClickHandler>(&target);
    // Kept for TargetCheck, which also accepts a hit on the object that handles the click in place
    // of the target itself.
    if (handler && handler != &target) r.handlerPath = testinput::GetSceneObjectPath(handler);
  }
  engine::Vec3 world;
  if (r.state == "dragging") {
    float d = 1;
    if (r.path.find("FairyWarehouseView(Clone)") != std::string::npos) {
      const auto& app = engine::Engine::Get().app();
      // In this view the horizontal offset is scaled by half the aspect ratio: at 1920 x 1080 the
      // factor is about 0.89, so an offset of 100 becomes about 89. The max keeps a zero height
      // from dividing.
      d = static_cast<float>(app.screenWidth) / static_cast<float>(std::max(1, app.screenHeight)) * 0.5f;
    }
    // Offsets count from the press, not from the previous drag, because only a press stores
    // m_Position.
    world = m_Position + engine::Vec3{d * r.position.x, r.position.y, 0};
  } else {
    // A press is recorded in the target's local space, so it still lands on the target when the
    // layout has moved.
    world = target.transform().TransformPoint({r.position.x, r.position.y, 0});
  }
  const engine::Vec3 screen = cameraObject.GetComponent<engine::Camera>()->WorldToScreenPoint(world);
  m_currentInput->MousePosition = {screen.x, screen.y};
  engine::Log::Info("[BRInputManager] simulate event position:" + Format(screen) + " path:" + r.path);
  if (r.state == "pressed") {
    m_Position = world;
    m_currentInput->MouseButton[0] = true;
    m_currentInput->MouseButtonDown[0] = true;
  }
  ++m_ReplyNowIndex;
}

// Judges the last played record by the path the UI reported. An accepted hit raises a success and
// resets the error count; a rejected one steps the index back for a retry, then tries a rewind,
// then stops the replay.
void BRInputManager::TargetCheck(const BRInputEvent& hit) {
  const int i = m_ReplyNowIndex;
  const int n = static_cast<int>(m_ReplyInputEvents.size());
  // The forced release's record is passed over first: when the missed record was the first one,
  // the index is back at 0 and the retried press must still be checked.
  if (_releaseFailedPress) {
    _releaseFailedPress = false;
    return;
  }
  if (n == 0 || i == 0 || i > n) return;
  const BRInputEvent& e = m_ReplyInputEvents[static_cast<std::size_t>(i - 1)];
  const double percent = Percent();
  const std::string& got = hit.path;
  // A substring test, so a hit on a child counts: "/A/Button/Text" satisfies "/A/Button". Releases
  // pass wherever they land.
  if (e.state == "released" || got.find(e.path) != std::string::npos) {
    m_ReplayAction.Raise(true, e.path, std::nullopt, percent);
    m_ErrorCount = 0;
    return;
  }
  const bool warehouse = e.path.find("FairyWarehouseView(Clone)") != std::string::npos ||
                         e.path.find("OceanWarehouseView(Clone)") != std::string::npos;
  if ((!e.handlerPath.empty() && got.find(e.handlerPath) != std::string::npos) ||
      (warehouse && (e.state == "dragging" || e.state == "released"))) {
    m_ReplayAction.Raise(true, e.path, got, percent);
    m_ErrorCount = 0;
    return;
  }
  engine::Log::Info("[BRInputManager] simulate event: id=" + std::to_string(e.id) +
                    ", times=" + std::to_string(m_ErrorCount) + ", msg=" + "[get: " + got + ", expected: " + e.path + "]");
  if (ComparePath<bool>(e.path, got)) {
    isPathChanged = true;
    m_ReplayAction.Raise(true, e.path, got, percent);
    m_ErrorCount = 0;
    return;
  }
  if (e.state == "pressed") _releaseFailedPress = true;
  // With a limit of 2, the first three misses replay the record and the fourth goes on to the
  // rewind.
  if (m_ErrorCount <= CHECK_LIMIT) {
    ++m_ErrorCount;
    m_ReplayAction.Raise(false, e.path, got, percent);
    --m_ReplyNowIndex;  // the record plays again
    RetryPause(e.time / static_cast<float>(m_GameSpeedForTest));
    return;
  }
  const std::string json = e.ToJson();
  if (TryLastPressed(i - 1)) {
    const std::string message = "[BRInputManager] Failed over 3 times Retry [" + json +
                                "]!!! , Retry previous action : " + std::to_string(m_ReplyNowIndex) + "!!!";
    engine::Log::Info(message);
    // A rewind is reported as a success, with the message in place of the expected path, so
    // listeners cannot treat that argument as a path here.
    m_ReplayAction.Raise(true, message, got, percent);
    m_ErrorCount = 0;
    return;
  }
  StopReplayInternal(false, "Cannot simulate[" + json + "]. Failed over " + std::to_string(CHECK_LIMIT) + " times!!!");
}

bool BRInputManager::TryLastPressed(int index) {
  if (index < 0 || index >= static_cast<int>(m_ReplyInputEvents.size())) return false;
  const BRInputEvent& e = m_ReplyInputEvents[static_cast<std::size_t>(index)];
  // Ids must rise from one rewind to the next: after a rewind for id 7, a failure at id 5 or 7 is
  // refused, which keeps the replay from going round forever.
  if (m_ErrorId >= e.id) return false;
  m_ErrorId = e.id;
  RetryPause(e.time / static_cast<float>(m_GameSpeedForTest));
  int pressed = 0;
  // For index 5 with presses at 1 and 3 this picks 3. If none is found down to 1, the replay
  // restarts from record 0, whatever its state.
  for (int k = index - 1; k >= 1; --k)
    if (m_ReplyInputEvents[static_cast<std::size_t>(k)].state == "pressed") {
      pressed = k;
      break;
    }
  m_ReplyNowIndex = pressed;
  const std::string id = std::to_string(m_ReplyInputEvents[static_cast<std::size_t>(pressed)].id);
  UpdateLog("[WARNNING] Retry simulate event: id=" + id + " !!!");
  engine::Log::Info("[BRInputManager] Retry simulate event: id=" + id + " !!!");
  return true;
}

}  // namespace harbor::testinput

/*
 * Turns each frame's pointer activity into press, drag and release records. Process has the base
 * class work through the pointers, and the OnPointerProcessed hook passes each one to RecordEvent,
 * which resolves target, camera and position and raises OnCaptureEvent. A gesture spans several
 * frames, so pressedIE and draggingIE carry it from call to call until RaiseReleased ends it and
 * clears them. A replay takes the same path, with OnInputEventReplayEvent raised first.
 */
#include "testinput/br_input_module.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/overlay.h"
#include "testinput/br_input_manager.h"
#include "testinput/scene_path.h"

namespace harbor::testinput {
namespace {

float UnscaledNow() {
  engine::Engine* engine = engine::Engine::Current();
  return engine ? static_cast<float>(engine->time().unscaledTime) : 0.0f;
}

engine::Vec2 XY(engine::Vec3 v) { return {v.x, v.y}; }

}  // namespace

std::string BRInputModule::GetSceneObjectPath(const engine::SceneObject* object) {
  return testinput::GetSceneObjectPath(object);
}

// Pointers are created as BRPointerEventData because RecordEvent reads its record fields through a
// dynamic_cast; a plain PointerEventData would give null there and lose the overrides.
std::shared_ptr<engine::PointerEventData> BRInputModule::CreatePointerData(int pointerId) {
  auto data = std::make_shared<BRPointerEventData>();
  data->pointerId = pointerId;
  return data;
}

void BRInputModule::Process() {
  // A frame that ignores input skips the replay event too, so the replay is not asked for input
  // that nobody reads.
  if (IgnoresInputNow()) return;
  if (m_workType == WorkType::Replay) OnInputEventReplayEvent.Raise();
  ProcessPointers();
}

void BRInputModule::OnDestroy() {
  StandaloneInputModule::OnDestroy();
  BRInputManager::Instance().ModuleDestroyed(*this);
}

// Handlers run while the press and drag fields are still set, since they receive this pointer; the
// fields are cleared afterwards. No record is raised on this path.
void BRInputModule::ReleasePressedPointers() {
  for (const auto& [id, pointer] : m_PointerData) {
    if (engine::SceneObject* pressed = pointer->pointerPress())
      engine::ExecuteEvents::Execute(pressed, *pointer, &engine::IPointerUpHandler::OnPointerUp);
    if (pointer->dragging && pointer->pointerDrag)
      engine::ExecuteEvents::Execute(pointer->pointerDrag.get(), *pointer, &engine::IEndDragHandler::OnEndDrag);
    pointer->eligibleForClick = false;
    pointer->SetPointerPress(nullptr);
    pointer->rawPointerPress = nullptr;
    pointer->dragging = false;
    pointer->pointerDrag = nullptr;
  }
  m_PressedOrHold = false;
}

void BRInputModule::OnGUI(engine::Overlay& overlay) {
  if (!m_PressedOrHold && !m_PressedAndRelease) return;
  engine::Engine* engine = engine::Engine::Current();
  const float screenHeight = engine ? static_cast<float>(engine->app().screenHeight) : 0.0f;
  // The overlay's y runs opposite to the pointer's: at height 1080 a pointer at y 300 gives a box
  // from 770 to 790, centred on 780.
  overlay.Box({m_MousePosition.x - 10, screenHeight - m_MousePosition.y - 10, 20, 20});
}

void BRInputModule::OnPointerProcessed(engine::PointerEventData& pointer, bool pressed, bool released) {
  RecordEvent(pointer, pressed, released);
}

BRInputEvent BRInputModule::MakeRecord(const std::string& state, const Target& target) const {
  BRInputEvent record;
  record.state = state;
  record.path = target.path;
  record.position = target.position;
  record.time = UnscaledNow();
  record.camera = target.camera;
  return record;
}

// The offset is current minus pressed world position: pressed at (1, 2) and now at (4, 6) gives
// (3, 4). A frame seen through another camera keeps the last offset but still moves the time on.
void BRInputModule::UpdateDraggingRecord(const engine::PointerEventData& pointer, const std::string& cameraPath) {
  if (tempDraggingCameraPath.empty()) tempDraggingCameraPath = cameraPath;
  // The offset is measured through the camera of the first dragging frame only.
  if (tempDraggingCameraPath == cameraPath)
    tempDraggingVector2 = XY(pointer.pointerCurrentRaycast.worldPosition) - XY(pointer.pointerPressRaycast.worldPosition);
  draggingIE->time = UnscaledNow();
  draggingIE->position = tempDraggingVector2;
  if (bFirstDragging) {
    bFirstDragging = false;
    OnCaptureEvent.Raise(*draggingIE);
  }
}

void BRInputModule::RecordEvent(engine::PointerEventData& pointer, bool pressed, bool released) {
  const engine::RaycastResult& hit = pointer.pointerCurrentRaycast;
  if (!hit.isValid()) return;
  // Set by a press and release within one frame, which never leaves m_PressedOrHold set; it keeps
  // the marker drawn until the next valid hit arrives here.
  m_PressedAndRelease = false;
  if (!pressed && !released && !pointer.dragging) return;
  if (pressed) m_PressedOrHold = true;
  const bool downAndUp = pressed && released;
  if (released) {
    m_PressedOrHold = false;
    m_PressedAndRelease = downAndUp;
  }

  auto* br = dynamic_cast<BRPointerEventData*>(&pointer);
  engine::SceneObject* targetObject = br && br->recordSceneObject ? br->recordSceneObject.get() : hit.gameObject.get();
  const engine::Camera* camera = hit.module->eventCamera();
  Target target{testinput::GetSceneObjectPath(targetObject),
                camera ? testinput::GetSceneObjectPath(&camera->sceneObject()) : std::string(),
                XY(targetObject->transform().InverseTransformPoint(hit.worldPosition))};

  std::string state;
  if (released) {
    state = "released";
    // A differing path stored on the pointer replaces path, camera and position together, so the
    // three stay consistent.
    if (br && !br->recordSceneObjectPath.empty() && br->recordSceneObjectPath != target.path)
      target = {br->recordSceneObjectPath, br->recordCameraPath, br->recordPosition};
    // A release seen through another camera than the press is replayed through the press's camera.
    if (pressedIE && pressedIE->camera != target.camera && !target.path.starts_with("!")) {
      target.camera = pressedIE->camera;
      target.position = {};
    }
  } else if (pressed) {
    state = "pressed";
    if (br && !br->recordSceneObjectPath.empty()) target.path = br->recordSceneObjectPath;
    if (target.path.starts_with("!")) {
      target.camera.clear();
      target.position = br ? br->recordPosition : engine::Vec2{};
    }
  } else if (draggingIE) {
    UpdateDraggingRecord(pointer, target.camera);
    return;
  } else {
    state = "dragging";
  }

  // Tested after the overrides above, so the path that would be recorded decides.
  if (BRInputManager::Instance().IsIgnoredPointerEvent(target.path)) return;
  BRInputEvent record = MakeRecord(state, target);

  // The release branch ran first, so both records share the target it resolved; the state is
  // rewritten to make the press come out before the release.
  if (downAndUp) {
    record.state = "pressed";
    OnCaptureEvent.Raise(record);
    BRInputEvent second = MakeRecord("released", target);
    OnCaptureEvent.Raise(second);
  } else if (pressed) {
    pressedIE = record;
    draggingIE.reset();
    OnCaptureEvent.Raise(record);
  } else if (state == "dragging") {
    draggingIE = record;
    // Keeps the time of the first dragging frame, as later frames overwrite the record's own time.
    if (draggingTime == 0) draggingTime = record.time;
  } else {
    RaiseReleased(br, std::move(record));
  }
}

void BRInputModule::RaiseReleased(BRPointerEventData* pointer, BRInputEvent released) {
  if (pointer) {
    pointer->recordSceneObject = nullptr;
    pointer->recordSceneObjectPath.clear();
    pointer->recordCameraPath.clear();
  }
  pressedIE.reset();
  if (draggingIE) {
    if (draggingTime != 0) {
      // With dragging frames from 12.0 to 13.4 s, the record raised here has the last offset but
      // time 12.0, so it sorts before the release.
      draggingIE->time = draggingTime;
      draggingTime = 0;
      tempDraggingCameraPath.clear();
      tempDraggingVector2 = {};
    }
    // Copied so that the gesture's state is already reset when the handlers run.
    const BRInputEvent dragging = *draggingIE;
    draggingIE.reset();
    bFirstDragging = true;
    OnCaptureEvent.Raise(dragging);
  }
  OnCaptureEvent.Raise(released);
}

}  // namespace harbor::testinput

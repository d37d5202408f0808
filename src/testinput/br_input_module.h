// BRInputModule: the input module used while a recording or a replay runs. It dispatches pointer
// input like the standard module and raises a BRInputEvent for every press, drag and release.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/event.h"
#include "engine/input_module.h"
#include "testinput/br_input.h"
#include "testinput/br_input_event.h"

namespace harbor::testinput {

class BRInputModule : public engine::StandaloneInputModule {
  HARBOR_COMPONENT(BRInputModule)
 public:
  enum class WorkType : std::int32_t { Record = 0, Replay = 1 };

  void SetWorkType(WorkType type) { m_workType = type; }
  WorkType workType() const { return m_workType; }

  // Raised once per frame in Replay, before input is read: the replay sets up its input source.
  engine::Event<> OnInputEventReplayEvent;
  // Raised for every record.
  engine::Event<BRInputEvent> OnCaptureEvent;

  static std::string GetSceneObjectPath(const engine::SceneObject* object);

  void Process() override;
  void OnDestroy() override;
  // The marker: a 20 x 20 box where the pointer is while it is down.
  void OnGUI(engine::Overlay& overlay) override;

  // Lets go of every pointer still down: its pressed object gets pointer-up, its drag end-drag; no
  // click and no drop follow. A replay that stops mid-gesture leaves nothing pressed.
  void ReleasePressedPointers();

  bool pressedOrHold() const { return m_PressedOrHold; }
  bool pressedAndRelease() const { return m_PressedAndRelease; }

 protected:
  std::shared_ptr<engine::PointerEventData> CreatePointerData(int pointerId) override;
  void OnPointerProcessed(engine::PointerEventData& pointer, bool pressed, bool released) override;

 private:
  struct Target {
    std::string path;
    std::string camera;
    engine::Vec2 position;
  };
  void RecordEvent(engine::PointerEventData& pointer, bool pressed, bool released);
  // The dragging frames of a gesture update one record, raised on the second dragging frame.
  void UpdateDraggingRecord(const engine::PointerEventData& pointer, const std::string& cameraPath);
  BRInputEvent MakeRecord(const std::string& state, const Target& target) const;
  void RaiseReleased(BRPointerEventData* pointer, BRInputEvent released);

  bool m_PressedOrHold = false;
  bool m_PressedAndRelease = false;
  std::optional<BRInputEvent> pressedIE;
  std::optional<BRInputEvent> draggingIE;
  bool bFirstDragging = true;
  float draggingTime = 0;
  std::string tempDraggingCameraPath;
  engine::Vec2 tempDraggingVector2;
  WorkType m_workType = WorkType::Record;
};

}  // namespace harbor::testinput

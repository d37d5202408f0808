// The standard input module: turns the touches, or else the mouse's left button, into press,
// release, click, drag, drop, scroll, enter and exit events. Sends no navigation events.
#pragma once

#include <memory>
#include <string>

#include "engine/event_system.h"

namespace harbor::engine {

class StandaloneInputModule : public PointerInputModule {
  HARBOR_COMPONENT(StandaloneInputModule)
 public:
  std::string horizontalAxis = "Horizontal";
  std::string verticalAxis = "Vertical";
  std::string submitButton = "Submit";
  std::string cancelButton = "Cancel";
  float inputActionsPerSecond = 10;  // navigation repeat rate; unused without navigation
  float repeatDelay = 0.5f;          // likewise
  bool forceModuleActive = true;

  SceneObject* GetCurrentFocusedSceneObject() const { return m_CurrentFocusedSceneObject.get(); }

  void UpdateModule() override;
  bool IsModuleSupported() override;
  bool ShouldActivateModule() override;
  void ActivateModule() override;
  void DeactivateModule() override;
  void Process() override;

 protected:
  // On a desktop without application focus the module ignores input; on a phone it always runs.
  bool IgnoresInputNow();
  // Processes the touches, or the mouse when there were none.
  void ProcessPointers();
  // Called after every processed pointer with its press state of this frame.
  virtual void OnPointerProcessed(PointerEventData& /*pointer*/, bool /*pressed*/, bool /*released*/) {}

  Vec2 m_LastMousePosition;
  Vec2 m_MousePosition;
  Ref<SceneObject> m_CurrentFocusedSceneObject;
  std::shared_ptr<PointerEventData> m_InputPointerEvent;  // the last pointer pressed or released

 private:
  bool ProcessTouchEvents();
  void ProcessTouchPress(const std::shared_ptr<PointerEventData>& pointer, bool pressed, bool released);
  void ProcessMouseEvent();
  void ProcessMousePress(const MouseButtonEventData& button);
  // Press handling shared by touches and the mouse.
  void Press(const std::shared_ptr<PointerEventData>& pointer, SceneObject* currentOverGo, bool isTouch);
  void ReleaseMouse(const std::shared_ptr<PointerEventData>& pointer, SceneObject* currentOverGo);
};

}  // namespace harbor::engine

// BRInput: the input source that a replay writes instead of the touch screen, and
// BRPointerEventData: pointer data with the fields through which scripts adjust what is recorded.
#pragma once

#include <array>
#include <string>

#include "engine/event_system.h"
#include "engine/input.h"

namespace harbor::testinput {

class BRInput : public engine::BaseInput {
  HARBOR_COMPONENT(BRInput)
 public:
  std::string CompositionString;
  bool MousePresent = false;
  std::array<bool, 3> MouseButtonDown{};  // element 0 is the left button
  std::array<bool, 3> MouseButtonUp{};
  std::array<bool, 3> MouseButton{};
  engine::Vec2 MousePosition;  // screen pixels
  engine::Vec2 MouseScrollDelta;
  bool TouchSupported = false;
  int TouchCount = 0;
  engine::Touch TouchData;
  float AxisRaw = 0;
  bool ButtonDown = false;

  std::string compositionString() const override { return CompositionString; }
  bool mousePresent() const override { return MousePresent; }
  bool GetMouseButtonDown(int button) const override { return Element(MouseButtonDown, button); }
  bool GetMouseButtonUp(int button) const override { return Element(MouseButtonUp, button); }
  bool GetMouseButton(int button) const override { return Element(MouseButton, button); }
  engine::Vec2 mousePosition() const override { return MousePosition; }
  engine::Vec2 mouseScrollDelta() const override { return MouseScrollDelta; }
  bool touchSupported() const override { return TouchSupported; }
  int touchCount() const override { return TouchCount; }
  engine::Touch GetTouch(int /*index*/) const override { return TouchData; }
  float GetAxisRaw(std::string_view /*axisName*/) const override { return AxisRaw; }
  bool GetButtonDown(std::string_view /*buttonName*/) const override { return ButtonDown; }

 private:
  static bool Element(const std::array<bool, 3>& buttons, int button) {
    return button >= 0 && button < 3 && buttons[static_cast<std::size_t>(button)];
  }
};

class BRPointerEventData : public engine::PointerEventData {
 public:
  std::string name = "BRPointerEventData";
  std::string recordSceneObjectPath;  // recorded instead of the hit object's path; may be a "!" path
  std::string recordCameraPath;       // recorded with recordSceneObjectPath on release
  engine::Vec2 recordPosition;        // recorded with a "!" path or with recordSceneObjectPath
  engine::Ref<engine::SceneObject> recordSceneObject;  // recorded instead of the hit object
};

}  // namespace harbor::testinput

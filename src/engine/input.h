// Pointer input: the simulated touch screen and mouse of the device, and the input source
// component through which UI input modules read them (or an override that replays input).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace harbor::engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };
enum class TouchType { Direct, Indirect, Stylus };
enum class IMECompositionMode { Auto = 0, On = 1, Off = 2 };
enum class CursorLockMode { None, Locked, Confined };
// The keys a phone has: Escape is the back key.
enum class KeyCode { Escape };
// "Escape" reads KeyCode::Escape; false for a name of no key the device has.
bool ParseKeyCode(std::string_view name, KeyCode& key);

struct Touch {
  int fingerId = 0;
  Vec2 position;       // screen pixels, origin at the bottom left
  Vec2 deltaPosition;  // since the last frame
  TouchPhase phase = TouchPhase::Began;
  TouchType type = TouchType::Direct;
};

// The device's touch screen and mouse. Tests and the platform write gestures at any time of the
// main thread; a gesture shows in the frame after it was written and its edges (button went down or
// up, touch began or ended) last exactly that one frame. Main thread only.
class InputDevice {
 public:
  static InputDevice& Get();

  // Mouse buttons: 0 left, 1 right, 2 middle.
  void MoveMouse(Vec2 position);
  void PressMouse(int button = 0);
  void ReleaseMouse(int button = 0);
  void Scroll(Vec2 delta);

  void PressKey(KeyCode key);
  void ReleaseKey(KeyCode key);

  void BeginTouch(int fingerId, Vec2 position, TouchType type = TouchType::Direct);
  void MoveTouch(int fingerId, Vec2 position);
  void EndTouch(int fingerId);
  void CancelTouch(int fingerId);

  bool mousePresent = true;
  bool touchSupported = true;
  CursorLockMode cursorLockState = CursorLockMode::None;

  // The state of the current frame.
  Vec2 mousePosition();
  Vec2 mouseScrollDelta();
  bool GetMouseButton(int button);
  bool GetMouseButtonDown(int button);
  bool GetMouseButtonUp(int button);
  bool GetKey(KeyCode key);
  bool GetKeyDown(KeyCode key);
  bool GetKeyUp(KeyCode key);
  int touchCount();
  Touch GetTouch(int index);

  // Forgets every gesture (tests start from a quiet device).
  void Reset();

 private:
  template <std::size_t N>
  struct Buttons {
    std::array<bool, N> held{};
    std::array<bool, N> down{};
    std::array<bool, N> up{};
  };
  static constexpr std::size_t kKeyCount = 1;
  // Applies what was written since the last frame the first time a new frame reads the device.
  void Latch();
  static bool ValidButton(int button) { return button >= 0 && button < 3; }
  Touch* PendingTouch(int fingerId);

  std::uint64_t m_latchedFrame = 0;
  Vec2 m_mousePosition;
  Vec2 m_pendingMousePosition;
  Vec2 m_scrollDelta;
  Vec2 m_pendingScroll;
  Buttons<3> m_buttons;
  Buttons<3> m_pendingButtons;
  Buttons<kKeyCount> m_keys;
  Buttons<kKeyCount> m_pendingKeys;
  std::vector<Touch> m_touches;         // as seen this frame
  std::vector<Touch> m_pendingTouches;  // as the next frame will see them
};

// The input source of the UI event system: reads the device. Derived sources replace it with
// other state (a replay). Lives on the event system's object.
class BaseInput : public Component {
  HARBOR_COMPONENT(BaseInput)
 public:
  virtual std::string compositionString() const { return {}; }
  virtual IMECompositionMode imeCompositionMode() const { return m_imeCompositionMode; }
  virtual void SetImeCompositionMode(IMECompositionMode mode) { m_imeCompositionMode = mode; }
  virtual Vec2 compositionCursorPos() const { return m_compositionCursorPos; }
  virtual void SetCompositionCursorPos(Vec2 position) { m_compositionCursorPos = position; }
  virtual bool mousePresent() const { return InputDevice::Get().mousePresent; }
  virtual bool GetMouseButtonDown(int button) const { return InputDevice::Get().GetMouseButtonDown(button); }
  virtual bool GetMouseButtonUp(int button) const { return InputDevice::Get().GetMouseButtonUp(button); }
  virtual bool GetMouseButton(int button) const { return InputDevice::Get().GetMouseButton(button); }
  virtual Vec2 mousePosition() const { return InputDevice::Get().mousePosition(); }
  virtual Vec2 mouseScrollDelta() const { return InputDevice::Get().mouseScrollDelta(); }
  virtual bool touchSupported() const { return InputDevice::Get().touchSupported; }
  virtual int touchCount() const { return InputDevice::Get().touchCount(); }
  virtual Touch GetTouch(int index) const { return InputDevice::Get().GetTouch(index); }
  // The device has no keyboard or game pad: axes read 0 and buttons never go down.
  virtual float GetAxisRaw(std::string_view /*axisName*/) const { return 0; }
  virtual bool GetButtonDown(std::string_view /*buttonName*/) const { return false; }

 protected:
  IMECompositionMode m_imeCompositionMode = IMECompositionMode::Auto;
  Vec2 m_compositionCursorPos;
};

}  // namespace harbor::engine

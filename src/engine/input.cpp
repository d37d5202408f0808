/*
 * Writers change only the pending copies of the mouse, button, key and touch state. The state
 * readers call Latch first, and the first read in a new frame copies pending state to the side
 * they see, so reads within one frame agree. Latch then strips from the pending side whatever may
 * show only once: edges, scroll, touch movement and finished touches.
 */
#include "engine/input.h"

#include <algorithm>

#include "engine/engine.h"

namespace harbor::engine {

InputDevice& InputDevice::Get() {
  static InputDevice device;
  return device;
}

void InputDevice::Latch() {
  Engine* engine = Engine::Current();
  const std::uint64_t frame = engine ? engine->time().frameCount : 0;
  // The latched frame starts at 0, so on a fresh device nothing written shows while the frame
  // count is 0 or no engine is current.
  if (frame == m_latchedFrame) return;
  m_latchedFrame = frame;
  m_mousePosition = m_pendingMousePosition;
  m_scrollDelta = std::exchange(m_pendingScroll, Vec2{});
  m_buttons = m_pendingButtons;
  // Held flags carry over to the next frame; only the edges are cleared, after they were copied
  // for this frame's readers.
  m_pendingButtons.down = {};
  m_pendingButtons.up = {};
  m_keys = m_pendingKeys;
  m_pendingKeys.down = {};
  m_pendingKeys.up = {};
  m_touches = m_pendingTouches;
  // Finished touches go only after the copy above, so readers see Ended or Canceled once before
  // the finger disappears.
  std::erase_if(m_pendingTouches,
                [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
  for (Touch& t : m_pendingTouches) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
  }
}

void InputDevice::MoveMouse(Vec2 position) { m_pendingMousePosition = position; }

void InputDevice::PressMouse(int button) {
  if (!ValidButton(button)) return;
  const auto b = static_cast<std::size_t>(button);
  m_pendingButtons.held[b] = true;
  m_pendingButtons.down[b] = true;
}

void InputDevice::ReleaseMouse(int button) {
  if (!ValidButton(button)) return;
  const auto b = static_cast<std::size_t>(button);
  // The down edge stays set: a press and release between two latches reads as not held, with both
  // down and up true.
  m_pendingButtons.held[b] = false;
  m_pendingButtons.up[b] = true;
}

bool ParseKeyCode(std::string_view name, KeyCode& key) {
  if (name != "Escape") return false;
  key = KeyCode::Escape;
  return true;
}

void InputDevice::PressKey(KeyCode key) {
  const auto k = static_cast<std::size_t>(key);
  // The key's enumerator is the index and is not range checked, so kKeyCount must grow along with
  // KeyCode.
  m_pendingKeys.held[k] = true;
  m_pendingKeys.down[k] = true;
}

void InputDevice::ReleaseKey(KeyCode key) {
  const auto k = static_cast<std::size_t>(key);
  m_pendingKeys.held[k] = false;
  m_pendingKeys.up[k] = true;
}

void InputDevice::Scroll(Vec2 delta) { m_pendingScroll = m_pendingScroll + delta; }

Touch* InputDevice::PendingTouch(int fingerId) {
  auto it = std::find_if(m_pendingTouches.begin(), m_pendingTouches.end(),
                         [fingerId](const Touch& t) { return t.fingerId == fingerId; });
  return it == m_pendingTouches.end() ? nullptr : &*it;
}

void InputDevice::BeginTouch(int fingerId, Vec2 position, TouchType type) {
  Touch touch{fingerId, position, {}, TouchPhase::Began, type};
  if (Touch* existing = PendingTouch(fingerId))
    *existing = touch;
  else
    m_pendingTouches.push_back(touch);
}

void InputDevice::MoveTouch(int fingerId, Vec2 position) {
  Touch* touch = PendingTouch(fingerId);
  if (!touch) return;
  // Moves add up until the next latch: from (10, 10) to (15, 10) and then (15, 18) gives a delta
  // of (5, 8).
  touch->deltaPosition = touch->deltaPosition + (position - touch->position);
  touch->position = position;
  // A touch that began since the last latch keeps Began even if it has moved, so readers do not
  // miss its start.
  if (touch->phase == TouchPhase::Stationary) touch->phase = TouchPhase::Moved;
}

void InputDevice::EndTouch(int fingerId) {
  if (Touch* touch = PendingTouch(fingerId)) touch->phase = TouchPhase::Ended;
}

void InputDevice::CancelTouch(int fingerId) {
  if (Touch* touch = PendingTouch(fingerId)) touch->phase = TouchPhase::Canceled;
}

Vec2 InputDevice::mousePosition() {
  Latch();
  return m_mousePosition;
}

Vec2 InputDevice::mouseScrollDelta() {
  Latch();
  return m_scrollDelta;
}

bool InputDevice::GetMouseButton(int button) {
  Latch();
  return ValidButton(button) && m_buttons.held[static_cast<std::size_t>(button)];
}

bool InputDevice::GetMouseButtonDown(int button) {
  Latch();
  return ValidButton(button) && m_buttons.down[static_cast<std::size_t>(button)];
}

bool InputDevice::GetMouseButtonUp(int button) {
  Latch();
  return ValidButton(button) && m_buttons.up[static_cast<std::size_t>(button)];
}

bool InputDevice::GetKey(KeyCode key) {
  Latch();
  return m_keys.held[static_cast<std::size_t>(key)];
}

bool InputDevice::GetKeyDown(KeyCode key) {
  Latch();
  return m_keys.down[static_cast<std::size_t>(key)];
}

bool InputDevice::GetKeyUp(KeyCode key) {
  Latch();
  return m_keys.up[static_cast<std::size_t>(key)];
}

int InputDevice::touchCount() {
  Latch();
  return static_cast<int>(m_touches.size());
}

Touch InputDevice::GetTouch(int index) {
  Latch();
  // The default touch has finger 0 and phase Began, so it looks like a real one; callers should
  // stay below touchCount.
  if (index < 0 || index >= static_cast<int>(m_touches.size())) return {};
  return m_touches[static_cast<std::size_t>(index)];
}

// This also restores the public settings, such as mousePresent, and sets the latched frame back to
// 0.
void InputDevice::Reset() { *this = InputDevice(); }

}  // namespace harbor::engine

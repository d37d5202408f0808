/*
 * Turns the pointer state read through the input source into event calls on scene objects. Each
 * Process handles the touches first and the mouse only if there were none. Both paths begin a
 * press in Press but end it separately, in ProcessTouchPress or ReleaseMouse. The pointer's event
 * data carries the press target, drag target and click count from press to release, so the order
 * in which its fields are read and cleared matters. While input is ignored, UpdateModule ends a
 * running drag and Process does nothing.
 */
#include "engine/input_module.h"

#include <cmath>

#include "engine/engine.h"

namespace harbor::engine {
namespace {

constexpr float kDoubleClickSeconds = 0.3f;

bool Approximately(float a, float b) { return std::abs(a - b) < 1e-6f; }

float UnscaledNow() {
  Engine* engine = Engine::Current();
  return engine ? static_cast<float>(engine->time().unscaledTime) : 0.0f;
}

bool IsDesktop() {
  Engine* engine = Engine::Current();
  if (!engine) return false;
  const std::string& platform = engine->app().platform;
  return platform != "Android" && platform != "IPhonePlayer";
}

}  // namespace

// Without an event system or a current engine this is false, so input is processed.
bool StandaloneInputModule::IgnoresInputNow() {
  EventSystem* system = eventSystem();
  return system && !system->isFocused() && IsDesktop();
}

void StandaloneInputModule::UpdateModule() {
  if (IgnoresInputNow()) {
    // A drag interrupted by the loss of focus is ended like a mouse release, so its target still
    // gets the end of the drag. The reset comes afterwards because ReleaseMouse stores the pointer
    // again, and it keeps later updates from repeating the release.
    if (m_InputPointerEvent && m_InputPointerEvent->pointerDrag && m_InputPointerEvent->dragging)
      ReleaseMouse(m_InputPointerEvent, m_InputPointerEvent->pointerCurrentRaycast.gameObject.get());
    m_InputPointerEvent.reset();
    return;
  }
  m_LastMousePosition = m_MousePosition;
  m_MousePosition = input()->mousePosition();
}

bool StandaloneInputModule::IsModuleSupported() {
  return forceModuleActive || input()->mousePresent() || input()->touchSupported();
}

bool StandaloneInputModule::ShouldActivateModule() {
  if (!PointerInputModule::ShouldActivateModule()) return false;
  BaseInput* in = input();
  const Vec2 moved = m_MousePosition - m_LastMousePosition;
  // While forceModuleActive is set, which is the default, the input checks after it are not
  // evaluated. Movement is compared as a squared length, which needs no square root.
  return forceModuleActive || in->GetButtonDown(submitButton) || in->GetButtonDown(cancelButton) ||
         !Approximately(in->GetAxisRaw(horizontalAxis), 0) || !Approximately(in->GetAxisRaw(verticalAxis), 0) ||
         moved.x * moved.x + moved.y * moved.y > 0 || in->GetMouseButtonDown(0) || in->touchCount() > 0;
}

void StandaloneInputModule::ActivateModule() {
  if (IgnoresInputNow()) return;
  PointerInputModule::ActivateModule();
  m_MousePosition = input()->mousePosition();
  // Equal positions make the movement start at zero, so a jump made while inactive does not count
  // as mouse movement.
  m_LastMousePosition = m_MousePosition;
  EventSystem* system = eventSystem();
  if (!system) return;
  SceneObject* toSelect = system->currentSelectedGameObject();
  // An existing selection is kept; firstSelectedGameObject is only the fallback.
  if (!toSelect) toSelect = system->firstSelectedGameObject.get();
  system->SetSelectedGameObject(toSelect, GetBaseEventData());
}

void StandaloneInputModule::DeactivateModule() {
  PointerInputModule::DeactivateModule();
  ClearSelection();
}

void StandaloneInputModule::Process() {
  if (IgnoresInputNow()) return;
  ProcessPointers();
}

void StandaloneInputModule::ProcessPointers() {
  if (!ProcessTouchEvents() && input()->mousePresent()) ProcessMouseEvent();
}

bool StandaloneInputModule::ProcessTouchEvents() {
  BaseInput* in = input();
  const int count = in->touchCount();
  for (int i = 0; i < count; ++i) {
    const Touch touch = in->GetTouch(i);
    // Indirect touches send no events but still count in the result, so even one of them keeps the
    // mouse from being processed in this frame.
    if (touch.type == TouchType::Indirect) continue;
    bool pressed = false;
    bool released = false;
    auto pointer = GetTouchPointerEventData(touch, pressed, released);
    ProcessTouchPress(pointer, pressed, released);
    if (released) {
      // The local shared pointer keeps the event data alive for OnPointerProcessed after its
      // removal here.
      RemovePointerData(*pointer);
    } else {
      ProcessMove(*pointer);
      ProcessDrag(*pointer);
    }
    OnPointerProcessed(*pointer, pressed, released);
  }
  return count > 0;
}

void StandaloneInputModule::Press(const std::shared_ptr<PointerEventData>& pointer, SceneObject* currentOverGo,
                                  bool isTouch) {
  PointerEventData& p = *pointer;
  p.eligibleForClick = true;
  p.delta = {};
  p.dragging = false;
  p.useDragThreshold = true;
  p.pressPosition = p.position;
  p.pointerPressRaycast = p.pointerCurrentRaycast;
  DeselectIfSelectionChanged(currentOverGo, p);
  // For a touch, the enter and exit events for the object under the finger go out before the
  // pointer-down event.
  if (isTouch && p.pointerEnter.get() != currentOverGo) {
    HandlePointerExitAndEnter(p, currentOverGo);
    p.pointerEnter = currentOverGo;
  }
  SceneObject* newPressed = ExecuteEvents::ExecuteHierarchy(currentOverGo, p, &IPointerDownHandler::OnPointerDown);
  // If nothing takes the pointer-down event, the click handler becomes the press target, so an
  // object that handles only clicks can still be clicked.
  if (!newPressed) newPressed = ExecuteEvents::GetEventHandler<IPointerClickHandler>(currentOverGo);
  const float now = UnscaledNow();
  // The time runs from the previous press, not the first of the series. Presses on one target at
  // 1.0 s and 1.2 s give a count of 2; another at 1.6 s starts again at 1, being 0.4 s after the
  // last. clickTime may therefore change only after this test.
  if (newPressed == p.lastPress() && now - p.clickTime < kDoubleClickSeconds)
    ++p.clickCount;
  else
    p.clickCount = 1;
  p.SetPointerPress(newPressed);
  p.rawPointerPress = currentOverGo;
  p.clickTime = now;
  // The drag target is looked up apart from the press target, so the two can be different objects,
  // such as a button inside a scrolling list.
  p.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(currentOverGo);
  if (p.pointerDrag)
    ExecuteEvents::Execute(p.pointerDrag.get(), p, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
  m_InputPointerEvent = pointer;
}

void StandaloneInputModule::ProcessTouchPress(const std::shared_ptr<PointerEventData>& pointer, bool pressed,
                                              bool released) {
  PointerEventData& p = *pointer;
  SceneObject* currentOverGo = p.pointerCurrentRaycast.gameObject.get();
  if (pressed) Press(pointer, currentOverGo, true);
  if (!released) return;
  ExecuteEvents::Execute(p.pointerPress(), p, &IPointerUpHandler::OnPointerUp);
  SceneObject* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(currentOverGo);
  // A click needs the release to be over the same click handler that was pressed; pressing one
  // button and releasing over another sends only the pointer-up event to the first.
  if (p.pointerPress() == clickHandler && p.eligibleForClick)
    ExecuteEvents::Execute(p.pointerPress(), p, &IPointerClickHandler::OnPointerClick);
  if (p.pointerDrag && p.dragging) ExecuteEvents::ExecuteHierarchy(currentOverGo, p, &IDropHandler::OnDrop);
  p.eligibleForClick = false;
  p.SetPointerPress(nullptr);
  p.rawPointerPress = nullptr;
  // Ending the drag needs pointerDrag and dragging, so both are cleared only afterwards; the drop
  // target has been told by then.
  if (p.pointerDrag && p.dragging) ExecuteEvents::Execute(p.pointerDrag.get(), p, &IEndDragHandler::OnEndDrag);
  p.dragging = false;
  p.pointerDrag = nullptr;
  // A lifted finger no longer points at anything, so the entered objects get their exit event and
  // pointerEnter is cleared.
  ExecuteEvents::ExecuteHierarchy(p.pointerEnter.get(), p, &IPointerExitHandler::OnPointerExit);
  p.pointerEnter = nullptr;
  m_InputPointerEvent = pointer;
}

void StandaloneInputModule::ProcessMouseEvent() {
  MouseState& mouse = GetMousePointerEventData();
  const MouseButtonEventData& left = mouse.Get(PointerEventData::InputButton::Left);
  PointerEventData& pointer = *left.buttonData;
  m_CurrentFocusedSceneObject = pointer.pointerCurrentRaycast.gameObject;
  ProcessMousePress(left);
  ProcessMove(pointer);
  ProcessDrag(pointer);
  OnPointerProcessed(pointer, left.PressedThisFrame(), left.ReleasedThisFrame());
  const Vec2 scroll = pointer.scrollDelta;
  // The tolerance of 1e-6 applies to the squared length, so a scroll shorter than about 0.001
  // counts as none.
  if (!Approximately(scroll.x * scroll.x + scroll.y * scroll.y, 0)) {
    SceneObject* scrollHandler =
        ExecuteEvents::GetEventHandler<IScrollHandler>(pointer.pointerCurrentRaycast.gameObject.get());
    ExecuteEvents::ExecuteHierarchy(scrollHandler, pointer, &IScrollHandler::OnScroll);
  }
}

void StandaloneInputModule::ProcessMousePress(const MouseButtonEventData& button) {
  SceneObject* currentOverGo = button.buttonData->pointerCurrentRaycast.gameObject.get();
  // Press comes before release, so a click that starts and ends within one frame still runs
  // through both in order.
  if (button.PressedThisFrame()) Press(button.buttonData, currentOverGo, false);
  if (button.ReleasedThisFrame()) ReleaseMouse(button.buttonData, currentOverGo);
}

void StandaloneInputModule::ReleaseMouse(const std::shared_ptr<PointerEventData>& pointer,
                                         SceneObject* currentOverGo) {
  PointerEventData& p = *pointer;
  ExecuteEvents::Execute(p.pointerPress(), p, &IPointerUpHandler::OnPointerUp);
  SceneObject* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(currentOverGo);
  if (p.pointerPress() == clickHandler && p.eligibleForClick)
    ExecuteEvents::Execute(p.pointerPress(), p, &IPointerClickHandler::OnPointerClick);
  else if (p.pointerDrag && p.dragging)
    ExecuteEvents::ExecuteHierarchy(currentOverGo, p, &IDropHandler::OnDrop);
  p.eligibleForClick = false;
  p.SetPointerPress(nullptr);
  p.rawPointerPress = nullptr;
  if (p.pointerDrag && p.dragging) ExecuteEvents::Execute(p.pointerDrag.get(), p, &IEndDragHandler::OnEndDrag);
  p.dragging = false;
  p.pointerDrag = nullptr;
  // When the release is over another object than the one entered, the pointer first leaves to
  // nothing and then enters the new object, instead of moving directly between them.
  if (currentOverGo != p.pointerEnter.get()) {
    HandlePointerExitAndEnter(p, nullptr);
    HandlePointerExitAndEnter(p, currentOverGo);
  }
  m_InputPointerEvent = pointer;
}

}  // namespace harbor::engine

// The UI pointer event system: pointer data, raycast results, handler interfaces sent up the object
// hierarchy, raycasters, input modules and the event system that runs the active module every frame.
#pragma once

#include <climits>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/component.h"
#include "engine/input.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene_object.h"

namespace harbor::engine {

class BaseRaycaster;
class Camera;
class EventSystem;

// One thing under the pointer, as a raycaster found it.
struct RaycastResult {
  Ref<SceneObject> gameObject;
  Ref<BaseRaycaster> module;
  float distance = 0;
  float index = 0;  // order within the raycaster's own results
  int depth = 0;
  int sortingLayer = 0;
  int sortingOrder = 0;
  Vec3 worldPosition;
  Vec3 worldNormal;
  Vec2 screenPosition;

  bool isValid() const { return module && gameObject; }
  void Clear() { *this = RaycastResult{}; }
};

class BaseEventData {
 public:
  virtual ~BaseEventData() = default;
  bool used() const { return m_used; }
  void Use() { m_used = true; }
  void Reset() { m_used = false; }

 private:
  bool m_used = false;
};

// What the event system knows about one pointer (a finger or a mouse button) between frames.
// Input modules keep it in shared pointers, so a script handler may keep the live data it got.
class PointerEventData : public BaseEventData, public std::enable_shared_from_this<PointerEventData> {
 public:
  enum class InputButton { Left = 0, Right = 1, Middle = 2 };
  enum class FramePressState { Pressed, Released, PressedAndReleased, NotChanged };

  int pointerId = 0;
  Vec2 position;  // screen pixels
  Vec2 delta;
  Vec2 pressPosition;
  Vec2 scrollDelta;
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  Ref<SceneObject> pointerEnter;
  Ref<SceneObject> rawPointerPress;
  Ref<SceneObject> pointerDrag;
  std::vector<Ref<SceneObject>> hovered;
  bool eligibleForClick = false;
  int clickCount = 0;
  float clickTime = 0;  // unscaled seconds
  bool useDragThreshold = true;
  bool dragging = false;
  InputButton button = InputButton::Left;

  // The object that received the press; replacing it remembers the previous one as lastPress.
  SceneObject* pointerPress() const { return m_pointerPress.get(); }
  void SetPointerPress(SceneObject* object);
  SceneObject* lastPress() const { return m_lastPress.get(); }

  bool IsPointerMoving() const { return delta.x * delta.x + delta.y * delta.y > 0; }
  Camera* enterEventCamera() const;
  Camera* pressEventCamera() const;

 private:
  Ref<SceneObject> m_pointerPress;
  Ref<SceneObject> m_lastPress;
};

// Handler interfaces: a component implementing one receives that event on its object.
struct IPointerEnterHandler {
  virtual ~IPointerEnterHandler() = default;
  virtual void OnPointerEnter(PointerEventData& data) = 0;
};
struct IPointerExitHandler {
  virtual ~IPointerExitHandler() = default;
  virtual void OnPointerExit(PointerEventData& data) = 0;
};
struct IPointerDownHandler {
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerEventData& data) = 0;
};
struct IPointerUpHandler {
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerEventData& data) = 0;
};
struct IPointerClickHandler {
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerEventData& data) = 0;
};
struct IInitializePotentialDragHandler {
  virtual ~IInitializePotentialDragHandler() = default;
  virtual void OnInitializePotentialDrag(PointerEventData& data) = 0;
};
struct IBeginDragHandler {
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData& data) = 0;
};
struct IDragHandler {
  virtual ~IDragHandler() = default;
  virtual void OnDrag(PointerEventData& data) = 0;
};
struct IEndDragHandler {
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(PointerEventData& data) = 0;
};
struct IDropHandler {
  virtual ~IDropHandler() = default;
  virtual void OnDrop(PointerEventData& data) = 0;
};
struct IScrollHandler {
  virtual ~IScrollHandler() = default;
  virtual void OnScroll(PointerEventData& data) = 0;
};
struct ISelectHandler {
  virtual ~ISelectHandler() = default;
  virtual void OnSelect(BaseEventData& data) = 0;
};
struct IDeselectHandler {
  virtual ~IDeselectHandler() = default;
  virtual void OnDeselect(BaseEventData& data) = 0;
};

// Sending events to handlers: on one object, or to the nearest object up the hierarchy that has a
// handler. Only active and enabled components receive events.
namespace ExecuteEvents {

template <typename H>
H* HandlerOf(Component& component) {
  auto* handler = dynamic_cast<H*>(&component);
  return handler && component.isActiveAndEnabled() && !component.destroyRequested() ? handler : nullptr;
}

template <typename H>
bool CanHandleEvent(const SceneObject& object) {
  for (const auto& c : object.components())
    if (HandlerOf<H>(*c)) return true;
  return false;
}

// Calls `fn` on every handler of type H on `target`; true when there was one.
template <typename H, typename Data, typename Param>
  requires std::is_base_of_v<Param, Data>
bool Execute(SceneObject* target, Data& data, void (H::*fn)(Param&)) {
  if (!target || !target->activeInHierarchy()) return false;
  std::vector<Ref<Component>> handlers;  // copied: a handler may add components to its object
  for (const auto& c : target->components())
    if (HandlerOf<H>(*c)) handlers.emplace_back(c.get());
  for (const Ref<Component>& c : handlers)
    if (c && HandlerOf<H>(*c)) (HandlerOf<H>(*c)->*fn)(data);
  return !handlers.empty();
}

// The nearest object from `root` up to the scene root that handles H, or null.
template <typename H>
SceneObject* GetEventHandler(SceneObject* root) {
  for (Transform* t = root ? &root->transform() : nullptr; t; t = t->parent())
    if (CanHandleEvent<H>(t->sceneObject())) return &t->sceneObject();
  return nullptr;
}

// Sends the event to the nearest handler up the hierarchy; returns the object that handled it.
template <typename H, typename Data, typename Param>
SceneObject* ExecuteHierarchy(SceneObject* root, Data& data, void (H::*fn)(Param&)) {
  SceneObject* handler = GetEventHandler<H>(root);
  return handler && Execute(handler, data, fn) ? handler : nullptr;
}

}  // namespace ExecuteEvents

// Finds what lies under a pointer. Enabled raycasters are known to every event system.
class BaseRaycaster : public Component {
 public:
  virtual void Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) = 0;
  // The camera the results are seen through; null for screen-space overlay UI.
  virtual Camera* eventCamera() const = 0;
  virtual int sortOrderPriority() const { return INT_MIN; }
  virtual int renderOrderPriority() const { return INT_MIN; }
  // The raycaster whose results share one depth order with this one's.
  virtual const BaseRaycaster* rootRaycaster() const { return this; }

  static const std::vector<BaseRaycaster*>& allRaycasters();

  void OnEnable() override;
  void OnDisable() override;
};

// Turns device input into pointer events. Modules live on the event system's object; the event
// system runs the first one that wants to be active.
class BaseInputModule : public Component {
 public:
  // The input override when one is set, else a plain BaseInput on this object (added when missing).
  BaseInput* input();
  BaseInput* inputOverride() const { return m_inputOverride.get(); }
  void SetInputOverride(BaseInput* input) { m_inputOverride = input; }
  // The event system on this object.
  EventSystem* eventSystem();

  virtual void Process() = 0;
  virtual bool IsModuleSupported() { return true; }
  virtual bool ShouldActivateModule() { return enabled() && sceneObject().activeInHierarchy(); }
  virtual void ActivateModule() {}
  virtual void DeactivateModule() {}
  virtual void UpdateModule() {}

  void OnEnable() override;
  void OnDisable() override;

 protected:
  static RaycastResult FindFirstRaycast(const std::vector<RaycastResult>& candidates);
  static SceneObject* FindCommonRoot(SceneObject* a, SceneObject* b);
  // Sends exit to what the pointer left and enter to what it entered, up to their common ancestor.
  void HandlePointerExitAndEnter(PointerEventData& data, SceneObject* newEnterTarget);
  BaseEventData& GetBaseEventData();

  std::vector<RaycastResult> m_RaycastResultCache;

 private:
  Ref<BaseInput> m_inputOverride;
  Ref<BaseInput> m_defaultInput;
  Ref<EventSystem> m_eventSystem;
  BaseEventData m_baseEventData;
};

// A module for pointers: a table of pointer data by pointer id, press state of mouse buttons,
// movement (enter and exit) and dragging.
class PointerInputModule : public BaseInputModule {
 public:
  static constexpr int kMouseLeftId = -1;
  static constexpr int kMouseRightId = -2;
  static constexpr int kMouseMiddleId = -3;

 protected:
  struct MouseButtonEventData {
    PointerEventData::FramePressState buttonState = PointerEventData::FramePressState::NotChanged;
    std::shared_ptr<PointerEventData> buttonData;
    bool PressedThisFrame() const;
    bool ReleasedThisFrame() const;
  };
  struct MouseState {
    MouseButtonEventData buttons[3];
    MouseButtonEventData& Get(PointerEventData::InputButton b) { return buttons[static_cast<int>(b)]; }
  };

  // New pointer data for `pointerId`; modules with richer pointer data override it.
  virtual std::shared_ptr<PointerEventData> CreatePointerData(int pointerId);
  std::shared_ptr<PointerEventData> GetPointerData(int pointerId, bool& created);
  void RemovePointerData(const PointerEventData& data);
  std::shared_ptr<PointerEventData> GetTouchPointerEventData(const Touch& touch, bool& pressed, bool& released);
  MouseState& GetMousePointerEventData();
  static void CopyFromTo(const PointerEventData& from, PointerEventData& to);
  PointerEventData::FramePressState StateForMouseButton(int button);
  void ProcessMove(PointerEventData& data);
  void ProcessDrag(PointerEventData& data);
  void ClearSelection();
  void DeselectIfSelectionChanged(SceneObject* currentOverGo, BaseEventData& data);
  // Fills the pointer's current raycast with the first thing under it.
  void RaycastPointer(PointerEventData& data);

  std::map<int, std::shared_ptr<PointerEventData>> m_PointerData;

 private:
  MouseState m_mouseState;
};

class EventSystem : public Component {
  HARBOR_COMPONENT(EventSystem)
 public:
  // The first enabled event system, or null.
  static EventSystem* current();

  int pixelDragThreshold = 10;
  Ref<SceneObject> firstSelectedGameObject;

  SceneObject* currentSelectedGameObject() const { return m_currentSelected.get(); }
  // Deselects the current object and selects `selected`, telling both.
  void SetSelectedGameObject(SceneObject* selected, BaseEventData& data);
  void SetSelectedGameObject(SceneObject* selected);
  bool alreadySelecting() const { return m_selectionGuard; }
  // Whether the application has focus.
  bool isFocused() const { return m_hasFocus; }

  BaseInputModule* currentInputModule() const { return m_currentInputModule.get(); }
  // The enabled input modules on this object, in component order.
  const std::vector<Ref<BaseInputModule>>& inputModules() const { return m_systemInputModules; }
  void UpdateModules();

  // Asks every enabled raycaster; results sorted front to back.
  void RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& results) const;

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnApplicationFocus(bool focused) override { m_hasFocus = focused; }

 private:
  void ChangeEventModule(BaseInputModule* module);

  std::vector<Ref<BaseInputModule>> m_systemInputModules;
  Ref<BaseInputModule> m_currentInputModule;
  Ref<SceneObject> m_currentSelected;
  bool m_selectionGuard = false;
  bool m_hasFocus = true;
};

class ComponentRegistry;
// Lets templates place the event system, the input source, raycasters and 2D colliders by name.
void RegisterEventSystemComponents(ComponentRegistry& registry);

}  // namespace harbor::engine

/*
 * Turns mouse and touch input into events on scene objects. The event system that was enabled
 * first picks one input module on its own object during Update and lets it process the frame. The
 * pointer modules keep one data record per pointer id between frames, because movement deltas,
 * hover changes and drags are worked out against the previous state. Each pointer is raycast
 * against the enabled raycasters, the hits are sorted front to back, and the first hit with an
 * object becomes the target. Lists shared by the whole process track enabled raycasters and event
 * systems through OnEnable and OnDisable.
 */
#include "engine/event_system.h"

#include <algorithm>
#include <typeinfo>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/input_module.h"
#include "engine/log.h"
#include "engine/collider2d.h"
#include "engine/raycaster.h"
#include "engine/registry.h"

namespace harbor::engine {
namespace {

// Holds plain pointers without owning them, in the order of enabling. Being a function static, the
// list is built on first use, so it exists whichever component is enabled first.
std::vector<BaseRaycaster*>& EnabledRaycasters() {
  static std::vector<BaseRaycaster*> raycasters;
  return raycasters;
}

// Order matters here: the front entry is the current event system, the only one whose Update does
// any work.
std::vector<EventSystem*>& EnabledEventSystems() {
  static std::vector<EventSystem*> systems;
  return systems;
}

// Front to back: cameras of higher depth first, then the raycasters' priorities, sorting layer and
// order, depth within one root raycaster, distance, and finally the raycaster's own order.
bool RaycastBefore(const RaycastResult& a, const RaycastResult& b) {
  const BaseRaycaster* ma = a.module.get();
  const BaseRaycaster* mb = b.module.get();
  // Two hits from one raycaster share its camera and priorities, so these checks matter only
  // between different raycasters.
  if (ma != mb && ma && mb) {
    const Camera* ca = ma->eventCamera();
    const Camera* cb = mb->eventCamera();
    if (ca && cb && ca->depth != cb->depth) return ca->depth > cb->depth;
    if (ma->sortOrderPriority() != mb->sortOrderPriority()) return ma->sortOrderPriority() > mb->sortOrderPriority();
    if (ma->renderOrderPriority() != mb->renderOrderPriority())
      return ma->renderOrderPriority() > mb->renderOrderPriority();
  }
  if (a.sortingLayer != b.sortingLayer) return a.sortingLayer > b.sortingLayer;
  if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
  if (a.depth != b.depth && ma && mb && ma->rootRaycaster() == mb->rootRaycaster()) return a.depth > b.depth;
  if (a.distance != b.distance) return a.distance < b.distance;
  return a.index < b.index;
}

}  // namespace

// ---- pointer data ----

void PointerEventData::SetPointerPress(SceneObject* object) {
  // Setting the same object again must not touch m_lastPress, or the earlier press would be
  // overwritten by the current one. m_lastPress holds just the previous value, which may be null:
  // after A, null, B it is null, not A.
  if (m_pointerPress.get() == object) return;
  m_lastPress = m_pointerPress;
  m_pointerPress = object;
}

// Null when the pointer currently hits nothing, or when the raycaster has no camera.
Camera* PointerEventData::enterEventCamera() const {
  return pointerCurrentRaycast.module ? pointerCurrentRaycast.module->eventCamera() : nullptr;
}

// Uses the hit stored for the press, so the camera stays the same while a drag moves over objects
// of other raycasters.
Camera* PointerEventData::pressEventCamera() const {
  return pointerPressRaycast.module ? pointerPressRaycast.module->eventCamera() : nullptr;
}

// ---- raycasters ----

const std::vector<BaseRaycaster*>& BaseRaycaster::allRaycasters() { return EnabledRaycasters(); }

void BaseRaycaster::OnEnable() { EnabledRaycasters().push_back(this); }
void BaseRaycaster::OnDisable() { std::erase(EnabledRaycasters(), this); }

// ---- input modules ----

BaseInput* BaseInputModule::input() {
  // An override wins over the component lookup and leaves the cached default untouched.
  if (m_inputOverride) return m_inputOverride.get();
  if (!m_defaultInput) {
    std::vector<BaseInput*> inputs;
    // Only a component whose exact type is BaseInput qualifies as the default. A derived input on
    // the same object is passed over and takes effect only as the override. If there is no plain
    // BaseInput, one is added to the object.
    sceneObject().GetComponents(inputs);
    for (BaseInput* candidate : inputs)
      if (typeid(*candidate) == typeid(BaseInput)) {
        m_defaultInput = candidate;
        break;
      }
    if (!m_defaultInput) m_defaultInput = sceneObject().AddComponent<BaseInput>();
  }
  return m_defaultInput.get();
}

EventSystem* BaseInputModule::eventSystem() {
  if (!m_eventSystem) m_eventSystem = sceneObject().GetComponent<EventSystem>();
  return m_eventSystem.get();
}

// The event system keeps its own list of enabled modules, so it has to rebuild that list whenever
// a module is switched on or off.
void BaseInputModule::OnEnable() {
  if (EventSystem* system = eventSystem()) system->UpdateModules();
}

void BaseInputModule::OnDisable() {
  if (EventSystem* system = eventSystem()) system->UpdateModules();
}

// Expects candidates already sorted front to back. An empty list, or one without objects, gives a
// default result that has no object.
RaycastResult BaseInputModule::FindFirstRaycast(const std::vector<RaycastResult>& candidates) {
  for (const RaycastResult& candidate : candidates)
    if (candidate.gameObject) return candidate;
  return {};
}

// Walks up from a and, at each step, scans the whole chain of b, so the first match is the deepest
// shared ancestor. For Canvas/Panel/A and Canvas/Panel/B it is Panel; if a is itself an ancestor
// of b, it is a. Objects in separate trees give null.
SceneObject* BaseInputModule::FindCommonRoot(SceneObject* a, SceneObject* b) {
  if (!a || !b) return nullptr;
  for (Transform* ta = &a->transform(); ta; ta = ta->parent())
    for (Transform* tb = &b->transform(); tb; tb = tb->parent())
      if (ta == tb) return &ta->sceneObject();
  return nullptr;
}

// Sends exits up from the old target and enters up from the new one, both stopping below their
// common root. Moving from Canvas/Panel/A to Canvas/Panel/B exits A and enters B, while Panel and
// Canvas hear nothing. Moving from A to Panel only exits A.
void BaseInputModule::HandlePointerExitAndEnter(PointerEventData& data, SceneObject* newEnterTarget) {
  if (!newEnterTarget || !data.pointerEnter) {
    // Taken out of the data first, so that a handler changing data.hovered cannot disturb this
    // loop.
    const std::vector<Ref<SceneObject>> hovered = std::move(data.hovered);
    data.hovered.clear();
    for (const Ref<SceneObject>& object : hovered)
      ExecuteEvents::Execute(object.get(), data, &IPointerExitHandler::OnPointerExit);
    if (!newEnterTarget) {
      data.pointerEnter = nullptr;
      return;
    }
  }
  if (data.pointerEnter.get() == newEnterTarget) return;
  // Null when there was no previous target, so the enter loop below then runs all the way up to
  // the root.
  SceneObject* commonRoot = FindCommonRoot(data.pointerEnter.get(), newEnterTarget);
  if (SceneObject* left = data.pointerEnter.get()) {
    for (Transform* t = &left->transform(); t && &t->sceneObject() != commonRoot; t = t->parent()) {
      ExecuteEvents::Execute(&t->sceneObject(), data, &IPointerExitHandler::OnPointerExit);
      std::erase(data.hovered, Ref<SceneObject>(&t->sceneObject()));
    }
  }
  data.pointerEnter = newEnterTarget;
  for (Transform* t = &newEnterTarget->transform(); t && &t->sceneObject() != commonRoot; t = t->parent()) {
    ExecuteEvents::Execute(&t->sceneObject(), data, &IPointerEnterHandler::OnPointerEnter);
    data.hovered.emplace_back(&t->sceneObject());
  }
}

// Hands out one shared object, so the next call resets what an earlier caller still refers to.
BaseEventData& BaseInputModule::GetBaseEventData() {
  m_baseEventData.Reset();
  return m_baseEventData;
}

// A click that starts and ends within one frame counts as both pressed and released.
bool PointerInputModule::MouseButtonEventData::PressedThisFrame() const {
  return buttonState == PointerEventData::FramePressState::Pressed ||
         buttonState == PointerEventData::FramePressState::PressedAndReleased;
}

bool PointerInputModule::MouseButtonEventData::ReleasedThisFrame() const {
  return buttonState == PointerEventData::FramePressState::Released ||
         buttonState == PointerEventData::FramePressState::PressedAndReleased;
}

std::shared_ptr<PointerEventData> PointerInputModule::CreatePointerData(int pointerId) {
  auto data = std::make_shared<PointerEventData>();
  data->pointerId = pointerId;
  return data;
}

// Indexing the map inserts an empty pointer for an unknown id, and that emptiness is what marks
// the record as new.
std::shared_ptr<PointerEventData> PointerInputModule::GetPointerData(int pointerId, bool& created) {
  auto& slot = m_PointerData[pointerId];
  created = !slot;
  if (created) slot = CreatePointerData(pointerId);
  return slot;
}

// The next lookup of this id starts from a new record and reports it as created, which a touch
// treats as a press.
void PointerInputModule::RemovePointerData(const PointerEventData& data) { m_PointerData.erase(data.pointerId); }

void PointerInputModule::RaycastPointer(PointerEventData& data) {
  // Without an event system the cache stays empty and the pointer gets an empty hit. Clearing it
  // afterwards keeps old hits from leaking into the next pointer.
  if (EventSystem* system = eventSystem()) system->RaycastAll(data, m_RaycastResultCache);
  data.pointerCurrentRaycast = FindFirstRaycast(m_RaycastResultCache);
  m_RaycastResultCache.clear();
}

std::shared_ptr<PointerEventData> PointerInputModule::GetTouchPointerEventData(const Touch& touch, bool& pressed,
                                                                               bool& released) {
  bool created = false;
  auto data = GetPointerData(touch.fingerId, created);
  data->Reset();
  // A finger seen for the first time counts as pressed even if its Began phase was missed.
  pressed = created || touch.phase == TouchPhase::Began;
  released = touch.phase == TouchPhase::Canceled || touch.phase == TouchPhase::Ended;
  if (created) data->position = touch.position;
  // Must be computed before position is overwritten. From (100, 50) to (104, 50) the delta is (4,
  // 0). On a press it is zero, so a reused finger id landing elsewhere does not look like a jump.
  data->delta = pressed ? Vec2{} : touch.position - data->position;
  data->position = touch.position;
  data->button = PointerEventData::InputButton::Left;
  // A canceled touch is reported as released but has no target, so it is not raycast.
  if (touch.phase == TouchPhase::Canceled)
    data->pointerCurrentRaycast.Clear();
  else
    RaycastPointer(*data);
  return data;
}

// The left button's record carries the real pointer state; right and middle copy it, so the mouse
// is raycast once per call.
PointerInputModule::MouseState& PointerInputModule::GetMousePointerEventData() {
  bool created = false;
  auto left = GetPointerData(kMouseLeftId, created);
  left->Reset();
  BaseInput* in = input();
  // Seeds the position so that the first delta of a new pointer is zero.
  if (created) left->position = in->mousePosition();
  if (InputDevice::Get().cursorLockState == CursorLockMode::Locked) {
    // A locked cursor is placed outside the screen and does not move.
    left->position = {-1, -1};
    left->delta = {};
  } else {
    const Vec2 position = in->mousePosition();
    left->delta = position - left->position;
    left->position = position;
  }
  left->scrollDelta = in->mouseScrollDelta();
  left->button = PointerEventData::InputButton::Left;
  RaycastPointer(*left);

  const std::pair<int, PointerEventData::InputButton> others[] = {
      {kMouseRightId, PointerEventData::InputButton::Right}, {kMouseMiddleId, PointerEventData::InputButton::Middle}};
  m_mouseState.Get(PointerEventData::InputButton::Left) = {StateForMouseButton(0), left};
  for (const auto& [id, button] : others) {
    auto data = GetPointerData(id, created);
    data->Reset();
    // Has to follow the raycast, since the hit is copied too. The button is not copied and is set
    // separately.
    CopyFromTo(*left, *data);
    data->button = button;
    m_mouseState.Get(button) = {StateForMouseButton(static_cast<int>(button)), data};
  }
  return m_mouseState;
}

// Press and drag state is left out on purpose, so each button keeps its own.
void PointerInputModule::CopyFromTo(const PointerEventData& from, PointerEventData& to) {
  to.position = from.position;
  to.delta = from.delta;
  to.scrollDelta = from.scrollDelta;
  to.pointerCurrentRaycast = from.pointerCurrentRaycast;
  to.pointerEnter = from.pointerEnter;
}

PointerEventData::FramePressState PointerInputModule::StateForMouseButton(int button) {
  BaseInput* in = input();
  const bool pressed = in->GetMouseButtonDown(button);
  const bool released = in->GetMouseButtonUp(button);
  // Tested first, since checking either flag alone would lose the other half of a quick click.
  if (pressed && released) return PointerEventData::FramePressState::PressedAndReleased;
  if (pressed) return PointerEventData::FramePressState::Pressed;
  if (released) return PointerEventData::FramePressState::Released;
  return PointerEventData::FramePressState::NotChanged;
}

// While the cursor is locked the target is null, so everything hovered gets its exit.
void PointerInputModule::ProcessMove(PointerEventData& data) {
  SceneObject* target = InputDevice::Get().cursorLockState == CursorLockMode::Locked
                            ? nullptr
                            : data.pointerCurrentRaycast.gameObject.get();
  HandlePointerExitAndEnter(data, target);
}

void PointerInputModule::ProcessDrag(PointerEventData& data) {
  if (!data.IsPointerMoving() || InputDevice::Get().cursorLockState == CursorLockMode::Locked || !data.pointerDrag)
    return;
  if (!data.dragging) {
    const Vec2 moved = data.position - data.pressPosition;
    const float threshold = eventSystem() ? static_cast<float>(eventSystem()->pixelDragThreshold) : 0.0f;
    // Compares squared lengths, which avoids a square root. With a threshold of 10, a move of (6,
    // 8) gives 100 >= 100 and starts the drag; (6, 7) gives 85 and does not. Without
    // useDragThreshold the first movement starts it.
    if (!data.useDragThreshold || moved.x * moved.x + moved.y * moved.y >= threshold * threshold) {
      ExecuteEvents::Execute(data.pointerDrag.get(), data, &IBeginDragHandler::OnBeginDrag);
      data.dragging = true;
    }
  }
  if (!data.dragging) return;
  // A drag that leaves the pressed object ends the press: it gets its pointer-up and no click.
  if (data.pointerPress() != data.pointerDrag.get()) {
    // Sent before the press is cleared below, while pointerPress() still names the object.
    ExecuteEvents::Execute(data.pointerPress(), data, &IPointerUpHandler::OnPointerUp);
    data.eligibleForClick = false;
    data.SetPointerPress(nullptr);
    data.rawPointerPress = nullptr;
  }
  ExecuteEvents::Execute(data.pointerDrag.get(), data, &IDragHandler::OnDrag);
}

// Exits go out while the records still hold their hover state; only then are the records dropped
// and the selection cleared.
void PointerInputModule::ClearSelection() {
  BaseEventData& base = GetBaseEventData();
  for (auto& [id, data] : m_PointerData) HandlePointerExitAndEnter(*data, nullptr);
  m_PointerData.clear();
  if (EventSystem* system = eventSystem()) system->SetSelectedGameObject(nullptr, base);
}

// Only clears the selection and does not select the new object. Nothing happens when the select
// handler found for currentOverGo is already the selected object.
void PointerInputModule::DeselectIfSelectionChanged(SceneObject* currentOverGo, BaseEventData& data) {
  SceneObject* selectHandler = ExecuteEvents::GetEventHandler<ISelectHandler>(currentOverGo);
  EventSystem* system = eventSystem();
  if (system && selectHandler != system->currentSelectedGameObject()) system->SetSelectedGameObject(nullptr, data);
}

// ---- event system ----

EventSystem* EventSystem::current() {
  const auto& systems = EnabledEventSystems();
  return systems.empty() ? nullptr : systems.front();
}

void EventSystem::SetSelectedGameObject(SceneObject* selected, BaseEventData& data) {
  // Stops OnDeselect or OnSelect handlers from changing the selection in the middle of a change;
  // such a nested call is logged and ignored.
  if (m_selectionGuard) {
    Log::Error("Failed to select '" + (selected ? selected->name() : std::string("null")) +
               "': another object is being selected.");
    return;
  }
  m_selectionGuard = true;
  if (selected != m_currentSelected.get()) {
    ExecuteEvents::Execute(m_currentSelected.get(), data, &IDeselectHandler::OnDeselect);
    // Assigned between the two events, so m_currentSelected is still the old object during
    // OnDeselect and already the new one during OnSelect.
    m_currentSelected = selected;
    ExecuteEvents::Execute(m_currentSelected.get(), data, &ISelectHandler::OnSelect);
  }
  m_selectionGuard = false;
}

void EventSystem::SetSelectedGameObject(SceneObject* selected) {
  BaseEventData data;
  SetSelectedGameObject(selected, data);
}

// Keeps the modules in the order GetComponents gives them, which is their priority in Update. A
// current module that is no longer in the list is deactivated.
void EventSystem::UpdateModules() {
  std::vector<BaseInputModule*> modules;
  sceneObject().GetComponents(modules);
  m_systemInputModules.clear();
  for (BaseInputModule* module : modules)
    if (module->isActiveAndEnabled()) m_systemInputModules.emplace_back(module);
  const bool currentGone = m_currentInputModule && std::find(m_systemInputModules.begin(), m_systemInputModules.end(),
                                                             m_currentInputModule) == m_systemInputModules.end();
  if (currentGone) ChangeEventModule(nullptr);
}

void EventSystem::ChangeEventModule(BaseInputModule* module) {
  if (m_currentInputModule.get() == module) return;
  if (BaseInputModule* old = m_currentInputModule.get()) old->DeactivateModule();
  // The old module is deactivated before this and the new one activated after it, so
  // ActivateModule already sees itself as current. Null leaves no current module.
  m_currentInputModule = module;
  if (module) module->ActivateModule();
}

void EventSystem::RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& results) const {
  results.clear();
  // Copied: a raycaster's code may enable or disable others.
  const std::vector<BaseRaycaster*> raycasters = EnabledRaycasters();
  // Checked again here because an earlier raycaster may have disabled this one since the copy. One
  // enabled meanwhile waits for the next raycast.
  for (BaseRaycaster* raycaster : raycasters)
    if (raycaster->isActiveAndEnabled()) raycaster->Raycast(data, results);
  // Stable, so hits that compare equal keep the order in which their raycasters were enabled.
  std::stable_sort(results.begin(), results.end(), RaycastBefore);
}

void EventSystem::OnEnable() {
  EnabledEventSystems().push_back(this);
  // OnDisable empties the module list, so it has to be rebuilt when the system is enabled again.
  UpdateModules();
}

void EventSystem::OnDisable() {
  ChangeEventModule(nullptr);
  m_systemInputModules.clear();
  std::erase(EnabledEventSystems(), this);
}

void EventSystem::Update() {
  if (current() != this) return;
  // Copied: a module's code may add or remove modules.
  const std::vector<Ref<BaseInputModule>> modules = m_systemInputModules;
  // All listed modules are updated, not just the current one. The null check covers modules
  // destroyed by the code of an earlier one.
  for (const Ref<BaseInputModule>& module : modules)
    if (module) module->UpdateModule();
  bool changed = false;
  // The first supported module that wants to be active wins, and the search stops there even if it
  // is already current, so a later module cannot take over from it.
  for (const Ref<BaseInputModule>& module : modules) {
    if (!module || !module->IsModuleSupported() || !module->ShouldActivateModule()) continue;
    if (m_currentInputModule != module) {
      ChangeEventModule(module.get());
      changed = true;
    }
    break;
  }
  // With nothing current, falls back to the first supported module even though it did not ask to
  // be activated.
  if (!m_currentInputModule) {
    for (const Ref<BaseInputModule>& module : modules)
      if (module && module->IsModuleSupported()) {
        ChangeEventModule(module.get());
        changed = true;
        break;
      }
  }
  // A module does not process input in the Update that switched to it; it starts with the next
  // one.
  if (!changed && m_currentInputModule) m_currentInputModule->Process();
}

// Also registers the raycaster and 2D physics components, so one call covers them all. Registered
// field names are separate from member names, as with m_HorizontalAxis and horizontalAxis, so
// renaming a member leaves the registered name unchanged.
void RegisterEventSystemComponents(ComponentRegistry& registry) {
  registry.Register<EventSystem>()
      .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
      .Field("firstSelectedGameObject", &EventSystem::firstSelectedGameObject);
  registry.Register<BaseInput>();
  registry.Register<StandaloneInputModule>()
      .Field("m_HorizontalAxis", &StandaloneInputModule::horizontalAxis)
      .Field("m_VerticalAxis", &StandaloneInputModule::verticalAxis)
      .Field("m_SubmitButton", &StandaloneInputModule::submitButton)
      .Field("m_CancelButton", &StandaloneInputModule::cancelButton)
      .Field("m_ForceModuleActive", &StandaloneInputModule::forceModuleActive);
  RegisterRaycasterComponents(registry);
  RegisterPhysics2DComponents(registry);
}

}  // namespace harbor::engine

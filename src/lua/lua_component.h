// Lua-bound components: LuaComponent forwards a scene object's lifecycle to the functions of a
// Lua table made for it; with ObjectReference, ReferenceContainer, LuaEventTrigger,
// UIEventInvoker, AnimatorCall and the DisposableBehaviour base.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/component.h"
#include "engine/event_system.h"
#include "engine/math.h"
#include "engine/object.h"
#include "luabind/environment.h"

namespace harbor::engine {
class Button;
class ComponentRegistry;
}  // namespace harbor::engine

namespace harbor::lua {

// One named engine object (scene object, component or asset); the value may be none.
struct ObjectReference {
  std::string name;
  engine::Ref<engine::Object> value;

  bool Equals(const ObjectReference& other) const { return value == other.value; }
  bool IsNone() const { return name.empty() || !value; }
};

// The base of components that hold Lua state: destruction, and the Lua manager's teardown,
// release it through LuaDispose.
class DisposableBehaviour : public engine::Component {
 public:
  virtual void LuaDispose() = 0;
  void OnDestroy() override { LuaDispose(); }
};

class LuaComponent : public DisposableBehaviour {
  HARBOR_COMPONENT(LuaComponent)
 public:
  struct String {
    std::string name;
    std::string value;
  };

  std::string m_type;
  std::vector<ObjectReference> m_objectReference;
  std::vector<String> m_strings;

  ~LuaComponent() override;

  const std::string& type() const { return m_type; }
  std::vector<ObjectReference>& ObjReferences() { return m_objectReference; }
  bool isBound() const { return m_bIsInitd; }

  // Binds once: asks the Lua manager for this object's table and passes the references and strings.
  void Init();
  // The table after Init(); nil while binding is not possible yet.
  luabind::Table GetLuaTable();
  void SetValuesToLua();
  void SetObjectReference(const ObjectReference& reference);
  void SetStrings(const std::string& name, const std::string& value);
  // Sets the reference or the string pair of that name, and the table member when bound.
  template <typename T>
  void SetValueForName(const std::string& name, const T& value);
  // Calls table[funName](table) when that is a function (the object pool and AnimatorCall use it).
  void Call(const std::string& funName);
  void LuaUpdate(float dt);
  void UpdatePerSecond();
  void LuaDispose() override;

  // Authoring-tool members; inert at run time.
  void SetType(const std::string&) {}
  bool AddObjectReference() { return true; }
  bool ClearNone() { return true; }
  bool PrintAll() { return true; }
  void RemoveString(const std::string& name);
  void GenLuaCode() {}

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void SetObjectValue(const std::string& name, engine::Object* value);
  void SetStringValue(const std::string& name, const std::string* value);
  void UnregisterCallbacks();

  luabind::Table m_table;
  luabind::Function m_onAwake, m_onStart, m_onEnable, m_onDisable, m_onDestroy, m_onUpdate, m_onUpdatePerSecond;
  bool m_bIsInitd = false;
};

template <typename T>
void LuaComponent::SetValueForName(const std::string& name, const T& value) {
  using Plain = std::remove_cv_t<std::remove_pointer_t<std::decay_t<T>>>;
  if constexpr (std::is_pointer_v<std::decay_t<T>> && std::is_base_of_v<engine::Object, Plain>) {
    SetObjectValue(name, value);
    SetStringValue(name, nullptr);
  } else if constexpr (std::is_convertible_v<const T&, std::string>) {
    SetObjectValue(name, nullptr);
    const std::string text = value;
    SetStringValue(name, &text);
  } else {
    SetObjectValue(name, nullptr);
    SetStringValue(name, nullptr);
  }
}

// A named list of references; with IsNeedSetValueToLua set, a LuaComponent that references it
// takes its references under their own names instead.
class ReferenceContainer : public engine::Component {
  HARBOR_COMPONENT(ReferenceContainer)
 public:
  bool IsNeedSetValueToLua = false;
  std::vector<ObjectReference> m_objectReference;

  std::vector<ObjectReference>& ObjReferences() { return m_objectReference; }
  void Init();
  engine::Object* GetObjRefByName(const std::string& name);
  void ClearReference();
  const std::unordered_map<std::string, engine::Ref<engine::Object>>& references() const { return m_ObjRefDic; }

  bool AddObjectReference() { return true; }
  bool ClearNone() { return true; }
  bool PrintAll() { return true; }

  void Awake() override { Init(); }

 private:
  std::unordered_map<std::string, engine::Ref<engine::Object>> m_ObjRefDic;
  bool m_bIsInitd = false;  // never set: the dictionary is rebuilt before every lookup
};

// Forwards the pointer events of one followed pointer to Lua callbacks. The event system finds it
// like any handler; the callbacks get the live pointer data (a BRPointerEventData while a
// recording or a replay runs), so a script may set its record fields.
class LuaEventTrigger : public engine::Component,
                        public engine::IBeginDragHandler,
                        public engine::IDragHandler,
                        public engine::IEndDragHandler,
                        public engine::IPointerClickHandler,
                        public engine::IPointerDownHandler,
                        public engine::IPointerExitHandler,
                        public engine::IPointerUpHandler,
                        public engine::IScrollHandler {
  HARBOR_COMPONENT(LuaEventTrigger)
 public:
  luabind::Function OnLuaBeginDrag, OnLuaDrag, OnLuaEndDrag, OnLuaPointerClick, OnLuaPointerDown, OnLuaPointerExit,
      OnLuaPointerUp, OnLuaScroll;

  void OnBeginDrag(engine::PointerEventData& eventData) override;
  void OnDrag(engine::PointerEventData& eventData) override;
  void OnEndDrag(engine::PointerEventData& eventData) override;
  void OnPointerClick(engine::PointerEventData& eventData) override;
  void OnPointerDown(engine::PointerEventData& eventData) override;
  void OnPointerExit(engine::PointerEventData& eventData) override;
  void OnPointerUp(engine::PointerEventData& eventData) override;
  void OnScroll(engine::PointerEventData& eventData) override;
  void ClearLuaEvent();
  // The event data of the drag being delivered, else null.
  const std::shared_ptr<engine::PointerEventData>& current() const { return m_current; }
  bool pressed() const { return m_bPressed; }
  int pointerId() const { return m_pointerId; }

  void OnDestroy() override { ClearLuaEvent(); }

 private:
  bool Followed(const engine::PointerEventData& eventData) const { return eventData.pointerId == m_pointerId; }

  bool m_bPressed = false;
  int m_pointerId = 0;
  std::shared_ptr<engine::PointerEventData> m_current;
};

// Fires the click event of the button on the same scene object.
class UIEventInvoker : public engine::Component {
  HARBOR_COMPONENT(UIEventInvoker)
 public:
  void ButtonClicked();

 private:
  engine::Ref<engine::Button> m_button;
};

// Lets an animation call a Lua function of a component by name.
class AnimatorCall : public engine::Component {
  HARBOR_COMPONENT(AnimatorCall)
 public:
  engine::Ref<LuaComponent> m_luaComponent;
  void CallLuaFunc(const std::string& funcName);
};

void RegisterLuaComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::lua

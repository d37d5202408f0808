/*
 * Ties scene components to Lua tables. A LuaComponent gets its table from the LuaManager, fills it
 * with the references and strings read from its template, fetches the script's functions, and then
 * forwards engine events and the manager's updates to them. ReferenceContainer supplies further
 * references, either into that table or by name, and LuaEventTrigger passes pointer events to Lua
 * handlers. Awake, Start, OnEnable, OnDisable and the pointer handlers log Lua errors, while Init,
 * Call and the two update methods let them through to their caller.
 */
#include "lua/lua_component.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "lua/lua_environment_thread.h"
#include "lua/lua_manager.h"
#include "lua/lua_remote_helper.h"
#include "luabind/luabind.h"

namespace harbor::lua {
namespace {

// Null also while a manager exists but is not initialized yet; Init then returns quietly and can
// be tried again.
LuaManager* InitializedManager() {
  LuaManager* manager = LuaManager::Instance.get();
  return manager && manager->Initialized() ? manager : nullptr;
}

template <typename... A>
void CallGuarded(const luabind::Function& function, A&&... args) {
  // A script need not define every callback, so an empty function is no error.
  if (!function) return;
  try {
    function.Call(std::forward<A>(args)...);
  } catch (const std::exception& failure) {
    luabind::LogLuaException(failure);
  }
}

// The pointer data as Lua gets it: the input module's own object, which Lua may keep; data that no
// module owns (built by hand) goes as a copy.
std::shared_ptr<engine::PointerEventData> Live(engine::PointerEventData& eventData) {
  // weak_from_this gives an empty pointer for an object that no shared_ptr owns, where
  // shared_from_this would throw, so the copy below can be reached.
  if (auto owned = eventData.weak_from_this().lock()) return owned;
  return std::make_shared<engine::PointerEventData>(eventData);
}

}  // namespace

// Registered actions hold a raw pointer to this component, so they must be gone before it is.
LuaComponent::~LuaComponent() { UnregisterCallbacks(); }

// Runs from Awake, but also earlier when another component refers to this one or something asks
// for its table. The flag is set last, so after a throw or without a ready manager a later call
// starts over.
void LuaComponent::Init() {
  if (m_bIsInitd || destroyRequested()) return;
  if (m_type.empty()) {
    engine::Log::Error("[Others]lua type is not specified on " + std::string(kTypeName) + sceneObject().name());
    return;
  }
  LuaManager* manager = InitializedManager();
  if (!manager) return;
  m_table = manager->CreateLuaComponentByName(&sceneObject(), m_type);
  // The values go in before Awake is called, so the script's Awake can already use its references
  // and strings.
  SetValuesToLua();
  m_onAwake = m_table.GetFunction("Awake");
  m_onStart = m_table.GetFunction("Start");
  m_onEnable = m_table.GetFunction("OnEnable");
  m_onDisable = m_table.GetFunction("OnDisable");
  m_onUpdate = m_table.GetFunction("Update");
  m_onUpdatePerSecond = m_table.GetFunction("UpdatePerSecond");
  m_onDestroy = m_table.GetFunction("OnDestroy");
  m_bIsInitd = true;
}

luabind::Table LuaComponent::GetLuaTable() {
  try {
    Init();
  } catch (const std::exception& failure) {
    luabind::LogLuaException(failure);
  }
  return m_table;
}

// A container marked IsNeedSetValueToLua is replaced by its contents: its references land under
// their own names and the container itself is not set. Only one level is opened. Strings go last,
// so when a reference and a string are both named "icon", the string remains.
void LuaComponent::SetValuesToLua() {
  for (const ObjectReference& reference : m_objectReference) {
    auto* container = dynamic_cast<ReferenceContainer*>(reference.value.get());
    if (container && container->IsNeedSetValueToLua) {
      for (const ObjectReference& inner : container->m_objectReference) SetObjectReference(inner);
    } else {
      SetObjectReference(reference);
    }
  }
  for (const String& pair : m_strings) m_table.Set(pair.name, pair.value);
}

void LuaComponent::SetObjectReference(const ObjectReference& reference) {
  if (m_table.IsNil()) return;
  // Lua gets the other script's table instead of the engine component, so scripts can use each
  // other directly. Init is called because the other component may not have had its Awake yet.
  if (auto* other = dynamic_cast<LuaComponent*>(reference.value.get())) {
    other->Init();
    m_table.Set(reference.name, other->m_table);
    return;
  }
  m_table.Set(reference.name, reference.value.get());
}

void LuaComponent::SetStrings(const std::string& name, const std::string& value) {
  for (String& pair : m_strings) {
    if (pair.name != name) continue;
    pair.value = value;
    if (!m_table.IsNil()) m_table.Set(name, value);
    return;
  }
  m_strings.push_back({name, value});
}

void LuaComponent::SetObjectValue(const std::string& name, engine::Object* value) {
  for (ObjectReference& reference : m_objectReference) {
    if (reference.name != name) continue;
    reference.value = value;
    if (!m_table.IsNil()) m_table.Set(name, value);
    return;
  }
}

void LuaComponent::SetStringValue(const std::string& name, const std::string* value) {
  for (const ObjectReference& reference : m_objectReference)
    if (reference.name == name) return;  // an object reference of that name took the value
  for (String& pair : m_strings) {
    if (pair.name != name) continue;
    // A null value is kept as an empty text in the list but becomes nil in the table, so the
    // script can tell it from an empty string.
    pair.value = value ? *value : std::string();
    if (m_table.IsNil()) return;
    if (value)
      m_table.Set(name, *value);
    else
      m_table.Set(name, luabind::Nil{});
    return;
  }
}

void LuaComponent::Call(const std::string& funName) {
  if (m_table.IsNil()) return;
  const luabind::Function function = m_table.GetFunction(funName);
  if (function) function.Call(m_table);
}

void LuaComponent::LuaUpdate(float dt) {
  Init();
  if (m_table.IsNil()) {
    engine::Log::Error("[Others]LuaTable is null " + m_type);
    return;
  }
  if (m_onUpdate) m_onUpdate.Call(m_table, dt);
}

void LuaComponent::UpdatePerSecond() {
  if (!m_onUpdatePerSecond) return;
  Init();
  m_onUpdatePerSecond.Call(m_table);
}

void LuaComponent::LuaDispose() {
  // The local copies keep the function and its table usable while the members are cleared first;
  // if OnDestroy calls back into this component, it finds a nil table. m_bIsInitd stays set, so
  // Init makes no new table afterwards.
  const luabind::Function onDestroy = m_onDestroy;
  const luabind::Table table = m_table;
  m_table = {};
  m_onAwake = m_onStart = m_onEnable = m_onDisable = m_onDestroy = m_onUpdate = m_onUpdatePerSecond = {};
  CallGuarded(onDestroy, table);
}

void LuaComponent::RemoveString(const std::string&) { engine::Log::Error("It is editor-only method"); }

void LuaComponent::Awake() {
  try {
    Init();
  } catch (const std::exception& failure) {
    luabind::LogLuaException(failure);
  }
  CallGuarded(m_onAwake, m_table);
}

void LuaComponent::Start() { CallGuarded(m_onStart, m_table); }

void LuaComponent::OnEnable() {
  CallGuarded(m_onEnable, m_table);
  LuaManager* manager = LuaManager::Instance.get();
  if (!manager) return;
  // Only scripts that have the function join the manager's lists, and only after their own
  // OnEnable has run.
  if (m_onUpdatePerSecond)
    manager->RegisterUpdatePerSecond(LuaManager::PerSecondAction::Of<&LuaComponent::UpdatePerSecond>(this));
  if (m_onUpdate) manager->RegisterUpdate(LuaManager::UpdateAction::Of<&LuaComponent::LuaUpdate>(this));
}

void LuaComponent::OnDisable() {
  CallGuarded(m_onDisable, m_table);
  UnregisterCallbacks();
}

// Actions compare by target and function pointer, and Of with the same method and type yields the
// same pointer, so these fresh actions equal the ones OnEnable registered.
void LuaComponent::UnregisterCallbacks() {
  LuaManager* manager = LuaManager::Instance.get();
  if (!manager) return;
  manager->UnregisterUpdatePerSecond(LuaManager::PerSecondAction::Of<&LuaComponent::UpdatePerSecond>(this));
  manager->UnregisterUpdate(LuaManager::UpdateAction::Of<&LuaComponent::LuaUpdate>(this));
}

void ReferenceContainer::Init() {
  if (m_bIsInitd || IsNeedSetValueToLua) return;
  m_ObjRefDic.clear();
  // When a name occurs twice, the last reference wins.
  for (const ObjectReference& reference : m_objectReference) m_ObjRefDic.insert_or_assign(reference.name, reference.value);
}

engine::Object* ReferenceContainer::GetObjRefByName(const std::string& name) {
  Init();
  if (name.empty()) return nullptr;
  const auto found = m_ObjRefDic.find(name);
  return found == m_ObjRefDic.end() ? nullptr : found->second.get();
}

void ReferenceContainer::ClearReference() { m_objectReference.clear(); }

// Takes one press at a time: with pointer 0 down, a press by pointer 1 returns at once and
// m_pointerId stays 0. The state is set before the callback, so the handler already sees it.
void LuaEventTrigger::OnPointerDown(engine::PointerEventData& eventData) {
  if (m_bPressed) return;
  m_bPressed = true;
  m_pointerId = eventData.pointerId;
  CallGuarded(OnLuaPointerDown, Live(eventData));
}

void LuaEventTrigger::OnPointerUp(engine::PointerEventData& eventData) {
  if (!Followed(eventData)) return;
  if (!m_bPressed) engine::Log::Warning("[Others][LuaEventTrigger]should not happen");
  // m_pointerId keeps the released pointer's number until the next press.
  m_bPressed = false;
  CallGuarded(OnLuaPointerUp, Live(eventData));
}

void LuaEventTrigger::OnPointerClick(engine::PointerEventData& eventData) {
  if (Followed(eventData)) CallGuarded(OnLuaPointerClick, Live(eventData));
}

void LuaEventTrigger::OnBeginDrag(engine::PointerEventData& eventData) {
  if (Followed(eventData)) CallGuarded(OnLuaBeginDrag, Live(eventData));
}

void LuaEventTrigger::OnEndDrag(engine::PointerEventData& eventData) {
  if (Followed(eventData)) CallGuarded(OnLuaEndDrag, Live(eventData));
}

void LuaEventTrigger::OnPointerExit(engine::PointerEventData& eventData) {
  if (Followed(eventData)) CallGuarded(OnLuaPointerExit, Live(eventData));
}

void LuaEventTrigger::OnDrag(engine::PointerEventData& eventData) {
  if (!Followed(eventData)) return;
  // The handler gets four plain numbers, and the whole event is held here just for the length of
  // the call. CallGuarded catches a std::exception, so the reset is still reached after such a
  // failure.
  m_current = Live(eventData);
  CallGuarded(OnLuaDrag, eventData.position.x, eventData.position.y, eventData.delta.x, eventData.delta.y);
  m_current.reset();
}

// Not tied to the followed pointer, since scrolling needs no press.
void LuaEventTrigger::OnScroll(engine::PointerEventData& eventData) { CallGuarded(OnLuaScroll, Live(eventData)); }

// Lets go of the Lua functions; the press state is left alone.
void LuaEventTrigger::ClearLuaEvent() {
  OnLuaBeginDrag = OnLuaDrag = OnLuaEndDrag = OnLuaPointerClick = OnLuaPointerDown = OnLuaPointerExit = OnLuaPointerUp =
      OnLuaScroll = {};
}

void UIEventInvoker::ButtonClicked() {
  // Looked up on first use and kept; without a Button the search is repeated at the next call.
  if (!m_button) m_button = sceneObject().GetComponent<engine::Button>();
  if (m_button) m_button->onClick.Raise();
}

void AnimatorCall::CallLuaFunc(const std::string& funcName) {
  if (m_luaComponent) m_luaComponent->Call(funcName);
}

namespace {

// Replaces the old contents. A false return stops at the bad item and leaves what was read so far
// in the list.
template <typename Item, typename ReadItem>
bool ReadList(const rapidjson::Value& v, std::vector<Item>& out, ReadItem readItem) {
  if (!v.IsArray()) return false;
  out.clear();
  out.reserve(v.Size());  // pending references point into the list: it must not move
  for (const auto& item : v.GetArray()) {
    if (!item.IsObject()) return false;
    out.emplace_back();
    if (!readItem(item, out.back())) return false;
  }
  return true;
}

// {"name": "n", "value": <engine object>}; a missing value is none.
bool ReadObjectReferences(const rapidjson::Value& v, std::vector<ObjectReference>& out, engine::TemplateContext& ctx) {
  return ReadList(v, out, [&ctx](const rapidjson::Value& item, ObjectReference& reference) {
    auto name = item.FindMember("name");
    // The name is required: an item without one fails the whole list, while {"name": "a"} alone
    // gives a reference to nothing.
    if (name == item.MemberEnd() || !engine::field::Read(name->value, reference.name, ctx)) return false;
    auto value = item.FindMember("value");
    return value == item.MemberEnd() || engine::field::Read(value->value, reference.value, ctx);
  });
}

// {"name": "n", "value": "text"}.
bool ReadStrings(const rapidjson::Value& v, std::vector<LuaComponent::String>& out, engine::TemplateContext& ctx) {
  return ReadList(v, out, [&ctx](const rapidjson::Value& item, LuaComponent::String& pair) {
    auto name = item.FindMember("name");
    auto value = item.FindMember("value");
    return name != item.MemberEnd() && value != item.MemberEnd() && engine::field::Read(name->value, pair.name, ctx) &&
           engine::field::Read(value->value, pair.value, ctx);
  });
}

}  // namespace

void RegisterLuaComponents(engine::ComponentRegistry& registry) {
  // The quoted names are the keys looked for in templates, so renaming one cuts off the templates
  // that use it.
  registry.Register<LuaComponent>()
      .Field("m_type", &LuaComponent::m_type)
      .FieldWith("m_objectReference",
                 [](LuaComponent& c, const rapidjson::Value& v, engine::TemplateContext& ctx) {
                   return ReadObjectReferences(v, c.m_objectReference, ctx);
                 })
      .FieldWith("m_strings", [](LuaComponent& c, const rapidjson::Value& v, engine::TemplateContext& ctx) {
        return ReadStrings(v, c.m_strings, ctx);
      });
  registry.Register<ReferenceContainer>()
      .Field("IsNeedSetValueToLua", &ReferenceContainer::IsNeedSetValueToLua)
      .FieldWith("m_objectReference",
                 [](ReferenceContainer& c, const rapidjson::Value& v, engine::TemplateContext& ctx) {
                   return ReadObjectReferences(v, c.m_objectReference, ctx);
                 });
  // No fields are read here; its handlers are set at run time.
  registry.Register<LuaEventTrigger>();
  registry.Register<UIEventInvoker>();
  registry.Register<AnimatorCall>().Field("m_luaComponent", &AnimatorCall::m_luaComponent);
  registry.Register<LuaEnvironmentThread>()
      .Field("m_entryCode", &LuaEnvironmentThread::m_entryCode)
      .Field("m_initInMainThread", &LuaEnvironmentThread::m_initInMainThread);
  registry.Register<LuaManager>();
  registry.Register<LuaRemoteHelper>();
}

}  // namespace harbor::lua

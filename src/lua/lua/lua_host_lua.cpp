/*
 * Exposes the Lua host's own components and helpers to scripts, and puts the registrations into
 * the shared list from which new environments are filled. AddLuaHostBindings is the start-up step;
 * RegisterLuaHostLua later runs the four groups for one environment. The components here name
 * engine::Component as their base, which RegisterEngineLua describes, so the engine entry has to
 * come first in the list. Lambdas step in where a member is a handle, an enum, a static function
 * or an overload.
 */
#include "lua/lua/lua_host_lua.h"

#include "lua/lua/engine_lua.h"
#include "lua/lua_bindings.h"
#include "lua/lua_component.h"
#include "lua/lua_manager.h"
#include "lua/lua_remote_helper.h"
#include "lua/zip_helper.h"
#include "luabind/luabind.h"

namespace harbor::lua {
namespace {

// The four update functions have other names in Lua than in C++: RegisterUpdate reaches
// RegisterLuaUpdate, and likewise for the unregister and per-second forms. The C++ RegisterUpdate
// takes an Action with a raw target, and LuaComponent uses that one.
void RegisterLuaManager(luabind::Environment& env) {
  // Instance is read through its handle at each access, so a script sees the manager of that
  // moment. CheckLuaValid is static in C++ but bound as a method: the lambda accepts the manager
  // and ignores it.
  env.Class<LuaManager, engine::Component>("LuaManager")
      .StaticProperty("Instance", [] { return LuaManager::Instance.get(); })
      .Property("Initialized", &LuaManager::Initialized)
      .Property("disposeLuaEnvWhenDestroy", &LuaManager::disposeLuaEnvWhenDestroy)
      .Method("RegisterUpdate", &LuaManager::RegisterLuaUpdate)
      .Method("UnregisterUpdate", &LuaManager::UnregisterLuaUpdate)
      .Method("RegisterUpdatePerSecond", &LuaManager::RegisterLuaUpdatePerSecond)
      .Method("UnregisterUpdatePerSecond", &LuaManager::UnregisterLuaUpdatePerSecond)
      .Method("ClearComponentsUpdate", &LuaManager::ClearComponentsUpdate)
      .Method("CreateLuaComponentByName", &LuaManager::CreateLuaComponentByName)
      .Method("HostCallLuaMethod", &LuaManager::HostCallLuaMethod)
      .Method("OnApplicationFocus", &LuaManager::OnApplicationFocus)
      .Method("OnApplicationPause", &LuaManager::OnApplicationPause)
      .Method("ResetCdnConfigFileVersionMap", &LuaManager::ResetCdnConfigFileVersionMap)
      .Method("GetMemory", &LuaManager::GetMemory)
      .Method("CheckLuaValid", [](const LuaManager&, const std::string& fullPath) { return LuaManager::CheckLuaValid(fullPath); })
      .Static("HttpGet", &LuaManager::HttpGet);
}

void RegisterLuaComponent(luabind::Environment& env) {
  // value crosses as a plain object pointer, unwrapped by the getter and wrapped again by the
  // setter. Assigning it changes this ObjectReference alone; a component's table gets a value
  // through SetObjectReference or SetValueForName.
  env.Class<ObjectReference>("ObjectReference")
      .Constructor<>()
      .Property("name", &ObjectReference::name)
      .Property("value", [](const ObjectReference& r) { return r.value.get(); },
                [](ObjectReference& r, engine::Object* value) { r.value = value; })
      .Method("Equals", &ObjectReference::Equals)
      .Method("IsNone", &ObjectReference::IsNone);
  // Call does not catch a Lua error, whereas GetLuaTable logs what goes wrong in Init.
  // SetValueForName has two lambdas, one for an engine object and one for a text, each fixing the
  // C++ call by its argument types.
  env.Class<LuaComponent, engine::Component>("LuaComponent")
      .Property("type", &LuaComponent::type)
      .Property("ObjReferences", [](LuaComponent& c) { return c.ObjReferences(); })
      .Method("Init", &LuaComponent::Init)
      .Method("GetLuaTable", &LuaComponent::GetLuaTable)
      .Method("SetValuesToLua", &LuaComponent::SetValuesToLua)
      .Method("SetObjectReference", &LuaComponent::SetObjectReference)
      .Method("SetStrings", &LuaComponent::SetStrings)
      .Method("SetValueForName",
              [](LuaComponent& c, const std::string& name, engine::Object* value) { c.SetValueForName(name, value); },
              [](LuaComponent& c, const std::string& name, const std::string& value) { c.SetValueForName(name, value); })
      .Method("Call", &LuaComponent::Call)
      .Method("SetType", &LuaComponent::SetType)
      .Method("AddObjectReference", &LuaComponent::AddObjectReference)
      .Method("ClearNone", &LuaComponent::ClearNone)
      .Method("PrintAll", &LuaComponent::PrintAll)
      .Method("RemoveString", &LuaComponent::RemoveString)
      .Method("GenLuaCode", &LuaComponent::GenLuaCode);
  // GetObjRefByName serves containers whose IsNeedSetValueToLua is false. When it is true, the
  // references go into the table of the LuaComponent that refers to the container, and the lookup
  // map stays empty.
  env.Class<ReferenceContainer, engine::Component>("ReferenceContainer")
      .Property("IsNeedSetValueToLua", &ReferenceContainer::IsNeedSetValueToLua)
      .Property("ObjReferences", [](ReferenceContainer& c) { return c.ObjReferences(); })
      .Method("Init", &ReferenceContainer::Init)
      .Method("GetObjRefByName", &ReferenceContainer::GetObjRefByName)
      .Method("ClearReference", &ReferenceContainer::ClearReference);
  env.Class<UIEventInvoker, engine::Component>("UIEventInvoker").Method("ButtonClicked", &UIEventInvoker::ButtonClicked);
  env.Class<AnimatorCall, engine::Component>("AnimatorCall").Method("CallLuaFunc", &AnimatorCall::CallLuaFunc);
}

void RegisterLuaEventTrigger(luabind::Environment& env) {
  using engine::PointerEventData;
  // button goes out as the integer value of its enum, and the object handles as plain pointers
  // taken at the time of access.
  env.Class<PointerEventData>("PointerEventData")
      .Constructor<>()
      .Property("pointerId", &PointerEventData::pointerId)
      .Property("position", &PointerEventData::position)
      .Property("delta", &PointerEventData::delta)
      .Property("pressPosition", &PointerEventData::pressPosition)
      .Property("scrollDelta", &PointerEventData::scrollDelta)
      .Property("clickCount", &PointerEventData::clickCount)
      .Property("dragging", &PointerEventData::dragging)
      .Property("eligibleForClick", &PointerEventData::eligibleForClick)
      .Property("button", [](const PointerEventData& d) { return static_cast<int>(d.button); })
      .Property("pointerEnter", [](const PointerEventData& d) { return d.pointerEnter.get(); })
      .Property("pointerPress", [](const PointerEventData& d) { return d.pointerPress(); })
      .Property("pointerDrag", [](const PointerEventData& d) { return d.pointerDrag.get(); })
      .Property("pointerCurrentRaycastObject",
                [](const PointerEventData& d) { return d.pointerCurrentRaycast.gameObject.get(); });
  auto trigger = env.Class<LuaEventTrigger, engine::Component>("LuaEventTrigger");
  // The OnLua... properties are slots for Lua functions; methods such as OnDrag are the handlers
  // that take an event and call the matching slot, skipping an empty one. m_bPressed and
  // m_pointerId are the Lua names of pressed and pointerId.
  trigger.Property("OnLuaBeginDrag", &LuaEventTrigger::OnLuaBeginDrag)
      .Property("OnLuaDrag", &LuaEventTrigger::OnLuaDrag)
      .Property("OnLuaEndDrag", &LuaEventTrigger::OnLuaEndDrag)
      .Property("OnLuaPointerClick", &LuaEventTrigger::OnLuaPointerClick)
      .Property("OnLuaPointerDown", &LuaEventTrigger::OnLuaPointerDown)
      .Property("OnLuaPointerExit", &LuaEventTrigger::OnLuaPointerExit)
      .Property("OnLuaPointerUp", &LuaEventTrigger::OnLuaPointerUp)
      .Property("OnLuaScroll", &LuaEventTrigger::OnLuaScroll)
      .Property("current", &LuaEventTrigger::current)
      .Property("m_bPressed", &LuaEventTrigger::pressed)
      .Property("m_pointerId", &LuaEventTrigger::pointerId)
      .Method("OnBeginDrag", &LuaEventTrigger::OnBeginDrag)
      .Method("OnDrag", &LuaEventTrigger::OnDrag)
      .Method("OnEndDrag", &LuaEventTrigger::OnEndDrag)
      .Method("OnPointerClick", &LuaEventTrigger::OnPointerClick)
      .Method("OnPointerDown", &LuaEventTrigger::OnPointerDown)
      .Method("OnPointerExit", &LuaEventTrigger::OnPointerExit)
      .Method("OnPointerUp", &LuaEventTrigger::OnPointerUp)
      .Method("OnScroll", &LuaEventTrigger::OnScroll)
      .Method("ClearLuaEvent", &LuaEventTrigger::ClearLuaEvent);
}

void RegisterRemoteCode(luabind::Environment& env) {
  env.Class<ZipHelper>("ZipHelper").Static("CreateZip", &ZipHelper::CreateZip).Static("UnZip", &ZipHelper::UnZip);
  // cdnUrl is read inside a lambda so that a script gets its present text, not the one from
  // registration time.
  env.Class<LuaRemoteHelper, engine::Component>("LuaRemoteHelper")
      .StaticProperty("Instance", &LuaRemoteHelper::Instance)
      .StaticProperty("LUA_ZIP_NAME", [] { return std::string(LuaRemoteHelper::LUA_ZIP_NAME); })
      .StaticProperty("cdnUrl", [] { return LuaRemoteHelper::cdnUrl; })
      .Method("DownloadLuaCode", &LuaRemoteHelper::DownloadLuaCode)
      .Static("UploadLuaFile", &LuaRemoteHelper::UploadLuaFile)
      .Static("UploadFile", &LuaRemoteHelper::UploadFile)
      .Static("NoticeUI", &LuaRemoteHelper::NoticeUI);
}

}  // namespace

void RegisterLuaHostLua(luabind::Environment& env) {
  RegisterLuaManager(env);
  RegisterLuaComponent(env);
  RegisterLuaEventTrigger(env);
  RegisterRemoteCode(env);
}

void AddLuaHostBindings() {
  // The order counts: RegisterLuaBindings applies entries as they were added, so engine::Component
  // is described before "lua" names it as a base. A second call replaces both entries in place and
  // keeps that order.
  AddLuaBinding("engine", RegisterEngineLua);
  AddLuaBinding("lua", RegisterLuaHostLua);
}

}  // namespace harbor::lua

/*
 * Exposes the input recorder, the replay input source and the automated-testing server to Lua, and
 * lets a replay call back into the game scripts. AddTestInputLuaBindings is the way in: it hands
 * RegisterTestInputLua to the Lua layer, which runs it on an environment, and it fills the shared
 * ScriptHooks with two functions for the opposite direction. The Register functions only describe
 * types to the environment they are given. The two hook functions catch standard exceptions and
 * log them, so a script error does not unwind into the replay that made the call.
 */
#include "testinput/lua/testinput_lua.h"

#include "engine/log.h"
#include "engine/scene_object.h"
#include "lua/lua_bindings.h"
#include "lua/lua_component.h"
#include "lua/lua_manager.h"
#include "luabind/luabind.h"
#include "testinput/auto_testing_server.h"
#include "testinput/br_input.h"
#include "testinput/br_input_event.h"
#include "testinput/br_input_manager.h"
#include "testinput/br_input_module.h"
#include "testinput/script_hooks.h"

namespace harbor::testinput {
namespace {

void RegisterRecords(luabind::Environment& env) {
  // nextId is read with load() and written with store(), so it needs a pair of lambdas where the
  // plain fields take a member pointer. It is static: a value set from Lua counts for all records,
  // not for one. The lambda around FromJson fixes the call to one argument; the optional second
  // one, which returns the reason of a failed parse, is not offered to scripts.
  env.Namespace("TestInput")
      .Class<BRInputEvent>("BRInputEvent")
      .Constructor<>()
      .StaticProperty("nextId", [] { return BRInputEvent::nextId.load(); },
                      [](int value) { BRInputEvent::nextId.store(value); })
      .Property("id", &BRInputEvent::id)
      .Property("time", &BRInputEvent::time)
      .Property("state", &BRInputEvent::state)
      .Property("path", &BRInputEvent::path)
      .Property("camera", &BRInputEvent::camera)
      .Property("handlerPath", &BRInputEvent::handlerPath)
      .Property("position", &BRInputEvent::position)
      .Method("ToJson", &BRInputEvent::ToJson)
      .Static("FromJson", [](const std::string& json) { return BRInputEvent::FromJson(json); });
  // Registered on the environment directly, without the Namespace("TestInput") call that the other
  // types go through. recordSceneObject is kept in a handle, so the getter unwraps it to a plain
  // object pointer for Lua and the setter wraps the pointer again.
  env.Class<BRPointerEventData, engine::PointerEventData>("BRPointerEventData")
      .Constructor<>()
      .Property("name", &BRPointerEventData::name)
      .Property("recordSceneObjectPath", &BRPointerEventData::recordSceneObjectPath)
      .Property("recordCameraPath", &BRPointerEventData::recordCameraPath)
      .Property("recordPosition", &BRPointerEventData::recordPosition)
      .Property("recordSceneObject", [](const BRPointerEventData& d) { return d.recordSceneObject.get(); },
                [](BRPointerEventData& d, engine::SceneObject* object) { d.recordSceneObject = object; });
}

void RegisterInput(luabind::Environment& env) {
  // The composition mode crosses the border as an int and is cast back without a range check, so
  // scripts must pass a number that engine::IMECompositionMode has. The members bound with a
  // getter and a setter go through the setter on assignment, so its effects also happen for Lua.
  env.Namespace("TestInput")
      .Class<BRInput, engine::Component>("BRInput")
      .Property("CompositionString", &BRInput::CompositionString)
      .Property("MousePresent", &BRInput::MousePresent)
      .Property("MousePosition", &BRInput::MousePosition)
      .Property("MouseScrollDelta", &BRInput::MouseScrollDelta)
      .Property("TouchSupported", &BRInput::TouchSupported)
      .Property("TouchCount", &BRInput::TouchCount)
      .Property("AxisRaw", &BRInput::AxisRaw)
      .Property("ButtonDown", &BRInput::ButtonDown)
      .Property("imeCompositionMode", [](const BRInput& input) { return static_cast<int>(input.imeCompositionMode()); },
                [](BRInput& input, int mode) { input.SetImeCompositionMode(static_cast<engine::IMECompositionMode>(mode)); })
      .Property("compositionCursorPos", &BRInput::compositionCursorPos, &BRInput::SetCompositionCursorPos)
      .Method("GetMouseButtonDown", &BRInput::GetMouseButtonDown)
      .Method("GetMouseButtonUp", &BRInput::GetMouseButtonUp)
      .Method("GetMouseButton", &BRInput::GetMouseButton)
      .Method("GetAxisRaw", [](const BRInput& input, const std::string& axis) { return input.GetAxisRaw(axis); })
      .Method("GetButtonDown", [](const BRInput& input, const std::string& button) { return input.GetButtonDown(button); });
  // The numbers of WorkType are written out here, and SetWorkType casts the int straight to the
  // C++ enum. Both must agree: if the enum were reordered without this table, a script passing
  // WorkType.Replay (1) would select another mode.
  env.Namespace("TestInput")
      .Class<BRInputModule, engine::Component>("BRInputModule")
      .Enum("WorkType", {{"Record", 0}, {"Replay", 1}})
      .Static("GetSceneObjectPath", [](engine::SceneObject* object) { return BRInputModule::GetSceneObjectPath(object); })
      .Method("SetWorkType", [](BRInputModule& m, int type) { m.SetWorkType(static_cast<BRInputModule::WorkType>(type)); })
      .Method("GetCurrentFocusedSceneObject", &BRInputModule::GetCurrentFocusedSceneObject)
      .Property("horizontalAxis", &BRInputModule::horizontalAxis)
      .Property("verticalAxis", &BRInputModule::verticalAxis)
      .Property("submitButton", &BRInputModule::submitButton)
      .Property("cancelButton", &BRInputModule::cancelButton)
      .Property("inputActionsPerSecond", &BRInputModule::inputActionsPerSecond)
      .Property("repeatDelay", &BRInputModule::repeatDelay)
      .Property("forceModuleActive", &BRInputModule::forceModuleActive)
      .Event("OnInputEventReplayEvent", &BRInputModule::OnInputEventReplayEvent)
      .Event("OnCaptureEvent", &BRInputModule::OnCaptureEvent);
}

void RegisterManager(luabind::Environment& env) {
  using Manager = BRInputManager;
  // The two limits and Instance have getters only, so scripts cannot replace them. The
  // m_IgnoreList getter returns a copy of the list: changing the copy leaves the manager as it was
  // until the whole list is assigned back. The cast at StartReplay spells out the one signature
  // that is bound, with the records first and then the finish and per-action handlers, because a
  // member pointer to an overloaded method is ambiguous without it.
  env.Namespace("TestInput")
      .Class<Manager>("BRInputManager")
      .StaticProperty("Instance", [] { return luabind::Unowned(Manager::Instance()); })
      .StaticProperty("CHECK_LIMIT", [] { return Manager::CHECK_LIMIT; })
      .StaticProperty("PATH_MATCHED_LIMIT", [] { return Manager::PATH_MATCHED_LIMIT; })
      .Static("GetSceneObjectPath", [](engine::SceneObject* object) { return Manager::GetSceneObjectPath(object); })
      .Property("GameSpeedForTest", &Manager::GameSpeedForTest, &Manager::SetGameSpeedForTest)
      .Property("releaseTime", &Manager::releaseTime)
      .Property("m_IgnoreList", [](const Manager& m) { return m.m_IgnoreList; },
                [](Manager& m, std::vector<std::string> list) { m.m_IgnoreList = std::move(list); })
      .Method("StartRecord", &Manager::StartRecord)
      .Method("StopRecord", &Manager::StopRecord)
      .Method("StartReplay", static_cast<bool (Manager::*)(const std::vector<std::string>&, Manager::ReplayFinishAction::Handler,
                                                           Manager::ReplayAction::Handler)>(&Manager::StartReplay))
      .Method("StopReplay", &Manager::StopReplay)
      .Method("ClearReplayActions", &Manager::ClearReplayActions)
      .Method("IsIgnoredPointerEvent", &Manager::IsIgnoredPointerEvent)
      .Method("TryToGetCorrectPath", &Manager::TryToGetCorrectPath)
      .Method("TryToGetCorrectPathHard", &Manager::TryToGetCorrectPathHard)
      .Method("ComparePath", [](const Manager& m, const std::string& path, const std::string& correctPath) {
        // ComparePath is a template and Lua has no way to choose its argument, so the binding
        // settles on float.
        return m.ComparePath<float>(path, correctPath);
      })
      .Method("TryLastPressed", &Manager::TryLastPressed);
}

void RegisterServer(luabind::Environment& env) {
  // Getters without setters: a script can read a request but not alter it. The lambdas return by
  // value, so what Lua receives is a copy of the field.
  env.Namespace("TestInput")
      .Class<HttpListenerRequest>("HttpListenerRequest")
      .Property("HttpMethod", [](const HttpListenerRequest& r) { return r.HttpMethod; })
      .Property("Url", [](const HttpListenerRequest& r) { return r.Url; })
      .Property("RawUrl", [](const HttpListenerRequest& r) { return r.RawUrl; })
      .Property("LocalPath", [](const HttpListenerRequest& r) { return r.LocalPath; })
      .Property("QueryString", [](const HttpListenerRequest& r) { return r.QueryString; })
      .Property("Body", [](const HttpListenerRequest& r) { return r.Body; })
      .Method("GetHeader", &HttpListenerRequest::GetHeader);
  // The response is the writable half of the exchange, so status and content type come with
  // setters that run the C++ methods.
  env.Namespace("TestInput")
      .Class<HttpListenerResponse>("HttpListenerResponse")
      .Property("StatusCode", &HttpListenerResponse::StatusCode, &HttpListenerResponse::SetStatusCode)
      .Property("ContentType", &HttpListenerResponse::ContentType, &HttpListenerResponse::SetContentType)
      .Method("AddHeader", &HttpListenerResponse::AddHeader)
      .Method("GetHeader", &HttpListenerResponse::GetHeader)
      .Method("Write", &HttpListenerResponse::Write)
      .Method("Close", &HttpListenerResponse::Close)
      .Method("IsClosed", &HttpListenerResponse::IsClosed);
  // Again getters only, so a handler cannot swap the request or response that belongs to a
  // context.
  env.Namespace("TestInput")
      .Class<HttpListenerContext>("HttpListenerContext")
      .Property("Request", [](const HttpListenerContext& c) { return c.Request; })
      .Property("Response", [](const HttpListenerContext& c) { return c.Response; });
  // concurrentCount and writableFilePath are bound through a getter alone and stay read-only for
  // scripts. Instance hands out the plain pointer inside a handle, which is null while the handle
  // is empty.
  env.Namespace("TestInput")
      .Class<AutoTestingServer, engine::Component>("AutoTestingServer")
      .StaticProperty("Instance", [] { return AutoTestingServer::Instance.get(); })
      .Property("concurrentCount", [](const AutoTestingServer& s) { return s.concurrentCount; })
      .Property("defaultTimeOutMs", &AutoTestingServer::defaultTimeOutMs)
      .Property("serverUrl", &AutoTestingServer::serverUrl)
      .Property("writableFilePath", [](const AutoTestingServer& s) { return s.writableFilePath; })
      .Method("SetRequestHandleFunc", &AutoTestingServer::SetRequestHandleFunc)
      .Method("ClearRequestHandleFuncs", &AutoTestingServer::ClearRequestHandleFuncs)
      .Static("FillResponseWithStr", [](const std::shared_ptr<HttpListenerResponse>& response, const std::string& text,
                                        bool setLength) {
        // The C++ function takes a reference, so the pointer has to be tested before it is
        // dereferenced; a nil response turns the call into a no-op.
        if (response) AutoTestingServer::FillResponseWithStr(*response, text, setLength);
      })
      .Method("StartRecord", &AutoTestingServer::StartRecord)
      .Method("StopRecord", &AutoTestingServer::StopRecord)
      .Method("StartReplay", &AutoTestingServer::StartReplay)
      .Method("StopReplay", &AutoTestingServer::StopReplay)
      .Method("ClearReplayActions", &AutoTestingServer::ClearReplayActions)
      .Method("DownloadFile", &AutoTestingServer::DownloadFile)
      .Method("ShowClickPoint", &AutoTestingServer::ShowClickPoint)
      .Method("HideClickPoint", &AutoTestingServer::HideClickPoint);
}

// A replay may rewind or repair while the Lua side is down or restarting, or run scripts without
// the host entry point: the log line is then skipped, never the replay.
void UpdateLogInScripts(const std::string& message) {
  lua::LuaManager* manager = lua::LuaManager::Instance.get();
  // The conditional yields a temporary, and binding it to a const reference keeps it alive to the
  // end of the function. Without a manager it is null.
  const auto& env = manager ? manager->luaEnvironment() : nullptr;
  // The order matters: the manager is tested before Initialized() is called on it, and the
  // environment before disposed().
  if (!manager || !manager->Initialized() || !env || env->disposed()) {
    engine::Log::Info("[BRInputManager] UpdateLog skipped, Lua is not started: " + message);
    return;
  }
  try {
    // Looks for the entry point first, so scripts without it lead to a plain log line instead of a
    // failed call. The lookup is inside the try block because a throw from it must not reach the
    // replay either.
    if (env->GetFunction("HostCallLuaMethod").IsNil()) {
      engine::Log::Info("[BRInputManager] UpdateLog skipped, the scripts have no HostCallLuaMethod: " + message);
      return;
    }
    manager->HostCallLuaMethod("AutoTestingServer", "UpdateLog", {message});
  } catch (const std::exception& failure) {
    luabind::LogLuaException(failure);
  }
}

// Unlike UpdateLogInScripts this returns silently when a link is absent: no Lua component on the
// object, no table behind it, or no _SetCameraTo in the table.
void SetIslandCamera(engine::SceneObject& islandInput, engine::Vec2 position) {
  auto* component = islandInput.GetComponent<lua::LuaComponent>();
  if (!component) return;
  try {
    const luabind::Table table = component->GetLuaTable();
    if (table.IsNil()) return;
    const luabind::Function setCameraTo = table.GetFunction("_SetCameraTo");
    // The table goes first as the self argument, so this equals table:_SetCameraTo(position, true)
    // in Lua.
    if (!setCameraTo.IsNil()) setCameraTo.Call(table, position, true);
  } catch (const std::exception& failure) {
    luabind::LogLuaException(failure);
  }
}

}  // namespace

// A new group of bindings must be called from here to reach Lua, since this is the only function
// handed to the Lua layer.
void RegisterTestInputLua(luabind::Environment& env) {
  RegisterRecords(env);
  RegisterInput(env);
  RegisterManager(env);
  RegisterServer(env);
}

void AddTestInputLuaBindings() {
  // The name and the function are only stored with the Lua layer here; no environment is needed
  // yet.
  lua::AddLuaBinding("testinput", RegisterTestInputLua);
  ScriptHooks& hooks = ScriptHooks::Get();
  // Both hooks are free functions without captured state. UpdateLogInScripts looks up the manager
  // on every call, so the hook stays usable when Lua is stopped and started again.
  hooks.updateLog = UpdateLogInScripts;
  hooks.setCameraTo = SetIslandCamera;
}

}  // namespace harbor::testinput

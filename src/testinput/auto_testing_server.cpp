/*
 * Runs an HTTP server in test mode and the operations offered beside it. Start creates the test
 * folder and the listener; Update then empties the listener's queue each frame, and Dispatch
 * passes each request to the registered handlers, with DefaultHandle as the fallback that answers
 * and closes it. Recording and replay calls go straight to BRInputManager, and downloads go
 * through the network manager. ShowClickPoint stores a screen position that OnGUI draws until the
 * point is hidden.
 */
#include "testinput/auto_testing_server.h"

#include <rapidjson/document.h>

#include <filesystem>
#include <system_error>

#include "boot/config/project_config.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/overlay.h"
#include "engine/registry.h"
#include "net/file_downloader.h"
#include "net/wirekit_manager.h"
#include "testinput/auto_testing_settings.h"
#include "testinput/br_input.h"
#include "testinput/br_input_event.h"
#include "testinput/br_input_module.h"
#include "testinput/scene_path.h"
#include "testinput/test_file_path.h"

namespace harbor::testinput {
namespace fs = std::filesystem;
namespace {

// Read from the running engine, not the path helper, which the boot flow initialises later.
std::string TestFolder() { return engine::Engine::Get().app().writablePath + "/" + AutoTestingServer::kTestFolder; }

}  // namespace

AutoTestingServer::AutoTestingServer() = default;
AutoTestingServer::~AutoTestingServer() = default;

// The listener is null until Start has passed its checks, so it is tested before it is asked.
bool AutoTestingServer::listening() const { return _listener && _listener->listening(); }

int AutoTestingServer::port() const { return listening() ? _listener->port() : 0; }

void AutoTestingServer::Start() {
  if (!boot::ProjectConfig::IS_TEST_MODE || !isInstance()) return;
  writableFilePath = TestFolder();
  std::error_code ec;
  fs::create_directories(writableFilePath, ec);
  // A missing folder does not stop the server: it still listens, and DownloadFile tries to create
  // the folder again.
  if (ec) engine::Log::Error("[WebServer] Failed to create '" + writableFilePath + "': " + ec.message() + ".");
  StartListening();
}

void AutoTestingServer::StartListening() {
  const AutoTestingSettings& settings = AutoTestingSettings::Current();
  HttpListenerOptions options;
  options.host = settings.host;
  options.port = settings.port;
  // Read once at this point, so a later change of concurrentCount does not reach the running
  // listener.
  options.workers = concurrentCount;
  options.queueCapacity = settings.queueCapacity;
  options.answerTimeout = settings.answerTimeout;
  options.allowedOrigins = settings.allowedOrigins;
  _listener = std::make_unique<HttpListener>(std::move(options));
  // On failure the URL stays empty, which serverUrl() promises while nothing listens.
  if (!_listener->Start()) return;
  const std::string host = settings.host == "0.0.0.0" ? "*" : settings.host;
  // The port is asked from the listener, as the setting may be 0 and then does not tell which port
  // was bound.
  m_serverUrl = "http://" + host + ":" + std::to_string(_listener->port()) + "/";
  engine::Log::Info("WebServer url: " + m_serverUrl);
}

void AutoTestingServer::OnSingletonDestroy() {
  if (_listener) _listener->Stop();
}

// The loop ends only when Dequeue returns nothing, so the time all waiting handlers take is spent
// within this one frame.
void AutoTestingServer::Update() {
  if (!_listener) return;
  while (auto context = _listener->Dequeue()) Dispatch(context);
}

void AutoTestingServer::SetRequestHandleFunc(RequestHandler handler) {
  // An empty function is dropped here, since calling one in Dispatch would throw
  // std::bad_function_call.
  if (handler) m_requestHandler.push_back(std::move(handler));
}

void AutoTestingServer::ClearRequestHandleFuncs() { m_requestHandler.clear(); }

// Exceptions derived from std::exception stop here, so one failing request does not keep Update
// from serving the next. A throw also ends the loop, and the handlers after it do not see the
// request.
void AutoTestingServer::Dispatch(const std::shared_ptr<HttpListenerContext>& context) {
  bool handled = false;
  try {
    // A handler may change the list (remove itself, clear all) while it runs.
    const std::vector<RequestHandler> handlers = m_requestHandler;
    // Each result overwrites the one before: true followed by false ends as false, and the default
    // answer runs.
    for (const RequestHandler& handler : handlers) handled = handler(context);
  } catch (const std::exception& e) {
    engine::Log::Error("[WebServer] Failed to handle '" + context->Request->LocalPath + "': " + e.what() + ".");
    // An earlier handler may have set this to true before a later one threw.
    handled = false;
  }
  if (!handled) DefaultHandle(*context);
}

// "/" answers 200 even without handlers, so a tool can probe the server before the scripts are
// ready. Another path, say "/run", gets 503 while no handler is registered and 404 once there is
// one that did not take it, which tells "try later" from "unknown path".
void AutoTestingServer::DefaultHandle(HttpListenerContext& context) {
  const std::string& path = context.Request->LocalPath;
  engine::Log::Info("WebServer:url Request=" + path);
  HttpListenerResponse& response = *context.Response;
  if (path == "/") {
    response.SetStatusCode(200);
    FillResponseWithStr(response, "Server is Up.", true);
  } else if (!m_requestHandler.empty()) {
    response.SetStatusCode(404);
    FillResponseWithStr(response, "Cannot find any handler to handle path:" + path, true);
  } else {
    response.SetStatusCode(503);
    FillResponseWithStr(response, "Lua Handler not Ready. Tay again Later", true);
  }
  response.Close();
}

void AutoTestingServer::FillResponseWithStr(HttpListenerResponse& response, const std::string& strData, bool) {
  response.Write(strData);
}

bool AutoTestingServer::StartRecord(BRInputManager::CaptureAction::Handler listener) {
  return BRInputManager::Instance().StartRecord(std::move(listener));
}

bool AutoTestingServer::StopRecord() { return BRInputManager::Instance().StopRecord(); }

bool AutoTestingServer::StartReplay(const std::vector<std::string>& arrStr,
                                    BRInputManager::ReplayFinishAction::Handler finishListener,
                                    BRInputManager::ReplayAction::Handler listener) {
  return BRInputManager::Instance().StartReplay(arrStr, std::move(finishListener), std::move(listener));
}

bool AutoTestingServer::StopReplay() { return BRInputManager::Instance().StopReplay(); }

void AutoTestingServer::ClearReplayActions() { BRInputManager::Instance().ClearReplayActions(); }

bool AutoTestingServer::DownloadFile(const std::string& url, const std::string& fileSaveRelativePath) {
  const fs::path root = TestFolder();
  std::error_code ec;
  fs::create_directories(root, ec);
  std::string reason;
  const std::optional<fs::path> target = ResolveTestFilePath(root, fileSaveRelativePath, reason);
  if (!target) {
    engine::Log::Error("[WebServer] Failed to download to '" + fileSaveRelativePath + "': " + reason + ".");
    return false;
  }
  // The relative path may name subfolders: "maps/a.bin" needs "maps" to exist before the download
  // can write there.
  fs::create_directories(target->parent_path(), ec);
  if (ec) {
    engine::Log::Error("[WebServer] Failed to download to '" + fileSaveRelativePath + "': " + ec.message() + ".");
    return false;
  }
  net::WireKitManager* network = net::WireKitManager::Instance.get();
  if (!network || !network->Working) {
    engine::Log::Error("[WebServer] Failed to download to '" + fileSaveRelativePath + "': the network is not started.");
    return false;
  }
  net::FileDownloader* downloader = network->CreateFileDownloader(target->string(), url, defaultTimeOutMs, 1);
  // No "Accept-Encoding": the downloader stores the body as it arrives, so a compressed answer
  // would be saved compressed.
  downloader->SetCallback([downloader] {
    // The lambda holds a plain pointer, so the downloader must still be alive when it calls back.
    if (downloader->Rcode == net::ResultCode::Succeeded) {
      engine::Log::Info("[WebServer][Write File] Succeed.");
      return;
    }
    engine::Log::Info("[WebServer][Write File] Failed");
    downloader->DeleteFile();
  });
  // Sent only after the callback is in place, so that no result can arrive without one.
  downloader->Send();
  // True means that the request went out, not that the file arrived; the outcome shows up only in
  // the log.
  return true;
}

// The fields change only after the record has been parsed and both objects found. The position is
// computed once, so the box does not follow a target that moves later.
void AutoTestingServer::ShowClickPoint(const std::string& eventJson) {
  const std::optional<BRInputEvent> record = BRInputEvent::FromJson(eventJson);
  if (!record) return;
  engine::SceneObject* target = FindSceneObject(record->path);
  engine::SceneObject* cameraObject = FindSceneObject(record->camera);
  engine::Camera* camera = cameraObject ? cameraObject->GetComponent<engine::Camera>() : nullptr;
  if (!target || !camera) return;
  // The recorded position is local to the target, so it goes through the target's present
  // transform to world space and from there through the camera to the screen.
  const engine::Vec3 world = target->transform().TransformPoint({record->position.x, record->position.y, 0});
  const engine::Vec3 screen = camera->WorldToScreenPoint(world);
  fPositionX = screen.x;
  fPositionY = screen.y;
  bNeedDraw = true;
}

void AutoTestingServer::OnGUI(engine::Overlay& overlay) {
  if (!bNeedDraw) return;
  const float screenHeight = static_cast<float>(engine::Engine::Get().app().screenHeight);
  // Screen points count y from the bottom and the overlay from the top, hence the flip; the 10
  // centres the box. At height 1080, point (500, 300) gives a box from (490, 770) to (510, 790),
  // centred on (500, 780).
  overlay.Box({fPositionX - 10, screenHeight - fPositionY - 10, 20, 20});
}

void RegisterTestInputComponents(engine::ComponentRegistry& registry) {
  registry.Register<BRInputModule>();
  registry.Register<BRInput>();
  registry.Register<AutoTestingServer>()
      .Field("concurrentCount", &AutoTestingServer::concurrentCount)
      .FieldWith("defaultTimeOutMs", [](AutoTestingServer& server, const rapidjson::Value& value, engine::TemplateContext&) {
        // Negative numbers, fractions and strings are refused before the assignment, so the field
        // keeps its default.
        if (!value.IsUint()) return false;
        server.defaultTimeOutMs = value.GetUint();
        return true;
      });
}

}  // namespace harbor::testinput

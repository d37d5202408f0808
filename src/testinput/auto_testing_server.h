// AutoTestingServer: in test builds, an HTTP server through which an outside test tool drives the
// client. Requests reach the scripts' handler on the main thread, once per frame; the server
// answers by itself when no handler takes one. Its operations forward to the replay engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "testinput/br_input_manager.h"
#include "testinput/http_listener.h"
#include "util/singleton.h"

namespace harbor::engine {
class ComponentRegistry;
}

namespace harbor::testinput {

class TestFileDownload;

class AutoTestingServer : public util::SingletonInSceneDontDestroy<AutoTestingServer> {
  HARBOR_COMPONENT(AutoTestingServer)
 public:
  // True when it answered (and closed) the response itself.
  using RequestHandler = std::function<bool(const std::shared_ptr<HttpListenerContext>&)>;

  static constexpr const char* kTestFolder = "AutoTesting/";

  AutoTestingServer();
  ~AutoTestingServer() override;

  int concurrentCount = 20;             // requests served at once
  std::uint32_t defaultTimeOutMs = 20000;  // time-out of file downloads
  std::string writableFilePath;         // the writable folder + "AutoTesting/"

  // "http://*:9001/" for all interfaces; empty until listening.
  const std::string& serverUrl() const { return m_serverUrl; }
  bool listening() const;
  // The bound port (useful when the port setting is 0), 0 when not listening.
  int port() const;

  // Handlers are multicast and all run; the result of the last one counts.
  void SetRequestHandleFunc(RequestHandler handler);
  void ClearRequestHandleFuncs();
  // Writes `strData` (its bytes as they are) to the body. The length always goes out, as HTTP/1.1
  // framing needs; `bSetLength` is kept for the callers. The caller closes the response.
  static void FillResponseWithStr(HttpListenerResponse& response, const std::string& strData, bool bSetLength);

  bool StartRecord(BRInputManager::CaptureAction::Handler listener);
  bool StopRecord();
  bool StartReplay(const std::vector<std::string>& arrStr, BRInputManager::ReplayFinishAction::Handler finishListener,
                   BRInputManager::ReplayAction::Handler listener);
  bool StopReplay();
  void ClearReplayActions();

  // Downloads `url` into the test folder at `fileSaveRelativePath`; false (logged) when the path is
  // refused: absolute, leaving the folder, or through a symbolic link.
  bool DownloadFile(const std::string& url, const std::string& fileSaveRelativePath);

  // Shows a 20 x 20 box where the record's position lands on screen; nothing when its target or
  // its camera object is missing.
  void ShowClickPoint(const std::string& eventJson);
  void HideClickPoint() { bNeedDraw = false; }
  bool clickPointShown() const { return bNeedDraw; }
  engine::Vec2 clickPoint() const { return {fPositionX, fPositionY}; }

  void Start() override;
  void Update() override;
  void OnGUI(engine::Overlay& overlay) override;

 protected:
  void OnSingletonDestroy() override;

 private:
  void StartListening();
  void Dispatch(const std::shared_ptr<HttpListenerContext>& context);
  void DefaultHandle(HttpListenerContext& context);
  void PollDownloads();

  std::unique_ptr<HttpListener> _listener;
  std::vector<RequestHandler> m_requestHandler;
  std::vector<std::unique_ptr<TestFileDownload>> m_downloads;
  std::string m_serverUrl;
  bool bNeedDraw = false;
  float fPositionX = 0;
  float fPositionY = 0;
};

// The components of input recording and automated testing that content may place.
void RegisterTestInputComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::testinput

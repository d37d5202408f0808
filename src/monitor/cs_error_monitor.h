// CSErrorMonitor: turns engine errors and the events Lua reports into event records, queues them,
// posts them to the event server, keeps a batch in flight at pause and quit until the server
// acknowledges it, and opens the forced-restart window after too many Lua exceptions.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"
#include "monitor/event_record.h"
#include "monitor/log_collector.h"
#include "util/singleton.h"

namespace harbor::engine {
class ComponentRegistry;
class SceneObject;
}  // namespace harbor::engine

namespace harbor::monitor {

// Main thread, except ErrorLogCollect (the threaded log hook; see LogCollector for how it meets
// the main thread).
class CSErrorMonitor : public util::SingletonInSceneDontDestroy<CSErrorMonitor> {
  HARBOR_COMPONENT(CSErrorMonitor)
 public:
  static inline const std::string SavedErrorLogsKey = "SavedErrorLogs";
  static inline const std::string SavedErrorLogMessageIdsKey = "SavedErrorLogMessageIds";
  static inline const std::string BIMsgIdKey = "BIMsgId";
  static inline const std::string SelectedServerKey = "SelectedServer";
  static inline const std::string DefaultServerName = "pebble-test-01";
  // The header that carries a batch's message id, so the server recognises a re-sent batch.
  static inline const std::string MessageIdHeader = "Message-Id";
  static inline const std::string ForceRestartWindowPrefab =
      "Assets/Prefabs/Window/Update/ForceRestartWindowWithCanvas.prefab";
  static constexpr int kSendEveryFrames = 30;  // a normal send is tried every 31st frame
  // The event reporting channel key + "/dotJSON".
  static inline std::string strBIUrl = "http://event/dotJSON";
  static void SetEventChannel(const std::string& channelKey) { strBIUrl = channelKey + "/dotJSON"; }

  int userId = 0;
  bool errorWindowOpened = false;
  std::map<std::uint64_t, bool> cacheSentLogMessageIdsMap;
  bool isSending = false;
  int frameCount = 0;

  void Init();
  void AddLogIgnorePrefix(const std::string& prefix) { m_collector->AddIgnorePrefix(prefix); }
  void ResetDatas();
  // How Lua reports an analytics event.
  void SendBIInfo(const std::string& strEvent, const std::string& strAction, const std::string& strScene,
                  const std::string& msg);
  void TrySendBI(bool bForce);
  std::string GetServerTime();
  static void OpenForceRestartWindow(const std::string& descKey, bool isExit, bool canClose);
  // The log hook; any thread.
  void ErrorLogCollect(const std::string& message, const std::string& stackTrace, engine::LogType type) {
    m_collector->Collect(message, stackTrace, type);
  }

  int serverTimeDelta() const { return m_collector->serverTimeDelta.load(); }
  void SetServerTimeDelta(int delta) { m_collector->serverTimeDelta.store(delta); }
  bool hasError() const { return m_collector->hasError(); }
  int luaExceptionCount() const { return m_collector->luaExceptionCount(); }
  int luaTolerateExceptionCount() const { return m_collector->luaTolerateExceptionCount.load(); }
  const std::string& TestCacheSendErrorLog() const { return testCacheLogStringBuider; }
  // The batches waiting to be sent, oldest first (records logged on other threads join at the
  // next update or send).
  std::vector<ReqData> QueuedBatches();

  void Update() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

 private:
  struct Queued {
    std::uint64_t serial;  // tells the sent head apart from a record queued in its place later
    ReqData data;
  };
  using SendCallback = std::function<void(bool succeeded, std::uint64_t messageId)>;

  void OnSingletonDestroy() override;
  // Initialises the loaded window; a load that gave nothing frees the window's place again.
  static void ShowForceRestartWindow(engine::SceneObject* object, const std::string& descKey, bool isExit,
                                     bool canClose);
  void TakeRecords();
  void Push(ReqData data);
  void PublishContext();
  void SendHead();
  void SendForced();
  void OnForcedAnswer(bool succeeded, std::uint64_t messageId);
  // Posts the batch; takes a fresh message id into `data` when it has none.
  void SendHttpReq(ReqData& data, SendCallback callback);
  void RecoverErrorLogs();
  void StoreSentIds();

  std::shared_ptr<LogCollector> m_collector = std::make_shared<LogCollector>();  // shared with the hook
  engine::Log::Hook::Token m_hookToken = 0;
  std::string m_staticEntries;
  std::deque<Queued> sendLogQueue;
  std::uint64_t m_nextSerial = 1;
  int m_forcedInFlight = 0;
  bool m_destroying = false;  // the forced send of destruction is under way
  std::string testCacheLogStringBuider;
};

void RegisterMonitorComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::monitor

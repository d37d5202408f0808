// CSErrorMonitor: turns engine errors and the events Lua reports into event records, queues them,
// posts them to the event server, keeps every batch stored until the server acknowledges its id,
// and opens the forced-restart window after too many Lua exceptions.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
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
  // A record refused (4xx) this often is dropped, so that it cannot hold back the records behind it.
  static constexpr int kRefusalsBeforeDrop = 3;
  // The event reporting channel key + "/dotJSON".
  static inline std::string strBIUrl = "http://event/dotJSON";
  static void SetEventChannel(const std::string& channelKey) { strBIUrl = channelKey + "/dotJSON"; }

  int userId = 0;
  bool errorWindowOpened = false;
  bool isSending = false;  // a normal send is in flight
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
  // The batches not yet acknowledged, oldest first (records logged on other threads join at the
  // next update or send); a batch that never went out has message id 0.
  std::vector<ReqData> QueuedBatches();

  void Update() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

 private:
  struct Queued {
    std::uint64_t serial;  // finds the batch an answer is for, wherever it moved meanwhile
    ReqData data;
    bool inFlight = false;
    int refusals = 0;
  };
  enum class SendKind { Normal, Forced };
  // The answer's HTTP status (0: none came) and the batch's message id.
  using SendCallback = std::function<void(int status, std::uint64_t messageId)>;

  void OnSingletonDestroy() override;
  // Initialises the loaded window; a load that gave nothing frees the window's place again.
  static void ShowForceRestartWindow(engine::SceneObject* object, const std::string& descKey, bool isExit,
                                     bool canClose);
  void TakeRecords();
  void Push(ReqData data);
  void PublishContext();
  void SendHead();
  void SendForced();
  // Gives a batch that has none a fresh message id (stored with the batch at the next save);
  // false without a transport.
  bool AssignId(Queued& queued);
  void Send(std::uint64_t serial, SendKind kind);
  void OnAnswer(std::uint64_t serial, SendKind kind, int status, std::uint64_t messageId);
  void OnRefused(std::deque<Queued>::iterator refused, int status);
  Queued* Find(std::uint64_t serial);
  // Posts the batch under its message id.
  void SendHttpReq(const ReqData& data, SendCallback callback);
  // Writes the whole queue under "SavedErrorLogs" and saves the preferences.
  void StoreQueue();
  void RecoverErrorLogs();

  std::shared_ptr<LogCollector> m_collector = std::make_shared<LogCollector>();  // shared with the hook
  engine::Log::Hook::Token m_hookToken = 0;
  std::string m_staticEntries;
  std::deque<Queued> sendLogQueue;
  std::uint64_t m_nextSerial = 1;
  bool m_storeDirty = false;  // the queue changed since it was last stored
  bool m_recovered = false;   // the last run's stored batches are in the queue
  std::string testCacheLogStringBuider;
};

void RegisterMonitorComponents(engine::ComponentRegistry& registry);

}  // namespace harbor::monitor

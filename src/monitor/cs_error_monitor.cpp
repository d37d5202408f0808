#include "monitor/cs_error_monitor.h"

#include <chrono>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "boot/config/project_config.h"
#include "catalog/catalog_system.h"
#include "content/addressable_loader.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "monitor/event_transport.h"
#include "monitor/restart_prompt.h"
#include "platform/platform_interface.h"

namespace harbor::monitor {
namespace {

long long UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

engine::Preferences& Prefs() { return engine::Engine::Get().prefs(); }

void AddEntry(std::string& entries, std::string_view key, std::string_view value) {
  if (!entries.empty()) entries += ", ";
  entries.push_back('"');
  AppendEscaped(entries, key);
  entries += "\":\"";
  AppendEscaped(entries, value);
  entries.push_back('"');
}

std::string EnvOf(engine::Preferences& prefs) {
  if (!boot::ProjectConfig::IS_TEST_MODE) return "1";
  const std::string server = prefs.GetString(CSErrorMonitor::SelectedServerKey, CSErrorMonitor::DefaultServerName);
  if (server == "staging") return "2";
  if (server == "prod") return "1";
  return "0";
}

}  // namespace

void CSErrorMonitor::Init() {
  AddLogIgnorePrefix("HTTP/1.1 404 Not Found");
  AddLogIgnorePrefix("[EGL]");
  if (m_hookToken == 0)
    m_hookToken = engine::Log::threadedHook().Add(
        [collector = m_collector](const std::string& message, const std::string& stackTrace, engine::LogType type) {
          collector->Collect(message, stackTrace, type);
        });
  platform::PlatformInterface& platform = platform::PlatformInterface::Instance();
  m_staticEntries.clear();
  AddEntry(m_staticEntries, "token", boot::ProjectConfig::GAME_TOKEN);
  AddEntry(m_staticEntries, "channelid", std::to_string(platform.GetChannel()));
  AddEntry(m_staticEntries, "os_name", platform.GetOSName());
  AddEntry(m_staticEntries, "os_version", platform.GetOSVersion());
  AddEntry(m_staticEntries, "os_model", platform.GetDeviceModel());
  PublishContext();
  RecoverErrorLogs();
}

void CSErrorMonitor::PublishContext() {
  engine::Engine& engine = engine::Engine::Get();
  engine::Preferences& prefs = engine.prefs();
  RecordContext context;
  context.staticEntries = m_staticEntries;
  context.env = EnvOf(prefs);
  context.userid = std::to_string(userId > 0 ? userId : prefs.GetInt(boot::ProjectConfig::UserIdKey, 0));
  context.appVersion = boot::ProjectConfig::CLIENT_CODE_VERSION();
  context.biId = std::to_string(prefs.GetInt(BIMsgIdKey, 0));
  context.network = std::to_string(static_cast<int>(engine.app().reachability));
  context.logEnqueues = boot::ProjectConfig::IS_LOG_ENABLED();
  m_collector->Publish(context);
  m_collector->SetRealSeconds(static_cast<int>(engine.time().realtimeSinceStartup));
}

void CSErrorMonitor::ResetDatas() {
  m_collector->ResetDatas();
  errorWindowOpened = false;
}

void CSErrorMonitor::SendBIInfo(const std::string& strEvent, const std::string& strAction,
                                const std::string& strScene, const std::string& msg) {
  PublishContext();  // values Lua changed this frame go into this record
  m_collector->Enqueue(strEvent, strAction, strScene, msg);
  TakeRecords();
}

std::string CSErrorMonitor::GetServerTime() {
  m_collector->SetRealSeconds(static_cast<int>(engine::Engine::Get().time().realtimeSinceStartup));
  return m_collector->ServerTime();
}

void CSErrorMonitor::Push(ReqData data) { sendLogQueue.push_back({m_nextSerial++, std::move(data)}); }

void CSErrorMonitor::TakeRecords() {
  m_collector->Drain([this](std::string&& record) {
    ReqData data;
    data.messageList.push_back(std::move(record));
    Push(std::move(data));
  });
}

std::vector<ReqData> CSErrorMonitor::QueuedBatches() {
  TakeRecords();
  std::vector<ReqData> batches;
  for (const auto& queued : sendLogQueue) batches.push_back(queued.data);
  return batches;
}

void CSErrorMonitor::Update() {
  PublishContext();
  if (m_collector->TakeRestartRequest()) OpenForceRestartWindow("force_restart_desc", false, false);
  if (frameCount < kSendEveryFrames) {
    ++frameCount;
    return;
  }
  frameCount = 0;
  TrySendBI(false);
}

void CSErrorMonitor::OnApplicationPause(bool paused) {
  if (paused) TrySendBI(true);
}

void CSErrorMonitor::OnApplicationQuit() { TrySendBI(true); }

void CSErrorMonitor::OnSingletonDestroy() {
  if (m_hookToken != 0) engine::Log::threadedHook().Remove(m_hookToken);
  m_hookToken = 0;
  m_destroying = true;
  TrySendBI(true);
}

void CSErrorMonitor::TrySendBI(bool bForce) {
  if (!bForce && isSending) return;
  TakeRecords();
  if (sendLogQueue.empty()) return;
  if (bForce) SendForced();
  else SendHead();
}

void CSErrorMonitor::SendHead() {
  Queued head = sendLogQueue.front();
  isSending = true;
  engine::Ref<CSErrorMonitor> self(this);
  const std::uint64_t serial = head.serial;
  SendHttpReq(head.data, [self, serial](bool succeeded, std::uint64_t id) {
    if (!self) return;
    CSErrorMonitor& monitor = *self;
    if (succeeded) {
      // A forced batch may have taken the head meanwhile; only the record that was sent goes.
      if (!monitor.sendLogQueue.empty() && monitor.sendLogQueue.front().serial == serial)
        monitor.sendLogQueue.pop_front();
      engine::Log::Info("[CSErrorLog]step.send callback 收到一条普通ErrorLog请求回复，成功，messageId = " +
                        std::to_string(id));
    } else {
      engine::Log::Info("[CSErrorLog]step.send callback收到一条普通ErrorLog请求回复，失败，messageId = " +
                        std::to_string(id));
    }
    monitor.isSending = false;
  });
}

void CSErrorMonitor::SendForced() {
  cacheSentLogMessageIdsMap.clear();
  engine::Preferences& prefs = Prefs();
  // A stored batch not yet acknowledged (in flight, or kept after a failed answer) travels again
  // inside this one, so the store always covers every record that may not have arrived.
  ReqData batch;
  if (auto earlier = FromStoredForm(prefs.GetString(SavedErrorLogsKey))) batch.messageList = std::move(earlier->messageList);
  for (auto& queued : sendLogQueue)
    for (auto& record : queued.data.messageList) batch.messageList.push_back(std::move(record));
  sendLogQueue.clear();
  // The id is taken before storing, so the stored batch and the request carry the same one.
  if (EventTransport* transport = EventTransport::Instance()) batch.messageId = transport->GenerateMessageId();
  prefs.SetString(SavedErrorLogsKey, ToStoredForm(batch));
  prefs.Save();  // the batch (and the message sequence) must survive a kill
  engine::Log::Info("[CSErrorLog]step.force send 强制发送所有ErrorLog,并保存到PlayerPrefs");
  ++m_forcedInFlight;
  engine::Ref<CSErrorMonitor> self(this);
  SendHttpReq(batch, [self](bool succeeded, std::uint64_t id) {
    if (self) self->OnForcedAnswer(succeeded, id);
  });
}

void CSErrorMonitor::OnForcedAnswer(bool succeeded, std::uint64_t messageId) {
  if (succeeded && !cacheSentLogMessageIdsMap.contains(messageId)) {
    cacheSentLogMessageIdsMap[messageId] = true;
    engine::Log::Info("[CSErrorLog]step.force send callback 收到一条Force ErrorLog请求回复，messageId = " +
                      std::to_string(messageId));
  }
  StoreSentIds();
  // A destroyed monitor keeps nothing in memory, so its stored batch stays for the next start
  // (which drops it when the id was acknowledged) instead of being re-queued here and lost.
  if (m_destroying) {
    --m_forcedInFlight;
    Prefs().Save();
    return;
  }
  // While a later forced batch is in flight the store holds that one; it is settled by its answer.
  if (--m_forcedInFlight == 0) RecoverErrorLogs();
  else Prefs().Save();
}

void CSErrorMonitor::StoreSentIds() {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  for (const auto& [id, sent] : cacheSentLogMessageIdsMap) {
    writer.Key(std::to_string(id).c_str());
    writer.Bool(sent);
  }
  writer.EndObject();
  Prefs().SetString(SavedErrorLogMessageIdsKey, buffer.GetString());
}

void CSErrorMonitor::SendHttpReq(ReqData& data, SendCallback callback) {
  const std::string body = BuildRequestBody(data, UnixSeconds(), boot::ProjectConfig::GAME_TOKEN);
  if (body.empty()) {
    callback(true, 0);
    return;
  }
  EventTransport* transport = EventTransport::Instance();
  if (!transport) {
    callback(false, 0);
    return;
  }
  if (data.messageId == 0) data.messageId = transport->GenerateMessageId();
  const std::uint64_t id = data.messageId;
  EventPost post;
  post.messageId = id;
  post.url = strBIUrl;
  post.timeoutMs = 8000;
  post.headers = {
      {"Content-Type", "application/octet-stream"},
      {boot::ProjectConfig::NET_CLIENT_HEADER_KEY,
       boot::ProjectConfig::GenerateClientHeader(boot::ProjectConfig::CLIENT_INPACK_VERSION) + ";app(0)"},
      {MessageIdHeader, std::to_string(id)},
  };
  post.body = body;
  if (boot::ProjectConfig::IS_TEST_MODE)
    testCacheLogStringBuider += "\n------------割以永治-------------\n" + std::to_string(id) + "->" + body;
  transport->Send(std::move(post), [callback = std::move(callback), id](bool succeeded) { callback(succeeded, id); });
}

void CSErrorMonitor::RecoverErrorLogs() {
  engine::Preferences& prefs = Prefs();
  const std::string saved = prefs.GetString(SavedErrorLogsKey);
  if (saved.empty()) {
    engine::Log::Info("[CSErrorLog]step.recover 没有需要恢复的ErrorLog");
    return;
  }
  cacheSentLogMessageIdsMap.clear();
  rapidjson::Document ids;
  const std::string storedIds = prefs.GetString(SavedErrorLogMessageIdsKey);
  if (!storedIds.empty()) ids.Parse(storedIds.c_str());
  if (!storedIds.empty() && ids.IsObject()) {
    for (const auto& member : ids.GetObject()) {
      char* end = nullptr;
      const unsigned long long id = std::strtoull(member.name.GetString(), &end, 10);
      if (end && *end == '\0') cacheSentLogMessageIdsMap[id] = member.value.IsBool() && member.value.GetBool();
    }
  }
  if (std::optional<ReqData> batch = FromStoredForm(saved); !batch) {
    engine::Log::Warning("Failed to recover '" + SavedErrorLogsKey + "': not a stored batch.");
  } else if (cacheSentLogMessageIdsMap.contains(batch->messageId)) {
    engine::Log::Info("[CSErrorLog]step.recover 本条已发送成功，无需恢复， messageId = " +
                      std::to_string(batch->messageId));
  } else {
    const std::uint64_t id = batch->messageId;
    Push(std::move(*batch));
    engine::Log::Info("[CSErrorLog]step.recover 恢复一条待发送的ErrorLog, messageId = " + std::to_string(id));
  }
  prefs.SetString(SavedErrorLogsKey, "");
  prefs.SetString(SavedErrorLogMessageIdsKey, "");
  prefs.Save();
}

void CSErrorMonitor::OpenForceRestartWindow(const std::string& descKey, bool isExit, bool canClose) {
  CSErrorMonitor* monitor = Instance.get();
  if (!monitor || monitor->errorWindowOpened) return;
  monitor->errorWindowOpened = true;
  auto shown = [descKey, isExit, canClose](engine::SceneObject* object) { ShowForceRestartWindow(object, descKey, isExit, canClose); };
  if (catalog::CatalogSystem::Current()) {
    content::AddressableLoader::LoadPrefab(ForceRestartWindowPrefab, {}, &monitor->transform(), {},
                                           engine::Quaternion::Identity(), std::move(shown));
    return;
  }
  // Without a content catalog system the window comes from the packaged resources.
  engine::Engine& engine = engine::Engine::Get();
  auto source = engine.resources().LoadTemplate(ForceRestartWindowPrefab);
  shown(source ? engine.Instantiate(*source, &monitor->transform()) : nullptr);
}

void CSErrorMonitor::ShowForceRestartWindow(engine::SceneObject* object, const std::string& descKey, bool isExit,
                                            bool canClose) {
  CSErrorMonitor* monitor = Instance.get();
  auto* window = object ? object->GetComponentInChildren<RestartPrompt>(true) : nullptr;
  if (!monitor || !window) {
    engine::Log::Warning("Failed to open the forced-restart window '" + ForceRestartWindowPrefab +
                         "': no such template with a ForceRestartWindow.");
    if (object) content::AddressableLoader::Destroy(object);
    if (monitor) monitor->errorWindowOpened = false;
    return;
  }
  object->transform().SetLocalPosition({});
  object->transform().SetRotation({});
  std::function<void()> close;
  if (canClose)
    close = [] {
      if (CSErrorMonitor* m = Instance.get()) m->errorWindowOpened = false;
    };
  window->Open(descKey, isExit, std::move(close));
  monitor->SendBIInfo("project", "-1", "bd_e_m", "too many lua exceptions");
}

void RegisterMonitorComponents(engine::ComponentRegistry& registry) { registry.Register<CSErrorMonitor>(); }

}  // namespace harbor::monitor

/*
 * Gathers log messages and event records, queues them in batches and posts them to the event
 * server until each is accepted or finally refused. The collector receives messages from the log
 * hook; TakeRecords moves its records into sendLogQueue, and Update sends one batch at a time,
 * while pause, quit and destruction send everything not yet in flight. OnAnswer then removes a
 * batch, leaves it for a later try or hands it to OnRefused. The queue is mirrored in the
 * preferences, and RecoverErrorLogs puts the previous run's batches in front of it.
 */
#include "monitor/cs_error_monitor.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>

#include <rapidjson/document.h>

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

// Appends one pair to a JSON object body without its braces; two calls give "a":"1", "b":"2". Key
// and value are both escaped.
void AddEntry(std::string& entries, std::string_view key, std::string_view value) {
  if (!entries.empty()) entries += ", ";
  entries.push_back('"');
  AppendEscaped(entries, key);
  entries += "\":\"";
  AppendEscaped(entries, value);
  entries.push_back('"');
}

// Outside test mode the result is fixed at "1". In test mode the chosen server decides: staging
// gives "2", prod "1", and another name "0".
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
  // The token guards against a second hook when Init runs again. The lambda holds its own copy of
  // m_collector and does not touch the monitor.
  if (m_hookToken == 0)
    m_hookToken = engine::Log::threadedHook().Add(
        [collector = m_collector](const std::string& message, const std::string& stackTrace, engine::LogType type) {
          collector->Collect(message, stackTrace, type);
        });
  platform::PlatformInterface& platform = platform::PlatformInterface::Instance();
  // Cleared first, so that a repeated Init does not list the same entries twice.
  m_staticEntries.clear();
  AddEntry(m_staticEntries, "token", boot::ProjectConfig::GAME_TOKEN);
  AddEntry(m_staticEntries, "channelid", std::to_string(platform.GetChannel()));
  AddEntry(m_staticEntries, "os_name", platform.GetOSName());
  AddEntry(m_staticEntries, "os_version", platform.GetOSVersion());
  AddEntry(m_staticEntries, "os_model", platform.GetDeviceModel());
  PublishContext();
  RecoverErrorLogs();
}

// Copies engine state and preferences into the collector, which builds its records from this
// context instead of asking the engine itself. It has to run again whenever these values may have
// changed, hence the calls from Update and SendBIInfo.
void CSErrorMonitor::PublishContext() {
  engine::Engine& engine = engine::Engine::Get();
  engine::Preferences& prefs = engine.prefs();
  RecordContext context;
  context.staticEntries = m_staticEntries;
  context.env = EnvOf(prefs);
  // A userId of 0 or less counts as not set: with userId 0 and a saved id of 42, records carry
  // "42".
  context.userid = std::to_string(userId > 0 ? userId : prefs.GetInt(boot::ProjectConfig::UserIdKey, 0));
  context.appVersion = boot::ProjectConfig::CLIENT_CODE_VERSION();
  context.biId = std::to_string(prefs.GetInt(BIMsgIdKey, 0));
  context.network = std::to_string(static_cast<int>(engine.app().reachability));
  context.logEnqueues = boot::ProjectConfig::IS_LOG_ENABLED();
  m_collector->Publish(context);
  m_collector->SetRealSeconds(static_cast<int>(engine.time().realtimeSinceStartup));
}

// Lets the restart window open again; batches already in sendLogQueue are kept.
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

// The collector's clock is brought up to date first, since it otherwise holds the seconds of the
// last PublishContext.
std::string CSErrorMonitor::GetServerTime() {
  m_collector->SetRealSeconds(static_cast<int>(engine::Engine::Get().time().realtimeSinceStartup));
  return m_collector->ServerTime();
}

// The serial identifies a batch within this run. The message id cannot do so, as it is 0 before
// the first send and may change after a refusal.
void CSErrorMonitor::Push(ReqData data) { sendLogQueue.push_back({m_nextSerial++, std::move(data)}); }

// Each record becomes a batch of its own; only SendForced joins them.
void CSErrorMonitor::TakeRecords() {
  m_collector->Drain([this](std::string&& record) {
    ReqData data;
    data.messageList.push_back(std::move(record));
    Push(std::move(data));
    m_storeDirty = true;
  });
}

// Drains the collector first so that the newest records are included. The result is a copy and
// also holds batches still in flight.
std::vector<ReqData> CSErrorMonitor::QueuedBatches() {
  TakeRecords();
  std::vector<ReqData> batches;
  for (const auto& queued : sendLogQueue) batches.push_back(queued.data);
  return batches;
}

void CSErrorMonitor::Update() {
  PublishContext();
  // Checked on every call, ahead of the frame counter, so a restart request does not wait for the
  // next send attempt.
  if (m_collector->TakeRestartRequest()) OpenForceRestartWindow("force_restart_desc", false, false);
  // The attempt comes on the call after the counter is full: if kSendEveryFrames were 3, three
  // calls would count and the fourth would send.
  if (frameCount < kSendEveryFrames) {
    ++frameCount;
    return;
  }
  frameCount = 0;
  TrySendBI(false);
  // Records taken and answers settled since the last save are stored once per attempt.
  if (m_storeDirty) StoreQueue();
}

void CSErrorMonitor::OnApplicationPause(bool paused) {
  // Forced, because a paused application may be ended without another Update.
  if (paused) TrySendBI(true);
}

void CSErrorMonitor::OnApplicationQuit() { TrySendBI(true); }

void CSErrorMonitor::OnSingletonDestroy() {
  // The hook goes before the last send, and the zeroed token lets a later Init add it again.
  if (m_hookToken != 0) engine::Log::threadedHook().Remove(m_hookToken);
  m_hookToken = 0;
  // Answers that come after this are dropped; what they would settle stays stored for the next start.
  TrySendBI(true);
}

// A normal attempt waits for the previous normal answer, and until then new records stay in the
// collector. A forced attempt ignores isSending and takes them at once.
void CSErrorMonitor::TrySendBI(bool bForce) {
  if (!bForce && isSending) return;
  TakeRecords();
  if (bForce) SendForced();
  else if (!sendLogQueue.empty()) SendHead();
}

CSErrorMonitor::Queued* CSErrorMonitor::Find(std::uint64_t serial) {
  for (Queued& queued : sendLogQueue)
    if (queued.serial == serial) return &queued;
  return nullptr;
}

// Message id 0 means that none has been given yet. A batch keeps its id across retries, so the
// server can recognise a repeat. Returns false when there is no transport or it yields 0; the
// batch then stays queued for a later attempt.
bool CSErrorMonitor::AssignId(Queued& queued) {
  if (queued.data.messageId != 0) return true;
  EventTransport* transport = EventTransport::Instance();
  const std::uint64_t id = transport ? transport->GenerateMessageId() : 0;
  if (id == 0) return false;
  queued.data.messageId = id;
  m_storeDirty = true;
  return true;
}

void CSErrorMonitor::SendHead() {
  // Skips batches that a forced send still has in flight.
  auto head = std::find_if(sendLogQueue.begin(), sendLogQueue.end(), [](const Queued& q) { return !q.inFlight; });
  if (head == sendLogQueue.end()) return;
  if (!AssignId(*head)) {
    engine::Log::Info("[CSErrorLog]step.send callback收到一条普通ErrorLog请求回复，失败，messageId = 0");
    return;
  }
  const std::uint64_t serial = head->serial;  // storing may put the last run's batches before it
  // The batch is stored under its id before the id goes out, so a re-send after a kill repeats it.
  if (m_storeDirty) StoreQueue();
  Send(serial, SendKind::Normal);
}

void CSErrorMonitor::SendForced() {
  // Every record that never went out joins one new batch; batches that went out keep their ids, and
  // a refused record stays alone, so that it cannot take others down with it again.
  ReqData joined;
  // A batch in flight has an id by then, so this loop never takes records from under a pending
  // request.
  for (auto it = sendLogQueue.begin(); it != sendLogQueue.end();) {
    if (it->data.messageId != 0 || it->refusals > 0) {
      ++it;
      continue;
    }
    for (auto& record : it->data.messageList) joined.messageList.push_back(std::move(record));
    it = sendLogQueue.erase(it);
    m_storeDirty = true;
  }
  if (!joined.messageList.empty()) Push(std::move(joined));
  // Serials are gathered before anything is sent, because an answer that arrives at once can erase
  // or split a batch and so invalidate iterators and pointers into the queue. OnAnswer changes
  // only its own batch, so the remaining serials stay valid.
  std::vector<std::uint64_t> sending;
  for (Queued& queued : sendLogQueue)
    if (!queued.inFlight && AssignId(queued)) sending.push_back(queued.serial);
  if (m_storeDirty) StoreQueue();  // the batch and the message sequence must survive a kill
  if (sending.empty()) return;
  engine::Log::Info("[CSErrorLog]step.force send 强制发送所有ErrorLog,并保存到PlayerPrefs");
  for (const std::uint64_t serial : sending) Send(serial, SendKind::Forced);
}

// The serial must belong to a queued batch, as the result of Find is used directly. Both flags are
// set before SendHttpReq, which may call back before it returns; set afterwards, they would undo
// what OnAnswer cleared.
void CSErrorMonitor::Send(std::uint64_t serial, SendKind kind) {
  Queued* queued = Find(serial);
  queued->inFlight = true;
  if (kind == SendKind::Normal) isSending = true;
  const ReqData data = queued->data;  // the answer may come at once and change the queue
  engine::Ref<CSErrorMonitor> self(this);
  SendHttpReq(data, [self, serial, kind](int status, std::uint64_t id) {
    if (self) self->OnAnswer(serial, kind, status, id);
  });
}

void CSErrorMonitor::OnAnswer(std::uint64_t serial, SendKind kind, int status, std::uint64_t messageId) {
  // Cleared before the lookup, so that normal sending goes on even if the batch has left the
  // queue.
  if (kind == SendKind::Normal) isSending = false;
  auto answered = std::find_if(sendLogQueue.begin(), sendLogQueue.end(), [serial](const Queued& q) { return q.serial == serial; });
  if (answered == sendLogQueue.end()) return;
  answered->inFlight = false;
  const std::string id = std::to_string(messageId);
  if (status >= 200 && status <= 299) {
    // Saved with the next attempt: a kill before that only re-sends a batch the server knows.
    sendLogQueue.erase(answered);
    m_storeDirty = true;
    if (kind == SendKind::Normal)
      engine::Log::Info("[CSErrorLog]step.send callback 收到一条普通ErrorLog请求回复，成功，messageId = " + id);
    else
      engine::Log::Info("[CSErrorLog]step.force send callback 收到一条Force ErrorLog请求回复，messageId = " + id);
    return;
  }
  if (kind == SendKind::Normal)
    engine::Log::Info("[CSErrorLog]step.send callback收到一条普通ErrorLog请求回复，失败，messageId = " + id);
  // 408 and 429 ask for a later try; other 4xx answers refuse the batch.
  if (status >= 400 && status <= 499 && status != 408 && status != 429) OnRefused(answered, status);
}

// Handles the batch in one of three ways: several records are split up, a single record refused
// too often is dropped, and otherwise it loses its id and waits for another try.
void CSErrorMonitor::OnRefused(std::deque<Queued>::iterator refused, int status) {
  // A refused batch was not kept, so what is sent again may take a new id (a 409 says the id
  // carries another batch there).
  m_storeDirty = true;
  const std::string id = std::to_string(refused->data.messageId);
  if (refused->data.messageList.size() > 1) {
    // Each record goes again on its own, so that one the server cannot take holds back no other;
    // each was refused once.
    engine::Log::Warning("[CSErrorLog]The event server refused the batch under message id " + id + " (status " +
                         std::to_string(status) + "): its records are sent again one by one.");
    // The records are moved out first, since the erase destroys the batch that holds them.
    std::vector<std::string> records = std::move(refused->data.messageList);
    auto at = sendLogQueue.erase(refused);
    for (auto& record : records) {
      ReqData single;
      single.messageList.push_back(std::move(record));
      // Stepping past each inserted item keeps the order: a refused batch of A, B, C becomes three
      // batches A, B, C in the same place, each with a new serial, no message id and one refusal.
      at = std::next(sendLogQueue.insert(at, {m_nextSerial++, std::move(single), false, 1}));
    }
    return;
  }
  // The refusal of the joint batch counts too: if the limit were 3, a split record would be
  // dropped after two refusals of its own.
  if (++refused->refusals >= kRefusalsBeforeDrop) {
    engine::Log::Warning("Failed to deliver the event record under message id " + id + ": the event server refused it " +
                         std::to_string(refused->refusals) + " times (status " + std::to_string(status) +
                         "); it is dropped.");
    sendLogQueue.erase(refused);
    return;
  }
  // Makes AssignId fetch a fresh id at the next attempt.
  refused->data.messageId = 0;
}

void CSErrorMonitor::SendHttpReq(const ReqData& data, SendCallback callback) {
  const std::uint64_t id = data.messageId;
  EventTransport* transport = EventTransport::Instance();
  if (!transport) {
    // Answers before returning, with status 0, which OnAnswer treats as a failure worth another
    // try.
    callback(0, id);
    return;
  }
  const std::string body = BuildRequestBody(data, UnixSeconds(), boot::ProjectConfig::GAME_TOKEN);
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
  // The id is captured by value, so the answer reports the id that was sent even if the batch has
  // changed since.
  transport->Send(std::move(post), [callback = std::move(callback), id](int status) { callback(status, id); });
}

// Writes the whole queue, including batches in flight, so an unanswered one is not lost with the
// process. Only the ReqData is stored; serials and refusal counts start afresh in the next run.
void CSErrorMonitor::StoreQueue() {
  if (!m_recovered) RecoverErrorLogs();  // what the last run stored is never written over
  std::vector<ReqData> batches;
  batches.reserve(sendLogQueue.size());
  for (const Queued& queued : sendLogQueue) batches.push_back(queued.data);
  engine::Preferences& prefs = Prefs();
  prefs.SetString(SavedErrorLogsKey, ToStoredQueue(batches));
  prefs.Save();
  m_storeDirty = false;
}

namespace {

// "SavedErrorLogMessageIds" of earlier versions: {"<id>": true, ...}.
std::set<std::uint64_t> AcknowledgedIds(const std::string& stored) {
  std::set<std::uint64_t> ids;
  rapidjson::Document doc;
  if (stored.empty() || doc.Parse(stored.c_str()).HasParseError() || !doc.IsObject()) return ids;
  for (const auto& member : doc.GetObject()) {
    char* end = nullptr;
    const unsigned long long id = std::strtoull(member.name.GetString(), &end, 10);
    if (end && *end == '\0' && member.value.IsBool() && member.value.GetBool()) ids.insert(id);
  }
  return ids;
}

}  // namespace

void CSErrorMonitor::RecoverErrorLogs() {
  if (m_recovered) return;  // from now on the store follows the queue
  // Set before the work starts, because StoreQueue calls back into this method while the flag is
  // false, and this method ends by calling StoreQueue.
  m_recovered = true;
  engine::Preferences& prefs = Prefs();
  const std::string saved = prefs.GetString(SavedErrorLogsKey);
  if (saved.empty()) {
    engine::Log::Info("[CSErrorLog]step.recover 没有需要恢复的ErrorLog");
    return;
  }
  const std::set<std::uint64_t> acknowledged = AcknowledgedIds(prefs.GetString(SavedErrorLogMessageIdsKey));
  std::optional<std::vector<ReqData>> batches = FromStoredQueue(saved);
  if (!batches) engine::Log::Warning("Failed to recover '" + SavedErrorLogsKey + "': not a stored queue.");
  std::deque<Queued> recovered;
  for (ReqData& batch : batches.value_or(std::vector<ReqData>{})) {
    const std::string id = std::to_string(batch.messageId);
    if (batch.messageId != 0 && acknowledged.contains(batch.messageId)) {
      engine::Log::Info("[CSErrorLog]step.recover 本条已发送成功，无需恢复， messageId = " + id);
      continue;
    }
    if (batch.messageList.empty()) continue;
    // Stored by earlier versions, a record may hold bytes that are not UTF-8.
    for (std::string& record : batch.messageList) record = ToValidUtf8(record);
    recovered.push_back({m_nextSerial++, std::move(batch)});
    engine::Log::Info("[CSErrorLog]step.recover 恢复一条待发送的ErrorLog, messageId = " + id);
  }
  // Recovered batches go in front of those queued in this run, so older records are sent first.
  // This invalidates iterators and references into the queue, which callers of StoreQueue must
  // allow for.
  sendLogQueue.insert(sendLogQueue.begin(), std::make_move_iterator(recovered.begin()),
                      std::make_move_iterator(recovered.end()));
  // The acknowledged batches have just been filtered out, so their ids are no longer needed. The
  // Save inside StoreQueue writes this change together with the new queue.
  prefs.SetString(SavedErrorLogMessageIdsKey, "");
  StoreQueue();
}

void CSErrorMonitor::OpenForceRestartWindow(const std::string& descKey, bool isExit, bool canClose) {
  CSErrorMonitor* monitor = Instance.get();
  if (!monitor || monitor->errorWindowOpened) return;
  // Set before the prefab is loaded, so that further requests during loading do not open a second
  // window. ShowForceRestartWindow clears it again if opening fails.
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
  // A missing template is passed on as null, so both ways of loading share one failure path.
  shown(source ? engine.Instantiate(*source, &monitor->transform()) : nullptr);
}

void CSErrorMonitor::ShowForceRestartWindow(engine::SceneObject* object, const std::string& descKey, bool isExit,
                                            bool canClose) {
  // Looked up again, because the load may finish after the monitor is gone.
  CSErrorMonitor* monitor = Instance.get();
  auto* window = object ? object->GetComponentInChildren<RestartPrompt>(true) : nullptr;
  if (!monitor || !window) {
    engine::Log::Warning("Failed to open the forced-restart window '" + ForceRestartWindowPrefab +
                         "': no such template with a ForceRestartWindow.");
    // An object that lacks the RestartPrompt, or arrives without a monitor, is destroyed here
    // instead of staying in the scene.
    if (object) content::AddressableLoader::Destroy(object);
    if (monitor) monitor->errorWindowOpened = false;
    return;
  }
  object->transform().SetLocalPosition({});
  object->transform().SetRotation({});
  // Stays empty when the window may not be closed; errorWindowOpened then remains set until
  // ResetDatas.
  std::function<void()> close;
  if (canClose)
    close = [] {
      // Fetches the monitor when the window closes instead of capturing a pointer that might have
      // become stale.
      if (CSErrorMonitor* m = Instance.get()) m->errorWindowOpened = false;
    };
  window->Open(descKey, isExit, std::move(close));
  monitor->SendBIInfo("project", "-1", "bd_e_m", "too many lua exceptions");
}

void RegisterMonitorComponents(engine::ComponentRegistry& registry) { registry.Register<CSErrorMonitor>(); }

}  // namespace harbor::monitor

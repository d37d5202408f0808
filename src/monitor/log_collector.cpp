/*
 * Filters log messages, builds a record from each one that passes and queues it for the main
 * thread. Collect applies the ignore prefixes, raises the error state and limits repeats before it
 * calls Enqueue; direct callers of Enqueue bypass all of that. Enqueue combines the published
 * context with the current times and chains a node, which Drain later hands out and frees.
 * Prefixes and context are replaced as whole snapshots, so a record is built from one consistent
 * context.
 */
#include "monitor/log_collector.h"

#include <chrono>

namespace harbor::monitor {
namespace {

// Versions are unique in the process, so a thread's cached snapshot can never be mistaken for
// the snapshot of another collector that took the same address later.
std::atomic<std::uint64_t> g_nextVersion{1};

// Version 0 is never issued, as the counter starts at 1, so a thread's first read always fetches
// the value.
template <typename T>
struct CachedCopy {
  std::uint64_t version = 0;
  std::shared_ptr<const T> value;
};

long long UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::uint64_t LogCollector::NextVersion() { return g_nextVersion.fetch_add(1); }

template <typename T>
LogCollector::Versioned<T>::Versioned() : version(NextVersion()) {}

// A plain load per call while nothing changed: no shared counter or lock word is written.
template <typename T>
const T& LogCollector::Current(const Versioned<T>& shared) {
  // One cache per thread and type T, not per collector: a thread alternating between two
  // collectors reloads each time. The returned reference can die at the next reload, so don't keep
  // it across another call.
  thread_local CachedCopy<T> cached;
  const std::uint64_t version = shared.version.load(std::memory_order_acquire);
  if (cached.version != version) {
    std::lock_guard guard(shared.lock);
    cached.value = shared.value;
    // Read again under the lock, where Update changes value and version together. If an update
    // slipped in after the first load, the newer version is cached with the newer value.
    cached.version = shared.version.load(std::memory_order_relaxed);
  }
  return *cached.value;
}

LogCollector::LogCollector() = default;

// Frees the records that were chained but never drained.
LogCollector::~LogCollector() {
  for (Node* node = m_records.Flush(); node;) {
    Node* next = node->GetNext();
    delete node;
    node = next;
  }
}

bool LogCollector::IsIgnored(std::string_view message) const {
  for (const auto& prefix : Current(m_ignorePrefixes))
    if (message.starts_with(prefix)) return true;
  return false;
}

void LogCollector::AddIgnorePrefix(std::string prefix) {
  // Every message starts with the empty prefix, so accepting it would silence all of them.
  if (prefix.empty()) return;
  m_ignorePrefixes.Update([&](const Prefixes& current) -> std::shared_ptr<const Prefixes> {
    for (const auto& known : current)
      if (known == prefix) return nullptr;
    // Changes a copy, because other threads may be iterating over the current list without a lock.
    // Returning null for a known prefix keeps their caches valid.
    auto next = std::make_shared<Prefixes>(current);
    next->push_back(std::move(prefix));
    return next;
  });
}

// The count is tested before it is raised: calls 1 to 11 find 0 to 10 and pass, the 12th finds 11
// and is refused. It then stays at 11 and cannot overflow.
bool LogCollector::CountRepeat(const std::string& message) {
  CountedText key{message, std::hash<std::string>{}(message)};
  // The high bits pick the shard; the map's buckets use the low ones.
  Shard& shard = m_shards[(key.hash >> 48) % kShards];
  std::lock_guard lock(shard.lock);
  int& count = shard.counts[std::move(key)];
  if (count > kMaxRepeats) return false;
  ++count;
  return true;
}

// Ignored messages leave no trace, not even in the error flag. Lua exceptions are counted before
// the repeat check, so one exception repeating endlessly still leads to the restart request
// although its records stop.
void LogCollector::Collect(const std::string& message, const std::string& stackTrace, engine::LogType type) {
  if (type == engine::LogType::Warning || type == engine::LogType::Log) return;
  if (IsIgnored(message)) return;
  if (!m_hasError.load(std::memory_order_relaxed)) m_hasError.store(true);
  const bool fromLua = message.starts_with("LuaException:");
  // fetch_add returns the old count, hence the + 1: with a tolerance of 30, the 31st exception
  // makes the request.
  if (fromLua && m_luaExceptionCount.fetch_add(1) + 1 > luaTolerateExceptionCount.load())
    m_restartRequested.store(true);
  // Only the message is the key, so equal messages with different stack traces share one count.
  if (!CountRepeat(message)) return;
  std::string text;
  if (fromLua) {
    text.reserve(message.size() + 5);
    text.append("[Lua]").append(message);
  } else {
    text.reserve(message.size() + stackTrace.size() + 1);
    text.append(message).append("\n").append(stackTrace);
  }
  Enqueue("cserror", "", "", text);
}

void LogCollector::Enqueue(std::string_view event, std::string_view action, std::string_view scene,
                           std::string_view message) {
  const RecordContext& context = Current(m_context);
  RecordWriter record;
  record.AddWritten(context.staticEntries);
  record.Add("env", context.env);
  record.Add("event", event);
  if (!action.empty()) record.Add("action", action);
  if (!scene.empty()) record.Add("scene", scene);
  record.Add("msg", message);
  record.Add("client_time", std::to_string(UnixSeconds()));
  record.Add("userid", context.userid);
  record.Add("cs_time", ServerTime());
  record.Add("app_version", context.appVersion);
  record.Add("bi_id", context.biId);
  record.Add("network", context.network);
  auto* node = new Node;
  node->record = std::move(record).Finish();
  // From here the main thread may drain and delete the node at any moment, so it must not be
  // touched again.
  m_records.ChainQueue(node);
  if (!context.logEnqueues) return;
  if (event == "cserror") engine::Log::Info("[CSErrorLog]step.enqueue log 添加一条待发送的ErrorLog");
  else
    engine::Log::Info("[CSErrorLog]step.enqueue log 添加一条待发送的BIInfo, event = " + std::string(event) +
                      ", action = " + std::string(action));
}

// Shards are cleared one at a time, so texts logged meanwhile may be counted before or after the
// reset. Queued records stay, but a restart request not yet taken is withdrawn.
void LogCollector::ResetDatas() {
  for (Shard& shard : m_shards) {
    std::lock_guard lock(shard.lock);
    shard.counts.clear();
  }
  m_luaExceptionCount.store(0);
  m_hasError.store(false);
  m_restartRequested.store(false);
}

std::string LogCollector::ServerTime() {
  const int delta = serverTimeDelta.load();
  if (delta == 0) return "0";
  int seconds = m_realSeconds.load();
  int last = m_lastRecordCpuTime.load();
  // Raises the shared maximum; a failed exchange reloads last, and the loop ends once another
  // thread has stored an equal or later second. With seconds 100 and last 103, the result uses
  // 103.
  while (seconds > last && !m_lastRecordCpuTime.compare_exchange_weak(last, seconds)) {
  }
  if (seconds < last) seconds = last;
  // Widened before adding, so that a large delta cannot overflow an int.
  return std::to_string(static_cast<long long>(delta) + seconds);
}

void LogCollector::Publish(const RecordContext& context) {
  m_context.Update([&](const RecordContext& current) -> std::shared_ptr<const RecordContext> {
    return current == context ? nullptr : std::make_shared<const RecordContext>(context);
  });
}

void LogCollector::Drain(const std::function<void(std::string&& record)>& sink) {
  for (Node* node = m_records.Flush(); node;) {
    // Read before the sink runs and the node is deleted, since the link lives in the node.
    Node* next = node->GetNext();
    sink(std::move(node->record));
    delete node;
    node = next;
  }
}

}  // namespace harbor::monitor

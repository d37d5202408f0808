/*
 * Binds the native networking library to the engine: Startup publishes the worker pool and
 * installs the callbacks before it loads the endpoint table and starts the library. Log lines and
 * queued tasks arrive on library threads, so they cross over through the record queue and the
 * atomic worker pointer. Request handles circulate between callers and two fixed-size pools, while
 * datagram handlers stay allocated until ReleaseHandles. Destroy takes things down in an order
 * that lets requests in flight complete first.
 */
#include "net/network_client.h"

#include <exception>

#include "boot/config/project_config.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "net/network_settings.h"

namespace harbor::net {

// Content is assigned only once the whole line has passed, so a rejected line leaves it untouched.
// "a\tb\tc\td" gives "d".
bool Record::Parse(std::string_view line) {
  std::size_t start = 0;
  std::string_view fields[4];
  for (int index = 0; index < 4; ++index) {
    const std::size_t tab = line.find('\t', start);
    const bool last = index == 3;
    // The first three fields must end in a tab and the fourth must not. "a\tb" fails at index 1,
    // where no tab is left.
    if (last != (tab == std::string_view::npos)) return false;  // fewer or more than four fields
    fields[index] = line.substr(start, last ? std::string_view::npos : tab - start);
    // On the last pass tab is npos and this wraps to 0, which nothing reads because the loop ends.
    start = tab + 1;
  }
  Content.assign(fields[3]);
  return true;
}

void UdpHandler::ProxyHandleDatagram(void* ctx, const void* data, std::size_t bytes, std::uint64_t /*id*/) {
  auto& handler = *static_cast<UdpHandler*>(ctx);
  Datagram.Clear();
  Datagram.AppendData(data, static_cast<std::int32_t>(bytes));
  // The caller is the C library, so a handler's exception is logged here instead of unwinding
  // through it.
  try {
    if (handler.Callback) handler.Callback(Datagram);
  } catch (const std::exception& error) {
    engine::Log::Error(std::string("Failed to handle datagram: ") + error.what() + ".");
  }
  // Reached after a caught exception too, so no datagram length outlives its handler call.
  Datagram.Bytes = 0;
}

NetworkClient::~NetworkClient() { ReleaseHandles(); }

bool NetworkClient::Startup() {
  engine::Engine* engine = engine::Engine::Current();
  // Stored before the callbacks go in, so the first queued task already finds the pool. Without an
  // engine it stays null and tasks run on the thread that queued them.
  s_workers.store(engine != nullptr ? &engine->workers() : nullptr);
  wirekit_set_log_output_callback(_thisPtr, &ProxyLogOutput);
  wirekit_set_queue_task_callback(&ProxyQueueTask);
  wirekit_set_parse_message_id_callback(&ProxyParseMessageId);
  LoadEndpointTable();
  return wirekit_startup();
}

void NetworkClient::LoadEndpointTable() {
  const bool testMode = boot::ProjectConfig::IS_TEST_MODE;
  std::string server;
  // The saved server choice counts in test mode only; otherwise the name stays empty.
  if (engine::Engine* engine = engine::Engine::Current(); engine != nullptr && testMode)
    server = engine->prefs().GetString(std::string(SelectedServer));
  for (const net::Endpoint& endpoint : net::BuildEndpointTable(net::NetworkSettings::Global(), testMode, server))
    LoadUriConfig(endpoint.Key, endpoint.Urls);
}

void NetworkClient::Destroy() {
  wirekit_shutdown();
  // Requests still in flight finish (aborted) here, so each gets its completion and goes home.
  wirekit_handle_response();
  // Must follow the pump: a handle given back by a completion lands in a pool and is freed here
  // with the rest.
  ReleaseHandles();
  wirekit_set_log_output_callback(nullptr, nullptr);
  wirekit_set_queue_task_callback(nullptr);
  s_workers.store(nullptr);
  // Runs after the log callback is removed, so records queued up to then are freed as well.
  for (Record* record = m_records.Flush(); record != nullptr;) {
    Record* next = record->GetNext();
    delete record;
    record = next;
  }
}

// Leaves both counts at zero and the handler list empty, so the destructor's call after Destroy
// finds nothing to free twice.
void NetworkClient::ReleaseHandles() {
  for (; m_httpHandlerCount > 0; --m_httpHandlerCount) wirekit_release_http_request(m_httpHandlerPool[m_httpHandlerCount - 1]);
  for (; m_udpHandlerCount > 0; --m_udpHandlerCount) wirekit_release_udp_request(m_udpHandlerPool[m_udpHandlerCount - 1]);
  // The library holds pointers to the handlers freed below: unregister every one first.
  for (UdpHandler* handler = m_udpHandlers.Flush(); handler != nullptr;) {
    UdpHandler* next = handler->GetNext();
    // A handler replaced by a later one for the same channel is still in the list, so a channel
    // may be cleared more than once.
    if (handler->Channel.empty()) {
      wirekit_set_global_handle_generic_datagram_callback(nullptr, nullptr);
    } else {
      wirekit_set_channel_handle_generic_datagram_callback(handler->Channel.c_str(), nullptr, nullptr);
    }
    delete handler;
    handler = next;
  }
}

wirekit_http_request* NetworkClient::CreateHttpRequestHandler() {
  if (m_httpHandlerCount > 0) return m_httpHandlerPool[--m_httpHandlerCount];
  return wirekit_create_http_request();
}

void NetworkClient::ReleaseHttpRequestHandler(wirekit_http_request* handle) {
  if (handle == nullptr) return;
  // A handle is pooled only if there is room and its reset succeeded, so CreateHttpRequestHandler
  // never hands out one with leftovers of a failed reset. With 64 pooled, the next one is released
  // without trying a reset.
  if (m_httpHandlerCount >= kHandlerPoolSize || !wirekit_reset_http_request(handle)) {
    wirekit_release_http_request(handle);
    return;
  }
  m_httpHandlerPool[m_httpHandlerCount++] = handle;
}

wirekit_udp_request* NetworkClient::CreateUdpRequestHandler() {
  if (m_udpHandlerCount > 0) return m_udpHandlerPool[--m_udpHandlerCount];
  return wirekit_create_udp_request();
}

void NetworkClient::ReleaseUdpRequestHandler(wirekit_udp_request* handle) {
  if (handle == nullptr) return;
  // Same rule as for HTTP handles, with this pool's own count.
  if (m_udpHandlerCount >= kHandlerPoolSize || !wirekit_reset_udp_request(handle)) {
    wirekit_release_udp_request(handle);
    return;
  }
  m_udpHandlerPool[m_udpHandlerCount++] = handle;
}

// The list owns the handler and the library gets its raw pointer as context, so it must stay
// allocated while registered. Setting a new handler does not free the earlier one.
UdpHandler* NetworkClient::KeepHandler(std::string channel, UdpHandler::Handler handler) {
  auto* kept = new UdpHandler(std::move(channel), std::move(handler));
  m_udpHandlers.PushTail(kept);
  return kept;
}

void NetworkClient::SetChannelUdpDatagramHandler(const std::string& channel, UdpHandler::Handler handler) {
  UdpHandler* kept = KeepHandler(channel, std::move(handler));
  // A refused handler is only logged; it stays in the list until ReleaseHandles.
  if (!wirekit_set_channel_handle_generic_datagram_callback(channel.c_str(), kept, &UdpHandler::ProxyHandleDatagram))
    engine::Log::Error("Failed to set the datagram handler of channel '" + channel + "': the library refused it.");
}

void NetworkClient::SetGlobalUdpDatagramHandler(UdpHandler::Handler handler) {
  wirekit_set_global_handle_generic_datagram_callback(KeepHandler({}, std::move(handler)),
                                                      &UdpHandler::ProxyHandleDatagram);
}

bool NetworkClient::LoadUriConfig(const std::string& key, const std::vector<std::string>& urls) {
  std::vector<const char*> texts;
  texts.reserve(urls.size());
  // These pointers borrow the text of urls, which must stay unchanged until the library call
  // returns.
  for (const std::string& url : urls) texts.push_back(url.c_str());
  return wirekit_load_channel_config_array(key.c_str(), texts.data(), texts.size());
}

void NetworkClient::RecordLog(std::string_view text) {
  auto* record = new Record();
  if (!record->Parse(text)) {
    delete record;
    return;
  }
  // Ownership passes to the queue here; GetRecords hands it on to its caller, and Destroy frees
  // what nobody fetched.
  m_records.ChainQueue(record);
}

void NetworkClient::ProxyLogOutput(void* ctx, const char* line) {
  if (ctx == nullptr || line == nullptr) return;
  try {
    static_cast<NetworkClient*>(ctx)->RecordLog(line);
  } catch (const std::bad_alloc&) {
    // A record lost to memory exhaustion on a library thread is dropped like a malformed line.
  }
}

void NetworkClient::ProxyQueueTask(wirekit_task* task) {
  // Read once into a local, so the null check and Post see the same pointer even if Destroy clears
  // the shared one in between.
  engine::WorkerPool* workers = s_workers.load();
  if (workers != nullptr) {
    try {
      workers->Post([task] { wirekit_process_task(task); });
      return;
    } catch (const std::exception&) {
      // Falls through: the task runs on this thread.
    }
  }
  wirekit_process_task(task);
}

std::uint64_t NetworkClient::ProxyParseMessageId(const void* data, std::size_t bytes) {
  // LoadMessageId is given no length, so short datagrams must be stopped here; they report 0, the
  // value that means no id.
  if (data == nullptr || bytes < 8) return 0;
  return LoadMessageId(static_cast<const std::uint8_t*>(data));
}

}  // namespace harbor::net

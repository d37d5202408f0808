// NetworkClient: binds the native library. It installs the host callbacks, loads the endpoint table,
// starts and stops the library, keeps small pools of library handles, gathers the library's log
// records and routes datagrams that answer no request to their handlers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/buffer_block.h"
#include "util/list/flush_queue.h"
#include "util/list/slist_node.h"
#include "util/list/slist_queue.h"
#include "wirekit/wirekit.h"

namespace harbor::engine {
class WorkerPool;
}

namespace harbor::net {

enum class WireKitLogType : std::int32_t { Domain = 0, Channel = 1, Request = 2, State = 3 };
enum class WireKitLogLevel : std::int32_t { Debug = 0, Info = 1, Warn = 2, Error = 3, Fatal = 4 };

// One library log record; made on a library thread, read and freed on the main thread.
struct Record : list::SlistNode<Record> {
  WireKitLogType Type = WireKitLogType::Domain;
  WireKitLogLevel Level = WireKitLogLevel::Debug;
  std::string Content;

  // Content = the fourth field of a line of exactly four tab-separated fields; false otherwise.
  bool Parse(std::string_view line);
};

// A handler of datagrams that answer no request. The client owns every handler until teardown.
class UdpHandler : public list::SlistNode<UdpHandler> {
 public:
  using Handler = std::function<void(BufferBlock&)>;
  // An empty channel marks the global handler.
  UdpHandler(std::string channel, Handler callback) : Channel(std::move(channel)), Callback(std::move(callback)) {}

  // Library callback (inside the pump): copies the datagram into the shared buffer for the handler.
  static void ProxyHandleDatagram(void* ctx, const void* data, std::size_t bytes, std::uint64_t id);

  std::string Channel;
  Handler Callback;
  // Shared by every handler; main thread only, valid during one handler call.
  static inline BufferBlock Datagram;
};

// Main thread only, except the host callbacks, which say where they run.
class NetworkClient {
 public:
  static constexpr std::string_view SelectedServer = "SelectedServer";
  static constexpr std::int32_t kHandlerPoolSize = 64;

  NetworkClient() = default;
  ~NetworkClient();
  NetworkClient(const NetworkClient&) = delete;
  NetworkClient& operator=(const NetworkClient&) = delete;

  // Installs the host callbacks, loads the endpoint table of this environment and starts the library.
  bool Startup();
  void Shutdown() { wirekit_shutdown(); }
  // Shuts the library down, delivers the outcomes of requests still in flight, and releases every
  // pooled handle, datagram handler and host callback.
  void Destroy();
  void HandleResponse() { wirekit_handle_response(); }
  void FlushRequest() { wirekit_flush_request(); }

  wirekit_http_request* CreateHttpRequestHandler();
  void ReleaseHttpRequestHandler(wirekit_http_request* handle);
  wirekit_udp_request* CreateUdpRequestHandler();
  void ReleaseUdpRequestHandler(wirekit_udp_request* handle);
  std::int32_t HttpHandlerCount() const { return m_httpHandlerCount; }
  std::int32_t UdpHandlerCount() const { return m_udpHandlerCount; }

  // The oldest record gathered since the last call, chained by Next to the newest; the caller frees them.
  Record* GetRecords() { return m_records.Flush(); }
  void SetChannelUdpDatagramHandler(const std::string& channel, UdpHandler::Handler handler);
  void SetGlobalUdpDatagramHandler(UdpHandler::Handler handler);
  bool LoadUriConfig(const std::string& key, const std::vector<std::string>& urls);
  // Any library thread: keeps a well-formed log line as a record.
  void RecordLog(std::string_view text);

  // Host callbacks handed to the library.
  static void ProxyLogOutput(void* ctx, const char* line);  // any library thread
  static void ProxyQueueTask(wirekit_task* task);           // any library thread
  static std::uint64_t ProxyParseMessageId(const void* data, std::size_t bytes);  // any thread

 private:
  UdpHandler* KeepHandler(std::string channel, UdpHandler::Handler handler);
  void LoadEndpointTable();
  // Frees the pooled handles and the datagram handlers (unregistering them first).
  void ReleaseHandles();

  std::array<wirekit_http_request*, kHandlerPoolSize> m_httpHandlerPool{};
  std::int32_t m_httpHandlerCount = 0;
  std::array<wirekit_udp_request*, kHandlerPoolSize> m_udpHandlerPool{};
  std::int32_t m_udpHandlerCount = 0;
  list::FlushQueue<Record> m_records;
  list::SlistQueue<UdpHandler> m_udpHandlers;
  void* _thisPtr = this;

  // The worker pool queued tasks go to; read by library threads, set on the main thread.
  static inline std::atomic<engine::WorkerPool*> s_workers{nullptr};
};

}  // namespace harbor::net

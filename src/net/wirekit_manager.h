// WireKitManager: the application's network manager. It owns the NetworkClient, pumps the library
// every frame on the main thread, hands out message ids, keeps the request and cursor pools, and is
// the factory through which Lua and the rest of the system create requests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/api_server_requests.h"
#include "net/file_downloader.h"
#include "net/general_requests.h"
#include "net/message_id_sequence.h"
#include "net/network_client.h"
#include "util/list/slist_queue.h"
#include "util/singleton.h"

namespace harbor::net {

using net::ApiServerHttpRequest;
using net::ApiServerUdpRequest;
using net::BufferBlock;
using net::BufferBlockReader;
using net::BufferBlockWriter;
using net::FileDownloader;
using net::GeneralHttpRequest;
using net::GeneralUdpRequest;

// Main thread only. Pooled objects are owned by the pools (through their self-references) between
// uses and by themselves while in use; factories hand out borrowed pointers.
class WireKitManager : public util::SingletonInSceneDontDestroy<WireKitManager> {
  HARBOR_COMPONENT(WireKitManager)
 public:
  static inline const std::string MessageIdKey = "MessageId";  // where MessageIdSequence keeps the last id

  WireKitManager();
  ~WireKitManager() override;

  void Init();
  void RestartNetwork();
  void FlushRequests() { wirekit_flush_request(); }
  std::uint64_t GenerateMessageId();

  wirekit_http_request* CreateHttpRequestHandler() { return Client->CreateHttpRequestHandler(); }
  void ReleaseHttpRequestHandler(wirekit_http_request* handle) { Client->ReleaseHttpRequestHandler(handle); }
  wirekit_udp_request* CreateUdpRequestHandler() { return Client->CreateUdpRequestHandler(); }
  void ReleaseUdpRequestHandler(wirekit_udp_request* handle) { Client->ReleaseUdpRequestHandler(handle); }

  GeneralHttpRequest* CreateGeneralHttpRequest(std::uint64_t messageId, std::string url, std::string method,
                                               std::uint32_t timeout_ms, std::uint32_t retry);
  GeneralHttpRequest* CreateGeneralHttpRequest(std::string url, std::string method, std::uint32_t timeout_ms,
                                               std::uint32_t retry);
  // For requests that were never sent; a finished request goes back by itself.
  void ReleaseGeneralHttpRequest(GeneralHttpRequest* req);
  GeneralUdpRequest* CreateGeneralUdpRequest(std::uint64_t messageId, std::string url, std::uint32_t timeout_ms,
                                             std::uint32_t retry);
  GeneralUdpRequest* CreateGeneralUdpRequest(std::string url, std::uint32_t timeout_ms, std::uint32_t retry);
  void ReleaseGeneralUdpRequest(GeneralUdpRequest* req);
  ApiServerHttpRequest* CreateApiServerHttpRequest(std::uint64_t userid, std::int64_t serverTime, std::string url,
                                                   std::uint32_t timeout_ms, std::uint32_t retry);
  void ReleaseApiServerHttpRequest(ApiServerHttpRequest* req);
  ApiServerUdpRequest* CreateApiServerUdpRequest(std::uint64_t userid, std::string url, std::uint32_t timeout_ms,
                                                 std::uint32_t retry);
  void ReleaseApiServerUdpRequest(ApiServerUdpRequest* req);
  FileDownloader* CreateFileDownloader(std::string path, std::string url, std::uint32_t timeout_ms, std::uint32_t retry);
  void ReleaseFileDownloader(FileDownloader* req);
  BufferBlockReader* CreateBufferBlockReader(BufferBlock* buf);
  void ReleaseBufferBlockReader(BufferBlockReader* reader);
  BufferBlockWriter* CreateBufferBlockWriter(BufferBlock* buf);
  void ReleaseBufferBlockWriter(BufferBlockWriter* writer);

  // The library log records since the last call as "[record,record]", "[]" when none.
  std::string GetRecords();
  void SetChannelUdpDatagramHandler(const std::string& channel, net::UdpHandler::Handler handler);
  void SetGlobalUdpDatagramHandler(net::UdpHandler::Handler handler);

  void Update() override;
  // Sends what this frame's updates and tasks asked for before the frame ends, not a frame later.
  void LateUpdate() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

  list::SlistQueue<GeneralHttpRequest> GeneralHttpRequestPool;
  list::SlistQueue<GeneralHttpRequest> ApiServerHttpRequestPool;  // holds ApiServerHttpRequest objects
  list::SlistQueue<FileDownloader> FileDownloaderPool;
  list::SlistQueue<GeneralUdpRequest> GeneralUdpRequestPool;
  list::SlistQueue<GeneralUdpRequest> ApiServerUdpRequestPool;  // holds ApiServerUdpRequest objects
  list::SlistQueue<BufferBlockReader> BufferBlockReaderPool;
  list::SlistQueue<BufferBlockWriter> BufferBlockWriterPool;
  MessageIdSequence Sequence;
  float ElapsedTime = 0;
  std::unique_ptr<net::NetworkClient> Client;
  bool Working = false;

 protected:
  void OnSingletonDestroy() override;

 private:
  void SaveSequence();
};

}  // namespace harbor::net

#include "net/wirekit_manager.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "boot/config/project_config.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "net/request_support.h"

namespace harbor::net {

namespace {

// Every pooled request made, whichever manager's pool it came from: the registered manager's
// shutdown ends those still lent, which only their self-references would otherwise keep.
std::vector<std::weak_ptr<RequestCore>>& MadeRequests() {
  static std::vector<std::weak_ptr<RequestCore>> made;
  return made;
}

// Pops the pool's head, or makes a new object of the pool's kind when it is empty.
template <typename Kind, typename Pool>
Kind* Take(Pool& pool) {
  if (auto* pooled = pool.PopHead()) return static_cast<Kind*>(pooled);
  Kind* made = Kind::New();
  std::erase_if(MadeRequests(), [](const auto& request) { return request.expired(); });
  MadeRequests().push_back(made->SharedHandle());
  return made;
}

// Ends the owner's use of a request that was never sent and parks it: a request sent (in flight
// or finished) goes back by itself, so releasing it too would put one object in its pool twice.
template <typename Request, typename Pool>
void GiveBack(Pool& pool, Request* request, net::BufferBlock* body = nullptr, std::int32_t keptBytes = 0) {
  if (request->InFlight())
    throw std::logic_error("Failed to release '" + net::UrlForMessages(request->Url) +
                           "': it is in flight and goes back to its pool by itself when it finishes.");
  net::RequireLoan(request->OnLoan(), "release", request->Url);
  // Retained and released in its own completion callback: that ends the retained use, and the
  // completion parks the request once the callback returns (parking it here too would pool it twice).
  if (request->Completing()) {
    --request->RefCount;
    return;
  }
  ++request->Generation;
  request->RefCount = 0;
  request->DropCallbacks();
  // A body set on a request that was never sent must not travel with its next use.
  if (body != nullptr) body->Reset(keptBytes);
  pool.PushTail(request);
}

template <typename Pool>
void DestroyAll(Pool& pool) {
  for (auto* request = pool.Flush(); request != nullptr;) {
    auto* next = request->GetNext();
    request->Destroy();
    request = next;
  }
}

// Ends the requests still lent out at shutdown (the pools are empty by then). A handle a script
// still holds keeps its object, which no longer holds the script's functions.
void DestroyLent() {
  std::vector<std::weak_ptr<RequestCore>> made;
  made.swap(MadeRequests());
  for (const auto& entry : made) {
    if (const std::shared_ptr<RequestCore> request = entry.lock()) {
      request->DropCallbacks();
      request->Destroy();
    }
  }
}

template <typename Pool>
void DeleteAll(Pool& pool) {
  for (auto* cursor = pool.Flush(); cursor != nullptr;) {
    auto* next = cursor->GetNext();
    delete cursor;
    cursor = next;
  }
}

engine::Preferences* Prefs() {
  engine::Engine* engine = engine::Engine::Current();
  return engine != nullptr ? &engine->prefs() : nullptr;
}

}  // namespace

WireKitManager::WireKitManager() : Client(std::make_unique<net::NetworkClient>()) {}

WireKitManager::~WireKitManager() {
  // The registered manager destroyed without OnDestroy (its engine torn down first) still stops the
  // library; a second copy never started it and leaves it alone.
  if (Client && Instance.get() == this) OnSingletonDestroy();
}

void WireKitManager::Init() {
  RequireInstance("Init");
  if (engine::Preferences* prefs = Prefs()) Sequence.Load(*prefs);
  Working = Client->Startup();
  if (!Working) engine::Log::Error("Failed to start 'wirekit': the library did not start.");
}

void WireKitManager::RestartNetwork() {
  if (!boot::ProjectConfig::IS_TEST_MODE) return;
  RequireInstance("RestartNetwork");
  Client->Shutdown();
  Working = Client->Startup();
}

std::uint64_t WireKitManager::GenerateMessageId() { return Sequence.Next(engine::Engine::Get().prefs()); }

GeneralHttpRequest* WireKitManager::CreateGeneralHttpRequest(std::uint64_t messageId, std::string url,
                                                             std::string method, std::uint32_t timeout_ms,
                                                             std::uint32_t retry) {
  GeneralHttpRequest* request = Take<GeneralHttpRequest>(GeneralHttpRequestPool);
  request->Init(messageId, std::move(url), std::move(method), timeout_ms, retry);
  return request;
}

GeneralHttpRequest* WireKitManager::CreateGeneralHttpRequest(std::string url, std::string method,
                                                             std::uint32_t timeout_ms, std::uint32_t retry) {
  return CreateGeneralHttpRequest(GenerateMessageId(), std::move(url), std::move(method), timeout_ms, retry);
}

void WireKitManager::ReleaseGeneralHttpRequest(GeneralHttpRequest* req) {
  if (req != nullptr) GiveBack(GeneralHttpRequestPool, req, &req->ReqBody, GeneralHttpRequest::kKeptBufferBytes);
}

GeneralUdpRequest* WireKitManager::CreateGeneralUdpRequest(std::uint64_t messageId, std::string url,
                                                           std::uint32_t timeout_ms, std::uint32_t retry) {
  GeneralUdpRequest* request = Take<GeneralUdpRequest>(GeneralUdpRequestPool);
  request->Init(messageId, std::move(url), timeout_ms, retry);
  return request;
}

GeneralUdpRequest* WireKitManager::CreateGeneralUdpRequest(std::string url, std::uint32_t timeout_ms,
                                                           std::uint32_t retry) {
  return CreateGeneralUdpRequest(GenerateMessageId(), std::move(url), timeout_ms, retry);
}

void WireKitManager::ReleaseGeneralUdpRequest(GeneralUdpRequest* req) {
  if (req != nullptr) GiveBack(GeneralUdpRequestPool, req, &req->ReqDatagram, GeneralUdpRequest::kKeptBufferBytes);
}

ApiServerHttpRequest* WireKitManager::CreateApiServerHttpRequest(std::uint64_t userid, std::int64_t serverTime,
                                                                 std::string url, std::uint32_t timeout_ms,
                                                                 std::uint32_t retry) {
  auto* request = Take<ApiServerHttpRequest>(ApiServerHttpRequestPool);
  request->Init(userid, serverTime, GenerateMessageId(), std::move(url), timeout_ms, retry);
  return request;
}

void WireKitManager::ReleaseApiServerHttpRequest(ApiServerHttpRequest* req) {
  if (req != nullptr) GiveBack(ApiServerHttpRequestPool, req, &req->ReqBody, GeneralHttpRequest::kKeptBufferBytes);
}

ApiServerUdpRequest* WireKitManager::CreateApiServerUdpRequest(std::uint64_t userid, std::string url,
                                                               std::uint32_t timeout_ms, std::uint32_t retry) {
  auto* request = Take<ApiServerUdpRequest>(ApiServerUdpRequestPool);
  request->Init(userid, GenerateMessageId(), std::move(url), timeout_ms, retry);
  return request;
}

void WireKitManager::ReleaseApiServerUdpRequest(ApiServerUdpRequest* req) {
  if (req != nullptr) GiveBack(ApiServerUdpRequestPool, req, &req->ReqDatagram, GeneralUdpRequest::kKeptBufferBytes);
}

FileDownloader* WireKitManager::CreateFileDownloader(std::string path, std::string url, std::uint32_t timeout_ms,
                                                     std::uint32_t retry) {
  FileDownloader* request = Take<FileDownloader>(FileDownloaderPool);
  request->Init(std::move(path), GenerateMessageId(), std::move(url), timeout_ms, retry);
  return request;
}

void WireKitManager::ReleaseFileDownloader(FileDownloader* req) {
  if (req != nullptr) GiveBack(FileDownloaderPool, req);
}

BufferBlockReader* WireKitManager::CreateBufferBlockReader(BufferBlock* buf) {
  BufferBlockReader* reader = BufferBlockReaderPool.PopHead();
  if (reader == nullptr) reader = new BufferBlockReader();
  reader->Init(buf);
  return reader;
}

void WireKitManager::ReleaseBufferBlockReader(BufferBlockReader* reader) {
  if (reader == nullptr) return;
  reader->Clear();
  BufferBlockReaderPool.PushTail(reader);
}

BufferBlockWriter* WireKitManager::CreateBufferBlockWriter(BufferBlock* buf) {
  BufferBlockWriter* writer = BufferBlockWriterPool.PopHead();
  if (writer == nullptr) writer = new BufferBlockWriter();
  writer->Init(buf);
  return writer;
}

void WireKitManager::ReleaseBufferBlockWriter(BufferBlockWriter* writer) {
  if (writer == nullptr) return;
  writer->Clear();
  BufferBlockWriterPool.PushTail(writer);
}

std::string WireKitManager::GetRecords() {
  std::string joined = "[";
  for (net::Record* record = Client->GetRecords(); record != nullptr;) {
    net::Record* next = record->GetNext();
    if (joined.size() > 1) joined += ',';
    joined += record->Content;
    delete record;
    record = next;
  }
  return joined + "]";
}

void WireKitManager::SetChannelUdpDatagramHandler(const std::string& channel, net::UdpHandler::Handler handler) {
  Client->SetChannelUdpDatagramHandler(channel, std::move(handler));
}

void WireKitManager::SetGlobalUdpDatagramHandler(net::UdpHandler::Handler handler) {
  Client->SetGlobalUdpDatagramHandler(std::move(handler));
}

void WireKitManager::Update() {
  ElapsedTime += engine::Engine::Get().time().deltaTime;
  Client->HandleResponse();
}

void WireKitManager::LateUpdate() { FlushRequests(); }

void WireKitManager::OnApplicationPause(bool paused) {
  if (paused) SaveSequence();
}

void WireKitManager::OnApplicationQuit() { SaveSequence(); }

void WireKitManager::SaveSequence() {
  if (engine::Preferences* prefs = Prefs()) {
    Sequence.Release(*prefs);
    prefs->Save();
  }
}

void WireKitManager::OnSingletonDestroy() {
  if (!Client) return;
  Working = false;
  Client->Destroy();
  Client.reset();
  DestroyAll(GeneralHttpRequestPool);
  DestroyAll(ApiServerHttpRequestPool);
  DestroyAll(FileDownloaderPool);
  DestroyAll(GeneralUdpRequestPool);
  DestroyAll(ApiServerUdpRequestPool);
  DestroyLent();
  DeleteAll(BufferBlockReaderPool);
  DeleteAll(BufferBlockWriterPool);
  SaveSequence();
}

}  // namespace harbor::net

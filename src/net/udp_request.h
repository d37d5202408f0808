// UdpRequest: the abstract UDP request object. It forwards its settings and datagram to one library
// handle when sent, receives the matching reply through the library's callbacks, records the outcome,
// calls its owner back and then goes back into its pool (or lets itself go).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/buffer_block.h"
#include "net/request_support.h"
#include "net/result_code.h"
#include "wirekit/wirekit.h"

namespace harbor::net {

// Threads and ownership as for HttpRequest: public operations on the main thread; begin, reset and
// the datagram steps on the library's network thread while in flight; finish inside the pump.
class UdpRequest {
 public:
  UdpRequest(const UdpRequest&) = delete;
  UdpRequest& operator=(const UdpRequest&) = delete;

  void Init(std::uint64_t messageId, std::string url, std::uint32_t timeout_ms, std::uint32_t retry);
  void SetCallback(std::function<void()> cb) { Callback = std::move(cb); }
  void SetCheckResponse(std::function<std::string()> cb) { CheckResponse = std::move(cb); }
  // A check that must run on the main thread (a Lua function): it runs in the pump once the
  // exchange finished; its non-empty answer sends the request again while retries remain, then
  // fails it with that text.
  void SetCheckResponseInPump(std::function<std::string()> cb) { m_pumpCheck.Set(std::move(cb)); }
  void Send();
  void Abort(std::string_view msg);
  void Discard(std::string_view msg);
  void Retain();
  void Destroy();

  bool InFlight() const { return Handler != nullptr; }
  // Whether the owner holds a use that no completion has claimed (see RequireLoan).
  bool OnLoan() const { return RefCount > m_completing; }
  // The strong self-reference, for holders that must keep the object alive (the Lua bindings).
  std::shared_ptr<UdpRequest> SharedHandle() const { return _thisHandle; }

  std::uint64_t MessageId = 0;
  std::string Url;
  std::uint32_t TimeoutMs = 0;
  std::uint32_t MaxRetry = 0;
  ResultCode Rcode = ResultCode::Unknown;
  std::string ErrorMsg;
  std::string RealUrl;
  std::string Host;
  IntPtrReader Reader;
  IntPtrWriter Writer;
  std::function<void()> Callback;
  std::function<std::string()> CheckResponse;
  std::int32_t RefCount = 0;
  // Counts the uses that ended: bumped when the request finishes or is released into its pool, so a
  // holder can tell that its use of a pooled object is over.
  std::uint32_t Generation = 0;

 protected:
  UdpRequest();
  virtual ~UdpRequest();

  template <typename T>
  static T* Own(T* request) {
    request->_thisHandle = std::shared_ptr<UdpRequest>(request, &UdpRequest::DeleteRequest);
    return request;
  }

  virtual void PrepareRequest() = 0;
  virtual void BeginRequest() = 0;
  virtual void ResetRequest() = 0;
  virtual void FinishRequest() = 0;
  virtual void CaptureDatagram(std::int32_t bytes) = 0;
  virtual std::int32_t GenerateDatagram();
  virtual bool Recycle() { return false; }

  // For PrepareRequest: the datagram stays untouched until completion.
  void SetUploadDatagram(const void* data, std::size_t bytes);
  // Registers the datagram generator; the size is ignored.
  void SetUploadCallback(std::int64_t bytes);

  wirekit_udp_request* Handler = nullptr;

 private:
  static void DeleteRequest(UdpRequest* request) { delete request; }

  static void ProxyBeginRequest(void* ctx);
  static void ProxyResetRequest(void* ctx);
  static void ProxyFinishRequest(void* ctx, wirekit_result result);
  static const char* ProxyCheckResponse(void* ctx);
  static void ProxyCaptureDatagram(void* ctx, const void* data, std::size_t bytes);
  static std::int32_t ProxyGenerateDatagram(void* ctx, void* buffer, std::size_t max);

  void HandleFinish(ResultCode result);
  void Shutdown(ResultCode rcode, std::string msg);

  std::shared_ptr<UdpRequest> _thisHandle;
  void* _thisPtr = nullptr;
  std::string m_checkAnswer;
  std::int32_t m_completing = 0;  // completion callbacks running (a retained re-send may nest one)
  PumpCheck m_pumpCheck;
};

}  // namespace harbor::net

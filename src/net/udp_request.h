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
#include "net/request_core.h"
#include "net/result_code.h"
#include "wirekit/wirekit.h"

namespace harbor::net {

// Threads and ownership as for HttpRequest: public operations on the main thread; begin, reset and
// the datagram steps on the library's network thread while in flight; finish inside the pump.
class UdpRequest : public RequestCore {
 public:
  void Init(std::uint64_t messageId, std::string url, std::uint32_t timeout_ms, std::uint32_t retry);
  void Send();
  void Abort(std::string_view msg);
  void Discard(std::string_view msg);
  void Retain();

  bool InFlight() const { return Handler != nullptr; }
  // The strong self-reference, for holders that must keep the object alive (the Lua bindings).
  std::shared_ptr<UdpRequest> SharedHandle() const { return std::static_pointer_cast<UdpRequest>(_thisHandle); }

 protected:
  UdpRequest();
  ~UdpRequest() override;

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

  void* _thisPtr = nullptr;
};

}  // namespace harbor::net

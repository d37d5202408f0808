// HttpRequest: the abstract HTTP request object. It carries the settings, forwards them to one library
// handle when sent, receives the library's callbacks, records the outcome, calls its owner back and
// then goes back into its pool (or lets itself go). Concrete kinds override the virtual steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/buffer_block.h"
#include "net/header_map.h"
#include "net/request_core.h"
#include "net/result_code.h"
#include "wirekit/wirekit.h"

namespace harbor::net {

// Threads: every public operation is main-thread only. The library calls the begin, reset, response,
// header, body and upload steps on its network thread, one at a time, while the request is in flight;
// they touch only this request's response state, which the owner reads after completion. The finish
// step, and so the owner's callback, runs on the main thread inside the manager's per-frame pump.
//
// Ownership: the object owns itself through `_thisHandle` (RequestCore) from creation until it is
// destroyed or finishes without being recycled; a pool keeps it (with that reference) between uses.
class HttpRequest : public RequestCore {
 public:
  void Init(std::uint64_t messageId, std::string url, std::string method, std::uint32_t timeout_ms, float ratio,
            std::uint32_t retry);
  // Sets Ip; a non-empty channel ("scheme://authority") replaces the URL's scheme and authority.
  void SetConnectIp(std::string ip, std::string_view channel);
  void SetLowSpeedThreshold(std::int64_t speed, std::int64_t time);
  void SetHeader(std::string_view key, HeaderMap::Value value) { Headers.Set(key, std::move(value)); }
  void SetRetryHeader(std::string_view key, HeaderMap::Value value) { RetryHeaders.Set(key, std::move(value)); }
  std::string GetHeader(std::string_view key) const;
  // Appends "start-" (end < start) or "start-end" to the pending range list.
  void SetRange(std::int64_t start, std::int64_t end);

  void Send();
  // In flight: the library aborts and the completion follows in the pump; otherwise completes now.
  void Abort(std::string_view msg);
  // Completes now with Unavailable; a request in flight loses its transfer first.
  void Discard(std::string_view msg);
  // Readies the request for a re-send from inside its own completion callback.
  void Retain();

  bool InFlight() const { return Handler != nullptr; }
  // The strong self-reference, for holders that must keep the object alive (the Lua bindings).
  std::shared_ptr<HttpRequest> SharedHandle() const { return std::static_pointer_cast<HttpRequest>(_thisHandle); }

  std::optional<std::string> Ip;
  std::string Method;
  std::optional<std::string> Proxy;
  float ConnectTimeoutRatio = 0;
  HeaderMap Headers;
  HeaderMap RetryHeaders;
  std::string Range;
  std::int64_t _LowSpeedLimit = 0;
  std::int64_t _LowSpeedTime = 0;
  std::int32_t Status = 0;
  std::string Desc;

 protected:
  HttpRequest();
  ~HttpRequest() override;

  // Takes the self-reference of a freshly made request; the factories of the concrete kinds call it.
  template <typename T>
  static T* Own(T* request) {
    request->_thisHandle = std::shared_ptr<HttpRequest>(request, &HttpRequest::DeleteRequest);
    return request;
  }

  virtual void PrepareRequest() = 0;
  virtual void BeginRequest() = 0;
  virtual void ResetRequest() = 0;
  virtual void FinishRequest() = 0;
  virtual void StartResponse() = 0;
  virtual void CaptureHeader(const std::string& key, const std::string& value) = 0;
  virtual void DownloadBody(std::int32_t bytes) = 0;
  virtual void FinishResponse() = 0;
  // Fills Writer with the next piece of a body given through SetUploadCallback.
  virtual std::int32_t UploadBody();
  virtual bool Recycle() { return false; }
  // A kind may turn a finished exchange into a failure it detected itself (e.g. a file write error).
  virtual ResultCode ReviewResult(ResultCode rcode, std::string& /*msg*/) { return rcode; }

  // For PrepareRequest: the body goes to the library handle untouched until completion.
  void SetUploadBody(const void* data, std::size_t bytes);
  // -1: chunked body; other non-zero values: total size; 0: empty body.
  void SetUploadCallback(std::int64_t bytes);

  wirekit_http_request* Handler = nullptr;

 private:
  static void DeleteRequest(HttpRequest* request) { delete request; }

  static void ProxyBeginRequest(void* ctx);
  static void ProxyResetRequest(void* ctx);
  static void ProxyFinishRequest(void* ctx, wirekit_result result);
  static void ProxyStartResponse(void* ctx, int status, const char* text, std::size_t chars);
  static void ProxyCaptureHeader(void* ctx, const char* line, std::size_t chars);
  static void ProxyDownloadBody(void* ctx, const void* data, std::size_t bytes);
  static const char* ProxyCheckResponse(void* ctx);
  static std::int32_t ProxyUploadBody(void* ctx, void* buffer, std::size_t max);
  static void ProxyFinishResponse(void* ctx);

  void HandleBegin();
  void HandleReset();
  void HandleCaptureHeader(std::string_view line);
  void HandleFinish(ResultCode result);
  // Clears the last answer and applies the retry headers, for a send of the same object again.
  void ReadyForResend();
  void Shutdown(ResultCode rcode, std::string msg);

  void* _thisPtr = nullptr;
};

// The part of a header line before its first ':' (trimmed, lower-cased) and the rest (trimmed);
// none when the colon is missing or first.
std::optional<std::pair<std::string, std::string>> SplitHeaderLine(std::string_view line);

}  // namespace harbor::net

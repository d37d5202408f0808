/*
 * Carries a datagram request through the WireKit library, from being lent to an owner to its
 * return to the pool. Send creates a library handle, registers static proxies that find the object
 * through their context pointer, and starts the exchange. At the end HandleFinish copies the
 * results, gives the handle back and either sends again, if the pump check rejects the answer, or
 * calls Shutdown. Shutdown ends the use: it runs the owner's callback, then recycles or lets go of
 * the object unless a use remains. A non-null Handler marks an exchange being set up or in flight.
 */
#include "net/udp_request.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <stdexcept>

#include "engine/log.h"
#include "net/request_support.h"
#include "net/wirekit_manager.h"

namespace harbor::net {

namespace {

UdpRequest* Self(void* ctx) { return static_cast<UdpRequest*>(ctx); }

}  // namespace

UdpRequest::UdpRequest() : _thisPtr(this) {}

UdpRequest::~UdpRequest() {
  // The handle's callbacks hold a raw pointer to this object, so it must not be left behind when
  // the object goes.
  if (Handler != nullptr) wirekit_release_udp_request(Handler);
}

void UdpRequest::Init(std::uint64_t messageId, std::string url, std::uint32_t timeout_ms, std::uint32_t retry) {
  MessageId = messageId;
  Url = std::move(url);
  TimeoutMs = timeout_ms;
  MaxRetry = retry;
  // Clears what the previous owner set, so callbacks have to be set after Init, not before.
  Callback = nullptr;
  CheckResponse = nullptr;
  m_pumpCheck.Set(nullptr);
  ErrorMsg.clear();
  RealUrl.clear();
  Host.clear();
  Rcode = ResultCode::Unknown;
  ++RefCount;
}

void UdpRequest::Send() {
  RequireLoan(OnLoan(), "send", Url);
  if (Handler != nullptr) {
    engine::Log::Error("Failed to send '" + UrlForMessages(Url) + "': the request is already in flight.");
    return;
  }
  m_pumpCheck.Begin(MaxRetry);
  net::WireKitManager* manager = net::WireKitManager::Instance.get();
  wirekit_udp_request* handle = manager != nullptr ? manager->CreateUdpRequestHandler() : nullptr;
  // Failing to start is a completion like any other: the owner's callback runs before Send
  // returns.
  if (handle == nullptr) return Shutdown(ResultCode::Unavailable, "Failed to Create UdpRequest Handler");
  // Stored before PrepareRequest, because SetUploadDatagram and SetUploadCallback work on Handler.
  Handler = handle;
  wirekit_set_udp_request_message_id(handle, MessageId);
  wirekit_set_udp_request_url(handle, Url.c_str());
  wirekit_set_udp_request_timeout(handle, TimeoutMs);
  wirekit_set_udp_request_max_retry_count(handle, MaxRetry);
  wirekit_set_udp_request_begin_callback(handle, _thisPtr, &ProxyBeginRequest);
  wirekit_set_udp_request_reset_callback(handle, _thisPtr, &ProxyResetRequest);
  wirekit_set_udp_request_finish_callback(handle, _thisPtr, &ProxyFinishRequest);
  wirekit_set_udp_request_capture_datagram_callback(handle, _thisPtr, &ProxyCaptureDatagram);
  // Only the check that may run in the library's task is registered; the pump check waits for
  // HandleFinish.
  if (CheckResponse) wirekit_set_udp_request_check_response_callback(handle, _thisPtr, &ProxyCheckResponse);
  PrepareRequest();
  if (!wirekit_perform_udp_request(handle)) {
    manager->ReleaseUdpRequestHandler(handle);
    // Cleared before Shutdown, or a callback that retains the request and sends it again would be
    // told it is still in flight.
    Handler = nullptr;
    Shutdown(ResultCode::Unavailable, "Failed to perform UdpRequest");
  }
}

void UdpRequest::Abort(std::string_view msg) {
  RequireLoan(OnLoan(), "abort", Url);
  if (Handler != nullptr) {
    // The use stays lent here; it ends when the finish callback reaches HandleFinish.
    wirekit_abort_udp_request(Handler, std::string(msg).c_str());
    return;
  }
  Shutdown(ResultCode::Abort, std::string(msg));
}

void UdpRequest::Discard(std::string_view msg) {
  RequireLoan(OnLoan(), "discard", Url);
  if (Handler != nullptr) {
    // Unlike Abort, this gives up the handle and completes at once, with Unavailable as the
    // outcome.
    wirekit_release_udp_request(Handler);
    Handler = nullptr;
  }
  Shutdown(ResultCode::Unavailable, std::string(msg));
}

void UdpRequest::Retain() {
  RequireRetainable(m_completing > 0, OnLoan(), Url);
  ErrorMsg.clear();
  RealUrl.clear();
  Host.clear();
  ++RefCount;
}

std::int32_t UdpRequest::GenerateDatagram() {
  throw std::logic_error("Failed to generate datagram: this request kind has no datagram producer.");
}

void UdpRequest::SetUploadDatagram(const void* data, std::size_t bytes) {
  wirekit_set_udp_request_datagram(Handler, data, bytes);
}

void UdpRequest::SetUploadCallback(std::int64_t /*bytes*/) {
  wirekit_set_udp_request_generate_datagram_callback(Handler, _thisPtr, &ProxyGenerateDatagram);
}

void UdpRequest::ProxyBeginRequest(void* ctx) { Self(ctx)->BeginRequest(); }

void UdpRequest::ProxyResetRequest(void* ctx) { Self(ctx)->ResetRequest(); }

void UdpRequest::ProxyFinishRequest(void* ctx, wirekit_result result) {
  Self(ctx)->HandleFinish(ResultCodeFromLibrary(result));
}

const char* UdpRequest::ProxyCheckResponse(void* ctx) { return Self(ctx)->AnswerCheck(); }

void UdpRequest::ProxyCaptureDatagram(void* ctx, const void* data, std::size_t bytes) {
  UdpRequest& self = *Self(ctx);
  self.Reader.Set(data);
  self.CaptureDatagram(static_cast<std::int32_t>(bytes));
}

std::int32_t UdpRequest::ProxyGenerateDatagram(void* ctx, void* buffer, std::size_t max) {
  UdpRequest& self = *Self(ctx);
  // Clamped because a size above INT32_MAX would not fit the writer's signed 32-bit length.
  self.Writer.Set(buffer, static_cast<std::int32_t>(std::min<std::size_t>(max, INT32_MAX)));
  try {
    return self.GenerateDatagram();
  } catch (const std::exception& error) {
    // Logged and answered with -1, so that the exception does not travel through the library's
    // frames.
    engine::Log::Error("Failed to generate datagram for '" + UrlForMessages(self.Url) + "': " + error.what());
    return -1;
  }
}

void UdpRequest::HandleFinish(ResultCode result) {
  wirekit_udp_request* handle = Handler;
  // From here MaxRetry holds the retries used, no longer the limit; a callback that sends again
  // must set it anew to get its former limit. All results are read before the handle is released.
  MaxRetry = m_pumpCheck.Count(wirekit_get_udp_request_retry_count(handle));
  RealUrl = wirekit_get_udp_request_real_url(handle);
  Host = wirekit_get_udp_request_channel_ip(handle);
  std::string message = wirekit_get_udp_request_error_message(handle);
  if (net::WireKitManager* manager = net::WireKitManager::Instance.get()) {
    manager->ReleaseUdpRequestHandler(handle);
  } else {
    wirekit_release_udp_request(handle);
  }
  // Cleared before the check and Shutdown, since both can lead to another Send.
  Handler = nullptr;
  if (result == ResultCode::Succeeded && m_pumpCheck) {
    std::string answer = m_pumpCheck.Run(Url);
    if (!answer.empty()) {
      if (const auto left = m_pumpCheck.TakeRetry()) {
        // The library gets only what remains: of 3 retries, 1 used by the library and 1 taken here
        // leave 1. The re-send belongs to the same use, so RefCount stays as it is.
        MaxRetry = *left;
        ErrorMsg.clear();
        RealUrl.clear();
        Host.clear();
        ResetRequest();
        m_pumpCheck.Resend([this] { Send(); });
        return;
      }
      result = ResultCode::Error;
      message = std::move(answer);
    }
  }
  Shutdown(result, std::move(message));
}

void UdpRequest::Shutdown(ResultCode rcode, std::string msg) {
  Rcode = rcode;
  ErrorMsg = std::move(msg);
  // Claims the use: with RefCount 1 and one completion running, OnLoan is false, and Send throws
  // until the callback calls Retain.
  ++m_completing;
  if (Callback) InvokeOwnerCallback(Callback, Url);
  --m_completing;
  // If a retained re-send fails at once, its Shutdown nests in this one and brings RefCount from 2
  // to 1; the outer call then reaches zero and recycles.
  if (--RefCount > 0) {
    ResetRequest();
    return;
  }
  ++Generation;
  FinishRequest();
  // Callbacks go before Recycle, while the object is still out of the pool.
  DropCallbacks();
  if (!Recycle()) _thisHandle.reset();  // may free this object: nothing may follow
}

}  // namespace harbor::net

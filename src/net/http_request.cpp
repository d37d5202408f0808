/*
 * Drives one HTTP exchange through a library handle. Send creates the handle, copies the settings
 * onto it, registers the static proxies with this object as their context and starts the transfer;
 * the library then calls back through the proxies into the virtual steps. HandleFinish collects
 * the outcome, gives the handle back and either sends again or ends in Shutdown, which calls the
 * owner and then recycles or lets go of the object. Handler ties the paths together: while it is
 * set, Send refuses, and Abort and Discard act on the transfer instead of only completing the
 * request.
 */
#include "net/http_request.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <stdexcept>

#include "engine/log.h"
#include "net/request_support.h"
#include "net/wirekit_manager.h"

namespace harbor::net {

namespace {

// The context must have been stored from an HttpRequest pointer, as the constructor does with
// _thisPtr: a cast from void* cannot adjust the address of a derived object.
HttpRequest* Self(void* ctx) { return static_cast<HttpRequest*>(ctx); }

}  // namespace

// Only the first colon splits, so "Host: a:80" gives "host" and "a:80".
std::optional<std::pair<std::string, std::string>> SplitHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  return std::make_pair(LowerAscii(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
}

HttpRequest::HttpRequest() : _thisPtr(this) {}

HttpRequest::~HttpRequest() {
  // Only a request that was never sent or has finished is destroyed; a handle left here means the
  // owner dropped it in flight, so the transfer is stopped before its callbacks could reach us.
  if (Handler != nullptr) wirekit_release_http_request(Handler);
}

// Clears what an earlier use of a pooled object left behind. RefCount starts at 1, which stands
// for the one completion that Shutdown will consume.
void HttpRequest::Init(std::uint64_t messageId, std::string url, std::string method, std::uint32_t timeout_ms,
                       float ratio, std::uint32_t retry) {
  MessageId = messageId;
  Url = std::move(url);
  Method = std::move(method);
  TimeoutMs = timeout_ms;
  ConnectTimeoutRatio = ratio;
  MaxRetry = retry;
  Ip.reset();
  Proxy.reset();
  Headers.Clear();
  RetryHeaders.Clear();
  Status = 0;
  _LowSpeedLimit = 0;
  _LowSpeedTime = 0;
  Callback = nullptr;
  CheckResponse = nullptr;
  m_pumpCheck.Set(nullptr);
  Range.clear();
  Desc.clear();
  ErrorMsg.clear();
  RealUrl.clear();
  Host.clear();
  Rcode = ResultCode::Unknown;
  RefCount = 1;
}

void HttpRequest::SetConnectIp(std::string ip, std::string_view channel) {
  Ip = std::move(ip);
  if (!channel.empty()) Url = ReplaceSchemeAndAuthority(Url, channel);
}

void HttpRequest::SetLowSpeedThreshold(std::int64_t speed, std::int64_t time) {
  _LowSpeedLimit = speed;
  _LowSpeedTime = time;
}

// An absent name, a null value and an empty value all give an empty string; Headers.Find tells
// them apart.
std::string HttpRequest::GetHeader(std::string_view key) const {
  const HeaderMap::Value* value = Headers.Find(key);
  return value != nullptr && *value ? **value : std::string();
}

// Calls add up: (0, 99) and then (200, -1) give "0-99,200-". HandleBegin uses the list up, so a
// later attempt needs its ranges set again.
void HttpRequest::SetRange(std::int64_t start, std::int64_t end) {
  if (!Range.empty()) Range += ',';
  Range += std::to_string(start);
  Range += '-';
  if (end >= start) Range += std::to_string(end);
}

void HttpRequest::Send() {
  RequireLoan(OnLoan(), "send", Url);
  if (Handler != nullptr) {
    engine::Log::Error("Failed to send '" + UrlForMessages(Url) + "': the request is already in flight.");
    return;
  }
  m_pumpCheck.Begin(MaxRetry);
  net::WireKitManager* manager = net::WireKitManager::Instance.get();
  wirekit_http_request* handle = manager != nullptr ? manager->CreateHttpRequestHandler() : nullptr;
  // The completion runs inside this call, so when Send returns the object may already be recycled
  // or freed.
  if (handle == nullptr) return Shutdown(ResultCode::Unavailable, "Failed to Create HttpRequest Handler");
  Handler = handle;
  wirekit_set_http_request_message_id(handle, MessageId);
  wirekit_set_http_request_method(handle, Method.c_str());
  wirekit_set_http_request_url(handle, Url.c_str());
  wirekit_set_http_request_timeout(handle, TimeoutMs);
  wirekit_set_http_request_connect_timeout_ratio(handle, ConnectTimeoutRatio);
  wirekit_set_http_request_max_retry_count(handle, MaxRetry);
  wirekit_set_http_request_low_speed_threshold(handle, _LowSpeedLimit, _LowSpeedTime);
  wirekit_set_http_request_begin_callback(handle, _thisPtr, &ProxyBeginRequest);
  wirekit_set_http_request_reset_callback(handle, _thisPtr, &ProxyResetRequest);
  wirekit_set_http_request_finish_callback(handle, _thisPtr, &ProxyFinishRequest);
  wirekit_set_http_request_start_response_callback(handle, _thisPtr, &ProxyStartResponse);
  wirekit_set_http_request_capture_header_callback(handle, _thisPtr, &ProxyCaptureHeader);
  wirekit_set_http_request_download_body_callback(handle, _thisPtr, &ProxyDownloadBody);
  wirekit_set_http_request_finish_response_callback(handle, _thisPtr, &ProxyFinishResponse);
  if (Ip) wirekit_set_http_request_connect_ip(handle, Ip->c_str());
  if (Proxy) wirekit_set_http_request_proxy(handle, Proxy->c_str());
  if (CheckResponse) wirekit_set_http_request_check_response_callback(handle, _thisPtr, &ProxyCheckResponse);
  // Comes after Handler is set, because SetUploadBody and SetUploadCallback write to it, and
  // before the header loop, so that headers added by an override are sent too.
  PrepareRequest();
  for (const auto& [key, value] : Headers) {
    const std::string line = BuildHeaderString(key, value);
    // A refused header costs a warning and not the request, which goes out without it.
    if (!wirekit_append_http_request_header(handle, line.c_str()))
      engine::Log::Warning("Failed to add header '" + key + "' to '" + UrlForMessages(Url) + "': the library refused it.");
  }
  // The manager cannot be null here, since without one there is no handle and Send has returned
  // above. Handler is cleared before Shutdown because the destructor would otherwise release the
  // same handle again.
  if (!wirekit_perform_http_request(handle)) {
    manager->ReleaseHttpRequestHandler(handle);
    Handler = nullptr;
    Shutdown(ResultCode::Unavailable, "Failed to perform HttpRequest");
  }
}

void HttpRequest::Abort(std::string_view msg) {
  RequireLoan(OnLoan(), "abort", Url);
  if (Handler != nullptr) {
    wirekit_abort_http_request(Handler, std::string(msg).c_str());
    return;
  }
  // With no handle there is no finish callback to wait for, so the completion runs here.
  Shutdown(ResultCode::Abort, std::string(msg));
}

void HttpRequest::Discard(std::string_view msg) {
  RequireLoan(OnLoan(), "discard", Url);
  if (Handler != nullptr) {
    // Releasing a handle in flight stops its transfer and silences its finish callback.
    wirekit_release_http_request(Handler);
    // Cleared before Shutdown so that the owner's callback can retain the request and send it
    // again.
    Handler = nullptr;
  }
  Shutdown(ResultCode::Unavailable, std::string(msg));
}

// Raises RefCount from 1 to 2, so the decrement in Shutdown stops at 1 and the object is neither
// recycled nor freed. The callback must read Status and ErrorMsg before calling this, because the
// reset wipes them.
void HttpRequest::Retain() {
  RequireRetainable(m_completing > 0, OnLoan(), Url);
  ++RefCount;
  ReadyForResend();
}

void HttpRequest::ReadyForResend() {
  Status = 0;
  Desc.clear();
  ErrorMsg.clear();
  RealUrl.clear();
  Host.clear();
  // Merging into Headers is enough here, since the next Send writes them all to a new handle;
  // HandleReset has to change a live handle as well.
  for (const auto& [key, value] : RetryHeaders) Headers.Set(key, value);
  RetryHeaders.Clear();
  ResetRequest();
}

std::int32_t HttpRequest::UploadBody() {
  // ProxyUploadBody catches this and turns it into a failed request.
  throw std::logic_error("Failed to upload body: this request kind has no body producer.");
}

void HttpRequest::SetUploadBody(const void* data, std::size_t bytes) {
  wirekit_set_http_request_body(Handler, bytes == 0 ? nullptr : data, bytes);
}

void HttpRequest::SetUploadCallback(std::int64_t bytes) {
  if (bytes == -1) {
    wirekit_set_http_request_chunked_body_callback(Handler, _thisPtr, &ProxyUploadBody);
  } else if (bytes != 0) {
    wirekit_set_http_request_upload_body_callback(Handler, _thisPtr, &ProxyUploadBody, bytes);
  } else {
    wirekit_set_http_request_body(Handler, nullptr, 0);
  }
}

void HttpRequest::ProxyBeginRequest(void* ctx) { Self(ctx)->HandleBegin(); }

void HttpRequest::ProxyResetRequest(void* ctx) { Self(ctx)->HandleReset(); }

void HttpRequest::ProxyFinishRequest(void* ctx, wirekit_result result) {
  Self(ctx)->HandleFinish(ResultCodeFromLibrary(result));
}

void HttpRequest::ProxyStartResponse(void* ctx, int status, const char* text, std::size_t chars) {
  HttpRequest& self = *Self(ctx);
  // Status and Desc are stored first so that a StartResponse override can read them.
  self.Status = status;
  self.Desc.assign(text, chars);
  self.StartResponse();
}

void HttpRequest::ProxyCaptureHeader(void* ctx, const char* line, std::size_t chars) {
  Self(ctx)->HandleCaptureHeader(std::string_view(line, chars));
}

void HttpRequest::ProxyDownloadBody(void* ctx, const void* data, std::size_t bytes) {
  HttpRequest& self = *Self(ctx);
  // Reader is given only the address; the length reaches the override as its argument.
  self.Reader.Set(data);
  self.DownloadBody(static_cast<std::int32_t>(bytes));
}

const char* HttpRequest::ProxyCheckResponse(void* ctx) { return Self(ctx)->AnswerCheck(); }

std::int32_t HttpRequest::ProxyUploadBody(void* ctx, void* buffer, std::size_t max) {
  HttpRequest& self = *Self(ctx);
  // The cap keeps the cast from going negative: an offer of 3000000000 bytes becomes 2147483647.
  self.Writer.Set(buffer, static_cast<std::int32_t>(std::min<std::size_t>(max, INT32_MAX)));
  try {
    return self.UploadBody();
  } catch (const std::exception& error) {
    engine::Log::Error("Failed to upload body to '" + UrlForMessages(self.Url) + "': " + error.what());
    return -1;  // the library fails the request with Except
  }
}

void HttpRequest::ProxyFinishResponse(void* ctx) { Self(ctx)->FinishResponse(); }

// BeginRequest goes first so that an override can call SetRange for this very attempt.
void HttpRequest::HandleBegin() {
  BeginRequest();
  // Every attempt carries the range asked for it or none: the handle would repeat the last one's.
  wirekit_set_http_request_range_header(Handler, Range.c_str());
  Range.clear();
}

// The handle is kept between the library's own attempts, so a changed header must be replaced on
// it too: with "token" at "a" and a retry value "b", the old line is removed, Headers takes "b"
// and "token:b" is appended.
void HttpRequest::HandleReset() {
  ResetRequest();
  if (RetryHeaders.empty()) return;
  for (const auto& [key, value] : RetryHeaders) {
    const HeaderMap::Value* current = Headers.Find(key);
    if (current != nullptr && *current != value) wirekit_remove_http_request_header(Handler, key.c_str());
    Headers.Set(key, value);
    wirekit_append_http_request_header(Handler, BuildHeaderString(key, value).c_str());
  }
  RetryHeaders.Clear();
}

void HttpRequest::HandleCaptureHeader(std::string_view line) {
  if (auto header = SplitHeaderLine(line)) CaptureHeader(header->first, header->second);
}

void HttpRequest::HandleFinish(ResultCode result) {
  wirekit_http_request* handle = Handler;
  // MaxRetry stops being the limit given to Init and takes the value Count returns; a resend below
  // sets a limit again.
  MaxRetry = m_pumpCheck.Count(wirekit_get_http_request_retry_count(handle));
  // These reads must come before the release, after which the handle may no longer be used.
  RealUrl = wirekit_get_http_request_real_url(handle);
  Host = wirekit_get_http_request_channel_ip(handle);
  std::string message = wirekit_get_http_request_error_message(handle);
  if (net::WireKitManager* manager = net::WireKitManager::Instance.get()) {
    manager->ReleaseHttpRequestHandler(handle);
  } else {
    wirekit_release_http_request(handle);
  }
  Handler = nullptr;
  // A 404 also reaches the check as Succeeded, since Not2xx is decided only in Shutdown. An empty
  // answer accepts the exchange. Any other answer resends while a retry is left, returning before
  // Shutdown so that the owner hears nothing yet; after that it becomes the message of an Error.
  if (result == ResultCode::Succeeded && m_pumpCheck) {
    std::string answer = m_pumpCheck.Run(Url);
    if (!answer.empty()) {
      if (const auto left = m_pumpCheck.TakeRetry()) {
        MaxRetry = *left;
        ReadyForResend();
        m_pumpCheck.Resend([this] { Send(); });
        return;
      }
      result = ResultCode::Error;
      message = std::move(answer);
    }
  }
  result = ReviewResult(result, message);
  Shutdown(result, std::move(message));
}

void HttpRequest::Shutdown(ResultCode rcode, std::string msg) {
  Rcode = rcode;
  ErrorMsg = std::move(msg);
  // A 204 stays Succeeded and a 304 becomes Not2xx, while a failure keeps its own code whatever
  // the status.
  if (rcode == ResultCode::Succeeded && (Status < 200 || Status > 299)) Rcode = ResultCode::Not2xx;
  const net::WireKitManager* manager = net::WireKitManager::Instance.get();
  // A count rather than a flag, because a callback may retain and send again, and a Send that
  // fails at once enters Shutdown a second time.
  ++m_completing;
  if (Callback && manager != nullptr && manager->Working) InvokeOwnerCallback(Callback, Url);
  --m_completing;
  if (--RefCount > 0) return;
  // Moves on before Recycle, so that a holder comparing generations notices before the pool can
  // hand the object out again. FinishRequest comes after the callback, which still needs the
  // response.
  ++Generation;
  FinishRequest();
  DropCallbacks();
  if (!Recycle()) _thisHandle.reset();  // may free this object: nothing may follow
}

}  // namespace harbor::net

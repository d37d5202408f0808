// The C entry points: argument checks and the in-flight rules, then the library's C++ objects.
#include <arpa/inet.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "wirekit/channels.h"
#include "wirekit/library.h"
#include "wirekit/log.h"
#include "wirekit/request.h"
#include "wirekit/tasks.h"
#include "wirekit/udp_transfers.h"
#include "wirekit/wirekit.h"

using harbor::wirekit::BodyKind;
using harbor::wirekit::Callback;
using harbor::wirekit::HttpSettings;
using harbor::wirekit::Library;
using harbor::wirekit::RequestBase;
using harbor::wirekit::UdpSettings;

namespace {

// A null pointer becomes empty text, because constructing a string_view from null is undefined.
// The view borrows the caller's memory, so what must outlast the call is copied from it.
std::string_view textOf(const char* text) { return text == nullptr ? std::string_view() : std::string_view(text); }

// Logs the reason and returns false, so that a failing check can log and leave in one return
// statement.
bool refuse(std::string_view operation, std::string_view reason) {
  harbor::wirekit::logLine(WIREKIT_LOG_ERROR, WIREKIT_LOG_REQUEST,
                           "Failed to " + std::string(operation) + ": " + std::string(reason) + ".");
  return false;
}

bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The emptiness test is needed because all_of holds for an empty range.
bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

// "Name: value", "Name;" or "Name:"; no line breaks or NUL that could smuggle in further headers.
bool isHeaderLine(std::string_view line) {
  // The name ends at the first separator and must be a token, so "X-A: 1" passes, while "X-A : 1"
  // fails on the blank and ": 1" on the empty name.
  const std::size_t end = line.find_first_of(":;");
  if (end == std::string_view::npos || !isToken(line.substr(0, end))) return false;
  // The explicit length of 3 keeps the NUL in the search set; without it the literal would end
  // before the NUL.
  return line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isNumericIp(std::string_view ip) {
  // inet_pton needs terminated text, which a view does not promise. The buffer has the size of an
  // IPv6 address and so holds either family.
  const std::string text(ip);
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

// Looks at the characters, not at the order of the numbers: "0-99,200-" passes and "bytes=0-99"
// does not. Empty text passes as well, which lets a caller clear the range.
bool isRangeList(std::string_view ranges) {
  return std::all_of(ranges.begin(), ranges.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == ','; });
}

// Serves both handle types through the deduced return type. The pointer is borrowed from the
// handle's shared_ptr and null for a null handle.
template <typename Handle>
auto* requestOf(Handle* handle) {
  return handle == nullptr ? nullptr : handle->request.get();
}

// Applies `change` to the settings when the calling thread may configure the request.
template <typename Handle, typename Change>
bool configure(Handle* handle, std::string_view what, Change&& change) {
  auto* request = requestOf(handle);
  // The name is built up front because both refusals below log it.
  const std::string operation = "set " + std::string(what);
  if (request == nullptr) return refuse(operation, "null handle");
  if (!request->mayConfigure()) return refuse(operation, "the request is in flight");
  // The result of `change` is passed on, so a setter can still refuse the value after the handle
  // and the in-flight state have been accepted.
  return change(request->settings);
}

// Stores function and context together in the settings field that `member` points to. A null
// function is accepted and replaces the earlier callback.
template <typename Fn, typename Handle, typename Member>
bool setCallback(Handle* handle, std::string_view what, Member member, void* ctx, Fn fn) {
  return configure(handle, what, [&](auto& settings) {
    settings.*member = Callback<Fn>{ctx, fn};
    return true;
  });
}

// Checks before assigning, so a refused URL leaves the previous one in place. The text is copied,
// and the caller may free it afterwards.
bool setUrl(std::string& target, const char* url, std::string_view what) {
  if (!harbor::wirekit::isUrlText(textOf(url))) return refuse("set " + std::string(what), "the URL holds blanks or control characters");
  target.assign(textOf(url));
  return true;
}

// Returns 0 also for a null handle or while the outcome may not be read, so 0 alone does not prove
// that there was no retry.
template <typename Handle>
std::uint32_t retryCountOf(Handle* handle) {
  const auto* request = requestOf(handle);
  return request != nullptr && request->mayConfigure() ? request->outcome.retryCount : 0;
}

// The returned text belongs to the request's outcome. It must be copied before the request is
// performed again, reset or released, since each of these replaces or may destroy it. When nothing
// can be read the result is an empty literal, never null.
template <typename Handle, typename Member>
const char* outcomeTextOf(Handle* handle, Member member) {
  const auto* request = requestOf(handle);
  return request != nullptr && request->mayConfigure() ? (request->outcome.*member).c_str() : "";
}

template <typename Handle>
bool perform(Handle* handle) {
  auto* request = requestOf(handle);
  if (request == nullptr) return refuse("perform request", "null handle");
  // beginFlight both tests and claims the request. The outcome is cleared only after it succeeds,
  // so a refused second call cannot wipe the results of the flight under way.
  if (!request->beginFlight()) return refuse("perform request", "it is already in flight");
  request->outcome = {};
  // Passes the shared_ptr, not the raw pointer, so that the library can hold the request after its
  // handle is deleted.
  Library::instance().perform(handle->request);
  return true;
}

template <typename Handle>
bool abortRequest(Handle* handle, const char* message) {
  auto* request = requestOf(handle);
  // Aborting an idle request or a null handle returns false without a log line, unlike the other
  // operations, which log their refusals.
  if (request == nullptr || !request->inFlight()) return false;
  // The message is copied into a string, so the caller's text need not outlive the call; null
  // becomes an empty message.
  Library::instance().abort(handle->request, std::string(textOf(message)));
  return true;
}

template <typename Handle>
bool resetRequest(Handle* handle) {
  auto* request = requestOf(handle);
  if (request == nullptr) return refuse("reset request", "null handle");
  if (request->inFlight()) return refuse("reset request", "it is in flight");
  // Assigning fresh values drops the callbacks, headers and body along with the simple options, so
  // the handle can be set up again from its defaults.
  request->settings = {};
  request->outcome = {};
  return true;
}

// Ends the caller's ownership of the handle. The request itself may live on through other shared
// owners, for instance while a flight is being ended.
template <typename Handle>
void releaseRequest(Handle* handle) {
  auto* request = requestOf(handle);
  if (request == nullptr) return;
  if (request->insideOwnCallback()) {
    // The handle is not deleted in this case: the caller still owns it and has to release it
    // later, outside the callback.
    refuse("release request", "called from inside one of its own callbacks");
    return;
  }
  // The request is detached before the library is told to release it and before the handle goes
  // away. Deleting the handle gives up just its own share of the request.
  request->detach();
  if (request->inFlight()) Library::instance().release(handle->request);
  delete handle;
}

}  // namespace

extern "C" {

void wirekit_set_log_output_callback(void* ctx, wirekit_log_output_fn fn) { harbor::wirekit::logger().setOutput(ctx, fn); }

void wirekit_set_queue_task_callback(wirekit_queue_task_fn fn) { Library::instance().setQueueTask(fn); }

void wirekit_process_task(wirekit_task* task) {
  if (task == nullptr) return;
  // Takes ownership, so the task is deleted after it has run, even if running it throws. A task
  // must therefore be passed here once and not touched again.
  std::unique_ptr<wirekit_task> owned(task);
  owned->run();
}

void wirekit_set_parse_message_id_callback(wirekit_parse_message_id_fn fn) { Library::instance().setParseMessageId(fn); }

bool wirekit_load_channel_config_array(const char* key, const char* const* urls, size_t count) {
  // A null array is accepted together with a count of 0, which loads the key with no URLs.
  if (count > 0 && urls == nullptr) return refuse("load channel", "no URL array");
  std::vector<std::string> bases;
  // Each URL is copied, so the caller may free the array after the call. A null entry becomes
  // empty text and is left to the channel table to judge.
  for (size_t i = 0; i < count; ++i) bases.emplace_back(textOf(urls[i]));
  if (!Library::instance().channels().load(textOf(key), std::move(bases)))
    return refuse("load channel '" + std::string(textOf(key)) + "'", "malformed key or URL");
  // The number comes from `count` because `bases` has been moved from by now.
  harbor::wirekit::logLine(WIREKIT_LOG_INFO, WIREKIT_LOG_CHANNEL,
                           "Loaded channel '" + std::string(textOf(key)) + "' with " + std::to_string(count) + " URLs");
  return true;
}

bool wirekit_startup(void) { return Library::instance().startup(); }

void wirekit_shutdown(void) { Library::instance().shutdown(); }

void wirekit_handle_response(void) { Library::instance().handleResponse(); }

void wirekit_flush_request(void) { Library::instance().flush(); }

// ---- HTTP ----

wirekit_http_request* wirekit_create_http_request(void) {
  // Two allocations are needed, the handle and the shared request. Failure of either gives a null
  // result, because an out-of-memory exception must not travel into C callers.
  auto* handle = new (std::nothrow) wirekit_http_request;
  if (handle == nullptr) return nullptr;
  try {
    handle->request = std::make_shared<harbor::wirekit::HttpRequest>();
  } catch (const std::bad_alloc&) {
    // The handle exists but holds no request yet, so it is freed before reporting the failure.
    delete handle;
    return nullptr;
  }
  return handle;
}

bool wirekit_set_http_request_message_id(wirekit_http_request* h, uint64_t id) {
  // The comma expression stores the value and then yields true as the setter's result. The other
  // setters that take a value unchecked use the same form.
  return configure(h, "message id", [&](HttpSettings& s) { return s.messageId = id, true; });
}

bool wirekit_set_http_request_method(wirekit_http_request* h, const char* method) {
  return configure(h, "method", [&](HttpSettings& s) {
    // Null puts the default method back, whereas an empty string is no token and is refused below.
    if (method == nullptr) return s.method = "GET", true;
    // Up to 32 characters are accepted, in either case and without changing it. The previous
    // method stays when the check fails.
    if (!isToken(method) || std::string_view(method).size() > 32) return refuse("set method", "not an HTTP token");
    s.method = method;
    return true;
  });
}

bool wirekit_set_http_request_url(wirekit_http_request* h, const char* url) {
  return configure(h, "url", [&](HttpSettings& s) { return setUrl(s.url, url, "url"); });
}

bool wirekit_set_http_request_timeout(wirekit_http_request* h, uint32_t timeout_ms) {
  return configure(h, "timeout", [&](HttpSettings& s) { return s.timeoutMs = timeout_ms, true; });
}

bool wirekit_set_http_request_connect_timeout_ratio(wirekit_http_request* h, float ratio) {
  // Stored as given; no range is checked at this point.
  return configure(h, "connect timeout ratio", [&](HttpSettings& s) { return s.connectTimeoutRatio = ratio, true; });
}

bool wirekit_set_http_request_max_retry_count(wirekit_http_request* h, uint32_t count) {
  return configure(h, "max retry count", [&](HttpSettings& s) { return s.maxRetryCount = count, true; });
}

bool wirekit_set_http_request_low_speed_threshold(wirekit_http_request* h, int64_t limit, int64_t time) {
  return configure(h, "low speed threshold", [&](HttpSettings& s) {
    // Both numbers must lie between 0 and INT32_MAX. They are tested together before either is
    // stored, so a refused call changes neither.
    if (limit < 0 || time < 0 || limit > INT32_MAX || time > INT32_MAX)
      return refuse("set low speed threshold", "out of range");
    s.lowSpeedLimit = limit;
    s.lowSpeedTime = time;
    return true;
  });
}

bool wirekit_set_http_request_connect_ip(wirekit_http_request* h, const char* ip) {
  return configure(h, "connect ip", [&](HttpSettings& s) {
    // Null or empty text clears the address. Anything else must be a literal IPv4 or IPv6 address;
    // a host name is refused.
    if (!textOf(ip).empty() && !isNumericIp(textOf(ip))) return refuse("set connect ip", "not a numeric address");
    s.connectIp.assign(textOf(ip));
    return true;
  });
}

bool wirekit_set_http_request_proxy(wirekit_http_request* h, const char* proxy) {
  return configure(h, "proxy", [&](HttpSettings& s) { return setUrl(s.proxy, proxy, "proxy"); });
}

bool wirekit_set_http_request_body(wirekit_http_request* h, const void* data, size_t bytes) {
  return configure(h, "body", [&](HttpSettings& s) {
    // Null data with 0 bytes is allowed and sets an empty body, which is also the way back from an
    // upload callback.
    if (data == nullptr && bytes > 0) return refuse("set body", "no data for a non-empty body");
    s.body = BodyKind::Bytes;
    // The pointer is kept, not the bytes, so the caller's buffer must stay valid and unchanged for
    // as long as the request may send it.
    s.bodyData = data;
    s.bodyBytes = bytes;
    // A request has one kind of body, so a callback set earlier is dropped here.
    s.upload = {};
    return true;
  });
}

bool wirekit_set_http_request_range_header(wirekit_http_request* h, const char* ranges) {
  return configure(h, "range header", [&](HttpSettings& s) {
    if (!isRangeList(textOf(ranges))) return refuse("set range header", "not a list of byte ranges");
    s.rangeHeader.assign(textOf(ranges));
    return true;
  });
}

bool wirekit_set_http_request_begin_callback(wirekit_http_request* h, void* ctx, wirekit_event_fn fn) {
  // Like the callback setters below, this names the settings field to fill; the compiler deduces
  // the callback's type from `fn`. The context pointer is stored without being owned, so it must
  // stay valid while the callback can run.
  return setCallback(h, "begin callback", &HttpSettings::begin, ctx, fn);
}

bool wirekit_set_http_request_reset_callback(wirekit_http_request* h, void* ctx, wirekit_event_fn fn) {
  return setCallback(h, "reset callback", &HttpSettings::reset, ctx, fn);
}

bool wirekit_set_http_request_finish_callback(wirekit_http_request* h, void* ctx, wirekit_finish_fn fn) {
  return setCallback(h, "finish callback", &HttpSettings::finish, ctx, fn);
}

bool wirekit_set_http_request_start_response_callback(wirekit_http_request* h, void* ctx, wirekit_start_response_fn fn) {
  return setCallback(h, "start response callback", &HttpSettings::startResponse, ctx, fn);
}

bool wirekit_set_http_request_capture_header_callback(wirekit_http_request* h, void* ctx, wirekit_capture_header_fn fn) {
  return setCallback(h, "capture header callback", &HttpSettings::captureHeader, ctx, fn);
}

bool wirekit_set_http_request_download_body_callback(wirekit_http_request* h, void* ctx, wirekit_data_fn fn) {
  return setCallback(h, "download body callback", &HttpSettings::downloadBody, ctx, fn);
}

bool wirekit_set_http_request_finish_response_callback(wirekit_http_request* h, void* ctx, wirekit_event_fn fn) {
  return setCallback(h, "finish response callback", &HttpSettings::finishResponse, ctx, fn);
}

bool wirekit_set_http_request_check_response_callback(wirekit_http_request* h, void* ctx, wirekit_check_response_fn fn) {
  return setCallback(h, "check response callback", &HttpSettings::check, ctx, fn);
}

bool wirekit_set_http_request_upload_body_callback(wirekit_http_request* h, void* ctx, wirekit_fill_buffer_fn fn,
                                                   int64_t total_bytes) {
  return configure(h, "upload body callback", [&](HttpSettings& s) {
    // Null is refused here, unlike in the plain event setters, because the body kind chosen below
    // depends on the callback to supply the bytes.
    if (fn == nullptr || total_bytes < 0) return refuse("set upload body callback", "no callback or a negative size");
    // The kind changes together with the callback and the size, so the latest body setter decides
    // what is sent.
    s.body = BodyKind::Sized;
    s.upload = {ctx, fn};
    s.uploadBytes = total_bytes;
    return true;
  });
}

bool wirekit_set_http_request_chunked_body_callback(wirekit_http_request* h, void* ctx, wirekit_fill_buffer_fn fn) {
  return configure(h, "chunked body callback", [&](HttpSettings& s) {
    if (fn == nullptr) return refuse("set chunked body callback", "no callback");
    // No total is asked for, which is what sets this kind apart from the sized upload.
    s.body = BodyKind::Chunked;
    s.upload = {ctx, fn};
    return true;
  });
}

bool wirekit_append_http_request_header(wirekit_http_request* h, const char* line) {
  return configure(h, "header", [&](HttpSettings& s) {
    // A null line reads as empty text and fails this check, so the string below is never built
    // from null.
    if (!isHeaderLine(textOf(line))) return refuse("append header", "not a single header line with a token name");
    // Appends without looking for the same name, so repeated calls add repeated headers. To
    // replace one, remove it first.
    s.headers.emplace_back(line);
    return true;
  });
}

bool wirekit_remove_http_request_header(wirekit_http_request* h, const char* name) {
  return configure(h, "header", [&](HttpSettings& s) {
    // Names are compared in lower case, since HTTP header names ignore case.
    const std::string wanted = harbor::wirekit::lowerAscii(textOf(name));
    std::erase_if(s.headers, [&](const std::string& line) {
      // Compares the part before the first separator, as isHeaderLine delimits it. "content-type"
      // removes both "Content-Type: text/plain" and "Content-Type;".
      return harbor::wirekit::lowerAscii(std::string_view(line).substr(0, line.find_first_of(":;"))) == wanted;
    });
    // True even when no line matched. A null or empty name matches nothing, because the stored
    // names are never empty.
    return true;
  });
}

bool wirekit_perform_http_request(wirekit_http_request* h) { return perform(h); }

uint32_t wirekit_get_http_request_retry_count(wirekit_http_request* h) { return retryCountOf(h); }

const char* wirekit_get_http_request_real_url(wirekit_http_request* h) {
  return outcomeTextOf(h, &harbor::wirekit::Outcome::realUrl);
}

const char* wirekit_get_http_request_channel_ip(wirekit_http_request* h) {
  return outcomeTextOf(h, &harbor::wirekit::Outcome::channelIp);
}

const char* wirekit_get_http_request_error_message(wirekit_http_request* h) {
  return outcomeTextOf(h, &harbor::wirekit::Outcome::errorMessage);
}

bool wirekit_abort_http_request(wirekit_http_request* h, const char* message) { return abortRequest(h, message); }

bool wirekit_reset_http_request(wirekit_http_request* h) { return resetRequest(h); }

// The handle must not be used afterwards, except when the call was refused from inside a callback.
void wirekit_release_http_request(wirekit_http_request* h) { releaseRequest(h); }

// ---- UDP ----

wirekit_udp_request* wirekit_create_udp_request(void) {
  // Follows the same two-step creation as the HTTP handle, with null for either failure.
  auto* handle = new (std::nothrow) wirekit_udp_request;
  if (handle == nullptr) return nullptr;
  try {
    handle->request = std::make_shared<harbor::wirekit::UdpRequest>();
  } catch (const std::bad_alloc&) {
    delete handle;
    return nullptr;
  }
  return handle;
}

bool wirekit_set_udp_request_message_id(wirekit_udp_request* h, uint64_t id) {
  return configure(h, "message id", [&](UdpSettings& s) { return s.messageId = id, true; });
}

bool wirekit_set_udp_request_url(wirekit_udp_request* h, const char* url) {
  return configure(h, "url", [&](UdpSettings& s) { return setUrl(s.url, url, "url"); });
}

bool wirekit_set_udp_request_timeout(wirekit_udp_request* h, uint32_t timeout_ms) {
  return configure(h, "timeout", [&](UdpSettings& s) { return s.timeoutMs = timeout_ms, true; });
}

bool wirekit_set_udp_request_max_retry_count(wirekit_udp_request* h, uint32_t count) {
  return configure(h, "max retry count", [&](UdpSettings& s) { return s.maxRetryCount = count, true; });
}

bool wirekit_set_udp_request_datagram(wirekit_udp_request* h, const void* data, size_t bytes) {
  return configure(h, "datagram", [&](UdpSettings& s) {
    // Data must have between 1 and kMaxDatagramBytes bytes. With null data the size is ignored and
    // the fixed datagram is cleared.
    if (data != nullptr && (bytes == 0 || bytes > harbor::wirekit::kMaxDatagramBytes))
      return refuse("set datagram", "empty or larger than one datagram");
    // Borrowed like the HTTP body: the buffer has to outlive its use by the request.
    s.datagram = data;
    s.datagramBytes = data == nullptr ? 0 : bytes;
    // A fixed datagram replaces the generator, but clearing the datagram leaves a generator in
    // place.
    if (data != nullptr) s.generateDatagram = {};
    return true;
  });
}

bool wirekit_set_udp_request_begin_callback(wirekit_udp_request* h, void* ctx, wirekit_event_fn fn) {
  return setCallback(h, "begin callback", &UdpSettings::begin, ctx, fn);
}

bool wirekit_set_udp_request_reset_callback(wirekit_udp_request* h, void* ctx, wirekit_event_fn fn) {
  return setCallback(h, "reset callback", &UdpSettings::reset, ctx, fn);
}

bool wirekit_set_udp_request_finish_callback(wirekit_udp_request* h, void* ctx, wirekit_finish_fn fn) {
  return setCallback(h, "finish callback", &UdpSettings::finish, ctx, fn);
}

bool wirekit_set_udp_request_check_response_callback(wirekit_udp_request* h, void* ctx, wirekit_check_response_fn fn) {
  return setCallback(h, "check response callback", &UdpSettings::check, ctx, fn);
}

bool wirekit_set_udp_request_capture_datagram_callback(wirekit_udp_request* h, void* ctx, wirekit_data_fn fn) {
  return setCallback(h, "capture datagram callback", &UdpSettings::captureDatagram, ctx, fn);
}

bool wirekit_set_udp_request_generate_datagram_callback(wirekit_udp_request* h, void* ctx, wirekit_fill_buffer_fn fn) {
  return configure(h, "generate datagram callback", [&](UdpSettings& s) {
    s.generateDatagram = {ctx, fn};
    // The mirror image of the datagram setter: of the two sources, the one set last wins. A null
    // function removes the generator and keeps a fixed datagram. The comma joins both assignments
    // under the condition.
    if (fn != nullptr) s.datagram = nullptr, s.datagramBytes = 0;
    return true;
  });
}

bool wirekit_perform_udp_request(wirekit_udp_request* h) { return perform(h); }

uint32_t wirekit_get_udp_request_retry_count(wirekit_udp_request* h) { return retryCountOf(h); }

const char* wirekit_get_udp_request_real_url(wirekit_udp_request* h) {
  return outcomeTextOf(h, &harbor::wirekit::Outcome::realUrl);
}

const char* wirekit_get_udp_request_channel_ip(wirekit_udp_request* h) {
  return outcomeTextOf(h, &harbor::wirekit::Outcome::channelIp);
}

const char* wirekit_get_udp_request_error_message(wirekit_udp_request* h) {
  return outcomeTextOf(h, &harbor::wirekit::Outcome::errorMessage);
}

bool wirekit_abort_udp_request(wirekit_udp_request* h, const char* message) { return abortRequest(h, message); }

bool wirekit_reset_udp_request(wirekit_udp_request* h) { return resetRequest(h); }

void wirekit_release_udp_request(wirekit_udp_request* h) { releaseRequest(h); }

// ---- Datagram handlers and lookups ----

bool wirekit_set_channel_handle_generic_datagram_callback(const char* key, void* ctx, wirekit_datagram_fn fn) {
  // The handler is stored under the normalized key, so spellings that normalize alike share one
  // handler. Whether such a channel has been loaded is not checked here.
  const auto normalized = harbor::wirekit::normalizeChannelKey(textOf(key));
  if (!normalized) return refuse("set channel datagram handler", "malformed channel key");
  Library::instance().setChannelDatagramHandler(*normalized, {ctx, fn});
  return true;
}

void wirekit_set_global_handle_generic_datagram_callback(void* ctx, wirekit_datagram_fn fn) {
  // Setting it again replaces both context and function; a null function is passed on as it is.
  Library::instance().setGlobalDatagramHandler({ctx, fn});
}

bool wirekit_get_domain_ip_async(void* ctx, const char* host, wirekit_domain_ip_fn fn) {
  // The result arrives solely through the callback, so a lookup without one is refused before it
  // starts.
  if (fn == nullptr) return refuse("look up a host", "no callback");
  // The host name is copied into a string, so the caller's text may go away once this returns.
  // True means that the lookup was handed over, not that an address was found.
  Library::instance().lookupDomain(ctx, std::string(textOf(host)), fn);
  return true;
}

}  // extern "C"

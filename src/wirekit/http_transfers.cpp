/*
 * Runs HTTP requests as libcurl easy handles on a shared multi handle. startAttempt() takes a
 * handle, configure() fills it from the request's settings, and the callbacks pass headers and
 * body data between libcurl and the request's own functions while it runs. onDone() then recovers
 * the transfer from the handle, gives the handle back through forget(), and completes, checks or
 * fails the attempt. The transfer object owns the header lists and error buffer that libcurl
 * points into, so it must stay in place while its handle is active.
 */
#include "wirekit/http_transfers.h"

#include <arpa/inet.h>

#include <cmath>
#include <optional>

#include "wirekit/channels.h"
#include "wirekit/header_parser.h"
#include "wirekit/library.h"
#include "wirekit/log.h"
#include "wirekit/transfer_support.h"

namespace harbor::wirekit {
namespace {

// Limits only the handles kept for reuse, not the number of running transfers.
constexpr std::size_t kIdleEasyLimit = 16;

bool append(Slist& list, const std::string& line) {
  // On failure libcurl returns null and leaves the old list intact, still owned by list. On
  // success the result usually is the old head, so ownership is released first; otherwise reset()
  // would free the list just extended.
  curl_slist* extended = curl_slist_append(list.get(), line.c_str());
  if (extended == nullptr) return false;
  list.release();
  list.reset(extended);
  return true;
}

std::string_view headerName(std::string_view line) {
  // A semicolon also ends the name, because libcurl takes "Name;" as a header to be sent without a
  // value.
  return line.substr(0, std::min(line.find_first_of(":;"), line.size()));
}

// Only the line is lower-cased, so name must be passed in lower case. A bare "Expect:" counts as
// present too, which lets a caller's suppression of a header stand.
bool hasHeader(const std::vector<std::string>& headers, std::string_view name) {
  for (const std::string& line : headers)
    if (lowerAscii(headerName(line)) == name) return true;
  return false;
}

long connectTimeoutMs(const HttpSettings& settings) {
  const float ratio = settings.connectTimeoutRatio;
  // Written as a negated range test so that NaN also falls back to the full timeout.
  if (!(ratio > 0.0f && ratio < 1.0f)) return static_cast<long>(settings.timeoutMs);
  // 10000 ms at ratio 0.25 gives 2500. The minimum of 1 matters for tiny timeouts: a rounded 0
  // would make libcurl use its default connect timeout.
  return std::max(1L, std::lround(static_cast<double>(settings.timeoutMs) * ratio));
}

// Out-of-memory stays an Error: libcurl also reports an oversized response header that way.
wirekit_result classify(CURLcode code, bool uploadFailed) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return WIREKIT_RESULT_TIMEOUT;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
      // An abort alone does not tell who caused it; the flag set in onUpload() singles out a
      // failing upload callback.
      return uploadFailed ? WIREKIT_RESULT_EXCEPT : WIREKIT_RESULT_ERROR;
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_UNKNOWN_OPTION:
      return WIREKIT_RESULT_EXCEPT;
    default:
      return WIREKIT_RESULT_ERROR;
  }
}

std::string failureMessage(const HttpTransfer& transfer, std::string_view reason) {
  return "Failed to " + transfer.request->settings.method + " '" + urlForMessages(transfer.route.url) +
         "': " + std::string(reason) + ".";
}

using Transfer = HttpTransfer;

// libcurl callbacks: returning less than asked stops the transfer, which is what a detached request wants.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  const auto event = transfer.parser.feed({data, bytes});
  const HttpSettings& settings = transfer.request->settings;
  bool alive = !transfer.request->detached();
  if (event.kind == ResponseHeaderParser::Kind::Status && settings.startResponse) {
    // The event text is a view without a terminating NUL, so it is copied into the transfer's
    // string before the callback receives it as a C string.
    transfer.text.assign(event.text);
    alive = transfer.request->invoke([&] {
      settings.startResponse.fn(settings.startResponse.ctx, event.status, transfer.text.c_str(), transfer.text.size());
    });
  } else if (event.kind == ResponseHeaderParser::Kind::Header && settings.captureHeader) {
    transfer.text.assign(event.text);
    alive = transfer.request->invoke([&] {
      settings.captureHeader.fn(settings.captureHeader.ctx, transfer.text.c_str(), transfer.text.size());
    });
  }
  return alive ? bytes : 0;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  const HttpSettings& settings = transfer.request->settings;
  // Without a body callback the data is discarded but reported as consumed, which lets the
  // transfer run to its end.
  if (!settings.downloadBody) return transfer.request->detached() ? 0 : bytes;
  const bool alive = transfer.request->invoke(
      [&] { settings.downloadBody.fn(settings.downloadBody.ctx, data, bytes); });
  return alive ? bytes : 0;
}

std::size_t onUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t max = size * count;
  const HttpSettings& settings = transfer.request->settings;
  // Starts as a failure value, so only a count written by the callback can pass the check below.
  std::int32_t written = -1;
  const bool alive = transfer.request->invoke([&] { written = settings.upload.fn(settings.upload.ctx, buffer, max); });
  if (!alive) return CURL_READFUNC_ABORT;
  // The sign is tested before the cast, which would turn -1 into a huge size. A count above max
  // cannot be valid for this buffer, while 0 is passed on and tells libcurl that the upload has
  // ended.
  if (written < 0 || static_cast<std::size_t>(written) > max) {
    transfer.uploadFailed = true;
    return CURL_READFUNC_ABORT;
  }
  return static_cast<std::size_t>(written);
}

}  // namespace

HttpTransfers::HttpTransfers(CURLM* multi, std::shared_ptr<Inbox> inbox) : m_multi(multi), m_inbox(std::move(inbox)) {}

HttpTransfers::~HttpTransfers() {
  abandonAll();
  // These handles were taken off the multi handle in forget(), so they can be cleaned up directly.
  for (CURL* easy : m_idleEasies) curl_easy_cleanup(easy);
}

void HttpTransfers::startAttempt(Transfer& transfer, bool retry) {
  if (!beginAttempt(transfer, retry)) return;
  HttpRequest& request = *transfer.request;
  // The transfer object is reused for retries, so parser state, upload flag and error text of the
  // previous attempt must go first.
  transfer.parser.reset();
  transfer.uploadFailed = false;
  transfer.errorBuffer[0] = '\0';
  if (request.settings.url.empty())
    return finish(transfer, WIREKIT_RESULT_ERROR, "Failed to perform request: no URL was set.");
  if (m_idleEasies.empty()) {
    transfer.easy = curl_easy_init();
  } else {
    // A pooled handle had its options reset in forget(), so it needs the same full configuration
    // as a new one.
    transfer.easy = m_idleEasies.back();
    m_idleEasies.pop_back();
  }
  if (transfer.easy == nullptr || !configure(transfer) || curl_multi_add_handle(m_multi, transfer.easy) != CURLM_OK)
    return finish(transfer, WIREKIT_RESULT_EXCEPT, failureMessage(transfer, "the transfer could not be set up"));
}

bool HttpTransfers::configure(Transfer& transfer) {
  CURL* easy = transfer.easy;
  const HttpSettings& settings = transfer.request->settings;
  bool ok = true;
  // The first failure sticks: ok stays false and later options are skipped, so one check at the
  // end covers them all.
  const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
  set(CURLOPT_PRIVATE, static_cast<void*>(&transfer));
  set(CURLOPT_URL, transfer.route.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, transfer.errorBuffer);
  set(CURLOPT_PROXY, settings.proxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  // Without a positive timeout neither option is set and libcurl's defaults apply.
  if (settings.timeoutMs > 0) {
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeoutMs));
    set(CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs(settings));
  }
  if (settings.lowSpeedLimit > 0 && settings.lowSpeedTime > 0) {
    set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(settings.lowSpeedLimit));
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.lowSpeedTime));
  }
  // The handle is new or reset and no longer refers to the list of an earlier attempt, so that
  // list can be freed here.
  transfer.connectTo.reset();
  if (!settings.connectIp.empty()) {
    const bool v6 = settings.connectIp.find(':') != std::string::npos;
    ok = ok && append(transfer.connectTo, v6 ? "::[" + settings.connectIp + "]:" : "::" + settings.connectIp + ":");
    set(CURLOPT_CONNECT_TO, transfer.connectTo.get());
  }
  // HEAD has no body either way, and curl must not wait for the one its answer announces.
  const BodyKind body = settings.method == "HEAD" ? BodyKind::None : settings.body;

  // libcurl does not copy this list, so it lives in the transfer and is rebuilt for each attempt.
  transfer.headers.reset();
  for (const std::string& line : settings.headers) ok = ok && append(transfer.headers, line);
  // As a header, not CURLOPT_RANGE: with a body curl would turn that into a Content-Range.
  if (!settings.rangeHeader.empty()) ok = ok && append(transfer.headers, "Range: bytes=" + settings.rangeHeader);
  if (body == BodyKind::Chunked && !hasHeader(settings.headers, "transfer-encoding"))
    ok = ok && append(transfer.headers, "Transfer-Encoding: chunked");
  // curl would otherwise hold larger bodies back for up to a second waiting for "100 Continue".
  if (body != BodyKind::None && !hasHeader(settings.headers, "expect"))
    ok = ok && append(transfer.headers, "Expect:");
  // An empty body has no type; curl would call it a form.
  if (body == BodyKind::Bytes && settings.bodyBytes == 0 && !hasHeader(settings.headers, "content-type"))
    ok = ok && append(transfer.headers, "Content-Type:");
  set(CURLOPT_HTTPHEADER, transfer.headers.get());

  switch (body) {
    case BodyKind::None:
      if (settings.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
      } else if (settings.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
      } else {
        set(CURLOPT_CUSTOMREQUEST, settings.method.c_str());
      }
      return ok;
    // The explicit size allows NUL bytes in the body. libcurl keeps only the pointer, so bodyData
    // must stay valid until the transfer is over.
    case BodyKind::Bytes:
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(settings.bodyBytes));
      // Never null: curl would fall back to reading standard input.
      set(CURLOPT_POSTFIELDS, settings.bodyData != nullptr ? settings.bodyData : "");
      break;
    // No POSTFIELDS here, which makes libcurl pull the body through onUpload(). A size of -1 means
    // unknown and goes with the chunked header added above.
    case BodyKind::Sized:
    case BodyKind::Chunked:
      set(CURLOPT_POST, 1L);
      set(CURLOPT_READFUNCTION, &onUpload);
      set(CURLOPT_READDATA, static_cast<void*>(&transfer));
      set(CURLOPT_POSTFIELDSIZE_LARGE,
          static_cast<curl_off_t>(settings.body == BodyKind::Sized ? settings.uploadBytes : -1));
      break;
  }
  // Replaces only the method name: a PUT with a body still runs through libcurl's POST handling.
  if (settings.method != "POST") set(CURLOPT_CUSTOMREQUEST, settings.method.c_str());
  return ok;
}

void HttpTransfers::onDone(CURL* easy, CURLcode code) {
  void* user = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &user);
  Transfer& transfer = *static_cast<Transfer*>(user);
  HttpRequest& request = *transfer.request;
  const char* ip = nullptr;
  // The address string belongs to the handle, so it is copied before forget() resets or destroys
  // that handle.
  if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr) request.outcome.channelIp = ip;
  forget(transfer);
  if (request.detached()) return drop(request);
  // CURLE_OK means the exchange completed, whatever the HTTP status: a 404 also marks the base URL
  // as reachable.
  if (code == CURLE_OK) {
    ChannelTable::reportOutcome(transfer.route, true);
    const auto& finishResponse = request.settings.finishResponse;
    const bool alive = request.invoke([&] {
      if (finishResponse) finishResponse.fn(finishResponse.ctx);
    });
    // The request may have been detached by the time the callback returns, so neither check nor
    // result follows.
    if (!alive) return drop(request);
    if (request.settings.check) {
      transfer.checking = true;
      return queueCheck(transfer.request, m_inbox);
    }
    return finish(transfer, WIREKIT_RESULT_SUCCEEDED, {});
  }
  const wirekit_result result = classify(code, transfer.uploadFailed);
  // The most specific text wins: upload failure, then libcurl's detailed message, then the generic
  // one for the code. Trailing periods are stripped below because failureMessage() adds its own.
  std::string reason = transfer.uploadFailed ? "the upload callback failed"
                       : transfer.errorBuffer[0] != '\0' ? transfer.errorBuffer
                                                          : curl_easy_strerror(code);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '.')) reason.pop_back();
  // Failures that are not retryable leave the channel's preferred base URL alone.
  if (isRetryable(result)) ChannelTable::reportOutcome(transfer.route, false);
  failAttempt(transfer, result, failureMessage(transfer, reason));
}

void HttpTransfers::forget(Transfer& transfer) {
  // The null test makes repeated calls harmless, as the pointer is cleared at the end.
  if (transfer.easy == nullptr) return;
  // Must come before the cleanup below: libcurl requires a handle to leave its multi handle before
  // it is destroyed.
  curl_multi_remove_handle(m_multi, transfer.easy);
  if (m_idleEasies.size() < kIdleEasyLimit) {
    curl_easy_reset(transfer.easy);
    m_idleEasies.push_back(transfer.easy);
  } else {
    curl_easy_cleanup(transfer.easy);
  }
  transfer.easy = nullptr;
}

}  // namespace harbor::wirekit

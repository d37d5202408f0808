// An HTTP request for the tests that records every callback it receives; it owns its wirekit handle.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "wirekit/wirekit.h"

namespace wirekit_test {

// Every callback gets the probe's own address as its context, so a probe must stay where it was
// constructed. That is why copying is deleted.
class HttpProbe {
 public:
  // All callbacks are registered here, so a test that wants its own can replace one after
  // construction and before perform.
  explicit HttpProbe(const std::string& url, const char* method = "GET") : handle(wirekit_create_http_request()) {
    wirekit_set_http_request_url(handle, url.c_str());
    wirekit_set_http_request_method(handle, method);
    wirekit_set_http_request_begin_callback(handle, this, &onBegin);
    wirekit_set_http_request_reset_callback(handle, this, &onReset);
    wirekit_set_http_request_start_response_callback(handle, this, &onStart);
    wirekit_set_http_request_capture_header_callback(handle, this, &onHeader);
    wirekit_set_http_request_download_body_callback(handle, this, &onBody);
    wirekit_set_http_request_finish_response_callback(handle, this, &onFinishResponse);
    wirekit_set_http_request_finish_callback(handle, this, &onFinish);
  }
  // The destructor body runs before the members are destroyed, so the request is released while
  // the strings and counters its callbacks write to still exist.
  ~HttpProbe() { wirekit_release_http_request(handle); }
  HttpProbe(const HttpProbe&) = delete;
  HttpProbe& operator=(const HttpProbe&) = delete;

  bool done() const { return finishes.load() > 0; }
  // Value of the first response header with this name (case-sensitive), "" when absent.
  std::string header(const std::string& name) const {
    // The colon is part of the match, so "X-A" does not find "X-Answer". For the line "X-Answer:
    // 42" the value starts after 9 characters as " 42" and loses its leading space.
    for (const std::string& line : headers)
      if (line.rfind(name + ":", 0) == 0) {
        std::string value = line.substr(name.size() + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        return value;
      }
    return {};
  }

  wirekit_http_request* const handle;
  // Set before perform; applied from inside the begin callback, as a host does.
  std::string rangeOnBegin;
  // Runs as the last step of onFinish, when the results are already recorded. It may reset the
  // handle or perform it again.
  std::function<void(HttpProbe&)> afterFinish;

  // The counters are atomic because the test thread reads them while the network thread may be
  // raising them.
  std::atomic<int> begins{0};
  std::atomic<int> resets{0};
  std::atomic<int> finishResponses{0};
  std::atomic<int> finishes{0};
  // Written by library callbacks; read once finish has been delivered.
  std::thread::id beginThread;
  std::thread::id finishThread;
  bool rangeAccepted = false;
  int status = 0;
  std::string reason;
  std::vector<std::string> headers;
  std::string body;
  // Stays at -1 until a finish is delivered.
  wirekit_result result = static_cast<wirekit_result>(-1);
  uint32_t retryCount = 0;
  std::string realUrl;
  std::string channelIp;
  std::string errorMessage;

 private:
  static HttpProbe& self(void* ctx) { return *static_cast<HttpProbe*>(ctx); }
  static void onBegin(void* ctx) {
    HttpProbe& probe = self(ctx);
    probe.beginThread = std::this_thread::get_id();
    // Begin comes once per attempt, so the range is set again on a retry and rangeAccepted
    // describes the latest attempt.
    if (!probe.rangeOnBegin.empty())
      probe.rangeAccepted = wirekit_set_http_request_range_header(probe.handle, probe.rangeOnBegin.c_str());
    ++probe.begins;
  }
  static void onReset(void* ctx) {
    HttpProbe& probe = self(ctx);
    // Drops what the failed attempt delivered, so that the retry does not append to it. The status
    // stays until the next response overwrites it.
    probe.headers.clear();
    probe.body.clear();
    ++probe.resets;
  }
  static void onStart(void* ctx, int status, const char* text, size_t chars) {
    self(ctx).status = status;
    self(ctx).reason.assign(text, chars);
  }
  static void onHeader(void* ctx, const char* line, size_t chars) { self(ctx).headers.emplace_back(line, chars); }
  static void onBody(void* ctx, const void* data, size_t bytes) {
    self(ctx).body.append(static_cast<const char*>(data), bytes);
  }
  static void onFinishResponse(void* ctx) { ++self(ctx).finishResponses; }
  static void onFinish(void* ctx, wirekit_result result) {
    HttpProbe& probe = self(ctx);
    probe.result = result;
    probe.finishThread = std::this_thread::get_id();
    // The values are copied here because the getters give the host thread nothing useful while a
    // request is in flight.
    probe.retryCount = wirekit_get_http_request_retry_count(probe.handle);
    probe.realUrl = wirekit_get_http_request_real_url(probe.handle);
    probe.channelIp = wirekit_get_http_request_channel_ip(probe.handle);
    probe.errorMessage = wirekit_get_http_request_error_message(probe.handle);
    // Raised after the results are stored, so done() implies they can be read, and before
    // afterFinish, so the hook already sees this finish counted.
    ++probe.finishes;
    if (probe.afterFinish) probe.afterFinish(probe);
  }
};

}  // namespace wirekit_test

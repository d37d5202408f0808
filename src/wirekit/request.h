// The request objects behind the wirekit handles: the host's settings and callbacks, the outcome, and
// the rules for which thread may touch them while a request is in flight.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wirekit/wirekit.h"

namespace harbor::wirekit {

template <typename Fn>
struct Callback {
  void* ctx = nullptr;
  Fn fn = nullptr;
  explicit operator bool() const { return fn != nullptr; }
};

enum class RequestKind { Http, Udp };

struct CommonSettings {
  std::uint64_t messageId = 0;
  std::string url;
  std::uint32_t timeoutMs = 0;
  std::uint32_t maxRetryCount = 0;
  Callback<wirekit_event_fn> begin;
  Callback<wirekit_event_fn> reset;
  Callback<wirekit_finish_fn> finish;
  Callback<wirekit_check_response_fn> check;
};

enum class BodyKind { None, Bytes, Sized, Chunked };

struct HttpSettings : CommonSettings {
  std::string method = "GET";
  float connectTimeoutRatio = 0.0f;
  std::int64_t lowSpeedLimit = 0;
  std::int64_t lowSpeedTime = 0;
  std::string connectIp;
  std::string proxy;
  std::string rangeHeader;
  std::vector<std::string> headers;
  BodyKind body = BodyKind::None;
  const void* bodyData = nullptr;
  std::size_t bodyBytes = 0;
  std::int64_t uploadBytes = 0;
  Callback<wirekit_fill_buffer_fn> upload;
  Callback<wirekit_start_response_fn> startResponse;
  Callback<wirekit_capture_header_fn> captureHeader;
  Callback<wirekit_data_fn> downloadBody;
  Callback<wirekit_event_fn> finishResponse;
};

struct UdpSettings : CommonSettings {
  const void* datagram = nullptr;
  std::size_t datagramBytes = 0;
  Callback<wirekit_data_fn> captureDatagram;
  Callback<wirekit_fill_buffer_fn> generateDatagram;
};

// Written by the thread driving the request while in flight, read by the host after finish.
struct Outcome {
  std::uint32_t retryCount = 0;
  std::string realUrl;
  std::string channelIp;
  std::string errorMessage;
};

class RequestBase : public std::enable_shared_from_this<RequestBase> {
 public:
  explicit RequestBase(RequestKind kind) : m_kind(kind) {}
  virtual ~RequestBase() = default;
  RequestBase(const RequestBase&) = delete;
  RequestBase& operator=(const RequestBase&) = delete;

  RequestKind kind() const { return m_kind; }
  virtual CommonSettings& common() = 0;

  bool inFlight() const { return m_inFlight.load(std::memory_order_acquire); }
  bool detached() const { return m_detached.load(std::memory_order_acquire); }
  // True on the thread that is running one of this request's callbacks.
  bool insideOwnCallback() const;
  // Settings may change while idle, or in flight from inside the request's own callbacks.
  bool mayConfigure() const { return !inFlight() || insideOwnCallback(); }

  // Idle -> in flight; false when already in flight or detached.
  bool beginFlight();
  // Host thread, inside the pump: in flight -> idle, then the finish callback unless detached.
  void deliverFinish(wirekit_result result);
  // Waits for a running callback of this request to return and silences every later one.
  void detach();

  // Runs `call` as a callback of this request; false (not run) once detached. Callbacks of one
  // request are serialised with each other and with detach().
  template <typename Call>
  bool invoke(Call&& call) {
    std::lock_guard lock(m_callbackMutex);
    if (detached()) return false;
    CallbackScope scope(this);
    call();
    return true;
  }
  // The check-response text; "" when the response passes, there is no check, or the request is detached.
  std::string runCheck();

  Outcome outcome;

 private:
  class CallbackScope {
   public:
    explicit CallbackScope(const RequestBase* owner);
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

   private:
    const RequestBase* m_previous;
  };

  const RequestKind m_kind;
  std::atomic<bool> m_inFlight{false};
  std::atomic<bool> m_detached{false};
  std::mutex m_callbackMutex;
};

class HttpRequest final : public RequestBase {
 public:
  HttpRequest() : RequestBase(RequestKind::Http) {}
  CommonSettings& common() override { return settings; }
  HttpSettings settings;
};

class UdpRequest final : public RequestBase {
 public:
  UdpRequest() : RequestBase(RequestKind::Udp) {}
  CommonSettings& common() override { return settings; }
  UdpSettings settings;
};

}  // namespace harbor::wirekit

// The opaque handles of the C interface; the network thread may keep the request alive after release.
struct wirekit_http_request {
  std::shared_ptr<harbor::wirekit::HttpRequest> request;
};
struct wirekit_udp_request {
  std::shared_ptr<harbor::wirekit::UdpRequest> request;
};

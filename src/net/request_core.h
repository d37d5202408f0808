// RequestCore: what HttpRequest and UdpRequest share: the settings every request has, the outcome,
// the owner's callbacks, the use count and the self-reference that keeps a request alive.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "net/buffer_block.h"
#include "net/request_support.h"
#include "net/result_code.h"

namespace harbor::net {

class RequestCore {
 public:
  RequestCore(const RequestCore&) = delete;
  RequestCore& operator=(const RequestCore&) = delete;

  void SetCallback(std::function<void()> cb) { Callback = std::move(cb); }
  // The check's non-empty answer fails the attempt (and so retries) with that text as the error.
  void SetCheckResponse(std::function<std::string()> cb) { CheckResponse = std::move(cb); }
  // A check that must run on the main thread (a Lua function): it runs in the pump once the
  // exchange finished; its non-empty answer sends the request again while retries remain, then
  // fails it with that text.
  void SetCheckResponseInPump(std::function<std::string()> cb) { m_pumpCheck.Set(std::move(cb)); }
  // Whether the owner holds a use that no completion has claimed (see RequireLoan).
  bool OnLoan() const { return RefCount > m_completing; }
  // Whether its completion callback is running.
  bool Completing() const { return m_completing > 0; }
  // Drops the self-reference (teardown of pooled objects).
  void Destroy() { _thisHandle.reset(); }
  // Drops the owner's callbacks: a parked request holds no script function, which could hold the
  // request's own handle and so keep it alive past its pool.
  void DropCallbacks() {
    Callback = nullptr;
    CheckResponse = nullptr;
    m_pumpCheck.Set(nullptr);
  }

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
  RequestCore() = default;
  virtual ~RequestCore() = default;

  // The check's answer for the library, alive until the next check; a throwing check fails the
  // attempt with its text.
  const char* AnswerCheck() {
    try {
      m_checkAnswer = CheckResponse ? CheckResponse() : std::string();
    } catch (const std::exception& error) {
      m_checkAnswer = std::string("Failed to check response: ") + error.what() + ".";
    }
    return m_checkAnswer.c_str();
  }

  // Owns the object from creation until it is destroyed or finishes without being recycled.
  std::shared_ptr<RequestCore> _thisHandle;
  std::int32_t m_completing = 0;  // completion callbacks running (a retained re-send may nest one)
  PumpCheck m_pumpCheck;

 private:
  std::string m_checkAnswer;  // the last check's text, alive until the library copied it
};

}  // namespace harbor::net

/*
 * Moves a request between idle, in flight and detached, and tracks whose callback the current
 * thread is running.
 */
#include "wirekit/request.h"

namespace harbor::wirekit {
namespace {

thread_local const RequestBase* t_callbackOwner = nullptr;

}  // namespace

// The previous owner is kept so that a callback nested inside another request's callback restores
// it on return.
RequestBase::CallbackScope::CallbackScope(const RequestBase* owner) : m_previous(t_callbackOwner) {
  t_callbackOwner = owner;
}

RequestBase::CallbackScope::~CallbackScope() { t_callbackOwner = m_previous; }

bool RequestBase::insideOwnCallback() const { return t_callbackOwner == this; }

bool RequestBase::beginFlight() {
  if (detached()) return false;
  bool expected = false;
  // Of two threads beginning at once, one exchange succeeds and the other gets false.
  return m_inFlight.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

void RequestBase::deliverFinish(wirekit_result result) {
  if (detached()) return;
  // Copied first: the host may reset or re-perform the request from inside its finish callback.
  const Callback<wirekit_finish_fn> finish = common().finish;
  m_inFlight.store(false, std::memory_order_release);
  if (finish) finish.fn(finish.ctx, result);
}

void RequestBase::detach() {
  // The mutex is not recursive, so a thread inside this request's invoke() must not call detach().
  std::lock_guard lock(m_callbackMutex);
  m_detached.store(true, std::memory_order_release);
}

std::string RequestBase::runCheck() {
  std::string failure;
  invoke([&] {
    const Callback<wirekit_check_response_fn> check = common().check;
    if (!check) return;
    if (const char* text = check.fn(check.ctx)) failure = text;
  });
  return failure;
}

}  // namespace harbor::wirekit
